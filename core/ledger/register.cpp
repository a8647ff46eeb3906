// The account register: pages of one account's postings with running balances.
//
// Design notes.
//  1. A line's balance is the account's balance after that posting in (date, transaction rowid,
//     seq) order over every posting of the account; filters, sorts and pages never change it.
//  2. register_page_reference computes it as the window sum the rule describes: one pass over
//     the whole account per page. That cost grows with the account's history.
//  3. For the plain date order without a text or status filter (the register's usual view),
//     register_page instead reads only the page's lines, from whichever end of the account is
//     nearer, and anchors the balance of the page's oldest line with one sum over the shorter
//     side of the account (before the line, or the account total minus what follows it). Lines
//     of such a page are neighbours in date order, so each further balance is the previous one
//     plus the line's amount. The results are identical to the reference; a test compares them.
//  4. A request that none of the paths below can answer runs the reference statement, with the
//     other-side column computed only when the sort or the status word reads it.
//  5. The first pages of the payee order without a text or status filter walk the payees in
//     name order instead of sorting the whole account (payee_order_page), and take each line's
//     balance from the account's day sums, which the connection keeps until anything changes
//     (ledger_balances), plus the line's own day up to it.
//  6. A date-order page far from both ends would walk every line up to it from the nearer end,
//     and its balance anchor would sum them too. Instead it takes the account's days with their
//     running line counts and sums (kept by the connection like the day sums of note 5) to find
//     the day its oldest line falls on and the balance before that day, then seeks the
//     (account, date) index to that day and skips only that day's lines above the page, adding
//     their amounts to the balance. The days and the page come from one read of the database, so
//     counts and lines agree. A page costs about its own lines plus the lines of its first day.
//  7. Every other order and filter is answered from the account's lines kept on the connection
//     with their sort keys and balances (ledger/register_memo.h): the page's places come from
//     the kept order and filter, and only the page's own lines are read, by posting rowid. Where
//     the memo cannot serve (inside a transaction that changed the account, values it cannot
//     compare) the reference statement answers, as in note 4. A date window in the date order
//     is a run of the kept date order: when the connection holds the account's lines already,
//     its page is read from them too.
#include "core/ledger/register.h"

#include <algorithm>
#include <cassert>
#include <unordered_map>

#include "core/ledger/accounts.h"
#include "core/ledger/balances.h"
#include "core/ledger/register_memo.h"
#include "core/ledger/rows.h"
#include "core/ledger/transactions.h"

