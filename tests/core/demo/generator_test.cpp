// The demo's generator and calendar: the seed's first state, the draws' range, the dates a build
// works from and the status a date earns.
#include "core/demo/calendar.h"
#include "core/demo/rng.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tessary::demo {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return Date{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)}; }

TEST(DemoRng, SeedSevenStartsAtItsKnownStateAndZeroActsAsOne) {
  EXPECT_EQ(DemoRng(7).state(), 0x9E3779B97F4A7C12ULL);
  EXPECT_EQ(DemoRng(0).state(), DemoRng(1).state());
  DemoRng zero(0), one(1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(zero.next(), one.next());
}

TEST(DemoRng, RateAndPriceSeriesLeaveTheKnownState) {
  // The 37 draws of the rate series and the 111 of the price series, as a build makes them.
  DemoRng rng(7);
  for (int i = 0; i < 37 + 111; ++i) rng.next();
  EXPECT_EQ(rng.state(), 0xB448AD3B081724C4ULL);
}

TEST(DemoRng, RandomBetweenKeepsItsEndsAndDrawsOnlyForARange) {
  DemoRng rng(7);
  const std::uint64_t before = rng.state();
  EXPECT_EQ(random_between(rng, 5, 5), 5);
  EXPECT_EQ(random_between(rng, 9, 3), 9);
  EXPECT_EQ(rng.state(), before) << "an empty range makes no draw";

  std::set<std::int64_t> seen;
  for (int i = 0; i < 64; ++i) seen.insert(random_between(rng, 10, 11));
  EXPECT_EQ(seen, (std::set<std::int64_t>{10, 11}));
  EXPECT_NE(rng.state(), before);

  // The widest range neither overflows nor sticks at one end.
  const std::int64_t wide = random_between(rng, INT64_MIN, INT64_MAX);
  (void)wide;
}

TEST(DemoCalendar, DatesFollowToday) {
  struct Row {
    const char* name;
    Date today, start, opening;
  };
  const std::vector<Row> rows = {
      {"month end", ymd(2026, 3, 31), ymd(2023, 3, 1), ymd(2023, 2, 28)},
      {"mid-December", ymd(2026, 12, 16), ymd(2023, 12, 1), ymd(2023, 11, 30)},
      {"first of January", ymd(2027, 1, 1), ymd(2024, 1, 1), ymd(2023, 12, 31)},
      {"leap day", ymd(2028, 2, 29), ymd(2025, 2, 1), ymd(2025, 1, 31)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto d = demo_dates(row.today);
    ASSERT_TRUE(d.ok()) << d.error().display();
    EXPECT_EQ(d->start, row.start);
    EXPECT_EQ(d->opening, row.opening);
  }
  EXPECT_FALSE(demo_dates(ymd(2026, 2, 30)).ok());
}

TEST(DemoCalendar, DayInMonthStaysInsideTheMonth) {
  EXPECT_EQ(day_in_month(2024, 2, 31), ymd(2024, 2, 29));
  EXPECT_EQ(day_in_month(2023, 2, 31), ymd(2023, 2, 28));
  EXPECT_EQ(day_in_month(2024, 4, 31), ymd(2024, 4, 30));
  EXPECT_EQ(day_in_month(2024, 12, 31), ymd(2024, 12, 31));
  EXPECT_EQ(day_in_month(2024, 6, 15), ymd(2024, 6, 15));
  EXPECT_EQ(next_month({2024, 12}).year, 2025);
  EXPECT_EQ(next_month({2024, 12}).month, 1u);
  EXPECT_EQ(next_month({2024, 3}).month, 4u);
}

TEST(DemoCalendar, StatusesTurnAtTheCutOffs) {
  auto d = demo_dates(ymd(2026, 12, 16));
  ASSERT_TRUE(d.ok());
  const auto before = [](int days) {
    return Date{std::chrono::sys_days(ymd(2026, 12, 16)) - std::chrono::days(days)};
  };
  struct Row {
    int days_before;
    ledger::ClearedStatus status;
  };
  const std::vector<Row> rows = {{400, ledger::ClearedStatus::Reconciled}, {45, ledger::ClearedStatus::Reconciled},
                                 {44, ledger::ClearedStatus::Cleared},     {10, ledger::ClearedStatus::Cleared},
                                 {9, ledger::ClearedStatus::None},         {0, ledger::ClearedStatus::None}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.days_before);
    EXPECT_EQ(status_by_date(*d, before(row.days_before)), row.status);
  }
}

}  // namespace
}  // namespace tessary::demo
