// Transaction snapshots for undo and their restore.
#include "core/ledger/snapshot.h"

#include "core/ledger/amount_range.h"

#include "core/ledger/transactions.h"

namespace tessary::ledger {

Result<TransactionSnapshot> snapshot_transaction(db::LedgerDb& db, const std::string& id) {
  struct Head {
    std::string created_at, date;
    std::optional<std::string> num, payee, memo, action, source, external_id;
    bool flagged = false;
  };
  ASSIGN_OR_RETURN(
      std::optional<Head> head,
      db.query_opt("SELECT t.created_at, t.date, t.num, py.name, t.memo, t.action, t.source, "
                   "t.external_id, t.flagged FROM transactions t "
                   "LEFT JOIN payees py ON py.id = t.payee_id WHERE t.id = ?1",
                   [](const db::Statement& st) -> Result<Head> {
                     Head h;
                     ASSIGN_OR_RETURN(h.created_at, st.text(0));
                     ASSIGN_OR_RETURN(h.date, st.text(1));
                     ASSIGN_OR_RETURN(h.num, st.opt_text(2));
                     ASSIGN_OR_RETURN(h.payee, st.opt_text(3));
                     ASSIGN_OR_RETURN(h.memo, st.opt_text(4));
                     ASSIGN_OR_RETURN(h.action, st.opt_text(5));
                     ASSIGN_OR_RETURN(h.source, st.opt_text(6));
                     ASSIGN_OR_RETURN(h.external_id, st.opt_text(7));
                     ASSIGN_OR_RETURN(h.flagged, st.flag(8));
                     return h;
                   },
                   id));
  if (!head) return CoreError::not_found("transaction " + id);
  TransactionSnapshot snap;
  ASSIGN_OR_RETURN(snap.postings,
                   db.query_all("SELECT account_id, amount, home_amount, rate_kind, memo, status, "
                                "class, fingerprint, security_id, quantity_e8, price_e6, "
                                "entered_amount, entered_currency FROM postings "
                                "WHERE transaction_id = ?1 ORDER BY seq",
                                read_posting_snapshot_row, id));
  ASSIGN_OR_RETURN(snap.date, parse_date(head->date));
  snap.id = id;
  snap.created_at = std::move(head->created_at);
  snap.num = std::move(head->num);
  snap.payee = std::move(head->payee);
  snap.memo = std::move(head->memo);
  snap.action = std::move(head->action);
  snap.source = std::move(head->source);
  snap.external_id = std::move(head->external_id);
  snap.flagged = head->flagged;
  return snap;
}

Result<void> restore_transaction(db::LedgerDb& db, const TransactionSnapshot& snap) {
  const std::string date = format_date(snap.date);
  TRY(prepare_amount_checks(db));
  return db::with_savepoint(db, "restore_txn", [&]() -> Result<void> {
    TRY(db.execute("DELETE FROM postings WHERE transaction_id = ?1", snap.id));
    TRY(db.execute("DELETE FROM transactions WHERE id = ?1", snap.id));
    std::optional<std::string> payee_id;
    if (std::optional<std::string> name = trimmed_or_none(snap.payee)) {
      ASSIGN_OR_RETURN(payee_id, payee_id_for_name(db, *name));
    }
    TRY(db.execute("INSERT INTO transactions(id, date, num, payee_id, memo, source, external_id, "
                   "created_at, modified_at, action, flagged) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                   snap.id, date, snap.num, payee_id, snap.memo, snap.source, snap.external_id,
                   snap.created_at, now_stamp(), snap.action, std::int64_t{snap.flagged ? 1 : 0}));
    for (std::size_t i = 0; i < snap.postings.size(); ++i) {
      const SnapshotPosting& p = snap.postings[i];
      ASSIGN_OR_RETURN(std::string pid, new_id());
      // The status goes back as its stored text; anything else the column refuses reads as open.
      const std::string_view status = status_text(status_from_text(p.status));
      TRY(db.execute("INSERT INTO postings(id, transaction_id, account_id, seq, date, amount, "
                     "home_amount, rate_kind, memo, status, class, fingerprint, security_id, "
                     "quantity_e8, price_e6, entered_amount, entered_currency) VALUES (?1, ?2, ?3, "
                     "?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)",
                     pid, snap.id, p.account_id, static_cast<std::int64_t>(i), date, p.amount,
                     p.home_amount, p.rate_kind, p.memo, status, p.class_, p.fingerprint,
                     p.security_id, p.quantity_e8, p.price_e6, p.entered_amount, p.entered_currency));
    }
    return check_transaction_in_range(db, snap.id);
  });
}

}  // namespace tessary::ledger
