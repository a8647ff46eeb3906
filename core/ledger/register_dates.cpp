// The register in its date order: the page read from the nearer end of the account or of a
// date window (design note 3 of ledger/register.cpp), or from the day it starts on when it lies
// deep (design note 6).
#include <algorithm>
#include <cassert>

#include "core/ledger/balances.h"
#include "core/ledger/register.h"
#include "core/ledger/register_paths.h"

namespace tessary::ledger {

using namespace internal::register_paths;

namespace {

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

}  // namespace

namespace internal::register_paths {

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

Result<RegisterPage> date_order_page(db::LedgerDb& db, const std::string& account_id,
                                     const RegisterFilter& filter, bool desc, std::int64_t limit,
                                     std::int64_t offset, bool near_end_only) {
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
  TRY(read_keyed_lines(st, rows, keys));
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

}  // namespace internal::register_paths

namespace {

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
}  // namespace

namespace internal {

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
}  // namespace internal

}  // namespace tessary::ledger
