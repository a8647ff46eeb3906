// Reconciliation: the list, the totals, the finish and the latest record.
#include "core/ledger/reconcile.h"

#include <algorithm>
#include <numeric>
#include <tuple>
#include <unordered_map>

#include "core/ledger/types.h"

namespace tessary::ledger {

namespace {

constexpr const char* kCash = "(quantity_e8 IS NULL OR quantity_e8 = 0)";

// A posting `po` that is cash, or whose transaction moved no cash in the account.
constexpr const char* kItemFilter =
    " AND ((po.quantity_e8 IS NULL OR po.quantity_e8 = 0) OR NOT EXISTS (SELECT 1 FROM postings c "
    "WHERE c.transaction_id = po.transaction_id AND c.account_id = po.account_id "
    "AND (c.quantity_e8 IS NULL OR c.quantity_e8 = 0)))";

// Reads a line of the search and reconcile shape: tid, pid, date, num, payee, memo, amount,
// status, security, symbol, action, quantity sum, from column `at`.
Result<RegisterRow> read_item(const db::Statement& st) {
  RegisterRow row;
  ASSIGN_OR_RETURN(row.transaction_id, st.text(0));
  ASSIGN_OR_RETURN(row.posting_id, st.text(1));
  ASSIGN_OR_RETURN(row.date, internal::row_date(st, 2));
  ASSIGN_OR_RETURN(row.num, st.opt_text(3));
  ASSIGN_OR_RETURN(row.payee, st.opt_text(4));
  ASSIGN_OR_RETURN(row.memo, st.opt_text(5));
  ASSIGN_OR_RETURN(row.amount, st.integer(6));
  ASSIGN_OR_RETURN(std::string status, st.text(7));
  row.status = status_from_text(status);
  ASSIGN_OR_RETURN(row.security, st.opt_text(8));
  ASSIGN_OR_RETURN(row.symbol, st.opt_text(9));
  ASSIGN_OR_RETURN(row.action, st.opt_text(10));
  ASSIGN_OR_RETURN(row.quantity_e8, st.opt_integer(11));
  return row;
}

// reconcile_items without its read transaction.
Result<std::vector<RegisterRow>> read_open_lines(db::LedgerDb& db, const std::string& account_id,
                                                 bool cash_only) {
  // One statement reads each line with every posting of its transaction (the line's own
  // included), one row per posting, a line's rows together: the security, the share count and
  // the other side all come from them. The statement has no ORDER BY: sorting the wide joined
  // rows cost more than sorting the finished lines here, and the payee names repeat, so they are
  // looked up once per payee instead of once per line. The account names are read once for all.
  std::string sql =
      "SELECT t.id, po.id, po.date, t.num, t.payee_id, COALESCE(po.memo, t.memo), po.amount, "
      "po.status, po.security_id, t.action, s.id, s.account_id, s.security_id, s.quantity_e8, "
      "(CASE WHEN t.memo GLOB '*[0-2][0-9]:[0-5][0-9]:[0-5][0-9] ET' THEN substr(t.memo, -11, 8) END), "
      "t.rowid, po.seq, po.rowid, s.seq, s.rowid, po.quantity_e8 "
      // CROSS JOIN keeps the lines outermost, in the index's order.
      "FROM postings po INDEXED BY postings_account_status_amount "
      "CROSS JOIN transactions t ON t.id = po.transaction_id "
      // The line's own posting is taken from po: the rowid test reads the index alone, so the
      // line's row is not fetched a second time.
      "LEFT JOIN postings s ON s.transaction_id = po.transaction_id AND s.rowid <> po.rowid "
      // As in the reference: naming the two open states skips the reconciled history.
      "WHERE po.account_id = ?1 AND po.status IN ('', 'c')";
  if (cash_only) sql += kItemFilter;
  // The list's order, compared as SQLite compares the same columns: the date, the time of day
  // some imports write at the end of the memo (none sorts first), the transaction's rowid, the
  // posting's seq and rowid.
  struct LineKey {
    std::string date;
    std::optional<std::string> time;
    std::int64_t transaction_rowid = 0, seq = 0, rowid = 0;
    bool operator<(const LineKey& o) const {
      if (date != o.date) return date < o.date;
      if (time != o.time) return !time || (o.time && *time < *o.time);
      return std::tie(transaction_rowid, seq, rowid) < std::tie(o.transaction_rowid, o.seq, o.rowid);
    }
  };
  struct Side {
    std::int64_t seq = 0, rowid = 0;  // the sibling's order within its transaction
    internal::SidePosting posting;
  };
  struct Line {
    LineKey key;
    RegisterRow row;                                   // the line, security and share count still unset
    std::optional<std::string> payee_id;               // named in the row once the names are read
    std::optional<std::string> security_id;            // the posting's own security
    std::vector<Side> siblings;                        // its transaction's postings
  };
  ASSIGN_OR_RETURN(internal::AccountLabels accounts, internal::read_account_labels(db));
  std::vector<Line> lines;
  {
    ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
    st.bind(1, account_id);
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) break;
      ASSIGN_OR_RETURN(std::int64_t line_rowid, st.integer(17));
      if (lines.empty() || lines.back().key.rowid != line_rowid) {
        Line l;
        l.key.rowid = line_rowid;
        ASSIGN_OR_RETURN(l.key.date, st.text(2));
        ASSIGN_OR_RETURN(l.key.time, st.opt_text(14));
        ASSIGN_OR_RETURN(l.key.transaction_rowid, st.integer(15));
        ASSIGN_OR_RETURN(l.key.seq, st.integer(16));
        ASSIGN_OR_RETURN(l.row.transaction_id, st.text(0));
        ASSIGN_OR_RETURN(l.row.posting_id, st.text(1));
        ASSIGN_OR_RETURN(l.row.date, internal::row_date(st, 2));
        ASSIGN_OR_RETURN(l.row.num, st.opt_text(3));
        ASSIGN_OR_RETURN(l.payee_id, st.opt_text(4));
        ASSIGN_OR_RETURN(l.row.memo, st.opt_text(5));
        ASSIGN_OR_RETURN(l.row.amount, st.integer(6));
        ASSIGN_OR_RETURN(std::string status, st.text(7));
        l.row.status = status_from_text(status);
        ASSIGN_OR_RETURN(l.security_id, st.opt_text(8));
        ASSIGN_OR_RETURN(l.row.action, st.opt_text(9));
        const auto own = accounts.find(account_id);
        if (own != accounts.end()) {
          Side self;
          self.seq = l.key.seq;
          self.rowid = l.key.rowid;
          self.posting.posting_id = l.row.posting_id;
          self.posting.account_id = account_id;
          self.posting.security_id = l.security_id;
          ASSIGN_OR_RETURN(self.posting.quantity_e8, st.opt_integer(20));
          self.posting.account_name = own->second.name;
          self.posting.kind = own->second.kind;
          l.siblings.push_back(std::move(self));
        }
        lines.push_back(std::move(l));
      }
      ASSIGN_OR_RETURN(std::optional<std::string> sibling_id, st.opt_text(10));
      if (!sibling_id) continue;  // a transaction of one posting
      Side side;
      internal::SidePosting& p = side.posting;
      ASSIGN_OR_RETURN(p.account_id, st.text(11));
      const auto account = accounts.find(p.account_id);
      if (account == accounts.end()) continue;  // as the batched reader: a posting without its account
      p.posting_id = std::move(*sibling_id);
      ASSIGN_OR_RETURN(p.security_id, st.opt_text(12));
      ASSIGN_OR_RETURN(p.quantity_e8, st.opt_integer(13));
      ASSIGN_OR_RETURN(side.seq, st.integer(18));
      ASSIGN_OR_RETURN(side.rowid, st.integer(19));
      p.account_name = account->second.name;
      p.kind = account->second.kind;
      lines.back().siblings.push_back(std::move(side));
    }
  }
  // The lines are large; their places are sorted, not the lines.
  std::vector<std::size_t> order(lines.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lines[a].key < lines[b].key; });

  std::unordered_map<std::string, std::optional<std::string>> payees;  // id to name, absent without a row
  {
    ASSIGN_OR_RETURN(db::Statement st, db.cached("SELECT name FROM payees WHERE id = ?1"));
    for (Line& l : lines) {
      if (!l.payee_id) continue;
      auto found = payees.find(*l.payee_id);
      if (found == payees.end()) {
        st.reset();
        st.bind(1, *l.payee_id);
        ASSIGN_OR_RETURN(bool has_row, st.step());
        std::optional<std::string> name;
        if (has_row) {
          ASSIGN_OR_RETURN(name, st.opt_text(0));
        }
        found = payees.emplace(*l.payee_id, std::move(name)).first;
      }
      l.row.payee = found->second;
    }
  }

  struct SecurityNames {
    std::optional<std::string> name, symbol;  // absent when the id has no securities row
  };
  std::unordered_map<std::string, SecurityNames> securities;
  OtherSideContext ctx;
  std::vector<RegisterRow> rows;
  rows.reserve(lines.size());
  std::vector<internal::SidePosting> siblings;
  for (const std::size_t at : order) {
    Line& l = lines[at];
    std::sort(l.siblings.begin(), l.siblings.end(),
              [](const Side& a, const Side& b) { return std::tie(a.seq, a.rowid) < std::tie(b.seq, b.rowid); });
    siblings.clear();
    for (Side& side : l.siblings) siblings.push_back(std::move(side.posting));
    // The security: the posting's own, else the first one its transaction names.
    std::optional<std::string> security = l.security_id;
    for (std::size_t i = 0; !security && i < siblings.size(); ++i) security = siblings[i].security_id;
    if (security) {
      auto found = securities.find(*security);
      if (found == securities.end()) {
        ASSIGN_OR_RETURN(std::optional<SecurityNames> names,
                         db.query_opt("SELECT name, symbol FROM securities WHERE id = ?1",
                                      [](const db::Statement& st) -> Result<SecurityNames> {
                                        SecurityNames n;
                                        ASSIGN_OR_RETURN(n.name, st.opt_text(0));
                                        ASSIGN_OR_RETURN(n.symbol, st.opt_text(1));
                                        return n;
                                      },
                                      *security));
        found = securities.emplace(*security, names.value_or(SecurityNames{})).first;
      }
      l.row.security = found->second.name;
      l.row.symbol = found->second.symbol;
    }
    // The share count: the quantities of the transaction's postings in this account.
    for (const internal::SidePosting& p : siblings) {
      if (p.account_id != account_id || !p.quantity_e8) continue;
      std::int64_t sum = l.row.quantity_e8.value_or(0);
      if (__builtin_add_overflow(sum, *p.quantity_e8, &sum)) return CoreError::db("integer overflow");
      l.row.quantity_e8 = sum;
    }
    ASSIGN_OR_RETURN(l.row.other, internal::other_side_from(ctx, db, siblings, l.row.posting_id));
    rows.push_back(std::move(l.row));
  }
  return rows;
}

}  // namespace

