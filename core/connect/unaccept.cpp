// Taking an acceptance back; see connect/accept.h.
//
// Order inside the savepoint: the register first (the one change the record describes), then
// `imported_ids`, then the rows themselves, their flags, and last the rows that pointed at them,
// so that a pointer written back names a row that is there again.
#include "core/connect/accept.h"

#include "core/connect/fills.h"
#include "core/ledger/amount_range.h"
#include "core/ledger/transactions.h"

namespace tessary::connect {
namespace {

Result<void> restore_register(db::LedgerDb& db, const AcceptedDownload& a) {
  if (a.futures) return take_fill_out(db, a.transaction_id, a.pending);
  if (a.posting_before) {
    const PostingBefore& p = *a.posting_before;
    TRY(db.execute("UPDATE postings SET account_id = ?2, status = ?3, entered_amount = ?4, entered_currency = ?5 "
                   "WHERE id = ?1",
                   p.posting_id, p.account_id, p.status, p.entered_amount, p.entered_currency));
    TRY(ledger::check_balances_in_range(db, {p.account_id}));
    TRY(db.execute("UPDATE transactions SET modified_at = ?2 WHERE id = ?1", a.transaction_id, ledger::now_stamp()));
    return Ok();
  }
  if (a.created) return ledger::delete_transaction(db, a.transaction_id);
  if (a.pending.match_posting_id && a.prior_status) {
    const std::string status = *a.prior_status == "R" ? "R" : *a.prior_status == "c" ? "c" : "";
    ASSIGN_OR_RETURN(std::int64_t changed, db.execute("UPDATE postings SET status = ?2 WHERE id = ?1",
                                                      *a.pending.match_posting_id, status));
    if (changed == 0) return CoreError::not_found("posting " + *a.pending.match_posting_id);
  }
  return Ok();
}

Result<void> requeue(db::LedgerDb& db, const PendingTxn& row, const std::optional<ImportedRecord>& imported,
                     const PendingFlags& flags) {
  TRY(restore_imported(db, row.source, row.native_id, imported));
  TRY(upsert_pending_row(db, row));
  return write_pending_flags(db, row.id, flags);
}

Result<void> unaccept_body(db::LedgerDb& db, const AcceptedDownload& a) {
  TRY(restore_register(db, a));
  TRY(requeue(db, a.pending, a.imported_before, a.pending_flags));
  if (a.counterpart) TRY(requeue(db, *a.counterpart, a.counterpart_imported_before, a.counterpart_flags));
  return restore_links(db, a.links);
}

}  // namespace

Result<void> unaccept_transaction(db::LedgerDb& db, const AcceptedDownload& accepted) {
  TRY(ledger::prepare_amount_checks(db));
  ASSIGN_OR_RETURN(const bool outermost, db::open_savepoint(db, "connect_unaccept"));
  auto done = unaccept_body(db, accepted);
  if (!done) {
    TRY(db::roll_back_savepoint(db, "connect_unaccept", outermost));
    return done;
  }
  TRY(db::release_savepoint(db, "connect_unaccept", outermost));
  return Ok();
}

}  // namespace tessary::connect
