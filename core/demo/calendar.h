// The demo's calendar: the dates a build derives from today, month arithmetic that keeps a day
// inside its month, and the posting status a date earns.
//
//   start date        the 1st of today's month, three years earlier (2026-12-16 -> 2023-12-01)
//   opening date      the day before the start date
//   reconciled until  today - 45 days: postings on or before it are "R"
//   cleared until     today - 10 days: later postings on or before it are "c", later ones open
//   the span          the 37 months from the start month to today's month, both included
#pragma once

#include "core/base/error.h"
#include "core/ledger/types.h"
#include "core/money/amounts.h"

namespace tessary::demo {

// One month of the calendar.
struct YearMonth {
  int year = 0;        // e.g. 2024
  unsigned month = 0;  // 1 to 12
};

// The dates a build works from.
struct DemoDates {
  Date today;             // the build's today; nothing later is written
  Date start;             // the 1st of today's month, three years back
  Date opening;           // the day before `start`
  Date reconciled_until;  // today - 45 days, included
  Date cleared_until;     // today - 10 days, included
};

// The number of months in the span (start month and current month included).
inline constexpr int kSpanMonths = 37;

// The dates of a build on `today`. Invalid when `today` is no calendar date or a step leaves the
// range of dates.
Result<DemoDates> demo_dates(const Date& today);

// The number of days of the month (28 to 31).
unsigned days_in_month(int year, unsigned month);
// The date with `day` lowered to the month's last day when the month is shorter (31 -> 30 April,
// 28 or 29 February).
Date day_in_month(int year, unsigned month, unsigned day);
// The month after (December -> January of the next year).
YearMonth next_month(YearMonth ym);
// The month that holds `d`.
YearMonth month_of(const Date& d);

// "R" on or before reconciled_until, "c" on or before cleared_until, else open.
ledger::ClearedStatus status_by_date(const DemoDates& dates, const Date& d);

}  // namespace tessary::demo
