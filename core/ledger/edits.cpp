// Whole-transaction edits of ledger/edits.h. Each takes its snapshots before it writes, inside
// the same savepoint as the writes, so the snapshot is exactly what the edit replaced.
#include "core/ledger/edits.h"

#include "core/ledger/accounts.h"
#include "core/ledger/admin.h"
#include "core/ledger/amount_range.h"
#include "core/ledger/transactions.h"

namespace tessary::ledger {

Result<SavedEntry> save_entered_transaction(db::LedgerDb& db, const std::optional<std::string>& id,
                                            TransactionRecord record) {
  SavedEntry saved;
  if (id) {
    if (!record.action) {
      ASSIGN_OR_RETURN(TransactionDetail stored, load_transaction(db, *id));
      record.action = std::move(stored.action);
    }
    ASSIGN_OR_RETURN(TransactionSnapshot before, snapshot_transaction(db, *id));
    saved.before = std::move(before);
  } else {
    record.source = "manual";
    record.external_id = std::nullopt;
  }
  // A revaluation that fails after the write would otherwise leave a saved transaction that the
  // page was told had failed, with no undo step to take it back.
  TRY(db::with_savepoint(db, "save_entry", [&]() -> Result<void> {
    ASSIGN_OR_RETURN(saved.id, save_transaction(db, id, record));
    return Ok();
  }));
  return saved;
}

Result<TransactionSnapshot> delete_transaction_kept(db::LedgerDb& db, const std::string& id) {
  ASSIGN_OR_RETURN(TransactionSnapshot before, snapshot_transaction(db, id));
  TRY(delete_transaction(db, id));
  return before;
}

Result<std::vector<TransactionSnapshot>> delete_transactions_kept(db::LedgerDb& db,
                                                                  const std::vector<std::string>& ids) {
  std::vector<TransactionSnapshot> kept;
  TRY(run_in_savepoint(db, "del_many", [&]() -> Result<void> {
    for (const std::string& id : ids) {
      ASSIGN_OR_RETURN(TransactionSnapshot before, snapshot_transaction(db, id));
      kept.push_back(std::move(before));
      TRY(delete_transaction(db, id));
    }
    return Ok();
  }));
  return kept;
}

Result<MovedEntries> move_transactions_kept(db::LedgerDb& db, const std::vector<std::string>& ids,
                                            const std::string& from_account, const std::string& to_account,
                                            std::optional<Across> across) {
  MovedEntries moved;
  ASSIGN_OR_RETURN(LedgerAccount destination, get_account(db, to_account));
  moved.destination_name = destination.name;
  TRY(prepare_amount_checks(db));
  TRY(run_in_savepoint(db, "move_many", [&]() -> Result<void> {
    for (const std::string& id : ids) {
      ASSIGN_OR_RETURN(TransactionSnapshot before, snapshot_transaction(db, id));
      moved.before.push_back(std::move(before));
      TRY(move_transactions(db, id, from_account, to_account, across));
    }
    return Ok();
  }));
  return moved;
}

Result<ClearedStatus> set_status_returning_previous(db::LedgerDb& db, const std::string& posting_id,
                                                    ClearedStatus status) {
  auto previous = db.query_one("SELECT status FROM postings WHERE id = ?1", db::read_text0, posting_id);
  if (!previous) return bare_db_error(std::move(previous).error());
  TRY(set_posting_status(db, posting_id, status));
  return status_from_text(*previous);
}

}  // namespace tessary::ledger
