// Investment commands of commands/invest.h.
#include "apps/desktop/commands/invest.h"

#include <optional>
#include <vector>

#include "apps/desktop/commands/register.h"
#include "apps/desktop/payloads/invest.h"
#include "apps/desktop/undo.h"
#include "core/invest/entry.h"
#include "core/invest/holdings.h"
#include "core/invest/register.h"
#include "core/invest/round_trips.h"
#include "core/invest/securities.h"
#include "core/ledger/balances.h"
#include "core/ledger/snapshot.h"
#include "core/prices/store.h"

namespace tessary::desktop {

Result<std::string> cmd_save_invest_transaction(Call& call) {
  ASSIGN_OR_RETURN(invest::InvestInput input, call.args.record<invest::InvestInput>("input"));
  std::string id;
  std::optional<ledger::TransactionSnapshot> before;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    if (input.id) {
      ASSIGN_OR_RETURN(ledger::TransactionSnapshot snapshot, ledger::snapshot_transaction(*db, *input.id));
      before = std::move(snapshot);
    }
    ASSIGN_OR_RETURN(id, invest::save_invest_transaction(*db, input));
  }
  const std::string on = " on " + ledger::format_date(input.date);
  if (before) {
    record_undo(call.context.state, "edit of " + input.action + on, UndoStep{RestoreTransaction{std::move(*before)}});
  } else {
    record_undo(call.context.state, "new " + input.action + on, UndoStep{DeleteTransaction{id}});
  }
  return payloads::write(payloads::Json(id));
}

Result<std::string> cmd_securities(Call& call) {
  std::vector<invest::Security> list;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(list, invest::list_securities(*db));
  }
  return payloads::write(list);
}

Result<std::string> cmd_rename_security(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("id"));
  ASSIGN_OR_RETURN(std::string name, call.args.text("name"));
  ASSIGN_OR_RETURN(std::optional<std::string> symbol, call.args.opt_text("symbol"));
  ASSIGN_OR_RETURN(std::optional<std::string> kind, call.args.opt_text("kind"));
  invest::Security renamed;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(renamed, invest::rename_security(*db, id, name, symbol, kind));
  }
  return payloads::write(renamed);
}

Result<std::string> cmd_merge_securities(Call& call) {
  ASSIGN_OR_RETURN(std::string from, call.args.text("from"));
  ASSIGN_OR_RETURN(std::string into, call.args.text("into"));
  std::uint64_t moved = 0;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(moved, invest::merge_securities(*db, from, into));
  }
  // A snapshot taken before the merge names the security that is now gone; restoring it would
  // fail or bring the postings back under an id without a row.
  clear_undo_stacks(call.context.state);
  return payloads::write(payloads::Json(moved));
}

Result<std::string> cmd_set_price_symbol(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("id"));
  ASSIGN_OR_RETURN(std::optional<std::string> symbol, call.args.opt_text("symbol"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(invest::set_price_symbol(*db, id, symbol));
  }
  return payloads::write_null();
}

Result<std::string> cmd_round_trips(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  std::vector<invest::RoundTrip> trips;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(trips, invest::round_trips_view(*db, account_id));
  }
  return payloads::write(trips);
}

Result<std::string> cmd_holdings(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  payloads::HoldingsView view;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(view.cash, invest::cash_balance(*db, account_id));
    ASSIGN_OR_RETURN(view.holdings, invest::holdings(*db, account_id));
  }
  const std::optional<std::int64_t> total = invest::holdings_total(view.cash, view.holdings);
  if (!total) return CoreError::invalid(std::string(ledger::kBeyondRangeMark));
  view.total = *total;
  return payloads::write(view);
}

Result<std::string> cmd_shares_held(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(std::string security, call.args.text("security"));
  ASSIGN_OR_RETURN(std::string date_text, call.args.text("date"));
  ASSIGN_OR_RETURN(std::optional<std::string> exclude, call.args.opt_text("exclude"));
  std::int64_t held = 0;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(Date date, date_error_to_string(date_text));
    ASSIGN_OR_RETURN(held, invest::shares_held(*db, account_id, security, date, exclude));
  }
  return payloads::write(payloads::Json(held));
}

Result<std::string> cmd_security_span(Call& call) {
  ASSIGN_OR_RETURN(std::string security_id, call.args.text("securityId"));
  std::optional<std::pair<Date, Date>> span;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(span, prices::security_span(*db, security_id));
  }
  if (!span) return payloads::write_null();
  return payloads::write(payloads::Json::array({ledger::format_date(span->first), ledger::format_date(span->second)}));
}

Result<std::string> cmd_security_trades(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(std::string security_id, call.args.text("securityId"));
  ASSIGN_OR_RETURN(std::string from_text, call.args.text("from"));
  ASSIGN_OR_RETURN(std::string to_text, call.args.text("to"));
  ASSIGN_OR_RETURN(Date from, date_error_to_string(from_text));
  ASSIGN_OR_RETURN(Date to, date_error_to_string(to_text));
  std::vector<prices::SecurityTrade> trades;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(trades, prices::security_trades(*db, account_id, security_id, from, to));
  }
  return payloads::write(trades);
}

namespace {

// The sort and direction the investment register commands share: no key is the date, and no
// direction is descending exactly for the date.
struct InvestOrder {
  std::string sort;
  bool desc = true;
};

Result<InvestOrder> read_invest_order(const payloads::Args& args) {
  ASSIGN_OR_RETURN(std::optional<std::string> sort, args.opt_text("sort"));
  ASSIGN_OR_RETURN(std::optional<bool> desc, args.opt_boolean("desc"));
  InvestOrder order;
  order.sort = sort.value_or("date");
  order.desc = desc.value_or(order.sort == "date");
  return order;
}

payloads::Json position_json(const std::optional<std::int64_t>& position) {
  if (!position) return nullptr;
  return *position;
}

}  // namespace

Result<std::string> cmd_invest_register(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(std::int64_t offset, call.args.i64("offset"));
  ASSIGN_OR_RETURN(std::int64_t limit, call.args.i64("limit"));
  ASSIGN_OR_RETURN(InvestOrder order, read_invest_order(call.args));
  ASSIGN_OR_RETURN(invest::InvestFilter filter, payloads::arg_invest_filter(call.args));
  invest::InvestRegisterPage page;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(page, invest::register_page(*db, account_id, order.sort, order.desc, clamp_page_limit(limit),
                                                 clamp_page_offset(offset), filter));
  }
  return payloads::write(payloads::PageAnswer<invest::InvestRegisterPage>{page, offset});
}

Result<std::string> cmd_invest_register_index(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(std::string transaction_id, call.args.text("transactionId"));
  ASSIGN_OR_RETURN(InvestOrder order, read_invest_order(call.args));
  ASSIGN_OR_RETURN(invest::InvestFilter filter, payloads::arg_invest_filter(call.args));
  std::optional<std::int64_t> position;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(position,
                     invest::register_row_index(*db, account_id, transaction_id, order.sort, order.desc, filter));
  }
  return payloads::write(position_json(position));
}

Result<std::string> cmd_invest_transaction_index(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(std::string transaction_id, call.args.text("transactionId"));
  std::optional<std::int64_t> position;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(position, invest::transaction_row_index(*db, account_id, transaction_id));
  }
  return payloads::write(position_json(position));
}

}  // namespace tessary::desktop
