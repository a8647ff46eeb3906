// Which statement months wait to be reconciled: for each open account, the months with a filed
// statement that lie after the account's reconciled-through month and not before the month of its
// oldest posting that still waits (not reconciled, amount not 0). Reads only.
#pragma once

#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::connect::statements {

// One account's months to reconcile.
struct PeriodsToReconcile {
  std::string account_id;            // the ledger account
  std::vector<std::string> periods;  // "YYYY-MM", ascending, never empty
};

// Every open account with at least one such month, by account id (bytes). Db on failure.
Result<std::vector<PeriodsToReconcile>> to_reconcile(db::LedgerDb& db);

}  // namespace tessary::connect::statements
