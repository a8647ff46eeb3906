// A request of several QIF files imported at once, as the import command brings them: the
// currency answers, then each file in order, then the tidying of the whole request. The safety
// copy of the ledger and the undo step around a request are the command's.
//
// The surprising rule: each file is a step of its own. A file that fails leaves nothing of itself
// in the ledger, while the files before and after it are imported all the same; its result says
// why it failed.
#pragma once

#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/qif/currency.h"
#include "core/qif/import.h"

namespace tessary::qif {

// What one request brings.
struct QifRequest {
  std::vector<std::string> paths;            // the files, in the order they are imported
  QifImportOptions options;                  // for every file
  std::vector<GroupChoice> currencies;       // the currency answers; empty when none
};

// Applies the currency answers, imports each path in order (the file and the revaluation of home
// amounts after it in one savepoint), lists the new "Currency Exchange" postings of the whole
// request in the last result and the balance-sheet accounts new since the request began in the
// first, and, when at least one file came in, drops the starter categories the import made
// superfluous.
// Outcomes: one result per path, in order; a file that failed has `error` set and every count
// zero, and nothing of it stays. A transaction that a later file of the request joined into
// another is not counted in the transactions_added of the file that booked it, so that the counts
// add up to what the ledger gained. The errors of the currency answers (nothing of them stays, and
// no file is imported) and of the closing steps (the files imported stay).
Result<std::vector<QifImportResult>> import_request(db::LedgerDb& db, const QifRequest& request);

}  // namespace tessary::qif
