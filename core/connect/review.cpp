// The review actions; see connect/review.h.
#include "core/connect/review.h"

#include "core/connect/counterpart.h"
#include "core/connect/fill_match.h"
#include "core/connect/queue.h"
#include "core/money/amounts.h"

namespace tessary::connect {
namespace {

Result<void> bring_back(db::LedgerDb& db, const std::string& id) {
  ASSIGN_OR_RETURN(PendingTxn row, load_pending(db, id));
  ASSIGN_OR_RETURN(std::optional<PendingFlags> flags, read_pending_flags(db, id));
  if (flags && flags->kept_new) {
    TRY(db.execute("UPDATE pending_txns SET state = 'new', match_posting_id = NULL, match_note = NULL, "
                   "counterpart_posting_id = NULL, counterpart_pending_id = NULL WHERE id = ?1",
                   id));
  } else {
    // The row's own match goes first, so that the posting it held is a candidate again.
    TRY(db.execute("UPDATE pending_txns SET match_posting_id = NULL WHERE id = ?1", id));
    ASSIGN_OR_RETURN(Date date, ledger::parse_date(row.date));
    row.match_posting_id.reset();
    ASSIGN_OR_RETURN(MatchResult m, match_queued_row(db, row, date));
    TRY(db.execute("UPDATE pending_txns SET state = ?2, match_posting_id = ?3, match_note = ?4, "
                   "counterpart_posting_id = NULL, counterpart_pending_id = NULL WHERE id = ?1",
                   id, m.state, m.posting_id, m.note));
  }
  TRY(find_transfer_counterpart(db, id));
  return Ok();
}

}  // namespace

Result<void> skip_pending(db::LedgerDb& db, const std::vector<std::string>& ids, bool skipped) {
  for (const std::string& id : ids) {
    if (!skipped) {
      TRY(bring_back(db, id));
      continue;
    }
    TRY(db.execute("UPDATE pending_txns SET state = 'skipped' WHERE id = ?1", id));
    TRY(clear_counterpart_refs(db, id));
  }
  return Ok();
}

Result<void> mark_pending_new(db::LedgerDb& db, const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    TRY(load_pending(db, id));
    TRY(db.execute("UPDATE pending_txns SET counterpart_declined = 1 WHERE counterpart_pending_id = ?1", id));
    TRY(clear_counterpart_refs(db, id));
    TRY(db.execute("UPDATE pending_txns SET state = 'new', match_posting_id = NULL, match_note = NULL, "
                   "counterpart_posting_id = NULL, counterpart_pending_id = NULL, counterpart_declined = 1, "
                   "kept_new = 1 WHERE id = ?1",
                   id));
  }
  return Ok();
}

Result<void> separate_pending(db::LedgerDb& db, std::string_view id) {
  ASSIGN_OR_RETURN(PendingTxn row, load_pending(db, id));
  TRY(decline_counterpart(db, id, row.account_id));
  TRY(db.execute("UPDATE pending_txns SET counterpart_posting_id = NULL, counterpart_pending_id = NULL, "
                 "counterpart_declined = 1, "
                 "match_note = CASE WHEN match_posting_id IS NOT NULL THEN match_note ELSE NULL END, "
                 "category_id = CASE WHEN ?2 IS NOT NULL AND category_id = ?2 THEN NULL ELSE category_id END "
                 "WHERE id = ?1",
                 id, row.counterpart_account_id));
  return Ok();
}

Result<void> dismiss_pending(db::LedgerDb& db, const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    ASSIGN_OR_RETURN(PendingTxn row, load_pending(db, id));
    TRY(record_imported_id(db, row.source, row.native_id, std::nullopt));
    TRY(db.execute("DELETE FROM pending_txns WHERE id = ?1", id));
    TRY(clear_counterpart_refs(db, id));
  }
  return Ok();
}

Result<void> update_pending(db::LedgerDb& db, std::string_view id, const std::optional<std::string>& payee,
                            const std::optional<std::string>& category_id, const std::optional<std::string>& memo) {
  ASSIGN_OR_RETURN(PendingTxn row, load_pending(db, id));
  const bool separates = category_id && category_id != row.category_id &&
                         (row.counterpart_posting_id || row.counterpart_pending_id) &&
                         category_id != row.counterpart_account_id;
  ASSIGN_OR_RETURN(std::int64_t changed,
                   db.execute("UPDATE pending_txns SET payee = ?2, category_id = ?3, memo = ?4 WHERE id = ?1", id,
                              ledger::trimmed_or_none(payee), category_id, ledger::trimmed_or_none(memo)));
  if (changed == 0) return CoreError::not_found("pending transaction " + std::string(id));
  if (separates) TRY(separate_pending(db, id));
  return Ok();
}

}  // namespace tessary::connect