namespace tessary::ledger {

namespace {

// The register source. {OTHER} is replaced by the other-side column or a NULL stand-in.
constexpr const char* kRegSource =
    "WITH reg AS (SELECT t.id AS tid, po.id AS pid, po.date AS date, t.num AS num, "
    "py.name AS payee, COALESCE(po.memo, t.memo) AS memo, po.amount AS amount, "
    "po.status AS status, t.flagged AS flagged, t.rowid AS ord, po.seq AS seq, "
    "SUM(po.amount) OVER (ORDER BY po.date, t.rowid, po.seq ROWS UNBOUNDED PRECEDING) AS balance, "
    "{OTHER} AS other_label "
    "FROM postings po JOIN transactions t ON t.id = po.transaction_id "
    "LEFT JOIN payees py ON py.id = t.payee_id WHERE po.account_id = ?1) ";

constexpr const char* kOtherLabel =
    "(SELECT CASE WHEN COUNT(*) > 1 THEN '~split' ELSE MAX(oa.name) END "
    "FROM postings o JOIN accounts oa ON oa.id = o.account_id "
    "WHERE o.transaction_id = t.id AND o.id <> po.id)";

constexpr const char* kRegCondition =
    "WHERE (?2 IS NULL OR date >= ?2) AND (?3 IS NULL OR date <= ?3) AND (?4 IS NULL "
    "OR payee LIKE ?4 ESCAPE '\\' OR memo LIKE ?4 ESCAPE '\\' OR num LIKE ?4 ESCAPE '\\' "
    "OR (?5 IS NOT NULL AND ABS(amount) = ?5) "
    "OR EXISTS (SELECT 1 FROM postings o JOIN accounts oa ON oa.id = o.account_id "
    "WHERE o.transaction_id = reg.tid AND o.id <> reg.pid AND oa.name LIKE ?4 ESCAPE '\\'))";

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The parameters ?2..?5 shared by the page, the total and the index.
struct RegParams {
  std::optional<std::string> from;     // ?2
  std::optional<std::string> to;       // ?3
  std::optional<std::string> pattern;  // ?4
  std::optional<std::int64_t> amount;  // ?5
};

Result<RegParams> reg_params(db::LedgerDb& db, const std::string& account_id,
                             const RegisterFilter& filter) {
  RegParams p;
  if (filter.from) p.from = format_date(*filter.from);
  if (filter.to) p.to = format_date(*filter.to);
  if (auto q = internal::trimmed_query(filter)) {
    p.pattern = internal::contains_pattern(*q);
    ASSIGN_OR_RETURN(std::string currency, account_currency(db, account_id));
    ASSIGN_OR_RETURN(std::uint32_t units, currency_minor_units(db, currency));
    if (auto amount = money::parse_amount(*q, units, '.'); amount.ok()) {
      // A typed amount finds lines of either sign. The most negative amount has no absolute
      // value in 64 bits and matches no stored line anyway.
      if (*amount != INT64_MIN) p.amount = *amount < 0 ? -*amount : *amount;
    }
  }
  return p;
}

bool needs_other_label(const RegisterFilter& filter) {
  std::string status = filter.status ? std::string(trim_text(*filter.status)) : std::string();
  return (filter.sort && *filter.sort == "category") || status == "uncategorized";
}

std::string reg_source(bool with_other) {
  return replace_all(kRegSource, "{OTHER}", with_other ? kOtherLabel : "NULL");
}

// Reads one register line from columns tid, pid, date, num, payee, memo, amount, status,
// balance, flagged (the other side is labelled afterwards).
Result<RegisterRow> read_line(const db::Statement& st) {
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
  ASSIGN_OR_RETURN(row.balance, st.integer(8));
  ASSIGN_OR_RETURN(row.flagged, st.flag(9));
  return row;
}

Result<void> label_rows(db::LedgerDb& db, std::vector<RegisterRow>& rows) {
  std::vector<RegisterRow*> lines;
  lines.reserve(rows.size());
  for (RegisterRow& row : rows) lines.push_back(&row);
  return fill_other_sides(db, lines);
}

// ---- the fast date-order path (design note 3) ----

// The date window as fixed fragments, so that the (account_id, date) index can seek to it.
std::string window_clause(const RegisterFilter& f) {
  // An absent bound still names its parameter, so that every variant binds the same list.
  std::string w = f.from ? " AND po.date >= ?2" : " AND ?2 IS NULL";
  w += f.to ? " AND po.date <= ?3" : " AND ?3 IS NULL";
  return w;
}

template <typename... A>
Result<std::int64_t> query_int(db::LedgerDb& db, const std::string& sql, A&&... args) {
  return db.query_one(sql, db::read_int0, std::forward<A>(args)...);
}

// A line's place in the account's date order.
struct LineKey {
  std::string date;
  std::int64_t ord = 0;
  std::int64_t seq = 0;
};

// The balance after the line at `key`: the sum of every posting of the account up to it.
// `from_start` picks the side to sum; both give the same figure.
Result<std::int64_t> balance_at(db::LedgerDb& db, const std::string& account_id,
                                const LineKey& key, bool from_start,
                                std::optional<std::int64_t> account_total) {
  if (from_start) {
    ASSIGN_OR_RETURN(std::int64_t before,
                     query_int(db, "SELECT COALESCE(SUM(amount), 0) FROM postings "
                                   "WHERE account_id = ?1 AND date < ?2",
                               account_id, key.date));
    ASSIGN_OR_RETURN(std::int64_t same_day,
                     query_int(db, "SELECT COALESCE(SUM(po.amount), 0) FROM postings po "
                                   "JOIN transactions t ON t.id = po.transaction_id "
                                   "WHERE po.account_id = ?1 AND po.date = ?2 AND (t.rowid < ?3 "
                                   "OR (t.rowid = ?3 AND po.seq <= ?4))",
                               account_id, key.date, key.ord, key.seq));
    return before + same_day;
  }
  if (!account_total) {
    ASSIGN_OR_RETURN(account_total, query_int(db, "SELECT COALESCE(SUM(amount), 0) FROM postings "
                                                  "WHERE account_id = ?1",
                                              account_id));
  }
  const std::int64_t total = *account_total;
  ASSIGN_OR_RETURN(std::int64_t after,
                   query_int(db, "SELECT COALESCE(SUM(amount), 0) FROM postings "
                                 "WHERE account_id = ?1 AND date > ?2",
                             account_id, key.date));
  ASSIGN_OR_RETURN(std::int64_t same_day_after,
                   query_int(db, "SELECT COALESCE(SUM(po.amount), 0) FROM postings po "
                                 "JOIN transactions t ON t.id = po.transaction_id "
                                 "WHERE po.account_id = ?1 AND po.date = ?2 AND (t.rowid > ?3 "
                                 "OR (t.rowid = ?3 AND po.seq > ?4))",
                             account_id, key.date, key.ord, key.seq));
  return total - after - same_day_after;
}

// Pages that start further than this from both ends of the window are read from the day they
// start on (design note 6); nearer ones walk from the end, which needs no day figures and so
// stays cheap right after a change.
constexpr std::int64_t kNearEndLines = 2000;

Result<RegisterPage> date_order_page(db::LedgerDb& db, const std::string& account_id,
                                     const RegisterFilter& filter, bool desc, std::int64_t limit,
                                     std::int64_t offset, bool near_end_only = false) {
  const std::optional<std::string> from =
      filter.from ? std::optional(format_date(*filter.from)) : std::nullopt;
  const std::optional<std::string> to =
      filter.to ? std::optional(format_date(*filter.to)) : std::nullopt;
  const std::string window = window_clause(filter);

  // Whether a page of `total` lines lies far from both ends (design note 6).
  auto in_the_middle = [&](std::int64_t total) {
    const std::int64_t skip = std::max<std::int64_t>(offset, 0);
    const std::int64_t left = std::max<std::int64_t>(total - skip, 0);
    const std::int64_t n = limit < 0 ? left : std::min(limit, left);
    return n > 0 && skip > kNearEndLines && total - skip - n > kNearEndLines;
  };
  if (!near_end_only && !from && !to) {
    // The connection keeps the count, so a deep page costs no pass over the account.
    ASSIGN_OR_RETURN(internal::LinesAndTotal known, internal::count_and_total(db, account_id));
    if (in_the_middle(known.lines)) return internal::date_order_day_page(db, account_id, filter, limit, offset);
  }

  RegisterPage page;
  // Without a date window the line count and the account's balance come from the connection's
  // memo of posting sums (one pass over the account's index when it has to read them).
  std::optional<std::int64_t> account_total;
  if (!from && !to) {
    ASSIGN_OR_RETURN(internal::LinesAndTotal known, internal::count_and_total(db, account_id));
    page.total = known.lines;
    account_total = known.total;
  } else {
    ASSIGN_OR_RETURN(page.total,
                     query_int(db, "SELECT COUNT(*) FROM postings po WHERE po.account_id = ?1" + window,
                               account_id, from, to));
  }
  // SQLite reads a negative OFFSET as 0 and a negative LIMIT as no limit.
  const std::int64_t skip = std::max<std::int64_t>(offset, 0);
  const std::int64_t left = std::max<std::int64_t>(page.total - skip, 0);
  const std::int64_t n = limit < 0 ? left : std::min(limit, left);
  if (n == 0) return page;

  if (!near_end_only && (from || to) && in_the_middle(page.total)) {
    return internal::date_order_day_page(db, account_id, filter, limit, offset);
  }
  const std::int64_t skip_other_end = page.total - skip - n;
  // Read the lines from the nearer end of the window; `reversed` when that is against the
  // requested direction.
  const bool reversed = skip_other_end < skip;
  const bool read_desc = reversed ? !desc : desc;
  const std::string d = read_desc ? "DESC" : "ASC";
  const std::string sql =
      "SELECT t.id, po.id, po.date, t.num, py.name, COALESCE(po.memo, t.memo), po.amount, "
      "po.status, 0, t.flagged, t.rowid, po.seq "
      "FROM postings po INDEXED BY postings_account_date "
      "JOIN transactions t ON t.id = po.transaction_id LEFT JOIN payees py ON py.id = t.payee_id "
      "WHERE po.account_id = ?1" + window + " ORDER BY po.date " + d + ", t.rowid " + d +
      ", po.seq " + d + " LIMIT ?4 OFFSET ?5";
  ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
  st.bind_all(account_id, from, to, n, reversed ? skip_other_end : skip);
  std::vector<RegisterRow> rows;
  std::vector<LineKey> keys;
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    ASSIGN_OR_RETURN(RegisterRow row, read_line(st));
    LineKey key;
    ASSIGN_OR_RETURN(key.date, st.text(2));
    ASSIGN_OR_RETURN(key.ord, st.integer(10));
    ASSIGN_OR_RETURN(key.seq, st.integer(11));
    rows.push_back(std::move(row));
    keys.push_back(std::move(key));
  }
  if (read_desc) {  // make them ascending for the balance walk
    std::reverse(rows.begin(), rows.end());
    std::reverse(keys.begin(), keys.end());
  }
  if (!rows.empty()) {
    // The page's lines are neighbours in date order (design note 3); a page read from the
    // newest end anchors on the account total, one read from the oldest end on the sum before it.
    const bool from_start = !read_desc;
    ASSIGN_OR_RETURN(std::int64_t balance, balance_at(db, account_id, keys.front(), from_start,
                                                          account_total));
    rows.front().balance = balance;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      balance += rows[i].amount;
      rows[i].balance = balance;
    }
  }
  if (desc) std::reverse(rows.begin(), rows.end());
  TRY(label_rows(db, rows));
  page.rows = std::move(rows);
  return page;
}

// ---- the date order from the page's own day (design note 6) ----

// The first day in `days` not before `date` (text order), as an index.
std::size_t first_day_from(const internal::AccountDays& days, const std::string& date) {
  return static_cast<std::size_t>(
      std::lower_bound(days.days.begin(), days.days.end(), date,
                       [](const internal::DayThrough& d, const std::string& x) { return d.date < x; }) -
      days.days.begin());
}

