// The monthly history and budget sections of the phone pack.
//
// Monthly: every category's total, month by month, for the 63 months ending with today's month
// (a little over five years, from which the phone draws its history charts); the current month is
// taken whole, so postings dated later this month count. One grouped query reads every month at
// once, with the report filter's rule for which postings count (category postings of transactions
// touching a balance-sheet account that is not separate); as a posting carries its transaction's
// date, the month of the category posting is the month of the whole entry. Within a month the
// categories come in the order of their lower-cased paths, as reports::category_totals gives them.
//
// Budget: today's month as the budget module computes it, with the lines the phone shows: a line
// that is not excluded and has a budget above 0, and is top-level or has an amount of its own.
// They come in four groups, each group's top-level lines by budget, largest first:
//   1 expense, monthly   2 expense, yearly   3 income, monthly   4 income, yearly
// Every top-level line is followed by its shown subcategory lines, in the budget's order.
#include <algorithm>
#include <map>
#include <string_view>

#include "core/base/ordering.h"

#include "core/budget/month.h"
#include "core/budget/store.h"
#include "core/mobile/figures.h"
#include "core/mobile/figures_internal.h"
#include "core/reports/filter.h"
#include "core/reports/rows.h"

namespace tessary::mobile {
namespace {

// Months covered before today's month; with it, 63 months.
constexpr int kMonthsBack = 62;

Date first_day(const budget::Month& m) {
  return Date{std::chrono::year{m.year}, std::chrono::month{m.month}, std::chrono::day{1}};
}

bool shown(const budget::BudgetLine& line) {
  return !line.excluded && line.budget > 0 && (line.depth == 0 || line.set.has_value());
}

PackBudgetLine to_pack_line(const budget::BudgetLine& line) {
  PackBudgetLine out;
  out.name = line.depth == 0 ? line.path : line.name;
  out.kind = line.kind;
  out.depth = line.depth;
  out.budget = line.budget;
  out.carried = line.carried;
  out.spent = line.spent;
  out.pace = line.pace;
  out.yearly = line.yearly;
  out.ytd_spent = line.ytd_spent;
  out.status = line.status;
  return out;
}

// The shown lines in the phone's order (see the file comment).
std::vector<PackBudgetLine> ordered_lines(const std::vector<budget::BudgetLine>& lines) {
  struct Group {
    std::string_view kind;
    bool yearly;
  };
  static constexpr Group kGroups[] = {{"expense", false}, {"expense", true}, {"income", false}, {"income", true}};

  std::vector<PackBudgetLine> out;
  for (const Group& group : kGroups) {
    std::vector<const budget::BudgetLine*> tops;
    for (const budget::BudgetLine& line : lines) {
      if (line.depth == 0 && shown(line) && line.kind == group.kind && line.yearly == group.yearly) {
        tops.push_back(&line);
      }
    }
    std::stable_sort(tops.begin(), tops.end(),
                     [](const budget::BudgetLine* a, const budget::BudgetLine* b) { return a->budget > b->budget; });
    for (const budget::BudgetLine* top : tops) {
      out.push_back(to_pack_line(*top));
      const std::string prefix = top->path + ":";
      for (const budget::BudgetLine& line : lines) {
        if (line.depth > 0 && shown(line) && line.path.starts_with(prefix)) out.push_back(to_pack_line(line));
      }
    }
  }
  return out;
}

}  // namespace

Result<std::vector<PackMonthly>> pack_monthly(db::LedgerDb& db, Date today) {
  const budget::Month current{static_cast<int>(today.year()), static_cast<unsigned>(today.month())};
  const budget::Month first = budget::add_months(current, -kMonthsBack);
  reports::ReportFilter filter;
  filter.from = first_day(first);
  filter.to = internal::month_end(first_day(current));
  ASSIGN_OR_RETURN(reports::FilterSql sql, reports::filter_sql(db, filter, reports::TailJoins::PostingOnly));
  ASSIGN_OR_RETURN(db::Statement st,
                   db.cached("SELECT substr(po.date, 1, 7), c.id, c.kind, SUM(COALESCE(po.home_amount, po.amount)), "
                             "COUNT(*)\n         " +
                             sql.tail + " GROUP BY 1, c.id"));
  reports::bind_values(st, sql.binds);

  struct Keyed {
    std::string key;  // the lower-cased path, the order within a month
    PackMonthly row;
  };
  std::map<std::string, std::vector<Keyed>> by_month;  // "YYYY-MM" -> its categories
  reports::PathCache paths(db);
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    ASSIGN_OR_RETURN(std::string month, st.text(0));
    ASSIGN_OR_RETURN(std::string id, st.text(1));
    ASSIGN_OR_RETURN(std::string kind, st.text(2));
    PackMonthly row;
    ASSIGN_OR_RETURN(row.amount, st.integer(3));
    ASSIGN_OR_RETURN(row.entries, st.integer(4));
    // Every category's path is looked up, as the totals of one month do, so a broken path fails.
    ASSIGN_OR_RETURN(row.category, paths.path(id));
    if (row.amount == 0) continue;
    // An unknown stored kind counts as expense.
    row.kind = ledger::parse_account_kind(kind).value_or(ledger::AccountKind::Expense) == ledger::AccountKind::Income
                   ? "income"
                   : "expense";
    row.month = month;
    std::string key = ordering::lowercase_key(row.category);
    by_month[std::move(month)].push_back(Keyed{std::move(key), std::move(row)});
  }

  std::vector<PackMonthly> out;
  for (int back = kMonthsBack; back >= 0; --back) {
    const std::string label = budget::format_month(budget::add_months(current, -back));
    auto found = by_month.find(label);
    if (found == by_month.end()) continue;
    std::vector<Keyed>& rows = found->second;
    std::stable_sort(rows.begin(), rows.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    for (Keyed& k : rows) out.push_back(std::move(k.row));
  }
  return out;
}

Result<std::optional<PackBudget>> pack_budget(db::LedgerDb& db, Date today) {
  const std::string month =
      budget::format_month(budget::Month{static_cast<int>(today.year()), static_cast<unsigned>(today.month())});
  ASSIGN_OR_RETURN(budget::BudgetMonth figures, budget::budget_month(db, month, today));
  if (!figures.has_budget) return std::optional<PackBudget>{};

  PackBudget out;
  out.month = figures.month;
  out.day = figures.day;
  out.days_in_month = figures.days_in_month;
  out.budget = figures.totals.budget;
  out.spent = figures.totals.spent;
  out.unbudgeted = figures.totals.unbudgeted;
  out.income_budget = figures.totals.income_budget;
  out.income = figures.totals.income;
  out.lines = ordered_lines(figures.lines);
  return std::optional<PackBudget>{std::move(out)};
}

}  // namespace tessary::mobile