Result<std::vector<RegisterRow>> reconcile_items(db::LedgerDb& db, const std::string& account_id,
                                                 bool cash_only) {
  // The list, the payee and security names and the category paths are read by many statements;
  // one read transaction around them takes the file's lock once instead of once per statement,
  // and they all see the same ledger.
  return db::with_savepoint(db, "reconcile_items", [&] { return read_open_lines(db, account_id, cash_only); });
}

Result<std::vector<RegisterRow>> reconcile_items_reference(db::LedgerDb& db, const std::string& account_id,
                                                           bool cash_only) {
  std::string sql =
      "SELECT t.id, po.id, po.date, t.num, py.name, COALESCE(po.memo, t.memo), po.amount, "
      "po.status, s.name, s.symbol, t.action, "
      "(SELECT SUM(q.quantity_e8) FROM postings q WHERE q.transaction_id = po.transaction_id "
      "AND q.account_id = po.account_id AND q.quantity_e8 IS NOT NULL) "
      "FROM postings po INDEXED BY postings_account_status_amount "
      "JOIN transactions t ON t.id = po.transaction_id "
      "LEFT JOIN payees py ON py.id = t.payee_id "
      "LEFT JOIN securities s ON s.id = COALESCE(po.security_id, (SELECT f.security_id FROM "
      "postings f WHERE f.transaction_id = po.transaction_id AND f.security_id IS NOT NULL "
      "ORDER BY f.seq, f.rowid LIMIT 1)) "
      // The column admits only '', 'c' and 'R'; naming the two open states lets the
      // (account, status, amount) index skip the reconciled history, which would otherwise be
      // read row by row in date order.
      "WHERE po.account_id = ?1 AND po.status IN ('', 'c')";
  if (cash_only) sql += kItemFilter;
  sql +=
      " ORDER BY po.date, (CASE WHEN t.memo GLOB '*[0-2][0-9]:[0-5][0-9]:[0-5][0-9] ET' "
      "THEN substr(t.memo, -11, 8) END), t.rowid, po.seq";
  ASSIGN_OR_RETURN(std::vector<RegisterRow> rows, db.query_all(sql, read_item, account_id));
  OtherSideContext ctx;
  for (RegisterRow& row : rows) {
    ASSIGN_OR_RETURN(row.other, other_side_label(ctx, db, row.transaction_id, row.posting_id));
  }
  return rows;
}