// Lines and sum of the account's postings on the days before index `k`.
std::int64_t lines_before(const internal::AccountDays& days, std::size_t k) {
  return k == 0 ? 0 : days.days[k - 1].lines;
}
std::int64_t sum_before(const internal::AccountDays& days, std::size_t k) {
  return k == 0 ? 0 : days.days[k - 1].sum;
}

// The page read inside the snapshot of `days`; nullopt when the days cannot place it (a stored
// date that is not text).
Result<std::optional<RegisterPage>> page_from_days(db::LedgerDb& db, const std::string& account_id,
                                                   const RegisterFilter& filter, bool desc,
                                                   std::int64_t limit, std::int64_t offset,
                                                   const internal::AccountDays& days) {
  if (!days.text_dates) return std::optional<RegisterPage>();
  // The window as positions [lo, hi) in the account's ascending date order.
  const std::size_t first =
      filter.from ? first_day_from(days, format_date(*filter.from)) : std::size_t{0};
  std::size_t past = days.days.size();
  if (filter.to) {
    const std::string to = format_date(*filter.to);
    past = static_cast<std::size_t>(
        std::upper_bound(days.days.begin(), days.days.end(), to,
                         [](const std::string& x, const internal::DayThrough& d) { return x < d.date; }) -
        days.days.begin());
  }
  const std::int64_t lo = lines_before(days, first);
  const std::int64_t hi = std::max(lines_before(days, past), lo);
  RegisterPage page;
  page.total = hi - lo;
  const std::int64_t skip = std::max<std::int64_t>(offset, 0);
  const std::int64_t left = std::max<std::int64_t>(page.total - skip, 0);
  const std::int64_t n = limit < 0 ? left : std::min(limit, left);
  if (n == 0) return std::optional<RegisterPage>(std::move(page));

  // The page's oldest line, its day, and the lines of that day before it.
  const std::int64_t start = desc ? hi - skip - n : lo + skip;
  const std::size_t k = static_cast<std::size_t>(
      std::upper_bound(days.days.begin(), days.days.end(), start,
                       [](std::int64_t x, const internal::DayThrough& d) { return x < d.lines; }) -
      days.days.begin());
  if (k >= days.days.size()) return std::optional<RegisterPage>();  // out of step: let the walk answer
  const std::int64_t within = start - lines_before(days, k);
  std::int64_t balance = sum_before(days, k);

  const std::string sql =
      "SELECT t.id, po.id, po.date, t.num, py.name, COALESCE(po.memo, t.memo), po.amount, "
      "po.status, 0, t.flagged "
      "FROM postings po INDEXED BY postings_account_date "
      "JOIN transactions t ON t.id = po.transaction_id LEFT JOIN payees py ON py.id = t.payee_id "
      "WHERE po.account_id = ?1 AND po.date >= ?2 ORDER BY po.date, t.rowid, po.seq LIMIT ?3";
  ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
  st.bind_all(account_id, days.days[k].date, within + n);
  std::vector<RegisterRow> rows;
  rows.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0;; ++i) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    if (i < within) {
      // A line of the page's first day above the page: only its amount counts.
      ASSIGN_OR_RETURN(std::int64_t amount, st.integer(6));
      ASSIGN_OR_RETURN(std::string date, st.text(2));
      if (date != days.days[k].date) return std::optional<RegisterPage>();  // out of step: let the walk answer
      if (__builtin_add_overflow(balance, amount, &balance)) return CoreError::db("integer overflow");
      continue;
    }
    ASSIGN_OR_RETURN(RegisterRow row, read_line(st));
    if (__builtin_add_overflow(balance, row.amount, &balance)) return CoreError::db("integer overflow");
    row.balance = balance;
    rows.push_back(std::move(row));
  }
  // Every posting has its transaction (a foreign key), so the join drops none of the counted
  // lines; a shortfall means the days do not describe these rows.
  if (static_cast<std::int64_t>(rows.size()) != n)
    return std::optional<RegisterPage>();  // out of step: let the walk answer
  if (desc) std::reverse(rows.begin(), rows.end());
  TRY(label_rows(db, rows));
  page.rows = std::move(rows);
  return std::optional<RegisterPage>(std::move(page));
}

// ---- the payee order's first pages (design note 5) ----

// Lines further down than this are left to the general path: the walk below reads every line
// above the page, and those of the payees' other accounts too.
constexpr std::int64_t kPayeeWalkLines = 5000;
// Accounts with fewer lines than this sort them all faster than a walk could save.
constexpr std::int64_t kPayeeWalkMinAccountLines = 10000;

// Whether walking the payees is likely cheaper than sorting the account: the account is large,
// and holds at least one eighth as many lines as the ledger has transactions (the highest rowid
// stands in for their number), so that the walk passes few lines of other accounts. Only speed
// depends on this guess.
Result<bool> payee_walk_pays(db::LedgerDb& db, const std::string& account_id) {
  ASSIGN_OR_RETURN(std::int64_t lines, internal::count_postings(db, account_id));
  if (lines < kPayeeWalkMinAccountLines) return false;
  ASSIGN_OR_RETURN(std::int64_t transactions,
                   query_int(db, "SELECT COALESCE(MAX(rowid), 0) FROM transactions"));
  return lines >= transactions / 8;
}

// Whether the payee order can be walked through the lower(name) index: ordering by lower(name)
// equals ordering by name COLLATE NOCASE (both fold ASCII letters only) for text without NUL
// characters, and every payee name must be such text.
Result<bool> payee_names_walkable(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::int64_t odd,
                   query_int(db, "SELECT EXISTS (SELECT 1 FROM payees WHERE typeof(name) <> 'text' "
                                 "OR instr(CAST(name AS BLOB), x'00') > 0)"));
  return odd == 0;
}

// Reads lines of the shape tid .. flagged, ord, seq (as date_order_page's statement) into
// `rows` and `keys`.
Result<void> read_keyed_lines(db::Statement& st, std::vector<RegisterRow>& rows,
                              std::vector<LineKey>& keys) {
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    ASSIGN_OR_RETURN(RegisterRow row, read_line(st));
    LineKey key;
    ASSIGN_OR_RETURN(key.date, st.text(2));
    ASSIGN_OR_RETURN(key.ord, st.integer(10));
    ASSIGN_OR_RETURN(key.seq, st.integer(11));
    rows.push_back(std::move(row));
    keys.push_back(std::move(key));
  }
  return Ok();
}

// One posting of the account on a given day, with its place in that day.
struct DayLine {
  std::int64_t ord = 0;                // its transaction's rowid
  std::optional<std::int64_t> seq;     // its seq; none until read (see day_line_seq)
  std::int64_t rowid = 0;              // the posting's rowid
  std::int64_t amount = 0;             // its amount
};

// The account's postings of one day with their transactions' rowids. The postings come from the
// (account, date, transaction) index, which holds their amounts, so no posting row is read; the
// rowids from the transactions of that day, read through the date index (a posting's date copies
// its transaction's) rather than one look-up by a randomly spread id per posting. The seq, which
// only orders postings of one transaction, is read when a line needs it. When some posting's
// transaction is not among the day's (it is dated otherwise), the day is read posting by posting
// instead (read_day_lines_by_posting).
Result<std::vector<DayLine>> read_day_lines_by_posting(db::LedgerDb& db, const std::string& account_id,
                                                       const std::string& date);

