// The helpers the figure sections share; see figures.h and figures_internal.h.
#include "core/mobile/figures.h"

#include <cassert>
#include <limits>

#include "core/invest/wide.h"
#include "core/mobile/figures_internal.h"
#include "core/reports/filter.h"

namespace tessary::mobile {

std::int64_t change_pct(std::int64_t now, std::int64_t before) {
  assert(before != 0);
  using invest::internal::i128;
  const i128 magnitude = invest::internal::abs128(before);
  const i128 numerator = i128{100} * (i128{now} - i128{before});
  const i128 half = magnitude / 2;
  // Half away from zero: the half goes with the numerator's sign before the truncating division.
  const i128 rounded = numerator < 0 ? numerator - half : numerator + half;
  return invest::internal::saturate(rounded / magnitude);
}

namespace internal {

Date year_earlier(Date day) {
  const Date same{day.year() - std::chrono::years{1}, day.month(), day.day()};
  if (same.ok()) return same;
  const Date last{std::chrono::year_month_day_last{same.year(), std::chrono::month_day_last{day.month()}}};
  return last.ok() ? last : day;
}

Date month_start(Date day) { return Date{day.year(), day.month(), std::chrono::day{1}}; }

Date month_end(Date day) {
  return Date{std::chrono::year_month_day_last{day.year(), std::chrono::month_day_last{day.month()}}};
}

Result<std::int64_t> add_checked(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return CoreError::db("integer overflow");
  return sum;
}

Result<SpentEarned> spent_and_earned(const std::vector<reports::CategoryTotal>& totals) {
  std::int64_t expense = 0;
  std::int64_t income = 0;
  for (const reports::CategoryTotal& row : totals) {
    if (row.kind == ledger::AccountKind::Expense) {
      ASSIGN_OR_RETURN(expense, add_checked(expense, row.amount));
    } else if (row.kind == ledger::AccountKind::Income) {
      ASSIGN_OR_RETURN(income, add_checked(income, row.amount));
    }
  }
  if (income == std::numeric_limits<std::int64_t>::min()) return CoreError::db("integer overflow");
  return SpentEarned{expense, -income};
}

Result<SpentEarned> earned_and_spent(db::LedgerDb& db, Date from, Date to) {
  reports::ReportFilter filter;
  filter.from = from;
  filter.to = to;
  ASSIGN_OR_RETURN(std::vector<reports::CategoryTotal> totals, reports::category_totals(db, filter));
  return spent_and_earned(totals);
}

}  // namespace internal
}  // namespace tessary::mobile