Result<std::int64_t> reconciled_cash(db::LedgerDb& db, const std::string& account_id) {
  return db.query_one(std::string("SELECT COALESCE(SUM(amount), 0) FROM postings "
                                  "WHERE account_id = ?1 AND status = 'R' AND ") + kCash,
                      db::read_int0, account_id);
}

Result<std::int64_t> finish_reconcile(db::LedgerDb& db, const std::string& account_id,
                                      const Date& statement_date, std::int64_t ending_balance,
                                      bool cash_only) {
  const std::string date = format_date(statement_date);
  std::string totals_sql =
      "SELECT COALESCE(SUM(CASE WHEN status = 'R' THEN amount ELSE 0 END), 0), "
      "COALESCE(SUM(CASE WHEN status = 'c' AND date <= ?2 THEN amount ELSE 0 END), 0) "
      "FROM postings WHERE account_id = ?1";
  if (cash_only) totals_sql += std::string(" AND ") + kCash;
  struct Totals {
    std::int64_t reconciled = 0, cleared = 0;
  };
  ASSIGN_OR_RETURN(Totals totals,
                   db.query_one(totals_sql,
                                [](const db::Statement& st) -> Result<Totals> {
                                  Totals t;
                                  ASSIGN_OR_RETURN(t.reconciled, st.integer(0));
                                  ASSIGN_OR_RETURN(t.cleared, st.integer(1));
                                  return t;
                                },
                                account_id, date));
  // Sums of real ledgers stay far inside 64 bits; the subtraction is checked anyway so that a
  // corrupt figure cannot pass as a match.
  std::int64_t cleared_balance = 0, difference = 0;
  if (__builtin_add_overflow(totals.reconciled, totals.cleared, &cleared_balance) ||
      __builtin_sub_overflow(ending_balance, cleared_balance, &difference)) {
    return CoreError::invalid("cleared balance differs from the statement by more than can be shown");
  }
  if (difference != 0) {
    return CoreError::invalid("cleared balance differs from the statement by " +
                              std::to_string(difference) + " minor units");
  }
  return db::with_savepoint(db, "finish_reconcile", [&]() -> Result<std::int64_t> {
    std::string update =
        "UPDATE postings AS po SET status = 'R' WHERE po.account_id = ?1 AND po.status = 'c' "
        "AND po.date <= ?2";
    if (cash_only) update += kItemFilter;
    ASSIGN_OR_RETURN(std::int64_t items, db.execute(update, account_id, date));
    if (cash_only) {
      TRY(db.execute("UPDATE postings SET status = 'R' WHERE account_id = ?1 AND status <> 'R' "
                     "AND NOT (quantity_e8 IS NULL OR quantity_e8 = 0) "
                     "AND transaction_id IN (SELECT transaction_id FROM postings "
                     "WHERE account_id = ?1 AND status = 'R' "
                     "AND (quantity_e8 IS NULL OR quantity_e8 = 0) AND date <= ?2)",
                     account_id, date));
    }
    ASSIGN_OR_RETURN(std::string id, new_id());
    TRY(db.execute("INSERT INTO reconciliations(id, account_id, statement_date, ending_balance, "
                   "items, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                   id, account_id, date, ending_balance, items, now_stamp()));
    return items;
  });
}

Result<std::optional<Reconciliation>> last_reconciliation(db::LedgerDb& db,
                                                          const std::string& account_id) {
  return db.query_opt(
      "SELECT id, account_id, statement_date, ending_balance, items FROM reconciliations "
      "WHERE account_id = ?1 ORDER BY statement_date DESC, created_at DESC LIMIT 1",
      [](const db::Statement& st) -> Result<Reconciliation> {
        Reconciliation r;
        ASSIGN_OR_RETURN(r.id, st.text(0));
        ASSIGN_OR_RETURN(r.account_id, st.text(1));
        ASSIGN_OR_RETURN(r.statement_date, internal::row_date(st, 2));
        ASSIGN_OR_RETURN(r.ending_balance, st.integer(3));
        ASSIGN_OR_RETURN(r.items, st.integer(4));
        return r;
      },
      account_id);
}

}  // namespace tessary::ledger
