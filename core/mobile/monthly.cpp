// The monthly history and budget sections of the phone pack.
//
// Monthly: every category's total, month by month, for the 63 months ending with today's month
// (a little over five years, from which the phone draws its history charts); the current month is
// taken whole, so postings dated later this month count. One category-totals query per month.
//
// Budget: today's month as the budget module computes it, with the lines the phone shows: a line
// that is not excluded and has a budget above 0, and is top-level or has an amount of its own.
// They come in four groups, each group's top-level lines by budget, largest first:
//   1 expense, monthly   2 expense, yearly   3 income, monthly   4 income, yearly
// Every top-level line is followed by its shown subcategory lines, in the budget's order.
#include <algorithm>
#include <string_view>

#include "core/budget/month.h"
#include "core/budget/store.h"
#include "core/mobile/figures.h"
#include "core/mobile/figures_internal.h"
#include "core/reports/filter.h"
#include "core/reports/totals.h"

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
  std::vector<PackMonthly> out;
  for (int back = kMonthsBack; back >= 0; --back) {
    const budget::Month month = budget::add_months(current, -back);
    const Date from = first_day(month);
    reports::ReportFilter filter;
    filter.from = from;
    filter.to = internal::month_end(from);
    ASSIGN_OR_RETURN(std::vector<reports::CategoryTotal> totals, reports::category_totals(db, filter));
    const std::string label = budget::format_month(month);
    for (reports::CategoryTotal& row : totals) {
      if (row.amount == 0) continue;
      out.push_back(PackMonthly{label, std::move(row.path),
                                row.kind == ledger::AccountKind::Income ? "income" : "expense", row.amount,
                                row.count});
    }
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
