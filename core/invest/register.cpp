// The investment register: one row per transaction of an account, built by the database.
//
// Design notes.
//  1. Every query begins with the register relation: `tx` groups the account's postings by
//     transaction (cash, share value, net shares, security, price, combined status, the row's own
//     posting), `reg` adds the security's name and symbol and the running cash balance, a window
//     sum over every transaction of the account in (date, time of day, creation) order. Filters,
//     sorts and pages are applied after that window, so they never change a balance.
//  2. The filter clause and the sort clause are built from fixed fragments; user text reaches the
//     database only as bound values (?2..?5).
//  3. The sort list always ends in the creation order, so no two rows tie and the window
//     numbering of register_row_index gives exactly the page query's order.
//  4. Rows of a page get their other side and price from batched reads of their transactions'
//     postings, not one query per row; the relation works the price out for every row only when
//     the rows are sorted by it.
//  5. The page query carries the count of all rows the filter keeps (a window count), so one
//     evaluation of the relation gives the page and the total; a page past the end counts apart.
//  6. In date order under a filter of dates alone, the account's days (read once from the index
//     on (account, date, transaction, ...) and kept on the connection) answer the count, the days
//     a page spans and the cash before them without reading a posting; the relation is then
//     evaluated over those days only, its balance starting from the cash before them. The order
//     within a day needs the transactions, so whole days are read.
//  7. Every other order reads the whole relation, so its sums come from the indexes alone (the
//     account-date index and the share-posting index) when neither the sort nor the filter looks
//     at the combined status; the status and the row's own posting, which need the posting rows,
//     are then read for the page's rows only.
//  8. The connection keeps every row of the account it last read in full (invest/register_memo.h),
//     with its price, combined status and whether it has an "Uncategorized" posting, so that
//     sorting and searching again reads only the page's rows, in every order and under every
//     filter; they order and match as the database would (NOCASE, LIKE with '\\'), and a write
//     reads again only the rows of the transactions it touched. In date order under dates alone
//     they are used when kept, never read for it: note 6 answers that quickly anyway.
//  9. A reader that already holds the account's transactions whole (the whole-ledger QIF export)
//     gets their rows from register_lines_of without reading again: it sums the postings in hand
//     as kGrouped and kPrice do, orders them as the running balance (the memo's fill time found as
//     the SQL finds it), and settles the other side and action with the code assemble uses.
#include "core/invest/register.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "core/invest/register_kept.h"
#include "core/invest/register_memo.h"
#include "core/invest/register_rows.h"
#include "core/invest/register_sql.h"
#include "core/ledger/accounts.h"
#include "core/ledger/fill_time.h"
#include "core/money/amounts.h"