Result<std::vector<DayLine>> read_day_lines(db::LedgerDb& db, const std::string& account_id,
                                            const std::string& date) {
  // The ids read are kept side by side in `ids` and placed by offsets until the reading is done.
  std::string ids;
  struct Placed {
    std::uint32_t at = 0, size = 0;  // its id in `ids`
    std::int64_t rowid = 0;          // the posting's or the transaction's
    std::int64_t amount = 0;         // a posting's amount
  };
  // Reads rows of an id, a rowid and an amount into `out`.
  auto read_placed = [&](db::Statement& st, std::vector<Placed>& out) -> Result<void> {
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) return Ok();
      ASSIGN_OR_RETURN(const std::string id, st.text(0));
      Placed& placed = out.emplace_back();
      placed.at = static_cast<std::uint32_t>(ids.size());
      placed.size = static_cast<std::uint32_t>(id.size());
      ids += id;
      ASSIGN_OR_RETURN(placed.rowid, st.integer(1));
      ASSIGN_OR_RETURN(placed.amount, st.integer(2));
    }
  };
  std::vector<Placed> postings, transactions;
  {
    ASSIGN_OR_RETURN(db::Statement st,
                     db.cached("SELECT transaction_id, rowid, amount FROM postings INDEXED BY postings_account_date_cash "
                               "WHERE account_id = ?1 AND date = ?2"));
    st.bind_all(account_id, date);
    TRY(read_placed(st, postings));
  }
  {
    ASSIGN_OR_RETURN(db::Statement st,
                     db.cached("SELECT id, rowid, 0 FROM transactions INDEXED BY transactions_date WHERE date = ?1"));
    st.bind(1, date);
    TRY(read_placed(st, transactions));
  }
  if (ids.size() >= UINT32_MAX) return read_day_lines_by_posting(db, account_id, date);
  auto id_of = [&](const Placed& p) { return std::string_view(ids).substr(p.at, p.size); };
  std::unordered_map<std::string_view, std::int64_t, internal::TextHash, std::equal_to<>> rowid_of;
  rowid_of.reserve(transactions.size());
  for (const Placed& t : transactions) rowid_of.emplace(id_of(t), t.rowid);
  std::vector<DayLine> lines;
  lines.reserve(postings.size());
  for (const Placed& p : postings) {
    const auto found = rowid_of.find(id_of(p));
    if (found == rowid_of.end()) return read_day_lines_by_posting(db, account_id, date);
    lines.push_back(DayLine{found->second, std::nullopt, p.rowid, p.amount});
  }
  return lines;
}

// read_day_lines for a day with a posting whose transaction is dated otherwise: the postings
// with their transactions' ids, then the day's transactions; a posting whose transaction is not
// among them is looked up by id, and one without a transaction row is left out, as the
// register's join leaves it out.
Result<std::vector<DayLine>> read_day_lines_by_posting(db::LedgerDb& db, const std::string& account_id,
                                                       const std::string& date) {
  struct DayPosting {
    std::string transaction_id;  // its transaction
    std::int64_t seq = 0, rowid = 0, amount = 0;
  };
  ASSIGN_OR_RETURN(std::vector<DayPosting> postings,
                   db.query_all("SELECT transaction_id, seq, rowid, amount FROM postings "
                                "INDEXED BY postings_account_date WHERE account_id = ?1 AND date = ?2",
                                [](const db::Statement& st) -> Result<DayPosting> {
                                  DayPosting p;
                                  ASSIGN_OR_RETURN(p.transaction_id, st.text(0));
                                  ASSIGN_OR_RETURN(p.seq, st.integer(1));
                                  ASSIGN_OR_RETURN(p.rowid, st.integer(2));
                                  ASSIGN_OR_RETURN(p.amount, st.integer(3));
                                  return p;
                                },
                                account_id, date));
  struct IdRowid {
    std::string id;
    std::int64_t rowid = 0;
  };
  ASSIGN_OR_RETURN(std::vector<IdRowid> transactions,
                   db.query_all("SELECT id, rowid FROM transactions INDEXED BY transactions_date WHERE date = ?1",
                                [](const db::Statement& st) -> Result<IdRowid> {
                                  IdRowid t;
                                  ASSIGN_OR_RETURN(t.id, st.text(0));
                                  ASSIGN_OR_RETURN(t.rowid, st.integer(1));
                                  return t;
                                },
                                date));
  std::unordered_map<std::string, std::int64_t> rowid_of;
  for (IdRowid& t : transactions) rowid_of.emplace(std::move(t.id), t.rowid);
  std::vector<DayLine> lines;
  lines.reserve(postings.size());
  for (const DayPosting& p : postings) {
    auto found = rowid_of.find(p.transaction_id);
    if (found == rowid_of.end()) {
      ASSIGN_OR_RETURN(std::optional<std::int64_t> rowid,
                       db.query_opt("SELECT rowid FROM transactions WHERE id = ?1", db::read_int0,
                                    p.transaction_id));
      if (!rowid) continue;
      found = rowid_of.emplace(p.transaction_id, *rowid).first;
    }
    lines.push_back(DayLine{found->second, p.seq, p.rowid, p.amount});
  }
  return lines;
}

// The seq of day line `l`, read the first time it is asked for; none when the posting is gone
// since its day was read (another connection's commit between the two reads).
Result<std::optional<std::int64_t>> day_line_seq(db::LedgerDb& db, DayLine& l) {
  if (!l.seq) {
    ASSIGN_OR_RETURN(l.seq, db.query_opt("SELECT seq FROM postings WHERE rowid = ?1", db::read_int0, l.rowid));
  }
  return l.seq;
}

// Sets each line's balance: the account's postings before the line's day, from the memo of day
// sums, plus those of its day up to it in (transaction rowid, seq) order.
Result<void> fill_balances(db::LedgerDb& db, const std::string& account_id,
                           std::vector<RegisterRow>& rows, const std::vector<LineKey>& keys) {
  std::vector<std::string> dates;
  for (const LineKey& k : keys) dates.push_back(k.date);
  ASSIGN_OR_RETURN(std::vector<std::int64_t> before, internal::sums_before_days(db, account_id, dates));
  std::unordered_map<std::string, std::vector<DayLine>> days;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto found = days.find(keys[i].date);
    if (found == days.end()) {
      ASSIGN_OR_RETURN(std::vector<DayLine> lines, read_day_lines(db, account_id, keys[i].date));
      found = days.emplace(keys[i].date, std::move(lines)).first;
    }
    std::int64_t balance = before[i];
    for (DayLine& l : found->second) {
      if (l.ord > keys[i].ord) continue;
      if (l.ord == keys[i].ord) {
        ASSIGN_OR_RETURN(const std::optional<std::int64_t> seq, day_line_seq(db, l));
        if (!seq || *seq > keys[i].seq) continue;
      }
      if (__builtin_add_overflow(balance, l.amount, &balance)) return CoreError::db("integer overflow");
    }
    rows[i].balance = balance;
  }
  return Ok();
}

