// The reports section of the phone pack: four ready-made summaries of spending and earning, each
// compared with the same days a year earlier and broken down by top-level category.
//
//   name (reports::period_range)  label           range
//   "month"                       "This month"    the whole of today's month
//   "lastmonth"                   "Last month"    the whole month before
//   "ytd"                         "Year to date"  1 January to today
//   "lastyear"                    "Last year"     the whole year before
//
// A comparison is made only when the ledger's first transaction lies on or before the comparison
// period's first day; otherwise its figures would count a year the ledger does not hold. Earning
// figures turn the ledger's sign, so income counts positive.
//
// The latest postings of every top-level category of a period are read by one query, numbering
// each category's rows newest first (the report rows' order), rather than one report-rows query per
// category, each of which would read the period's whole set of entries again.
#include <algorithm>
#include <cassert>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/mobile/figures.h"
#include "core/mobile/figures_internal.h"
#include "core/reports/common.h"
#include "core/reports/filter.h"
#include "core/reports/rows.h"
#include "core/reports/totals.h"

namespace tessary::mobile {
namespace {

struct NamedPeriod {
  std::string_view name;   // what reports::period_range reads
  std::string_view label;  // what the phone shows
};
constexpr NamedPeriod kPeriods[] = {
    {"month", "This month"}, {"lastmonth", "Last month"}, {"ytd", "Year to date"}, {"lastyear", "Last year"}};

// Latest postings listed per report category.
constexpr std::int64_t kRecentRows = 40;

reports::ReportFilter range_filter(Date from, Date to) {
  reports::ReportFilter filter;
  filter.from = from;
  filter.to = to;
  return filter;
}

// sign × amount; Db "integer overflow" for the one amount whose negation does not fit.
Result<std::int64_t> signed_amount(std::int64_t amount, int sign) {
  if (sign > 0) return amount;
  if (amount == std::numeric_limits<std::int64_t>::min()) return CoreError::db("integer overflow");
  return -amount;
}

// Largest amount first; equal amounts by name in byte order. Stable.
template <typename T>
void sort_by_amount(std::vector<T>& items) {
  std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) {
    if (a.amount != b.amount) return a.amount > b.amount;
    return a.name < b.name;
  });
}

// Head id -> its latest report rows over the period, newest first, at most kRecentRows.
using RecentByHead = std::unordered_map<std::string, std::vector<reports::ReportRow>>;

// The latest rows of one head, as reports::report_rows gives them for the head alone.
Result<std::vector<reports::ReportRow>> head_rows(db::LedgerDb& db, const std::string& head, Date from, Date to) {
  reports::ReportFilter recent = range_filter(from, to);
  recent.category_ids = {head};
  ASSIGN_OR_RETURN(reports::ReportPage page, reports::report_rows(db, recent, kRecentRows, 0));
  return std::move(page.rows);
}

// A report tail ("FROM postings po ...") with `table` joined in front of the postings, each
// posting meeting its row of `table` where po.account_id = `on`.
std::string joined_tail(const std::string& tail, std::string_view table, std::string_view on) {
  constexpr std::string_view kPostings = "FROM postings po\n";
  assert(tail.starts_with(kPostings));
  return "FROM " + std::string(table) + " JOIN postings po ON po.account_id = " + std::string(on) + "\n" +
         tail.substr(kPostings.size());
}

