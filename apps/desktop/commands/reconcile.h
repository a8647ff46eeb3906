// The reconciliation commands: the postings still to reconcile, the reconciled cash, the balance
// on a date, the last reconciliation and finishing one. None records an undo step.
#pragma once

#include <string>

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

// "accountId", "cashOnly" (optional) -> list of register lines.
Result<std::string> cmd_reconcile_items(Call& call);
// "accountId" -> integer.
Result<std::string> cmd_reconciled_cash(Call& call);
// "accountId", "date", "cashOnly" (optional) -> integer. "not a date: {}" before the lock.
Result<std::string> cmd_balance_on(Call& call);
// "accountId" -> the reconciliation record, or null.
Result<std::string> cmd_last_reconciliation(Call& call);
// "accountId", "statementDate", "endingBalance", "cashOnly" (optional) -> number reconciled.
Result<std::string> cmd_finish_reconcile(Call& call);

}  // namespace tessary::desktop