// A page of the payee order without text or status filter, near its top: the lines with a payee
// come walking the payees in name order through the lower(name) index and each payee's
// transactions through the payee index, so only the lines above the page's end are read; the
// lines without a payee follow them in date order. nullopt when the page lies too deep.
Result<std::optional<RegisterPage>> payee_order_page(db::LedgerDb& db, const std::string& account_id,
                                                     const RegisterFilter& filter, bool desc,
                                                     std::int64_t limit, std::int64_t offset) {
  const std::int64_t skip = std::max<std::int64_t>(offset, 0);
  if (limit < 0 || skip > kPayeeWalkLines || limit > kPayeeWalkLines - skip) return std::optional<RegisterPage>();
  ASSIGN_OR_RETURN(bool walkable, payee_names_walkable(db));
  if (!walkable) return std::optional<RegisterPage>();
  const std::optional<std::string> from =
      filter.from ? std::optional(format_date(*filter.from)) : std::nullopt;
  const std::optional<std::string> to =
      filter.to ? std::optional(format_date(*filter.to)) : std::nullopt;
  const std::string window = window_clause(filter);

  RegisterPage page;
  if (!from && !to) {
    ASSIGN_OR_RETURN(page.total, internal::count_postings(db, account_id));
  } else {
    ASSIGN_OR_RETURN(page.total, query_int(db, "SELECT COUNT(*) FROM postings po WHERE po.account_id = ?1" + window,
                                           account_id, from, to));
  }
  const std::int64_t want = skip + limit;
  std::vector<RegisterRow> rows;
  std::vector<LineKey> keys;
  {
    const std::string sql =
        "SELECT t.id, po.id, po.date, t.num, py.name, COALESCE(po.memo, t.memo), po.amount, "
        "po.status, 0, t.flagged, t.rowid, po.seq "
        "FROM payees py INDEXED BY payees_lower_name "
        "JOIN transactions t INDEXED BY transactions_payee ON t.payee_id = py.id "
        "JOIN postings po INDEXED BY postings_transaction ON po.transaction_id = t.id "
        "WHERE po.account_id = ?1" + window + " ORDER BY lower(py.name) " + (desc ? "DESC" : "ASC") +
        ", po.date DESC, t.rowid DESC, po.seq DESC LIMIT ?4";
    ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
    st.bind_all(account_id, from, to, want);
    TRY(read_keyed_lines(st, rows, keys));
  }
  if (static_cast<std::int64_t>(rows.size()) < want) {
    // Every line with a payee is in hand; the rest of the page has none.
    const std::string sql =
        "SELECT t.id, po.id, po.date, t.num, py.name, COALESCE(po.memo, t.memo), po.amount, "
        "po.status, 0, t.flagged, t.rowid, po.seq "
        "FROM postings po INDEXED BY postings_account_date "
        "JOIN transactions t ON t.id = po.transaction_id LEFT JOIN payees py ON py.id = t.payee_id "
        "WHERE po.account_id = ?1" + window +
        " AND py.name IS NULL ORDER BY po.date DESC, t.rowid DESC, po.seq DESC LIMIT ?4";
    ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
    st.bind_all(account_id, from, to, want - static_cast<std::int64_t>(rows.size()));
    TRY(read_keyed_lines(st, rows, keys));
  }
  const std::size_t first = std::min<std::size_t>(static_cast<std::size_t>(skip), rows.size());
  rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(first));
  keys.erase(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(first));
  TRY(fill_balances(db, account_id, rows, keys));
  TRY(label_rows(db, rows));
  page.rows = std::move(rows);
  return std::optional<RegisterPage>(std::move(page));
}

// ---- pages from the kept lines (design note 7) ----

// The kept-lines request for `filter`; none when the memo cannot answer it as the statement
// would (a pattern longer than the engine's LIKE accepts fails there).
std::optional<internal::KeptQuery> kept_query(const RegisterFilter& filter, const RegParams& p) {
  constexpr std::size_t kLongestPattern = 50000;  // the engine's default LIKE pattern limit
  if (p.pattern && p.pattern->size() > kLongestPattern) return std::nullopt;
  internal::KeptQuery q;
  q.sort = filter.sort.value_or("date");
  q.desc = filter.desc.value_or(q.sort == "date");
  q.from = p.from;
  q.to = p.to;
  q.pattern = p.pattern;
  q.amount = p.amount;
  if (!status_filter_clause(filter.status).empty()) q.status = std::string(trim_text(*filter.status));
  return q;
}

// Lines per read of a page's lines by rowid: one cached statement with this many slots.
constexpr std::size_t kRowidSlots = 200;

// The lines at `places` of `kept`, in that order, read by their postings' rowids with their kept
// balances; nullopt when one of them is no longer there. Date for a stored date that does not
// read; Db.
Result<std::optional<std::vector<RegisterRow>>> read_kept_rows(db::LedgerDb& db, const internal::KeptLines& kept,
                                                               std::span<const std::uint32_t> places) {
  static const std::string sql = [] {
    std::string slots;
    for (std::size_t i = 1; i <= kRowidSlots; ++i) slots += (i > 1 ? ", ?" : "?") + std::to_string(i);
    return "SELECT t.id, po.id, po.date, t.num, py.name, COALESCE(po.memo, t.memo), po.amount, po.status, 0, "
           "t.flagged, po.rowid FROM postings po JOIN transactions t ON t.id = po.transaction_id "
           "LEFT JOIN payees py ON py.id = t.payee_id WHERE po.rowid IN (" + slots + ")";
  }();
  std::vector<RegisterRow> rows(places.size());
  std::unordered_map<std::int64_t, std::size_t> at;  // posting rowid -> place in `rows`
  at.reserve(places.size());
  for (std::size_t i = 0; i < places.size(); ++i) at.emplace(kept.lines[places[i]].posting_rowid, i);
  std::size_t found = 0;
  for (std::size_t from = 0; from < places.size(); from += kRowidSlots) {
    ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
    for (std::size_t k = 0; k < kRowidSlots; ++k) {
      if (from + k < places.size()) {
        st.bind(static_cast<int>(k + 1), kept.lines[places[from + k]].posting_rowid);
      } else {
        st.bind(static_cast<int>(k + 1), std::nullopt);
      }
    }
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) break;
      ASSIGN_OR_RETURN(std::int64_t rowid, st.integer(10));
      const auto place = at.find(rowid);
      if (place == at.end()) continue;
      ASSIGN_OR_RETURN(RegisterRow row, read_line(st));
      row.balance = kept.lines[places[place->second]].balance;
      rows[place->second] = std::move(row);
      ++found;
    }
  }
  if (found != places.size()) return std::optional<std::vector<RegisterRow>>();  // out of step
  return std::optional<std::vector<RegisterRow>>(std::move(rows));
}

// The page from the account's kept lines; nullopt when the memo cannot serve. Errors as
// register_page.
Result<std::optional<RegisterPage>> kept_lines_page(db::LedgerDb& db, const std::string& account_id,
                                                    const RegisterFilter& filter, const RegParams& p,
                                                    std::int64_t limit, std::int64_t offset) {
  const std::optional<internal::KeptQuery> q = kept_query(filter, p);
  if (!q) return std::optional<RegisterPage>();
  ASSIGN_OR_RETURN(std::shared_ptr<const internal::KeptLines> kept, internal::kept_register_lines(db, account_id));
  if (!kept) return std::optional<RegisterPage>();
  const std::vector<std::uint32_t>& list = internal::kept_list(*kept, *q);
  RegisterPage page;
  page.total = static_cast<std::int64_t>(list.size());
  // SQLite reads a negative OFFSET as 0 and a negative LIMIT as no limit.
  const std::int64_t skip = std::min(std::max<std::int64_t>(offset, 0), page.total);
  const std::int64_t n = limit < 0 ? page.total - skip : std::min(limit, page.total - skip);
  ASSIGN_OR_RETURN(std::optional<std::vector<RegisterRow>> rows,
                   read_kept_rows(db, *kept, std::span(list).subspan(static_cast<std::size_t>(skip),
                                                                     static_cast<std::size_t>(n))));
  if (!rows) return std::optional<RegisterPage>();
  page.rows = std::move(*rows);
  TRY(label_rows(db, page.rows));
  return std::optional<RegisterPage>(std::move(page));
}

