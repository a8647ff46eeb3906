// Snapshots of one transaction for undo: everything needed to put it back as it was, and the
// restore that writes it back over whatever carries its id then.
//
// The undo engine (its stack and labels) lives in the desktop layer; this module keeps nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/ledger/rows.h"
#include "core/money/amounts.h"

namespace tessary::ledger {

// One stored transaction, taken before a change. A plain value: copy it, keep it, restore it
// as often as needed. Posting ids, seq (the list order) and modified_at are not kept.
struct TransactionSnapshot {
  std::string id;                          // the transaction's id
  std::string created_at;                  // its creation stamp, restored as is
  Date date;                               // its date
  std::optional<std::string> num;          // as stored
  std::optional<std::string> payee;        // the payee's name (not its id)
  std::optional<std::string> memo;         // as stored
  std::optional<std::string> action;       // as stored
  std::optional<std::string> source;       // as stored
  std::optional<std::string> external_id;  // as stored
  bool flagged = false;                    // the user's mark; undo must not clear it
  std::vector<SnapshotPosting> postings;   // every captured column, in seq order
};

// NotFound "transaction {}"; Date for a stored date that does not read; Db.
Result<TransactionSnapshot> snapshot_transaction(db::LedgerDb& db, const std::string& id);

// Replaces whatever carries the snapshot's id by the snapshot (new posting ids, seq from 0,
// modified_at now), all or nothing. Neither the zero-sum rule nor a revaluation is applied.
// Db (a posting whose account or security is gone); the ledger is then as before.
Result<void> restore_transaction(db::LedgerDb& db, const TransactionSnapshot& snapshot);

}  // namespace tessary::ledger