namespace tessary::invest {

namespace {

using internal::assemble;
using internal::dates_only;
using internal::days_of;
using internal::kept_index;
using internal::kept_page;
using internal::kPageColumns;
using internal::RawRow;
using internal::read_marks;
using internal::read_raw;
using internal::register_relation;
using internal::Scope;
using internal::serving_keys;
using internal::status_unused;

// The days the filter's dates keep, as a range of `days`.
std::pair<std::size_t, std::size_t> filtered_days(const internal::RegisterDays& days, const InvestFilterClause& c) {
  auto before = [](const internal::RegisterDay& d, const std::string& date) { return d.date < date; };
  auto after = [](const std::string& date, const internal::RegisterDay& d) { return date < d.date; };
  const std::size_t first = c.from ? std::lower_bound(days.begin(), days.end(), *c.from, before) - days.begin() : 0;
  std::size_t last = c.to ? std::upper_bound(days.begin(), days.end(), *c.to, after) - days.begin() : days.size();
  return {first, std::max(first, last)};
}

// The cash of every day before `date`, whatever the filter.
std::int64_t cash_before_day(const internal::RegisterDays& days, const std::string& date) {
  std::int64_t cash = 0;
  for (const internal::RegisterDay& d : days) {
    if (d.date >= date) break;
    cash += d.cash;
  }
  return cash;
}

// A page in date order under a filter of dates alone (design note 6), placed by the account's days.
Result<InvestRegisterPage> date_page(db::LedgerDb& db, const std::string& account_id,
                                     const internal::RegisterDays& days, bool desc, std::int64_t limit,
                                     std::int64_t offset, const InvestFilterClause& c) {
  InvestRegisterPage page;
  const auto [first, last] = filtered_days(days, c);
  for (std::size_t i = first; i < last; ++i) page.total += days[i].rows;
  // As the database reads LIMIT and OFFSET: a negative limit has no end, a negative offset is 0.
  offset = std::max<std::int64_t>(offset, 0);
  if (limit < 0) limit = page.total;
  if (limit == 0 || offset >= page.total) return page;
  const std::int64_t end = offset + std::min(limit, page.total - offset);
  // The days holding the page's rows, and the rows the filter keeps on days ahead of them; the
  // date leads the order, so any order within a day puts the same days at the same places.
  std::string lo, hi;
  std::int64_t ahead = -1;
  std::int64_t seen = 0;
  for (std::size_t k = 0; k < last - first && seen < end; ++k) {
    const internal::RegisterDay& d = days[desc ? last - 1 - k : first + k];
    if (seen + d.rows > offset) {
      if (ahead < 0) ahead = seen;
      (desc ? lo : hi) = d.date;
      if ((desc ? hi : lo).empty()) (desc ? hi : lo) = d.date;
    }
    seen += d.rows;
  }
  const std::int64_t base = cash_before_day(days, lo);
  const std::string sql = register_relation("date", Scope::Window) + kPageColumns + c.where + " ORDER BY " +
                          register_sort_clause("date", desc) + " LIMIT ?6 OFFSET ?7";
  ASSIGN_OR_RETURN(std::vector<RawRow> raws, db.query_all(sql, read_raw, account_id, c.from, c.to, c.pattern,
                                                          c.amount, limit, offset - ahead, lo, hi, base));
  ASSIGN_OR_RETURN(page.rows, assemble(db, account_id, raws));
  return page;
}

// The rows the filter keeps on days ahead of `date` in the date order.
std::int64_t rows_ahead_of(const internal::RegisterDays& days, const InvestFilterClause& c, const std::string& date,
                           bool desc) {
  const auto [first, last] = filtered_days(days, c);
  std::int64_t rows = 0;
  for (std::size_t i = first; i < last; ++i) {
    if (desc ? days[i].date > date : days[i].date < date) rows += days[i].rows;
  }
  return rows;
}

}  // namespace

namespace {

// A page from the relation (design notes 5 to 7), the days of the date order kept or not.
Result<InvestRegisterPage> relation_page(db::LedgerDb& db, const std::string& account_id, const std::string& sort,
                                         bool desc, std::int64_t limit, std::int64_t offset,
                                         const InvestFilter& filter, const InvestFilterClause& c, bool kept_days) {
  if (register_sort_clause(sort, desc) == register_sort_clause("date", desc) && dates_only(c, filter)) {
    ASSIGN_OR_RETURN(auto days, days_of(db, account_id, kept_days));
    return date_page(db, account_id, *days, desc, limit, offset, c);
  }
  const bool lean = status_unused(sort, filter);
  const std::string relation = register_relation(sort, Scope::All, lean);
  InvestRegisterPage page;
  const std::string sql = relation + kPageColumns + c.where + " ORDER BY " + register_sort_clause(sort, desc) +
                          " LIMIT ?6 OFFSET ?7";
  ASSIGN_OR_RETURN(std::vector<RawRow> raws,
                   db.query_all(sql, read_raw, account_id, c.from, c.to, c.pattern, c.amount, limit, offset));
  if (lean) TRY(read_marks(db, account_id, raws));
  if (!raws.empty()) {
    page.total = raws.front().total;
  } else if (offset > 0 || limit <= 0) {
    // A page beyond the end carries no count: ask for it on its own.
    ASSIGN_OR_RETURN(page.total, db.query_one(relation + " SELECT COUNT(*) FROM reg " + c.where, db::read_int0,
                                              account_id, c.from, c.to, c.pattern, c.amount));
  }
  ASSIGN_OR_RETURN(page.rows, assemble(db, account_id, raws));
  return page;
}

// A row's place from the relation, the days of the date order kept or not.
Result<std::optional<std::int64_t>> relation_row_index(db::LedgerDb& db, const std::string& account_id,
                                                       const std::string& transaction_id, const std::string& sort,
                                                       bool desc, const InvestFilter& filter,
                                                       const InvestFilterClause& c, bool kept_days) {
  if (register_sort_clause(sort, desc) == register_sort_clause("date", desc) && dates_only(c, filter)) {
    // Rows of earlier places sit on days ahead of the transaction's, counted from the days, or on
    // its own day, placed by the relation over that day alone (design note 6).
    ASSIGN_OR_RETURN(auto dates, db.query_all("SELECT date FROM postings WHERE account_id = ?1 AND transaction_id = ?2 "
                                              "LIMIT 1",
                                              db::read_text0, account_id, transaction_id));
    if (dates.empty()) return std::optional<std::int64_t>();
    const std::string& day = dates.front();
    ASSIGN_OR_RETURN(auto days, days_of(db, account_id, kept_days));
    const std::int64_t ahead = rows_ahead_of(*days, c, day, desc);
    const std::string sql = register_relation("date", Scope::Window) + " SELECT rn FROM (SELECT tid, ROW_NUMBER() OVER (ORDER BY " +
                            register_sort_clause("date", desc) + ") - 1 AS rn FROM reg " + c.where + ") WHERE tid = ?6";
    ASSIGN_OR_RETURN(auto rows, db.query_all(sql, db::read_int0, account_id, c.from, c.to, c.pattern, c.amount,
                                             transaction_id, std::nullopt, day, day, std::int64_t{0}));
    if (rows.empty()) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(ahead + rows.front());
  }
  const std::string sql = register_relation(sort, Scope::All, status_unused(sort, filter)) +
                          " SELECT rn FROM (SELECT tid, ROW_NUMBER() OVER (ORDER BY " +
                          register_sort_clause(sort, desc) + ") - 1 AS rn FROM reg " + c.where + ") WHERE tid = ?6";
  ASSIGN_OR_RETURN(auto rows, db.query_all(sql, db::read_int0, account_id, c.from, c.to, c.pattern, c.amount,
                                           transaction_id));
  if (rows.empty()) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(rows.front());
}

}  // namespace

Result<InvestRegisterPage> register_page(db::LedgerDb& db, const std::string& account_id,
                                         const std::string& sort, bool desc, std::int64_t limit,
                                         std::int64_t offset, const InvestFilter& filter) {
  ASSIGN_OR_RETURN(InvestFilterClause c, register_filter_clause(db, account_id, filter));
  ASSIGN_OR_RETURN(auto keys, serving_keys(db, account_id, sort, desc, c, filter));
  if (keys) return kept_page(db, account_id, *keys, sort, desc, limit, offset, c, filter);
  return relation_page(db, account_id, sort, desc, limit, offset, filter, c, true);
}

Result<InvestRegisterPage> internal::relation_page(db::LedgerDb& db, const std::string& account_id,
                                                   const std::string& sort, bool desc, std::int64_t limit,
                                                   std::int64_t offset, const InvestFilter& filter) {
  ASSIGN_OR_RETURN(InvestFilterClause c, register_filter_clause(db, account_id, filter));
  return tessary::invest::relation_page(db, account_id, sort, desc, limit, offset, filter, c, false);
}

Result<std::optional<std::int64_t>> register_row_index(db::LedgerDb& db, const std::string& account_id,
                                                       const std::string& transaction_id, const std::string& sort,
                                                       bool desc, const InvestFilter& filter) {
  ASSIGN_OR_RETURN(InvestFilterClause c, register_filter_clause(db, account_id, filter));
  ASSIGN_OR_RETURN(auto keys, serving_keys(db, account_id, sort, desc, c, filter));
  if (keys) return kept_index(*keys, transaction_id, sort, desc, c, filter);
  return relation_row_index(db, account_id, transaction_id, sort, desc, filter, c, true);
}

Result<std::optional<std::int64_t>> internal::relation_row_index(db::LedgerDb& db, const std::string& account_id,
                                                                 const std::string& transaction_id,
                                                                 const std::string& sort, bool desc,
                                                                 const InvestFilter& filter) {
  ASSIGN_OR_RETURN(InvestFilterClause c, register_filter_clause(db, account_id, filter));
  return tessary::invest::relation_row_index(db, account_id, transaction_id, sort, desc, filter, c, false);
}

Result<std::optional<std::int64_t>> transaction_row_index(db::LedgerDb& db, const std::string& account_id,
                                                          const std::string& transaction_id) {
  struct Place {
    std::string date;
    std::int64_t created_at = 0;
  };
  ASSIGN_OR_RETURN(auto places,
                   db.query_all("SELECT po.date, t.rowid FROM postings po JOIN transactions t ON t.id = po.transaction_id "
                                "WHERE po.account_id = ?1 AND po.transaction_id = ?2 LIMIT 1",
                                [](const db::Statement& st) -> Result<Place> {
                                  Place p;
                                  ASSIGN_OR_RETURN(p.date, st.text(0));
                                  ASSIGN_OR_RETURN(p.created_at, st.integer(1));
                                  return p;
                                },
                                account_id, transaction_id));
  if (places.empty()) return std::optional<std::int64_t>();
  // Newer transactions on later days come from the index alone; only the transaction's own day
  // reads the transactions to compare their creation.
  ASSIGN_OR_RETURN(std::int64_t later,
                   db.query_one("SELECT COUNT(*) FROM (SELECT 1 FROM postings WHERE account_id = ?1 AND date > ?2 "
                                "GROUP BY date, transaction_id)",
                                db::read_int0, account_id, places.front().date));
  ASSIGN_OR_RETURN(std::int64_t same_day,
                   db.query_one("SELECT COUNT(DISTINCT po.transaction_id) FROM postings po "
                                "JOIN transactions t ON t.id = po.transaction_id "
                                "WHERE po.account_id = ?1 AND po.date = ?2 AND t.rowid > ?3",
                                db::read_int0, account_id, places.front().date, places.front().created_at));
  return std::optional<std::int64_t>(later + same_day);
}

}  // namespace tessary::invest
