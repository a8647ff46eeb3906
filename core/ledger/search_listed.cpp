// The list without a text: every line of the real accounts, a page chosen from narrow rows read
// through the accounts' indexes in each order, and only the page's lines read in full.
#include <sqlite3.h>

#include <algorithm>
#include <cassert>
#include <iterator>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/counted_memo.h"
#include "core/ledger/accounts.h"
#include "core/ledger/listed_lines.h"
#include "core/ledger/payee_days.h"
#include "core/ledger/search.h"
#include "core/ledger/search_paths.h"

namespace tessary::ledger {

using namespace internal::search_paths;

namespace {

// ---- the list without a text ----
//
// Without a text every line of the real accounts is a hit: a million of them on a long-kept
// ledger. Reading each in full (its transaction, payee, security and shares) and sorting them all
// to show one page costs seconds, so the page is first chosen from narrow rows read through an
// index of each account, and only the lines it needs are then read in full.
//  - In date or amount order the page's lines lie between two values of that column: those of
//    its first and last lines. In date order the connection's day counts (search_listed_days.cpp)
//    give both and the number of lines before the first; in amount order each is found by
//    reading the accounts' indexes from the nearer end of the list. Only the lines between the
//    two values are read in full.
//  - In account, payee, number and memo order the page's lines are chosen through indexes that
//    hold the key in order, or from the few lines that carry the text, as each function below
//    says; only those lines are read in full.
//  - In status order the narrow rows carry just what the sort reads, and the sorted page of them
//    names the lines to read in full.
// A status word leaves the list to the full form: it reads columns that no index here carries.
// The narrow rows are the listed lines of ledger/listed_lines.h.

using internal::kListedLines;  // the narrow rows in account and date order

// The narrow rows in account, status and amount order (a status is one of three).
constexpr const char* kListedLinesByAmount =
    " FROM accounts a CROSS JOIN (SELECT '' AS status UNION ALL SELECT 'c' UNION ALL SELECT 'R') st "
    "CROSS JOIN postings po INDEXED BY postings_account_status_amount "
    "ON po.account_id = a.id AND po.status = st.status WHERE " TESSARY_LISTED_NARROW_LINE;

// The full lines of the rowids `chosen` selects (with ?8 and ?11 values of the order's column,
// and taking `chosen_limit` of them from `chosen_offset`; -1 for all), in the list's order,
// `limit` from `offset` within them.
Result<std::vector<SearchHit>> read_chosen_lines(db::LedgerDb& db, const SearchParams& p, const std::string& chosen,
                                                const RegisterFilter& filter, std::int64_t limit,
                                                std::int64_t offset, const std::optional<std::string>& bound,
                                                const std::optional<std::string>& end_bound,
                                                std::int64_t chosen_limit = -1, std::int64_t chosen_offset = 0) {
  const std::string source = replace_all(
      kSource, " FROM postings po ",
      " FROM (SELECT * FROM postings WHERE rowid IN (" + chosen + " LIMIT ?9 OFFSET ?10)) po ");
  const std::string sql = std::string(kHitColumns) + source + kCondition + " ORDER BY " +
                          search_order_clause(filter) + " LIMIT ?6 OFFSET ?7";
  if (chosen.find("?11") == std::string::npos) {
    return db.query_all(sql, read_hit, p.from, p.to, p.pattern, p.two_decimals, p.no_decimals, limit, offset,
                        bound, chosen_limit, chosen_offset);
  }
  return db.query_all(sql, read_hit, p.from, p.to, p.pattern, p.two_decimals, p.no_decimals, limit, offset,
                      bound, chosen_limit, chosen_offset, end_bound);
}

// The full lines of the postings `rowids`, in the list's order.
Result<std::vector<SearchHit>> read_listed_rowids(db::LedgerDb& db, const SearchParams& p,
                                                 const RegisterFilter& filter,
                                                 const std::vector<std::int64_t>& rowids) {
  if (rowids.empty()) return std::vector<SearchHit>();
  std::string list = "[";
  for (std::size_t i = 0; i < rowids.size(); ++i) list += (i ? "," : "") + std::to_string(rowids[i]);
  list += "]";
  const std::string source =
      replace_all(kSource, " FROM postings po ",
                  " FROM (SELECT * FROM postings WHERE rowid IN (SELECT value FROM json_each(?8))) po ");
  const std::string sql = std::string(kHitColumns) + source + kCondition + " ORDER BY " +
                          search_order_clause(filter) + " LIMIT ?6 OFFSET ?7";
  return db.query_all(sql, read_hit, p.from, p.to, p.pattern, p.two_decimals, p.no_decimals,
                      static_cast<std::int64_t>(rowids.size()), std::int64_t{0}, list);
}

// An order whose first key is a column that each account's index holds in order.
struct RangeOrder {
  const char* column;  // "po.date" or "po.amount"
  const char* bound;   // ?8, a value of the column as text, in the column's type
  const char* lines;   // the narrow rows, read through that index
  bool desc;           // the list's direction
};

// The column's value, as text, at `position` (from 0) of the listed lines in its order,
// descending when `desc`; none past the last line. Db.
Result<std::optional<std::string>> value_at(db::LedgerDb& db, const SearchParams& p, const RangeOrder& order,
                                            bool desc, std::int64_t position) {
  const std::string sql = std::string("SELECT CAST(") + order.column + " AS TEXT)" + order.lines + " ORDER BY " +
                          order.column + (desc ? " DESC" : " ASC") + " LIMIT 1 OFFSET ?3";
  ASSIGN_OR_RETURN(std::vector<std::string> found, db.query_all(sql, db::read_text0, p.from, p.to, position));
  if (found.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(found.front()));
}

// The column's value at `position` (from 0) in the list's order, read from the nearer end. Db.
Result<std::optional<std::string>> value_at_position(db::LedgerDb& db, const SearchParams& p, const RangeOrder& order,
                                                     std::int64_t position, std::int64_t total) {
  if (position <= total - 1 - position) return value_at(db, p, order, order.desc, position);
  return value_at(db, p, order, !order.desc, total - 1 - position);
}

// The page's lines when they lie between `first_value` and `last_value` of the order's column and
// `skipped` listed lines come before the first value.
Result<std::vector<SearchHit>> lines_between(db::LedgerDb& db, const SearchParams& p, const RegisterFilter& filter,
                                             const RangeOrder& order, std::int64_t limit, std::int64_t offset,
                                             std::int64_t skipped, const std::optional<std::string>& first_value,
                                             const std::optional<std::string>& last_value) {
  const std::string column(order.column);
  const std::string after = order.desc ? " <= " : " >= ";  // at or after a value in the list's order
  const std::string last_bound = replace_all(order.bound, "?8", "?11");
  const std::string chosen = std::string("SELECT po.rowid") + order.lines + " AND " + column + after + order.bound +
                             " AND " + last_bound + after + column;
  return read_chosen_lines(db, p, chosen, filter, limit, offset - skipped, first_value, last_value);
}

Result<std::vector<SearchHit>> range_ordered_lines(db::LedgerDb& db, const SearchParams& p,
                                                   const RegisterFilter& filter, const RangeOrder& order,
                                                   std::int64_t limit, std::int64_t offset, std::int64_t total) {
  const std::int64_t last = std::min(offset + limit, total) - 1;
  ASSIGN_OR_RETURN(std::optional<std::string> first_value, value_at_position(db, p, order, offset, total));
  ASSIGN_OR_RETURN(std::optional<std::string> last_value, value_at_position(db, p, order, last, total));
  const std::string before = order.desc ? " > " : " < ";  // strictly before a value in the list's order
  // The lines before the page's first value are counted through the index, never read in full.
  const std::string counted = std::string("SELECT COUNT(*)") + order.lines + " AND " + order.column + before +
                              replace_all(order.bound, "?8", "?3");
  ASSIGN_OR_RETURN(std::int64_t skipped, db.query_one(counted, db::read_int0, p.from, p.to, first_value));
  return lines_between(db, p, filter, order, limit, offset, skipped, first_value, last_value);
}

// Where a run of `limit` lines from `offset` lies in day counts walked in the list's direction:
// the days of its first and last lines and the lines before the first day.
struct DaySpan {
  std::optional<std::string> first, last;
  std::int64_t skipped = 0;
};

template <typename It>
DaySpan span_of(It begin, It end, const SearchParams& p, std::int64_t offset, std::int64_t limit) {
  DaySpan span;
  std::int64_t seen = 0;
  const std::int64_t last = offset + limit - 1;
  for (It d = begin; d != end; ++d) {
    if (!in_window(p, d->day)) continue;
    if (!span.first && seen + d->lines > offset) {
      span.first = d->day;
      span.skipped = seen;
    }
    seen += d->lines;
    if (span.first) span.last = d->day;
    if (seen > last) break;
  }
  return span;
}

DaySpan span_in(const std::vector<DayCount>& days, bool desc, const SearchParams& p, std::int64_t offset,
                std::int64_t limit) {
  return desc ? span_of(days.rbegin(), days.rend(), p, offset, limit)
              : span_of(days.begin(), days.end(), p, offset, limit);
}

// The page in account order: the accounts sorted by name, whole accounts skipped by their counts,
// and within an account its lines newest first through its index from the day the page starts.
Result<std::vector<SearchHit>> account_ordered_lines(db::LedgerDb& db, const SearchParams& p,
                                                     const RegisterFilter& filter, const ListedDays& days,
                                                     std::int64_t limit, std::int64_t offset) {
  const bool desc = filter.desc.value_or(false);
  struct Named {
    std::string id, name;
  };
  ASSIGN_OR_RETURN(std::vector<Named> accounts,
                   db.query_all(std::string("SELECT id, name FROM accounts WHERE kind NOT IN ('income', 'expense', "
                                            "'equity') ORDER BY name COLLATE NOCASE ") +
                                    (desc ? "DESC" : "ASC"),
                                [](const db::Statement& st) -> Result<Named> {
                                  Named n;
                                  ASSIGN_OR_RETURN(n.id, st.text(0));
                                  ASSIGN_OR_RETURN(n.name, st.text(1));
                                  return n;
                                }));
  // Names equal without regard to ASCII case form one run of the order, as NOCASE compares them.
  auto folded = [](std::string s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
  };
  std::vector<std::int64_t> rowids;
  std::int64_t seen = 0;
  for (std::size_t i = 0; i < accounts.size() && static_cast<std::int64_t>(rowids.size()) < limit;) {
    std::size_t j = i + 1;
    while (j < accounts.size() && folded(accounts[j].name) == folded(accounts[i].name)) ++j;
    std::vector<std::string> ids;
    for (std::size_t k = i; k < j; ++k) ids.push_back(accounts[k].id);
    // The run's days, summed over its accounts.
    std::vector<DayCount> group_days;
    {
      std::map<std::string, std::int64_t> summed;
      for (const std::string& id : ids) {
        auto found = days.by_account.find(id);
        if (found == days.by_account.end()) continue;
        for (const DayCount& d : found->second) summed[d.day] += d.lines;
      }
      for (auto& [day, lines] : summed) group_days.push_back(DayCount{day, lines});
    }
    const std::int64_t in_group = lines_in(group_days, p);
    if (seen + in_group <= offset) {
      seen += in_group;
      i = j;
      continue;
    }
    const std::int64_t from = std::max<std::int64_t>(0, offset - seen);
    const std::int64_t want = limit - static_cast<std::int64_t>(rowids.size());
    const DaySpan span = span_in(group_days, true, p, from, want);
    // Within one account the index gives the order outright; the rowid breaks ties of a run of
    // several accounts, so that pages next to each other never share or skip a line.
    const std::string sql =
        std::string("SELECT po.rowid") + kListedLines +
        (ids.size() == 1 ? " AND a.id = ?3" : " AND a.id IN (SELECT value FROM json_each(?3))") +
        " AND po.date <= ?4 ORDER BY po.date DESC" +
        (ids.size() == 1 ? ", po.transaction_id DESC, po.amount DESC, po.home_amount DESC, po.quantity_e8 DESC"
                         : ", po.rowid DESC") +
        " LIMIT ?5 OFFSET ?6";
    const std::string id_list = ids.size() == 1 ? ids.front() : nlohmann::json(ids).dump();
    ASSIGN_OR_RETURN(std::vector<std::int64_t> found,
                     db.query_all(sql, db::read_int0, p.from, p.to, id_list, span.first, want, from - span.skipped));
    rowids.insert(rowids.end(), found.begin(), found.end());
    seen += in_group;
    i = j;
  }
  return read_listed_rowids(db, p, filter, rowids);
}

// ---- the list in payee order ----
//
// Lines with a payee come first, in runs of payees whose names are equal without regard to ASCII
// case (SQLite's lower() and NOCASE fold the same letters), the runs in the order of their lowered
// names, each run's lines newest first; then the lines without a payee, newest first. Within a day
// the transaction's rowid and then the posting's break ties, so that pages next to each other never
// share or skip a line. Both ways to a page give that order:
//  - With the connection's counts by payee and day (ledger/payee_days.h) whole runs before the
//    page are skipped by their counts, and in the run where the page starts its days are found as
//    in date order; only the page's lines are read, through the (payee, date) index of
//    transactions.
//  - Without them a page walks the payees' index on lower(name) and that index of transactions
//    from the top and stops after the page. Per line passed the walk costs about fifteen times
//    what a full count costs per line counted (it looks up each line's transaction and posting;
//    the count reads both tables straight through): at a million lines 13 against 0.8
//    microseconds. So the walk serves the first sixteenth of the list, and the counts are made
//    for a page below it or past the lines with a payee.
constexpr const char* kPayeeLines =
    " FROM payees py INDEXED BY payees_lower_name "
    "CROSS JOIN transactions t INDEXED BY transactions_payee ON t.payee_id = py.id "
    "CROSS JOIN postings po INDEXED BY postings_transaction ON po.transaction_id = t.id "
    "CROSS JOIN accounts a ON a.id = po.account_id "
    "WHERE (?1 IS NULL OR t.date >= ?1) AND (?2 IS NULL OR t.date <= ?2) AND " TESSARY_LISTED_NARROW_LINE;

constexpr const char* kPayeelessLines =
    " FROM transactions t INDEXED BY transactions_payee "
    "CROSS JOIN postings po INDEXED BY postings_transaction ON po.transaction_id = t.id "
    "CROSS JOIN accounts a ON a.id = po.account_id "
    "WHERE t.payee_id IS NULL AND (?1 IS NULL OR t.date >= ?1) AND (?2 IS NULL OR t.date <= ?2) "
    "AND " TESSARY_LISTED_NARROW_LINE;

// The filter's dates as day numbers (ledger/payee_days.h), first and last included; none when a
// date has no such number.
struct DayWindow {
  std::int32_t first = INT32_MIN;
  std::int32_t last = INT32_MAX;
};

std::optional<DayWindow> day_window(const SearchParams& p) {
  DayWindow window;
  if (p.from) {
    const std::optional<std::int32_t> first = internal::day_number(*p.from);
    if (!first) return std::nullopt;
    window.first = *first;
  }
  if (p.to) {
    const std::optional<std::int32_t> last = internal::day_number(*p.to);
    if (!last) return std::nullopt;
    window.last = *last;
  }
  return window;
}

// One run of payees of the list, with its lines within the dates.
struct PayeeRun {
  std::vector<const std::vector<internal::PayeeDay>*> days;  // each payee's counted days
  std::vector<std::string> ids;                              // those payees
  std::int64_t lines = 0;                                    // their lines within the dates
};

// The runs of payees with lines within the dates, in the list's direction. Db.
Result<std::vector<PayeeRun>> payee_runs(db::LedgerDb& db, const internal::PayeeDays& counts,
                                         const DayWindow& window, bool desc) {
  struct Named {
    std::string id, lowered;
  };
  ASSIGN_OR_RETURN(std::vector<Named> payees,
                   db.query_all("SELECT id, lower(name) FROM payees INDEXED BY payees_lower_name ORDER BY lower(name)",
                                [](const db::Statement& st) -> Result<Named> {
                                  Named n;
                                  ASSIGN_OR_RETURN(n.id, st.text(0));
                                  ASSIGN_OR_RETURN(n.lowered, st.text(1));
                                  return n;
                                }));
  std::vector<PayeeRun> runs;
  for (std::size_t i = 0; i < payees.size();) {
    PayeeRun run;
    std::size_t j = i;
    for (; j < payees.size() && payees[j].lowered == payees[i].lowered; ++j) {
      auto found = counts.by_payee.find(payees[j].id);
      if (found == counts.by_payee.end()) continue;
      const std::int64_t lines = internal::lines_within(found->second, window.first, window.last);
      if (lines == 0) continue;
      run.days.push_back(&found->second);
      run.ids.push_back(payees[j].id);
      run.lines += lines;
    }
    if (run.lines > 0) runs.push_back(std::move(run));
    i = j;
  }
  if (desc) std::reverse(runs.begin(), runs.end());
  return runs;
}

// Counted days as the day counts of the date order, summed over `days`.
std::vector<DayCount> summed_days(const std::vector<const std::vector<internal::PayeeDay>*>& days) {
  std::vector<DayCount> summed;
  if (days.size() == 1) {
    summed.reserve(days.front()->size());
    for (const internal::PayeeDay& d : *days.front()) summed.push_back(DayCount{internal::day_text(d.day), d.lines});
    return summed;
  }
  std::map<std::int32_t, std::int64_t> by_day;
  for (const auto* list : days)
    for (const internal::PayeeDay& d : *list) by_day[d.day] += d.lines;
  for (const auto& [day, lines] : by_day) summed.push_back(DayCount{internal::day_text(day), lines});
  return summed;
}

// `want` lines from `from` of the transactions that `payee_test` picks (a condition on t, with
// ?3 bound to `payees`), newest first; `days` counts those lines. Db.
Result<std::vector<std::int64_t>> lines_of_payees(db::LedgerDb& db, const SearchParams& p, const char* payee_test,
                                                  const std::optional<std::string>& payees,
                                                  const std::vector<DayCount>& days, std::int64_t from,
                                                  std::int64_t want) {
  const DaySpan span = span_in(days, true, p, from, want);
  if (!span.first) return std::vector<std::int64_t>();
  const std::string sql = std::string("SELECT po.rowid FROM transactions t INDEXED BY transactions_payee "
                                      "CROSS JOIN postings po INDEXED BY postings_transaction ON po.transaction_id = t.id "
                                      "CROSS JOIN accounts a ON a.id = po.account_id WHERE ") +
                          payee_test + " AND t.date <= ?4 AND t.date >= ?5 AND " TESSARY_LISTED_NARROW_LINE
                          " ORDER BY t.date DESC, t.rowid DESC, po.rowid DESC LIMIT ?6 OFFSET ?7";
  return db.query_all(sql, db::read_int0, p.from, p.to, payees, span.first, span.last, want, from - span.skipped);
}

// The page through the counts by payee and day.
Result<std::vector<SearchHit>> counted_payee_lines(db::LedgerDb& db, const SearchParams& p,
                                                   const RegisterFilter& filter, const internal::PayeeDays& counts,
                                                   const DayWindow& window, std::int64_t limit, std::int64_t offset) {
  ASSIGN_OR_RETURN(std::vector<PayeeRun> runs, payee_runs(db, counts, window, filter.desc.value_or(false)));
  std::vector<std::int64_t> rowids;
  std::int64_t seen = 0;
  for (const PayeeRun& run : runs) {
    if (static_cast<std::int64_t>(rowids.size()) >= limit) break;
    if (seen + run.lines <= offset) {
      seen += run.lines;
      continue;
    }
    const bool one = run.ids.size() == 1;
    ASSIGN_OR_RETURN(std::vector<std::int64_t> found,
                     lines_of_payees(db, p, one ? "t.payee_id = ?3" : "t.payee_id IN (SELECT value FROM json_each(?3))",
                                     one ? run.ids.front() : nlohmann::json(run.ids).dump(), summed_days(run.days),
                                     std::max<std::int64_t>(0, offset - seen),
                                     limit - static_cast<std::int64_t>(rowids.size())));
    rowids.insert(rowids.end(), found.begin(), found.end());
    seen += run.lines;
  }
  if (static_cast<std::int64_t>(rowids.size()) < limit) {
    ASSIGN_OR_RETURN(std::vector<std::int64_t> found,
                     lines_of_payees(db, p, "t.payee_id IS NULL", std::nullopt, summed_days({&counts.payeeless}),
                                     std::max<std::int64_t>(0, offset - seen),
                                     limit - static_cast<std::int64_t>(rowids.size())));
    rowids.insert(rowids.end(), found.begin(), found.end());
  }
  return read_listed_rowids(db, p, filter, rowids);
}

// `keep`: the list's own read, begun outside a caller's transaction (ledger/payee_days.h).
Result<std::vector<SearchHit>> payee_ordered_lines(db::LedgerDb& db, const SearchParams& p,
                                                   const RegisterFilter& filter, std::int64_t limit,
                                                   std::int64_t offset, std::int64_t total, bool keep) {
  const bool desc = filter.desc.value_or(false);
  const std::optional<DayWindow> window = day_window(p);
  internal::PayeeDays scratch;
  if (window) {
    ASSIGN_OR_RETURN(const internal::PayeeDays* counts, internal::payee_days(db, keep, offset >= total / 16, scratch));
    if (counts) return counted_payee_lines(db, p, filter, *counts, *window, limit, offset);
  }
  const std::string named = std::string("SELECT po.rowid") + kPayeeLines + " ORDER BY lower(py.name) " +
                            (desc ? "DESC" : "ASC") + ", t.date DESC, t.rowid DESC, po.rowid DESC LIMIT ?3 OFFSET ?4";
  ASSIGN_OR_RETURN(std::vector<std::int64_t> rowids, db.query_all(named, db::read_int0, p.from, p.to, limit, offset));
  const std::int64_t rest = limit - static_cast<std::int64_t>(rowids.size());
  if (rest > 0) {
    std::int64_t from = 0;
    if (rowids.empty()) {
      // The page starts past the lines with a payee: counting every line costs less than
      // counting the many without one.
      if (window) {
        ASSIGN_OR_RETURN(const internal::PayeeDays* counts, internal::payee_days(db, keep, true, scratch));
        if (counts) return counted_payee_lines(db, p, filter, *counts, *window, limit, offset);
      }
      ASSIGN_OR_RETURN(std::int64_t payeeless,
                       db.query_one(std::string("SELECT COUNT(*)") + kPayeelessLines, db::read_int0, p.from, p.to));
      from = offset - (total - payeeless);
    }
    const std::string unnamed = std::string("SELECT po.rowid") + kPayeelessLines +
                                " ORDER BY t.date DESC, t.rowid DESC, po.rowid DESC LIMIT ?3 OFFSET ?4";
    ASSIGN_OR_RETURN(std::vector<std::int64_t> more,
                     db.query_all(unnamed, db::read_int0, p.from, p.to, rest, std::max<std::int64_t>(0, from)));
    rowids.insert(rowids.end(), more.begin(), more.end());
  }
  return read_listed_rowids(db, p, filter, rowids);
}

// The page in number or memo order. Lines whose text is present come first, read from their
// transactions and sorted on the text alone; then the lines without one, newest first, placed by
// the day counts less the days of the lines with one, and read only within the page's days.
struct TextOrder {
  const char* present;  // the condition on t and po that the line has the text
  std::string lines;    // the lines with the text: rowid r, text k and day d
  std::string walked;   // the same lines read through the texts' copy in text order; empty: none
};

constexpr const char* kTextLines =
    " FROM transactions t CROSS JOIN postings po INDEXED BY postings_transaction ON po.transaction_id = t.id "
    "CROSS JOIN accounts a ON a.id = po.account_id WHERE " TESSARY_LISTED_NARROW_LINE;

// The lines with a number read through the copy's index in number order.
constexpr const char* kCopiedNumLines =
    " FROM temp.search_transaction_texts tt INDEXED BY search_transaction_nums_text "
    "CROSS JOIN postings po INDEXED BY postings_transaction ON po.transaction_id = tt.id "
    "CROSS JOIN accounts a ON a.id = po.account_id WHERE tt.num IS NOT NULL AND " TESSARY_LISTED_NARROW_LINE;

// The lines with a memo of their own, and those without one in a transaction with a memo, each
// read through the copy's index in memo order and newest first within a memo (the index that
// serves the direction `desc`), merged; only lines of one memo and day are sorted. A posting's
// day is its transaction's.
std::string copied_memo_lines(bool desc) {
  const std::string suffix = desc ? "_desc " : " ";
  return "SELECT po.rowid AS r, pm.memo AS k, pm.date AS d FROM temp.search_posting_memos pm "
         "INDEXED BY search_posting_memos_text" + suffix +
         "CROSS JOIN postings po ON po.id = pm.id CROSS JOIN accounts a ON a.id = po.account_id "
         "WHERE " TESSARY_LISTED_NARROW_LINE
         " UNION ALL SELECT po.rowid, tt.memo, tt.date FROM temp.search_transaction_texts tt "
         "INDEXED BY search_transaction_memos_text" + suffix +
         "CROSS JOIN postings po INDEXED BY postings_transaction ON po.transaction_id = tt.id "
         "CROSS JOIN accounts a ON a.id = po.account_id WHERE tt.memo IS NOT NULL AND po.memo IS NULL AND "
         TESSARY_LISTED_NARROW_LINE;
}

Result<std::vector<SearchHit>> text_ordered_lines(db::LedgerDb& db, const SearchParams& p,
                                                  const RegisterFilter& filter, const ListedDays& days,
                                                  const TextOrder& order, bool walk, std::int64_t limit,
                                                  std::int64_t offset) {
  const bool desc = filter.desc.value_or(false);
  // The rowids break ties, so that pages next to each other never share or skip a line. Through
  // the copy's indexes the lines come in text order and only those of equal texts are sorted, up
  // to the page's last; otherwise every line with the text is read and sorted.
  const std::string ordered = std::string(" ORDER BY k COLLATE NOCASE ") + (desc ? "DESC" : "ASC") +
                              ", d DESC, r DESC LIMIT ?3 OFFSET ?4";
  const std::string named =
      walk ? order.walked + ordered : "SELECT r FROM (" + order.lines + ")" + ordered;
  ASSIGN_OR_RETURN(std::vector<std::int64_t> rowids, db.query_all(named, db::read_int0, p.from, p.to, limit, offset));
  const std::int64_t rest = limit - static_cast<std::int64_t>(rowids.size());
  if (rest > 0) {
    struct Day {
      std::string day;
      std::int64_t lines = 0;
    };
    ASSIGN_OR_RETURN(std::vector<Day> with_days,
                     db.query_all("SELECT d, COUNT(*) FROM (" + order.lines + ") GROUP BY d",
                                  [](const db::Statement& st) -> Result<Day> {
                                    Day d;
                                    ASSIGN_OR_RETURN(d.day, st.text(0));
                                    ASSIGN_OR_RETURN(d.lines, st.integer(1));
                                    return d;
                                  },
                                  p.from, p.to));
    std::vector<DayCount> without = days.by_day;
    std::int64_t present = 0;
    for (const Day& d : with_days) {
      present += d.lines;
      auto at = std::lower_bound(without.begin(), without.end(), d.day,
                                 [](const DayCount& c, const std::string& key) { return c.day < key; });
      if (at != without.end() && at->day == d.day) at->lines -= d.lines;
    }
    std::erase_if(without, [](const DayCount& c) { return c.lines <= 0; });
    const std::int64_t from = rowids.empty() ? offset - present : 0;
    const DaySpan span = span_in(without, true, p, from, rest);
    if (span.first) {
      const std::string unnamed = std::string("SELECT po.rowid") + kListedLines +
                                  " AND po.date <= ?3 AND po.date >= ?4 AND NOT EXISTS (SELECT 1 FROM transactions t "
                                  "WHERE t.id = po.transaction_id AND " + order.present +
                                  ") ORDER BY po.date DESC, po.rowid DESC LIMIT ?5 OFFSET ?6";
      ASSIGN_OR_RETURN(std::vector<std::int64_t> more,
                       db.query_all(unnamed, db::read_int0, p.from, p.to, span.first, span.last, rest,
                                    from - span.skipped));
      rowids.insert(rowids.end(), more.begin(), more.end());
    }
  }
  return read_listed_rowids(db, p, filter, rowids);
}

// The page in status order: the three states in the order of their texts, each newest first.
// Open and cleared lines are read through the (account, status) index, with their lines per day;
// the reconciled ones have the day counts less those, and are read through the accounts' date
// index within the page's days only.
Result<std::vector<SearchHit>> status_ordered_lines(db::LedgerDb& db, const SearchParams& p,
                                                    const RegisterFilter& filter, const ListedDays& days,
                                                    std::int64_t limit, std::int64_t offset) {
  const bool desc = filter.desc.value_or(false);
  std::vector<std::string> states = {"", "R", "c"};  // in the order of their texts
  if (desc) std::reverse(states.begin(), states.end());
  constexpr const char* kInState =
      " FROM accounts a CROSS JOIN postings po INDEXED BY postings_account_status_amount "
      "ON po.account_id = a.id AND po.status = ?3 WHERE " TESSARY_LISTED_NARROW_LINE;
  // The reconciled history is the bulk of a long-kept ledger; on a young one every state is small.
  const std::size_t largest = static_cast<std::size_t>(std::find(states.begin(), states.end(), "R") - states.begin());
  std::vector<std::vector<DayCount>> state_days(states.size());
  std::vector<DayCount> rest = days.by_day;
  for (std::size_t i = 0; i < states.size(); ++i) {
    if (i == largest) continue;
    ASSIGN_OR_RETURN(state_days[i],
                     db.query_all(std::string("SELECT po.date, COUNT(*)") + kInState + " GROUP BY po.date ORDER BY po.date",
                                  [](const db::Statement& st) -> Result<DayCount> {
                                    DayCount d;
                                    ASSIGN_OR_RETURN(d.day, st.text(0));
                                    ASSIGN_OR_RETURN(d.lines, st.integer(1));
                                    return d;
                                  },
                                  p.from, p.to, states[i]));
    for (const DayCount& d : state_days[i]) {
      auto at = std::lower_bound(rest.begin(), rest.end(), d.day,
                                 [](const DayCount& c, const std::string& key) { return c.day < key; });
      if (at != rest.end() && at->day == d.day) at->lines -= d.lines;
    }
  }
  std::erase_if(rest, [](const DayCount& c) { return c.lines <= 0; });
  state_days[largest] = std::move(rest);

  std::vector<std::int64_t> rowids;
  std::int64_t seen = 0;
  for (std::size_t i = 0; i < states.size() && static_cast<std::int64_t>(rowids.size()) < limit; ++i) {
    const std::int64_t in_state = lines_in(state_days[i], p);
    if (seen + in_state <= offset) {
      seen += in_state;
      continue;
    }
    const std::int64_t from = std::max<std::int64_t>(0, offset - seen);
    const std::int64_t want = limit - static_cast<std::int64_t>(rowids.size());
    const DaySpan span = span_in(state_days[i], true, p, from, want);
    seen += in_state;
    if (!span.first) continue;
    const std::string lines =
        i == largest ? std::string(kListedLines) + " AND po.status = ?3" : std::string(kInState);
    // The rowid breaks ties, so that pages next to each other never share or skip a line.
    const std::string sql = "SELECT po.rowid" + lines +
                            " AND po.date <= ?4 AND po.date >= ?5 ORDER BY po.date DESC, po.rowid DESC "
                            "LIMIT ?6 OFFSET ?7";
    ASSIGN_OR_RETURN(std::vector<std::int64_t> found,
                     db.query_all(sql, db::read_int0, p.from, p.to, states[i], span.first, span.last, want,
                                  from - span.skipped));
    rowids.insert(rowids.end(), found.begin(), found.end());
  }
  return read_listed_rowids(db, p, filter, rowids);
}

}  // namespace

namespace internal::search_paths {

Result<SearchPage> listed_page(db::LedgerDb& db, const SearchParams& p, const RegisterFilter& filter,
                               std::int64_t limit, std::int64_t offset) {
  // The counts' triggers and state are set up outside a transaction only (db/counted_memo.h); in
  // the read below they serve while nothing has changed since.
  const bool own_read = sqlite3_get_autocommit(db.raw()) != 0;
  ASSIGN_OR_RETURN([[maybe_unused]] ListedDays * memo, db::counted_memo<ListedDays>(db, listed_counter()));
  const std::string key = filter.sort.value_or("date");
  // The number and memo orders walk the copy of the texts, filled like the search's.
  if (own_read && (key == "num" || key == "memo")) TRY(fill_copy_if_stale(db, true));
  // The counts by payee are settled outside the read too, the same way.
  if (own_read && key == "payee") TRY(internal::settle_payee_days(db));
  return db::with_read_savepoint(db, "search_list", [&]() -> Result<SearchPage> {
    ListedDays scratch;
    ASSIGN_OR_RETURN(const ListedDays* days, listed_days(db, own_read, scratch));
    SearchPage page;
    page.total = lines_in(days->by_day, p);
    if (limit <= 0 || offset >= page.total) return page;
    const bool known = key == "num" || key == "memo" || key == "payee" || key == "status" || key == "amount" ||
                       key == "account";
    if (!known) {
      // A key the list does not sort by orders it by date, oldest first (search_order_clause).
      const RangeOrder by_date{"po.date", "?8", kListedLines, filter.desc.value_or(key == "date")};
      const DaySpan span = span_in(days->by_day, by_date.desc, p, offset, limit);
      ASSIGN_OR_RETURN(page.hits,
                       lines_between(db, p, filter, by_date, limit, offset, span.skipped, span.first, span.last));
    } else if (key == "amount") {
      const RangeOrder by_amount{"po.amount", "CAST(?8 AS INTEGER)", kListedLinesByAmount, filter.desc.value_or(false)};
      ASSIGN_OR_RETURN(page.hits, range_ordered_lines(db, p, filter, by_amount, limit, offset, page.total));
    } else if (key == "account") {
      ASSIGN_OR_RETURN(page.hits, account_ordered_lines(db, p, filter, *days, limit, offset));
    } else if (key == "payee") {
      ASSIGN_OR_RETURN(page.hits, payee_ordered_lines(db, p, filter, limit, offset, page.total, own_read));
    } else if (key == "num") {
      ASSIGN_OR_RETURN(bool walk, copy_usable(db, true));
      const TextOrder by_num{"t.num IS NOT NULL",
                             std::string("SELECT po.rowid AS r, t.num AS k, po.date AS d") + kTextLines +
                                 " AND t.num IS NOT NULL",
                             std::string("SELECT po.rowid AS r, tt.num AS k, po.date AS d") + kCopiedNumLines};
      ASSIGN_OR_RETURN(page.hits, text_ordered_lines(db, p, filter, *days, by_num, walk, limit, offset));
    } else if (key == "memo") {
      // The lines of transactions with a memo, and the postings with a memo of their own in the
      // others: the second part reads the postings straight through, the first only the
      // transactions that have one.
      ASSIGN_OR_RETURN(bool walk, copy_usable(db, true));
      const TextOrder by_memo{
          "COALESCE(po.memo, t.memo) IS NOT NULL",
          std::string("SELECT po.rowid AS r, COALESCE(po.memo, t.memo) AS k, po.date AS d") + kTextLines +
              " AND t.memo IS NOT NULL UNION ALL SELECT po.rowid, po.memo, po.date FROM postings po NOT INDEXED "
              "CROSS JOIN transactions t ON t.id = po.transaction_id CROSS JOIN accounts a ON a.id = po.account_id "
              "WHERE " TESSARY_LISTED_NARROW_LINE " AND po.memo IS NOT NULL AND t.memo IS NULL",
          copied_memo_lines(filter.desc.value_or(false))};
      ASSIGN_OR_RETURN(page.hits, text_ordered_lines(db, p, filter, *days, by_memo, walk, limit, offset));
    } else {
      ASSIGN_OR_RETURN(page.hits, status_ordered_lines(db, p, filter, *days, limit, offset));
    }
    TRY(label_hits(db, page.hits));
    return page;
  });
}

}  // namespace internal::search_paths

}  // namespace tessary::ledger