// A date-order page of a date window from the account's kept lines, when the connection holds
// them already (they are not read for this: the window's own lines are few beside the account's);
// nullopt otherwise. The window is a run of places in the kept date order. Errors as register_page.
Result<std::optional<RegisterPage>> held_window_page(db::LedgerDb& db, const std::string& account_id,
                                                     const RegisterFilter& filter, bool desc, std::int64_t limit,
                                                     std::int64_t offset) {
  ASSIGN_OR_RETURN(std::shared_ptr<const internal::KeptLines> kept, internal::held_register_lines(db, account_id));
  if (!kept) return std::optional<RegisterPage>();
  const auto [lo, hi] = internal::kept_window(*kept, filter.from ? std::optional(format_date(*filter.from)) : std::nullopt,
                                              filter.to ? std::optional(format_date(*filter.to)) : std::nullopt);
  RegisterPage page;
  page.total = hi - lo;
  const std::int64_t skip = std::min(std::max<std::int64_t>(offset, 0), page.total);
  const std::int64_t n = limit < 0 ? page.total - skip : std::min(limit, page.total - skip);
  std::vector<std::uint32_t> places(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i)
    places[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(desc ? hi - 1 - skip - i : lo + skip + i);
  ASSIGN_OR_RETURN(std::optional<std::vector<RegisterRow>> rows, read_kept_rows(db, *kept, places));
  if (!rows) return std::optional<RegisterPage>();
  page.rows = std::move(*rows);
  TRY(label_rows(db, page.rows));
  return std::optional<RegisterPage>(std::move(page));
}

// register_index from the account's kept lines; none inside the outer optional when the memo
// cannot serve. Db.
Result<std::optional<std::optional<std::int64_t>>> kept_lines_index(db::LedgerDb& db, const std::string& account_id,
                                                                    const RegisterFilter& filter, const RegParams& p,
                                                                    const std::string& transaction_id) {
  using Answer = std::optional<std::optional<std::int64_t>>;
  const std::optional<internal::KeptQuery> q = kept_query(filter, p);
  if (!q) return Answer();
  ASSIGN_OR_RETURN(std::shared_ptr<const internal::KeptLines> kept, internal::kept_register_lines(db, account_id));
  if (!kept) return Answer();
  ASSIGN_OR_RETURN(std::optional<std::int64_t> ord,
                   db.query_opt("SELECT rowid FROM transactions WHERE id = ?1", db::read_int0, transaction_id));
  if (!ord) return Answer(std::optional<std::int64_t>());
  const std::vector<std::uint32_t>& list = internal::kept_list(*kept, *q);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (kept->lines[list[i]].ord == *ord) return Answer(static_cast<std::int64_t>(i));
  return Answer(std::optional<std::int64_t>());
}

Result<RegisterPage> general_page(db::LedgerDb& db, const std::string& account_id,
                                  const RegisterFilter& filter, std::int64_t limit,
                                  std::int64_t offset, bool always_other_label) {
  ASSIGN_OR_RETURN(RegParams p, reg_params(db, account_id, filter));
  const std::string source = reg_source(always_other_label || needs_other_label(filter));
  const std::string where = std::string(kRegCondition) + status_filter_clause(filter.status);
  RegisterPage page;
  ASSIGN_OR_RETURN(page.total, query_int(db, source + "SELECT COUNT(*) FROM reg " + where,
                                         account_id, p.from, p.to, p.pattern, p.amount));
  const std::string sql = source +
                          "SELECT tid, pid, date, num, payee, memo, amount, status, balance, "
                          "flagged FROM reg " +
                          where + " ORDER BY " + register_order_clause(filter) +
                          " LIMIT ?6 OFFSET ?7";
  ASSIGN_OR_RETURN(page.rows, db.query_all(sql, read_line, account_id, p.from, p.to, p.pattern,
                                           p.amount, limit, offset));
  TRY(label_rows(db, page.rows));
  return page;
}

}  // namespace

namespace internal {

Result<std::optional<RegisterPage>> payee_walk_page(db::LedgerDb& db, const std::string& account_id,
                                                    const RegisterFilter& filter, std::int64_t limit,
                                                    std::int64_t offset) {
  assert(filter.sort && *filter.sort == "payee" && !trimmed_query(filter) &&
         status_filter_clause(filter.status).empty());
  return payee_order_page(db, account_id, filter, filter.desc.value_or(false), limit, offset);
}

Result<RegisterPage> date_order_day_page(db::LedgerDb& db, const std::string& account_id,
                                         const RegisterFilter& filter, std::int64_t limit,
                                         std::int64_t offset) {
  bool desc = true;
  [[maybe_unused]] const bool date_order = is_date_order(filter, &desc);
  assert(date_order && !trimmed_query(filter) && status_filter_clause(filter.status).empty());
  std::optional<RegisterPage> page;
  TRY(with_account_days(db, account_id, [&](const AccountDays& days) -> Result<void> {
    ASSIGN_OR_RETURN(page, page_from_days(db, account_id, filter, desc, limit, offset, days));
    return Ok();
  }));
  if (page) return std::move(*page);
  return date_order_page(db, account_id, filter, desc, limit, offset, /*near_end_only=*/true);
}

std::optional<std::string> trimmed_query(const RegisterFilter& filter) {
  if (!filter.query) return std::nullopt;
  std::string q(trim_text(*filter.query));
  if (q.empty()) return std::nullopt;
  return q;
}

std::string contains_pattern(const std::string& text) {
  // A percent sign is taken literally (people type "50%"); an underscore keeps its LIKE meaning
  // of any one character, the one wildcard the search offers. The escape character itself is
  // escaped so that the pattern stays well formed.
  std::string out = "%";
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '%' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('%');
  return out;
}

bool is_date_order(const RegisterFilter& filter, bool* desc) {
  static constexpr const char* kOtherKeys[] = {"num", "payee", "memo", "category",
                                               "amount", "status", "balance"};
  const std::string key = filter.sort.value_or("date");
  for (const char* k : kOtherKeys)
    if (key == k) return false;
  // Any other key orders like "date", but its default direction is ascending.
  *desc = filter.desc.value_or(key == "date");
  return true;
}

Result<Date> row_date(const db::Statement& st, int col) {
  ASSIGN_OR_RETURN(std::string text, st.text(col));
  return parse_date(text);
}

}  // namespace internal

std::string status_filter_clause(const std::optional<std::string>& status) {
  if (!status) return "";
  const std::string s(trim_text(*status));
  if (s == "open") return " AND status = ''";
  if (s == "cleared") return " AND status = 'c'";
  if (s == "reconciled") return " AND status = 'R'";
  if (s == "unreconciled") return " AND status <> 'R'";
  if (s == "flagged") return " AND flagged = 1";
  if (s == "uncategorized") return " AND other_label = 'Uncategorized'";
  return "";
}

