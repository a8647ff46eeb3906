// Reconciliation commands of commands/reconcile.h.
#include "apps/desktop/commands/reconcile.h"

#include <optional>

#include "apps/desktop/payloads/register.h"
#include "core/ledger/balances.h"
#include "core/ledger/reconcile.h"

namespace tessary::desktop {

Result<std::string> cmd_reconcile_items(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(std::optional<bool> cash_only, call.args.opt_boolean("cashOnly"));
  std::vector<ledger::RegisterRow> rows;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(rows, ledger::reconcile_items(*db, account_id, cash_only.value_or(false)));
  }
  return payloads::write(rows);
}

Result<std::string> cmd_reconciled_cash(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  std::int64_t total = 0;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(total, ledger::reconciled_cash(*db, account_id));
  }
  return payloads::write(payloads::Json(total));
}

Result<std::string> cmd_balance_on(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(std::string date_text, call.args.text("date"));
  ASSIGN_OR_RETURN(std::optional<bool> cash_only, call.args.opt_boolean("cashOnly"));
  auto day = date_error_to_string(date_text);
  if (!day) return CoreError::invalid("not a date: " + date_text);
  std::int64_t total = 0;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(total, ledger::balance_on(*db, account_id, *day, cash_only.value_or(false)));
  }
  return payloads::write(payloads::Json(total));
}

Result<std::string> cmd_last_reconciliation(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  std::optional<ledger::Reconciliation> last;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(last, ledger::last_reconciliation(*db, account_id));
  }
  if (!last) return payloads::write_null();
  return payloads::write(*last);
}

Result<std::string> cmd_finish_reconcile(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(std::string date_text, call.args.text("statementDate"));
  ASSIGN_OR_RETURN(std::int64_t ending_balance, call.args.i64("endingBalance"));
  ASSIGN_OR_RETURN(std::optional<bool> cash_only, call.args.opt_boolean("cashOnly"));
  std::int64_t reconciled = 0;
  {
    // The date is read under the lock, so that a poisoned ledger is what the page hears first.
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(Date statement_date, date_error_to_string(date_text));
    ASSIGN_OR_RETURN(reconciled, ledger::finish_reconcile(*db, account_id, statement_date, ending_balance,
                                                          cash_only.value_or(false)));
  }
  return payloads::write(payloads::Json(reconciled));
}

}  // namespace tessary::desktop
