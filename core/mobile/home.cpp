// The home screen's section of the phone pack: this month so far against the same days a year
// earlier, spending day by day for both months, net worth month by month over the last year, and
// the asset allocation.
//
// The dates, all from today (T):
//   M0  the 1st of T's month                 D   the days of T's month (28 to 31)
//   B0  the 1st of T's month a year earlier  B1  T a year earlier (29 February -> 28 February)
//   BE  the last day of B0's month
// This month runs M0..T and is compared with B0..B1; the daily lists cover M0..T and B0..BE, each
// with D entries, so a 29 February's comparison month drops nothing and a 28-day February after a
// leap year drops the 29th.
#include <unordered_set>

#include "core/alloc/view.h"
#include "core/mobile/figures.h"
#include "core/mobile/figures_internal.h"
#include "core/reports/filter.h"
#include "core/reports/rows.h"
#include "core/reports/series.h"
#include "core/reports/totals.h"

namespace tessary::mobile {
namespace {

using internal::add_checked;

// Rows read per page of the daily lists, so a busy month never loads more than this at once.
constexpr std::int64_t kDailyPage = 2000;

// Spending per day of the month over `from`..`to`: `days` entries, day 1 at index 0; postings to
// expense categories only (a refund lowers its day), a day beyond the list dropped.
Result<std::vector<std::int64_t>> daily_spending(db::LedgerDb& db, unsigned days, Date from, Date to) {
  reports::ReportFilter filter;
  filter.from = from;
  filter.to = to;
  ASSIGN_OR_RETURN(std::vector<reports::CategoryTotal> totals, reports::category_totals(db, filter));
  std::unordered_set<std::string> expense_ids;
  for (const reports::CategoryTotal& row : totals) {
    if (row.kind == ledger::AccountKind::Expense) expense_ids.insert(row.id);
  }

  std::vector<std::int64_t> daily(days, 0);
  if (expense_ids.empty()) return daily;
  for (std::int64_t offset = 0;; offset += kDailyPage) {
    ASSIGN_OR_RETURN(reports::ReportPage page, reports::report_rows(db, filter, kDailyPage, offset));
    for (const reports::ReportRow& row : page.rows) {
      if (!expense_ids.contains(row.category_id)) continue;
      const unsigned day = static_cast<unsigned>(row.date.day());
      if (day < 1 || day > days) continue;
      ASSIGN_OR_RETURN(daily[day - 1], add_checked(daily[day - 1], row.amount));
    }
    if (page.rows.empty() || offset + kDailyPage >= page.total) break;
  }
  return daily;
}

// The allocation on `today`; nothing when it counts no positive total.
Result<std::optional<PackHomeAllocation>> home_allocation(db::LedgerDb& db, Date today) {
  ASSIGN_OR_RETURN(alloc::AllocationView view, alloc::build_allocation(db, today));
  if (view.total <= 0) return std::optional<PackHomeAllocation>{};
  PackHomeAllocation out;
  out.total = view.total;
  out.within_band = view.within_band;
  out.classes.reserve(view.classes.size());
  for (const alloc::AllocationClass& c : view.classes) {
    out.classes.push_back(PackHomeAllocationClass{c.class_name, c.value, c.pct_bps, c.target_bps});
  }
  return std::optional<PackHomeAllocation>{std::move(out)};
}

}  // namespace

Result<std::optional<PackHome>> pack_home(db::LedgerDb& db, Date today) {
  const Date m0 = internal::month_start(today);
  const unsigned days = static_cast<unsigned>(internal::month_end(today).day());
  const Date b1 = internal::year_earlier(today);
  const Date b0 = internal::month_start(b1);
  const Date be = internal::month_end(b1);

  PackHome home;
  home.today = today;
  ASSIGN_OR_RETURN(internal::SpentEarned now, internal::earned_and_spent(db, m0, today));
  ASSIGN_OR_RETURN(internal::SpentEarned before, internal::earned_and_spent(db, b0, b1));
  home.earned = now.earned;
  home.spent = now.spent;
  home.earned_before = before.earned;
  home.spent_before = before.spent;
  ASSIGN_OR_RETURN(home.daily, daily_spending(db, days, m0, today));
  ASSIGN_OR_RETURN(home.daily_before, daily_spending(db, days, b0, be));

  reports::ReportFilter year;
  year.from = b0;
  year.to = today;
  ASSIGN_OR_RETURN(std::vector<reports::NetWorthPoint> points, reports::net_worth_series(db, year, 1, today));
  home.net_worth.reserve(points.size());
  for (const reports::NetWorthPoint& p : points) home.net_worth.push_back(PackHomeNetWorth{p.date, p.net});

  ASSIGN_OR_RETURN(home.allocation, home_allocation(db, today));
  return std::optional<PackHome>{std::move(home)};
}

}  // namespace tessary::mobile