std::string register_order_clause(const RegisterFilter& filter) {
  const std::string key = filter.sort.value_or("date");
  const bool desc = filter.desc.value_or(key == "date");
  const std::string d = desc ? "DESC" : "ASC";
  const std::string tie = ", date DESC, ord DESC, seq DESC";
  if (key == "date") return "date " + d + ", ord " + d + ", seq " + d;
  if (key == "num") return "num IS NULL, num COLLATE NOCASE " + d + tie;
  if (key == "payee") return "payee IS NULL, payee COLLATE NOCASE " + d + tie;
  if (key == "memo") return "memo IS NULL, memo COLLATE NOCASE " + d + tie;
  if (key == "category") return "other_label IS NULL, other_label COLLATE NOCASE " + d + tie;
  if (key == "amount") return "amount " + d + tie;
  if (key == "status") return "status " + d + tie;
  if (key == "balance") return "balance " + d + tie;
  return "date " + d + ", ord " + d + ", seq " + d + tie;
}

Result<RegisterPage> register_page_reference(db::LedgerDb& db, const std::string& account_id,
                                             const RegisterFilter& filter, std::int64_t limit,
                                             std::int64_t offset) {
  return general_page(db, account_id, filter, limit, offset, /*always_other_label=*/true);
}

Result<RegisterPage> register_page(db::LedgerDb& db, const std::string& account_id,
                                   const RegisterFilter& filter, std::int64_t limit,
                                   std::int64_t offset) {
  bool desc = true;
  const bool unfiltered = !internal::trimmed_query(filter) && status_filter_clause(filter.status).empty();
  if (unfiltered && internal::is_date_order(filter, &desc)) {
    if (filter.from || filter.to) {
      ASSIGN_OR_RETURN(std::optional<RegisterPage> held, held_window_page(db, account_id, filter, desc, limit, offset));
      if (held) return std::move(*held);
    }
    return date_order_page(db, account_id, filter, desc, limit, offset);
  }
  if (unfiltered && filter.sort && *filter.sort == "payee") {
    ASSIGN_OR_RETURN(bool worth_walking, payee_walk_pays(db, account_id));
    if (worth_walking) {
      ASSIGN_OR_RETURN(std::optional<RegisterPage> page,
                       internal::payee_walk_page(db, account_id, filter, limit, offset));
      if (page) return std::move(*page);
    }
  }
  ASSIGN_OR_RETURN(RegParams p, reg_params(db, account_id, filter));
  ASSIGN_OR_RETURN(std::optional<RegisterPage> kept, kept_lines_page(db, account_id, filter, p, limit, offset));
  if (kept) return std::move(*kept);
  return general_page(db, account_id, filter, limit, offset, /*always_other_label=*/false);
}

Result<std::optional<std::int64_t>> register_index(db::LedgerDb& db, const std::string& account_id,
                                                   const RegisterFilter& filter,
                                                   const std::string& transaction_id) {
  bool desc = true;
  if (internal::is_date_order(filter, &desc) && !internal::trimmed_query(filter) &&
      status_filter_clause(filter.status).empty()) {
    // The first line of the transaction in the requested direction, and how many lines of the
    // window come before it.
    const std::optional<std::string> from =
        filter.from ? std::optional(format_date(*filter.from)) : std::nullopt;
    const std::optional<std::string> to =
        filter.to ? std::optional(format_date(*filter.to)) : std::nullopt;
    const std::string window = window_clause(filter);
    const std::string d = desc ? "DESC" : "ASC";
    ASSIGN_OR_RETURN(
        std::optional<LineKey> key,
        db.query_opt("SELECT po.date, t.rowid, po.seq FROM postings po "
                     "JOIN transactions t ON t.id = po.transaction_id "
                     "WHERE po.account_id = ?1 AND po.transaction_id = ?4" + window +
                         " ORDER BY po.date " + d + ", po.seq " + d + " LIMIT 1",
                     [](const db::Statement& st) -> Result<LineKey> {
                       LineKey k;
                       ASSIGN_OR_RETURN(k.date, st.text(0));
                       ASSIGN_OR_RETURN(k.ord, st.integer(1));
                       ASSIGN_OR_RETURN(k.seq, st.integer(2));
                       return k;
                     },
                     account_id, from, to, transaction_id));
    if (!key) return std::optional<std::int64_t>();
    const std::string cmp = desc ? ">" : "<";
    ASSIGN_OR_RETURN(std::int64_t other_days,
                     query_int(db, "SELECT COUNT(*) FROM postings po WHERE po.account_id = ?1" +
                                       window + " AND po.date " + cmp + " ?4",
                               account_id, from, to, key->date));
    ASSIGN_OR_RETURN(std::int64_t same_day,
                     query_int(db, "SELECT COUNT(*) FROM postings po "
                                   "JOIN transactions t ON t.id = po.transaction_id "
                                   "WHERE po.account_id = ?1 AND po.date = ?2 AND (t.rowid " +
                                       cmp + " ?3 OR (t.rowid = ?3 AND po.seq " + cmp + " ?4))",
                               account_id, key->date, key->ord, key->seq));
    return std::optional<std::int64_t>(other_days + same_day);
  }
  ASSIGN_OR_RETURN(RegParams p, reg_params(db, account_id, filter));
  ASSIGN_OR_RETURN(auto kept, kept_lines_index(db, account_id, filter, p, transaction_id));
  if (kept) return *kept;
  const std::string order = register_order_clause(filter);
  // The balance column is only read when the order names it.
  const std::string sql =
      reg_source(needs_other_label(filter)) + ", numbered AS (SELECT tid, ROW_NUMBER() OVER (ORDER BY " +
      order + ") - 1 AS rn FROM reg " + kRegCondition + status_filter_clause(filter.status) +
      ") SELECT rn FROM numbered WHERE tid = ?6 ORDER BY rn LIMIT 1";
  ASSIGN_OR_RETURN(std::optional<std::int64_t> rn,
                   db.query_opt(sql, db::read_int0, account_id, p.from, p.to, p.pattern, p.amount,
                                transaction_id));
  return rn;
}

Result<std::optional<std::int64_t>> transaction_index(db::LedgerDb& db,
                                                      const std::string& account_id,
                                                      const std::string& transaction_id) {
  ASSIGN_OR_RETURN(
      std::optional<LineKey> key,
      db.query_opt("SELECT po.date, t.rowid, po.seq FROM postings po "
                   "JOIN transactions t ON t.id = po.transaction_id "
                   "WHERE po.account_id = ?1 AND po.transaction_id = ?2 ORDER BY po.seq LIMIT 1",
                   [](const db::Statement& st) -> Result<LineKey> {
                     LineKey k;
                     ASSIGN_OR_RETURN(k.date, st.text(0));
                     ASSIGN_OR_RETURN(k.ord, st.integer(1));
                     ASSIGN_OR_RETURN(k.seq, st.integer(2));
                     return k;
                   },
                   account_id, transaction_id));
  if (!key) return std::optional<std::int64_t>();
  // (date, rowid, seq) greater than the key's, split so that the later days count from the index.
  ASSIGN_OR_RETURN(std::int64_t later_days,
                   query_int(db, "SELECT COUNT(*) FROM postings WHERE account_id = ?1 AND date > ?2",
                             account_id, key->date));
  ASSIGN_OR_RETURN(std::int64_t same_day,
                   query_int(db, "SELECT COUNT(*) FROM postings po "
                                 "JOIN transactions t ON t.id = po.transaction_id "
                                 "WHERE po.account_id = ?1 AND po.date = ?2 AND (t.rowid > ?3 "
                                 "OR (t.rowid = ?3 AND po.seq > ?4))",
                             account_id, key->date, key->ord, key->seq));
  return std::optional<std::int64_t>(later_days + same_day);
}