// The latest rows of every head of the tree in one query: each category posting is given the head
// whose subtree holds it, and each head's rows are numbered in the report rows' order. A category
// in the subtree of two heads (a loop of parent links) leaves that one query unable to tell them
// apart: the heads are then read one by one. The errors of reports::report_rows.
Result<RecentByHead> recent_rows(db::LedgerDb& db, const std::vector<reports::CategoryTreeRow>& tree, Date from,
                                 Date to) {
  RecentByHead out;
  std::vector<std::pair<std::string, std::string>> heads;  // (category, head)
  std::unordered_set<std::string> seen;
  bool apart = true;
  for (const reports::CategoryTreeRow& head : tree) {
    if (head.parent || out.contains(head.id)) continue;
    out[head.id];
    ASSIGN_OR_RETURN(std::vector<std::string> ids, reports::with_subcategories(db, {head.id}));
    for (std::string& id : ids) {
      if (!seen.insert(id).second) apart = false;
      heads.emplace_back(std::move(id), head.id);
    }
  }
  if (heads.empty()) return out;
  if (!apart) {
    for (auto& [head, rows] : out) {
      ASSIGN_OR_RETURN(rows, head_rows(db, head, from, to));
    }
    return out;
  }

  // Two passes over the period's category postings. The first reads dates alone, from the
  // postings' index, and finds each head's cut: the date of its kRecentRows-th newest posting. The
  // second reads the transaction and payee only of the postings on or after their head's cut,
  // which hold every row the numbering keeps. Each pass meets a posting's head through a join, not
  // a scan of the heads per posting.
  const reports::ReportFilter filter = range_filter(from, to);
  ASSIGN_OR_RETURN(reports::FilterSql dates, reports::filter_sql(db, filter, reports::TailJoins::PostingOnly));
  ASSIGN_OR_RETURN(reports::FilterSql sql, reports::filter_sql(db, filter, reports::TailJoins::Transaction, dates));
  std::string values;
  for (std::size_t k = 0; k < heads.size(); ++k) values += k == 0 ? "(?, ?)" : ", (?, ?)";
  ASSIGN_OR_RETURN(
      db::Statement st,
      db.cached("WITH heads(category, head) AS (VALUES " + values +
                "),\n"
                "dated AS (SELECT h.head AS head, po.date AS date\n"
                "         " +
                joined_tail(dates.tail, "heads h", "h.category") +
                "),\n"
                "cut AS (SELECT head, MIN(date) AS since FROM (\n"
                "  SELECT head, date, ROW_NUMBER() OVER (PARTITION BY head ORDER BY date DESC) AS n FROM dated)\n"
                "  WHERE n <= ? GROUP BY head),\n"
                "bounds AS (SELECT h.category AS category, h.head AS head, cut.since AS since\n"
                "  FROM heads h JOIN cut ON cut.head = h.head),\n"
                "picked AS (SELECT b.head AS head, po.date AS date,\n"
                "         py.name AS payee, COALESCE(po.home_amount, po.amount) AS amount,\n"
                "         po.transaction_id AS txn, t.rowid AS txn_order, po.account_id AS category, po.seq AS seq\n"
                "         " +
                joined_tail(sql.tail, "bounds b", "b.category AND po.date >= b.since") +
                "),\n"
                "numbered AS (SELECT *, ROW_NUMBER() OVER (PARTITION BY head ORDER BY date DESC, txn_order DESC, category, seq) AS n "
                "FROM picked)\n"
                "SELECT head, date, payee, amount,\n"
                "  (SELECT a.id || '|' || a.name FROM postings r JOIN accounts a ON a.id = r.account_id\n"
                "   WHERE r.transaction_id = txn AND a.kind NOT IN ('income', 'expense', 'equity')\n"
                "   ORDER BY r.seq LIMIT 1)\n"
                "FROM numbered WHERE n <= ? ORDER BY head, n"));
  int at = 1;
  for (const auto& [category, head] : heads) {
    st.bind(at++, category);
    st.bind(at++, head);
  }
  at = reports::bind_values(st, dates.binds, at);
  st.bind(at++, kRecentRows);
  at = reports::bind_values(st, sql.binds, at);
  st.bind(at, kRecentRows);
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    ASSIGN_OR_RETURN(std::string head, st.text(0));
    reports::ReportRow row;
    ASSIGN_OR_RETURN(std::string date, st.text(1));
    ASSIGN_OR_RETURN(row.date, ledger::parse_date(date));
    ASSIGN_OR_RETURN(row.payee, st.opt_text(2));
    ASSIGN_OR_RETURN(row.amount, st.integer(3));
    ASSIGN_OR_RETURN(std::optional<std::string> account, st.opt_text(4));
    if (account) {
      if (const std::size_t bar = account->find('|'); bar != std::string::npos) {
        row.account_id = account->substr(0, bar);
        row.account_name = account->substr(bar + 1);
      }
    }
    out[head].push_back(std::move(row));
  }
  return out;
}

