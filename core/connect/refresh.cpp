#include "core/connect/refresh.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/connect/cash_match.h"
#include "core/connect/counterpart.h"
#include "core/connect/fill_match.h"
#include "core/connect/match_run.h"
#include "core/connect/queue.h"
#include "core/connect/review.h"
#include "core/money/amounts.h"

namespace tessary::connect {

namespace {

// A paired row read in step 1.
struct PairedRow {
  std::string id;
  std::optional<std::string> category_id;
  std::optional<std::string> category_kind;     // kind of the account category_id names
  std::optional<std::string> counterpart_account;  // the posting's account, else the other row's
};

bool is_category_kind(const std::optional<std::string>& kind) {
  return kind && (*kind == "income" || *kind == "expense");
}

Result<void> write_match(db::LedgerDb& db, const std::string& id, const MatchResult& m) {
  TRY(db.execute("UPDATE pending_txns SET state = ?2, match_posting_id = ?3, match_note = ?4 WHERE id = ?1", id,
                 m.state, m.posting_id, m.note));
  return Ok();
}

// Step 1: a paired row's category follows its counterpart's account; a row whose category names
// another balance-sheet account is separated instead. Rows with such a category go first, so
// that a separation frees the other side before it would take a category it should not.
Result<std::uint64_t> follow_counterparts(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(
      std::vector<PairedRow> rows,
      db.query_all("SELECT p.id, p.category_id, c.kind, COALESCE(cp.account_id, cq.account_id) "
                   "FROM pending_txns p LEFT JOIN accounts c ON c.id = p.category_id "
                   "LEFT JOIN postings cp ON cp.id = p.counterpart_posting_id "
                   "LEFT JOIN pending_txns cq ON cq.id = p.counterpart_pending_id "
                   "WHERE p.kind = 'cash' AND p.state = 'new' "
                   "AND (p.counterpart_posting_id IS NOT NULL OR p.counterpart_pending_id IS NOT NULL) "
                   "ORDER BY p.rowid",
                   [](const db::Statement& r) -> Result<PairedRow> {
                     PairedRow row;
                     ASSIGN_OR_RETURN(row.id, r.text(0));
                     ASSIGN_OR_RETURN(row.category_id, r.opt_text(1));
                     ASSIGN_OR_RETURN(row.category_kind, r.opt_text(2));
                     ASSIGN_OR_RETURN(row.counterpart_account, r.opt_text(3));
                     return row;
                   }));
  std::stable_sort(rows.begin(), rows.end(), [](const PairedRow& a, const PairedRow& b) {
    const bool a_first = a.category_id && !is_category_kind(a.category_kind);
    const bool b_first = b.category_id && !is_category_kind(b.category_kind);
    return a_first && !b_first;
  });
  std::uint64_t changes = 0;
  for (const PairedRow& row : rows) {
    if (!row.counterpart_account || row.category_id == row.counterpart_account) continue;
    ASSIGN_OR_RETURN(PendingTxn now, load_pending(db, row.id));
    if (!now.counterpart_account_id) continue;
    if (!row.category_id || is_category_kind(row.category_kind)) {
      TRY(db.execute("UPDATE pending_txns SET category_id = ?2 WHERE id = ?1", row.id, *row.counterpart_account));
    } else {
      TRY(separate_pending(db, row.id));
    }
    ++changes;
  }
  return changes;
}

// Step 3: rows whose matched posting is gone are matched again, whatever the answer. So are
// phone entries that hold a match at all, which only an earlier bring-back could give them: they
// go back to "new", so that accepting them books the purchase instead of clearing another entry.
Result<std::uint64_t> rematch_vanished(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<std::string> ids,
                   db.query_all("SELECT p.id FROM pending_txns p WHERE p.state <> 'skipped' AND "
                                "p.match_posting_id IS NOT NULL AND (p.source = 'phone' OR NOT EXISTS "
                                "(SELECT 1 FROM postings WHERE id = p.match_posting_id)) ORDER BY p.rowid",
                                db::read_text0));
  for (const std::string& id : ids) {
    ASSIGN_OR_RETURN(PendingTxn row, load_pending(db, id));
    TRY(db.execute("UPDATE pending_txns SET match_posting_id = NULL, match_note = NULL WHERE id = ?1", id));
    ASSIGN_OR_RETURN(Date date, ledger::parse_date(row.date));
    row.match_posting_id.reset();
    row.match_note.reset();
    ASSIGN_OR_RETURN(const MatchResult m, match_queued_row(db, row, date));
    TRY(write_match(db, id, m));
  }
  return ids.size();
}

}  // namespace

Result<std::uint64_t> refresh_after_sync(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::uint64_t changes, follow_counterparts(db));

  struct Waiting {
    std::string id;
    bool kept_new = false;
    bool phone = false;  // typed on the phone: never matched, since the bank's download matches it later
    RunRow run_row;
    std::string description;
  };
  ASSIGN_OR_RETURN(std::vector<Waiting> waiting,
                   db.query_all("SELECT id, kept_new, account_id, date, amount, description, source = 'phone' "
                                "FROM pending_txns "
                                "WHERE kind = 'cash' AND state = 'new' AND match_posting_id IS NULL AND "
                                "counterpart_posting_id IS NULL AND counterpart_pending_id IS NULL ORDER BY date, rowid",
                                [](const db::Statement& r) -> Result<Waiting> {
                                  Waiting w;
                                  ASSIGN_OR_RETURN(w.id, r.text(0));
                                  ASSIGN_OR_RETURN(w.kept_new, r.flag(1));
                                  ASSIGN_OR_RETURN(w.run_row.account_id, r.text(2));
                                  ASSIGN_OR_RETURN(std::string date, r.text(3));
                                  ASSIGN_OR_RETURN(w.run_row.date, ledger::parse_date(date));
                                  ASSIGN_OR_RETURN(w.run_row.amount, r.integer(4));
                                  ASSIGN_OR_RETURN(w.description, r.text(5));
                                  ASSIGN_OR_RETURN(w.phone, r.flag(6));
                                  return w;
                                }));

  ASSIGN_OR_RETURN(const std::uint64_t rematched, rematch_vanished(db));
  changes += rematched;

  // Read after the rematching, whose matches claim postings the run must leave out.
  std::vector<RunRow> run_rows;
  run_rows.reserve(waiting.size());
  for (const Waiting& w : waiting) run_rows.push_back(w.run_row);
  ASSIGN_OR_RETURN(MatchRun run, start_match_run(db, run_rows));

  for (const Waiting& w : waiting) {
    if (!w.kept_new && !w.phone) {
      ASSIGN_OR_RETURN(const MatchResult m,
                       match_in_run(db, run, w.run_row.account_id, w.run_row.date, w.run_row.amount, w.description));
      if (m.state == "matched" || m.state == "unsure") {
        TRY(write_match(db, w.id, m));
        if (m.posting_id) claim_match(run, *m.posting_id);
        ++changes;
        continue;
      }
    }
    ASSIGN_OR_RETURN(const bool paired, find_counterpart_in_run(db, run, w.id));
    if (paired) ++changes;
  }
  return changes;
}

}  // namespace tessary::connect
