// The budget and credit-score commands; see commands/budget.h.
#include "apps/desktop/commands/budget.h"

#include "apps/desktop/payloads/budget.h"
#include "core/budget/credit.h"
#include "core/budget/month.h"
#include "core/budget/store.h"

namespace tessary::desktop {

Result<std::string> cmd_budget_month(Call& call) {
  ASSIGN_OR_RETURN(std::string month, call.args.text("month"));
  budget::BudgetMonth result;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(result, budget::budget_month(*db, month, ledger::today_local()));
  }
  return payloads::write(result);
}

Result<std::string> cmd_budget_year(Call& call) {
  ASSIGN_OR_RETURN(std::int32_t year, call.args.i32("year"));
  budget::BudgetYear result;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(result, budget::budget_year(*db, year, ledger::today_local()));
  }
  return payloads::write(result);
}

Result<std::string> cmd_budget_set(Call& call) {
  ASSIGN_OR_RETURN(std::string category_id, call.args.text("categoryId"));
  ASSIGN_OR_RETURN(std::string from_month, call.args.text("fromMonth"));
  ASSIGN_OR_RETURN(std::optional<std::int64_t> amount, call.args.opt_i64("amount"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(budget::set_budget(*db, category_id, from_month, amount));
  }
  return payloads::write_null();
}

Result<std::string> cmd_budget_options(Call& call) {
  ASSIGN_OR_RETURN(std::string category_id, call.args.text("categoryId"));
  ASSIGN_OR_RETURN(bool rollover, call.args.boolean("rollover"));
  ASSIGN_OR_RETURN(bool excluded, call.args.boolean("excluded"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(budget::set_options(*db, category_id, rollover, excluded));
  }
  return payloads::write_null();
}

Result<std::string> cmd_budget_use_suggestions(Call& call) {
  ASSIGN_OR_RETURN(std::string month, call.args.text("month"));
  std::uint64_t count = 0;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(count, budget::use_suggestions(*db, month, ledger::today_local()));
  }
  return std::to_string(count);
}

Result<std::string> cmd_credit_scores(Call& call) {
  std::vector<budget::CreditScoreReading> readings;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(readings, budget::list_readings(*db));
  }
  return payloads::write(payloads::write_credit_scores(readings));
}

Result<std::string> cmd_save_credit_score(Call& call) {
  ASSIGN_OR_RETURN(payloads::NewReading reading, call.args.record<payloads::NewReading>("reading"));
  budget::CreditScoreReading stored;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(stored, budget::save_reading(*db, payloads::to_reading(reading)));
  }
  return payloads::write(payloads::write_credit_score(stored));
}

Result<std::string> cmd_delete_credit_score(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("id"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(budget::delete_reading(*db, id));
  }
  return payloads::write_null();
}

}  // namespace tessary::desktop