// The top-level categories of `kind` in the period's tree, each with its breakdown and its latest
// postings, largest first. `sign` is +1 for spending and -1 for earning. Db "integer overflow".
Result<std::vector<PackReportCategory>> report_categories(const std::vector<reports::CategoryTreeRow>& tree,
                                                          RecentByHead& recent_by_head, ledger::AccountKind kind,
                                                          int sign) {
  std::unordered_map<std::string, std::vector<const reports::CategoryTreeRow*>> children;
  for (const reports::CategoryTreeRow& row : tree) {
    if (row.parent) children[*row.parent].push_back(&row);
  }

  std::vector<PackReportCategory> out;
  for (const reports::CategoryTreeRow& head : tree) {
    if (head.parent || head.kind != kind) continue;
    PackReportCategory category;
    category.name = head.name;
    ASSIGN_OR_RETURN(category.amount, signed_amount(head.total, sign));
    category.entries = head.count;
    if (auto found = children.find(head.id); found != children.end()) {
      for (const reports::CategoryTreeRow* part : found->second) {
        ASSIGN_OR_RETURN(std::int64_t amount, signed_amount(part->total, sign));
        category.parts.push_back(PackReportPart{part->name, amount, part->count});
      }
    }
    sort_by_amount(category.parts);

    std::vector<reports::ReportRow>& rows = recent_by_head[head.id];
    category.recent.reserve(rows.size());
    for (reports::ReportRow& row : rows) {
      ASSIGN_OR_RETURN(std::int64_t amount, signed_amount(row.amount, sign));
      category.recent.push_back(PackReportRecent{row.date, std::move(row.payee), std::move(row.account_name), amount});
    }
    out.push_back(std::move(category));
  }
  sort_by_amount(out);
  return out;
}

// One named period's report. `first` is the ledger's earliest transaction date as stored.
Result<PackReport> one_report(db::LedgerDb& db, std::string_view label, Date from, Date to,
                              const std::optional<std::string>& first) {
  PackReport report;
  report.period = std::string(label);
  report.from = from;
  report.to = to;
  report.before_from = internal::year_earlier(from);
  report.before_to = internal::year_earlier(to);

  ASSIGN_OR_RETURN(std::vector<reports::CategoryTotal> totals, reports::category_totals(db, range_filter(from, to)));
  ASSIGN_OR_RETURN(internal::SpentEarned now, internal::spent_and_earned(totals));
  report.spent = now.spent;
  report.earned = now.earned;
  if (__builtin_sub_overflow(now.earned, now.spent, &report.saved)) return CoreError::db("integer overflow");

  // Stored dates compare as text; a first date on before_from itself still allows the comparison.
  if (first && *first <= ledger::format_date(report.before_from)) {
    ASSIGN_OR_RETURN(std::vector<reports::CategoryTotal> before_totals,
                     reports::category_totals(db, range_filter(report.before_from, report.before_to)));
    ASSIGN_OR_RETURN(internal::SpentEarned before, internal::spent_and_earned(before_totals));
    report.spent_before = before.spent;
    report.earned_before = before.earned;
    if (before.spent != 0) report.spent_change_pct = change_pct(report.spent, before.spent);
    if (before.earned != 0) report.earned_change_pct = change_pct(report.earned, before.earned);
  }

  ASSIGN_OR_RETURN(std::vector<reports::CategoryTreeRow> tree, reports::category_tree(db, totals));
  ASSIGN_OR_RETURN(RecentByHead recent, recent_rows(db, tree, from, to));
  ASSIGN_OR_RETURN(report.spending, report_categories(tree, recent, ledger::AccountKind::Expense, +1));
  ASSIGN_OR_RETURN(report.earning, report_categories(tree, recent, ledger::AccountKind::Income, -1));
  return report;
}

}  // namespace

Result<std::vector<PackReport>> pack_reports(db::LedgerDb& db, Date today) {
  ASSIGN_OR_RETURN(std::optional<std::string> first,
                   db.query_one("SELECT MIN(date) FROM transactions",
                                [](const db::Statement& row) { return row.opt_text(0); }));
  std::vector<PackReport> out;
  for (const NamedPeriod& period : kPeriods) {
    const std::optional<std::pair<Date, Date>> range = reports::period_range(period.name, today);
    if (!range) continue;
    ASSIGN_OR_RETURN(PackReport report, one_report(db, period.label, range->first, range->second, first));
    out.push_back(std::move(report));
  }
  return out;
}

}  // namespace tessary::mobile
