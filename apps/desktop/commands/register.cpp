// Register commands of commands/register.h: read the arguments, hold the ledger for the one core
// call, write the JSON after letting it go.
#include "apps/desktop/commands/register.h"

#include <algorithm>
#include <optional>

#include "apps/desktop/payloads/register.h"
#include "apps/desktop/ledger/warmup.h"
#include "core/ledger/register.h"
#include "core/ledger/search.h"
#include "core/ledger/transactions.h"
#include "core/reports/common.h"

namespace tessary::desktop {

namespace {

// The most rows one page carries, however large the account.
constexpr std::int64_t kMaxPageRows = 1000;

payloads::Json index_json(const std::optional<std::int64_t>& index) {
  if (!index) return nullptr;
  return *index;
}

}  // namespace

std::int64_t clamp_page_limit(std::int64_t limit) { return std::clamp<std::int64_t>(limit, 1, kMaxPageRows); }
std::int64_t clamp_page_offset(std::int64_t offset) { return std::max<std::int64_t>(offset, 0); }

Result<std::string> cmd_register(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(std::int64_t offset, call.args.i64("offset"));
  ASSIGN_OR_RETURN(std::int64_t limit, call.args.i64("limit"));
  ASSIGN_OR_RETURN(auto filter, call.args.get<std::optional<ledger::RegisterFilter>>("filter"));
  ledger::RegisterPage page;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(page, ledger::register_page(*db, account_id, filter.value_or(ledger::RegisterFilter{}),
                                                 clamp_page_limit(limit), clamp_page_offset(offset)));
    warm_register_days(call.context, *db, account_id);
  }
  return payloads::write(payloads::PageAnswer<ledger::RegisterPage>{page, offset});
}

Result<std::string> cmd_register_index(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(std::string transaction_id, call.args.text("transactionId"));
  ASSIGN_OR_RETURN(auto filter, call.args.get<std::optional<ledger::RegisterFilter>>("filter"));
  std::optional<std::int64_t> index;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(index, ledger::register_index(*db, account_id, filter.value_or(ledger::RegisterFilter{}),
                                                   transaction_id));
  }
  return payloads::write(index_json(index));
}

Result<std::string> cmd_transaction_index(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(std::string transaction_id, call.args.text("transactionId"));
  std::optional<std::int64_t> index;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(index, ledger::transaction_index(*db, account_id, transaction_id));
  }
  return payloads::write(index_json(index));
}

Result<std::string> cmd_search_all(Call& call) {
  ASSIGN_OR_RETURN(ledger::RegisterFilter filter, call.args.record<ledger::RegisterFilter>("filter"));
  ASSIGN_OR_RETURN(std::int64_t offset, call.args.i64("offset"));
  ASSIGN_OR_RETURN(std::int64_t limit, call.args.i64("limit"));
  ledger::SearchPage page;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(page, ledger::search_all(*db, filter, clamp_page_limit(limit), clamp_page_offset(offset)));
  }
  return payloads::write(payloads::PageAnswer<ledger::SearchPage>{page, offset});
}

Result<std::string> cmd_transaction(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("id"));
  ledger::TransactionDetail view;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(view, ledger::load_transaction(*db, id));
  }
  return payloads::write(view);
}

Result<std::string> cmd_landing_transaction(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(std::string from_text, call.args.text("from"));
  ASSIGN_OR_RETURN(std::string to_text, call.args.text("to"));
  // Both dates are read before the lock, so a bad one never waits for the ledger.
  auto from = date_error_to_string(from_text);
  if (!from) return CoreError::invalid("not a date: " + from_text);
  auto to = date_error_to_string(to_text);
  if (!to) return CoreError::invalid("not a date: " + to_text);
  std::optional<std::string> landing;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(landing, reports::landing_transaction(*db, account_id, *from, *to));
  }
  if (!landing) return payloads::write_null();
  return payloads::write(payloads::Json(*landing));
}

}  // namespace tessary::desktop
