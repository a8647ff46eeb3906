// The user's edits of whole transactions, each returning what undo needs to take it back: saving
// an entered transaction, deleting one or a selection, moving a selection to another account,
// and setting a posting's status.
//
// Every edit is all or nothing: a failure leaves the ledger as it was. The undo history itself
// lives in the desktop layer; these functions only hand back the snapshots and statuses it keeps.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/ledger/moves.h"
#include "core/ledger/rows.h"
#include "core/ledger/snapshot.h"
#include "core/ledger/types.h"

namespace tessary::ledger {

// What a save did.
struct SavedEntry {
  std::string id;                             // the transaction's id (new, or the one changed)
  std::optional<TransactionSnapshot> before;  // the stored transaction before a change; absent
                                              // for a new one
};

// What a move of a selection did.
struct MovedEntries {
  std::vector<TransactionSnapshot> before;  // each transaction as it was, in the order handled
  std::string destination_name;             // the name of the account moved to
};

// Saves a transaction the user entered: a new one (no id, stored with source "manual") or a
// change of `id` (its stored source, external id and flag stay). An absent action keeps the
// stored one on a change. The save and the revaluation of its home figures stand or fall
// together. NotFound "transaction {id}", "account {id}"; the zero-sum refusals of check_postings;
// Date; Db.
Result<SavedEntry> save_entered_transaction(db::LedgerDb& db, const std::optional<std::string>& id,
                                            TransactionRecord record);

// Deletes the transaction and returns it as it was. NotFound "transaction {id}"; Date; Db.
Result<TransactionSnapshot> delete_transaction_kept(db::LedgerDb& db, const std::string& id);

// Deletes each transaction in order inside the savepoint "del_many": all of them or none (an id
// given twice fails on its second appearance). Returns them as they were, in order.
// NotFound "transaction {id}"; Date; Db; Invalid (the database's message) for the savepoint.
Result<std::vector<TransactionSnapshot>> delete_transactions_kept(db::LedgerDb& db,
                                                                  const std::vector<std::string>& ids);

// Moves each transaction's postings in `from_account` to `to_account` inside the savepoint
// "move_many": all of them or none. NotFound "account {to}" first (also for an empty list); then
// the refusals of move_transactions for the first transaction refused; Invalid (the database's
// message) for the savepoint.
Result<MovedEntries> move_transactions_kept(db::LedgerDb& db, const std::vector<std::string>& ids,
                                            const std::string& from_account, const std::string& to_account,
                                            std::optional<Across> across);

// Sets the posting's status (also when it already has it) and returns the status it had.
// Invalid "Query returned no rows" for an unknown posting (nothing written); NotFound "posting
// {id}"; Db.
Result<ClearedStatus> set_status_returning_previous(db::LedgerDb& db, const std::string& posting_id,
                                                    ClearedStatus status);

}  // namespace tessary::ledger
