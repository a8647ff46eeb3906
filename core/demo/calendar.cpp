#include "core/demo/calendar.h"

#include <chrono>

namespace tessary::demo {

namespace {

Result<Date> days_before(const Date& d, int days) {
  const Date out{std::chrono::sys_days(d) - std::chrono::days(days)};
  if (!out.ok()) return CoreError::invalid("the demo's calendar left the range of dates");
  return out;
}

}  // namespace

Result<DemoDates> demo_dates(const Date& today) {
  if (!today.ok()) return CoreError::invalid("today is no calendar date");
  DemoDates d;
  d.today = today;
  d.start = Date{today.year() - std::chrono::years(3), today.month(), std::chrono::day(1)};
  if (!d.start.ok()) return CoreError::invalid("the demo's calendar left the range of dates");
  ASSIGN_OR_RETURN(d.opening, days_before(d.start, 1));
  ASSIGN_OR_RETURN(d.reconciled_until, days_before(today, 45));
  ASSIGN_OR_RETURN(d.cleared_until, days_before(today, 10));
  return d;
}

unsigned days_in_month(int year, unsigned month) {
  const std::chrono::year_month_day_last last{std::chrono::year(year) / std::chrono::month(month) / std::chrono::last};
  return static_cast<unsigned>(last.day());
}

Date day_in_month(int year, unsigned month, unsigned day) {
  const unsigned last = days_in_month(year, month);
  return Date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day < last ? day : last)};
}

YearMonth next_month(YearMonth ym) {
  if (ym.month == 12) return {ym.year + 1, 1};
  return {ym.year, ym.month + 1};
}

YearMonth month_of(const Date& d) {
  return {static_cast<int>(d.year()), static_cast<unsigned>(d.month())};
}

ledger::ClearedStatus status_by_date(const DemoDates& dates, const Date& d) {
  if (d <= dates.reconciled_until) return ledger::ClearedStatus::Reconciled;
  if (d <= dates.cleared_until) return ledger::ClearedStatus::Cleared;
  return ledger::ClearedStatus::None;
}

}  // namespace tessary::demo