namespace internal {

Result<SplitKind> other_side_of(OtherSideContext& ctx, db::LedgerDb& db, std::span<const SideView> sides) {
  // A split seen from one of its later lines shows the real account that opens it.
  if (sides.size() >= 3 && !sides.front().is_this_posting) {
    const std::optional<AccountKind> first_kind = parse_account_kind(sides.front().kind);
    const bool first_is_real = !first_kind || (!is_category(*first_kind) &&
                                               *first_kind != AccountKind::Equity);
    if (first_is_real) {
      std::string_view own_account;
      for (const SideView& s : sides) {
        if (s.is_this_posting) {
          own_account = s.account_id;
          break;
        }
      }
      if (own_account != sides.front().account_id)
        return SplitKind::transfer(std::string(sides.front().account_name));
    }
  }
  const SideView* other = nullptr;  // the first posting that is not the line's
  std::uint64_t others = 0;
  for (const SideView& s : sides) {
    if (s.is_this_posting) continue;
    if (!other) other = &s;
    ++others;
  }
  if (others == 0) return SplitKind::none();
  if (others > 1) return SplitKind::split(others);
  const AccountKind kind = kind_or_asset(other->kind);
  if (is_category(kind)) {
    auto found = ctx.category_paths.find(other->account_id);
    if (found == ctx.category_paths.end()) {
      ASSIGN_OR_RETURN(std::string path, account_path(db, other->account_id));
      found = ctx.category_paths.emplace(std::string(other->account_id), std::move(path)).first;
    }
    return SplitKind::category(found->second);
  }
  if (kind == AccountKind::Equity) return SplitKind::category(std::string(other->account_name));
  return SplitKind::transfer(std::string(other->account_name));
}

}  // namespace internal

Result<SplitKind> other_side_label(OtherSideContext& ctx, db::LedgerDb& db,
                                   const std::string& transaction_id,
                                   const std::string& posting_id) {
  ASSIGN_OR_RETURN(std::vector<OtherSideRow> sides,
                   db.query_all("SELECT a.id, a.name, a.kind, po.id = ?2 FROM postings po "
                                "JOIN accounts a ON a.id = po.account_id "
                                "WHERE po.transaction_id = ?1 ORDER BY po.seq, po.rowid",
                                next_posting_side, transaction_id, posting_id));
  std::vector<internal::SideView> views;
  views.reserve(sides.size());
  for (const OtherSideRow& s : sides) views.push_back({s.account_id, s.account_name, s.kind, s.is_this_posting});
  return internal::other_side_of(ctx, db, views);
}

Result<void> fill_other_sides(db::LedgerDb& db, const std::vector<RegisterRow*>& rows) {
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const RegisterRow* row : rows) ids.push_back(row->transaction_id);
  ASSIGN_OR_RETURN(internal::PostingsByTransaction postings, internal::read_postings_of(db, ids));
  OtherSideContext ctx;
  for (RegisterRow* row : rows) {
    ASSIGN_OR_RETURN(row->other, internal::other_side_from(ctx, db, postings[row->transaction_id],
                                                           row->posting_id));
  }
  return Ok();
}

namespace internal {

namespace {

// Transactions per query: one cached statement with this many slots, unused slots NULL.
constexpr std::size_t kBatchSlots = 200;

Result<SidePosting> read_side_posting(const db::Statement& st) {
  SidePosting p;
  ASSIGN_OR_RETURN(p.posting_id, st.text(1));
  ASSIGN_OR_RETURN(p.account_id, st.text(2));
  ASSIGN_OR_RETURN(p.security_id, st.opt_text(3));
  ASSIGN_OR_RETURN(p.quantity_e8, st.opt_integer(4));
  return p;
}


// Appends the postings of the transactions in `ids` (at most kBatchSlots) to `out`. A posting
// whose account has no row is left out, as the join to the accounts would leave it.
Result<void> read_batch(db::LedgerDb& db, const std::vector<std::string>& ids, const AccountLabels& accounts,
                        PostingsByTransaction& out) {
  static const std::string sql = [] {
    std::string slots;
    for (std::size_t i = 1; i <= kBatchSlots; ++i) slots += (i > 1 ? ", ?" : "?") + std::to_string(i);
    return "SELECT po.transaction_id, po.id, po.account_id, po.security_id, po.quantity_e8 "
           "FROM postings po WHERE po.transaction_id IN (" +
           slots + ") ORDER BY po.transaction_id, po.seq, po.rowid";
  }();
  ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
  for (std::size_t i = 0; i < kBatchSlots; ++i) {
    if (i < ids.size()) {
      st.bind(static_cast<int>(i + 1), ids[i]);
    } else {
      st.bind(static_cast<int>(i + 1), std::nullopt);
    }
  }
  std::string transaction_id;
  std::vector<SidePosting>* postings = nullptr;
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    ASSIGN_OR_RETURN(std::string tid, st.text(0));
    ASSIGN_OR_RETURN(SidePosting p, read_side_posting(st));
    const auto account = accounts.find(p.account_id);
    if (account == accounts.end()) continue;
    p.account_name = account->second.name;
    p.kind = account->second.kind;
    if (!postings || tid != transaction_id) {
      postings = &out[tid];
      transaction_id = std::move(tid);
    }
    postings->push_back(std::move(p));
  }
  return Ok();
}

}  // namespace

Result<AccountLabels> read_account_labels(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(db::Statement st, db.cached("SELECT id, name, kind FROM accounts"));
  AccountLabels out;
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    ASSIGN_OR_RETURN(std::string id, st.text(0));
    AccountLabel label;
    ASSIGN_OR_RETURN(label.name, st.text(1));
    ASSIGN_OR_RETURN(label.kind, st.text(2));
    out.emplace(std::move(id), std::move(label));
  }
  return out;
}

Result<PostingsByTransaction> read_postings_of(db::LedgerDb& db,
                                               const std::vector<std::string>& transaction_ids) {
  PostingsByTransaction out;
  out.reserve(transaction_ids.size());
  ASSIGN_OR_RETURN(AccountLabels accounts, read_account_labels(db));
  std::vector<std::string> batch;
  for (const std::string& id : transaction_ids) {
    if (!out.try_emplace(id).second) continue;  // already asked for
    batch.push_back(id);
    if (batch.size() == kBatchSlots) {
      TRY(read_batch(db, batch, accounts, out));
      batch.clear();
    }
  }
  if (!batch.empty()) TRY(read_batch(db, batch, accounts, out));
  return out;
}

Result<SplitKind> other_side_from(OtherSideContext& ctx, db::LedgerDb& db,
                                  const std::vector<SidePosting>& postings,
                                  const std::string& posting_id) {
  std::vector<SideView> sides;
  sides.reserve(postings.size());
  for (const SidePosting& p : postings)
    sides.push_back({p.account_id, p.account_name, p.kind, p.posting_id == posting_id});
  return other_side_of(ctx, db, sides);
}

}  // namespace internal

}  // namespace tessary::ledger
