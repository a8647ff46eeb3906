// Account commands of commands/accounts.h.
#include "apps/desktop/commands/accounts.h"

#include <optional>
#include <vector>

#include "apps/desktop/undo.h"
#include "apps/desktop/payloads/accounts.h"
#include "apps/desktop/ledger/warmup.h"
#include "core/ledger/admin.h"

namespace tessary::desktop {

namespace {

// The date of an opening transaction: the text read as "%Y-%m-%d", or today (local) when it is
// absent or empty. Invalid: the date reader's text.
Result<Date> opening_date_or_today(const std::optional<std::string>& text) {
  if (!text || text->empty()) return ledger::today_local();
  return date_error_to_string(*text);
}

}  // namespace

Result<std::string> cmd_accounts(Call& call) {
  std::vector<ledger::AccountListEntry> entries;
  // Right after an opening the memo of sums is being filled in the background: waiting for it
  // costs less than summing every posting a second time.
  call.context.state.open_time_jobs.wait_memos();
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(entries, ledger::list_balance_sheet_accounts(*db));
    warm_register_days(call.context, *db, std::nullopt);
  }
  return payloads::write(entries);
}

Result<std::string> cmd_currencies(Call& call) {
  std::vector<ledger::CurrencyRow> rows;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(rows, ledger::list_currencies(*db));
  }
  return payloads::write(rows);
}

Result<std::string> cmd_update_account(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("id"));
  ASSIGN_OR_RETURN(payloads::AccountUpdate update, call.args.record<payloads::AccountUpdate>("update"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(ledger::update_account(*db, id, payloads::to_account_changes(update)));
  }
  return payloads::write_null();
}

Result<std::string> cmd_set_account_order(Call& call) {
  ASSIGN_OR_RETURN(std::vector<std::string> ids, call.args.texts("ids"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(ledger::set_account_order(*db, ids));
  }
  return payloads::write_null();
}

Result<std::string> cmd_create_account(Call& call) {
  ASSIGN_OR_RETURN(payloads::NewAccountInput input, call.args.record<payloads::NewAccountInput>("input"));
  ledger::NewAccountRequest request;
  request.name = input.name;
  request.kind = input.kind;
  request.currency = input.currency;
  request.opening_balance = input.opening_balance;
  // A date that does not read is refused before anything is written; without an opening
  // balance the date is never used, so it is not read either.
  if (input.opening_balance != 0) {
    ASSIGN_OR_RETURN(request.opening_date, opening_date_or_today(input.opening_date));
  }
  std::string id;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(id, ledger::create_account_with_opening(*db, request));
  }
  return payloads::write(payloads::Json(id));
}

Result<std::string> cmd_delete_account(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("id"));
  std::int64_t deleted = 0;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(deleted, ledger::delete_account(*db, id));
    // Steps recorded before may name the account or its transactions, and a redo could bring
    // back part of what went with it: neither history can run any more.
    clear_undo_stacks(call.context.state);
  }
  return payloads::write(payloads::Json(deleted));
}

Result<std::string> cmd_opening_balance(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  ledger::OpeningBalance opening;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(opening, ledger::opening_balance(*db, account_id));
  }
  return payloads::write(opening);
}

Result<std::string> cmd_set_opening_balance(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(std::int64_t amount, call.args.i64("amount"));
  ASSIGN_OR_RETURN(std::optional<std::string> date_text, call.args.opt_text("date"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    Date date = ledger::today_local();
    if (amount != 0) {
      ASSIGN_OR_RETURN(date, opening_date_or_today(date_text));
    }
    TRY(ledger::set_opening_balance(*db, account_id, amount, date));
  }
  return payloads::write_null();
}

Result<std::string> cmd_opening_balances_account(Call& call) {
  std::string id;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(id, ledger::opening_balances_account(*db));
  }
  return payloads::write(payloads::Json(id));
}

}  // namespace tessary::desktop
