// The budget and credit-score commands: budget_month, budget_year, budget_set, budget_options,
// budget_use_suggestions, credit_scores, save_credit_score and delete_credit_score. Each reads
// its arguments, holds the ledger lock for its one core call (core/budget), and answers JSON after
// letting go. None records an undo step.
#pragma once

#include <string>

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

// month: a month text. The BudgetMonth as of today's local date.
Result<std::string> cmd_budget_month(Call& call);
// year: a 32-bit integer. The BudgetYear as of today's local date.
Result<std::string> cmd_budget_year(Call& call);
// categoryId, fromMonth, amount (minor units; null or missing: no budget). null.
Result<std::string> cmd_budget_set(Call& call);
// categoryId, rollover, excluded. null.
Result<std::string> cmd_budget_options(Call& call);
// month. The count of budgets set from the month's suggestions.
Result<std::string> cmd_budget_use_suggestions(Call& call);

// No arguments. Every reading, newest first.
Result<std::string> cmd_credit_scores(Call& call);
// reading: NewReading. The reading as stored.
Result<std::string> cmd_save_credit_score(Call& call);
// id. null, also when no reading has the id.
Result<std::string> cmd_delete_credit_score(Call& call);

}  // namespace tessary::desktop
