// What retiring on an earlier date would have paid: the figures at one date, the spending of
// the months before, and the series with its warnings.
#include "core/retire/resources.h"

#include <gtest/gtest.h>

#include "core/retire/plan.h"
#include "core/retire/projection.h"
#include "core/retire/points.h"
#include "core/retire/settings.h"
#include "core/retire/streams.h"
#include "core/retire/treatments.h"
#include "tests/core/retire/fixture.h"

namespace tessary::retire {
namespace {

using ledger::AccountKind;
using ledger::testing::day;

class ResourcesTest : public testing::RetireTest {
 protected:
  void birth(std::optional<Date> born, std::int64_t return_bps = 0) {
    Settings s;
    s.birth_date = born;
    s.real_return_bps = return_bps;
    s.retire_age = 65;
    s.plan_to_age = 90;
    ASSERT_TRUE(set_settings(db_, s).ok());
  }
  // Readings of a stream on 10 January and 10 July 2024: the series' past dates come from them.
  void read_twice_in_2024(const std::string& stream, std::int64_t monthly) {
    for (const Date& d : {day(2024, 1, 10), day(2024, 7, 10)}) {
      NewIncomePoint p;
      p.source_kind = "stream";
      p.source_id = stream;
      p.as_of = d;
      p.monthly = monthly;
      ASSERT_TRUE(set_income_point(db_, p).ok());
    }
  }
  // A stream of the kind `flag` names (pension, work or lump), saved.
  void save(const std::string& id, const std::string& name, std::int64_t monthly, double start_age,
            bool Stream::*flag) {
    Stream st;
    st.id = id;
    st.name = name;
    st.monthly = monthly;
    st.start_age = start_age;
    st.*flag = true;
    ASSERT_TRUE(save_stream(db_, st).ok());
  }
  // Social Security promising nothing, read twice in 2024: the series' past dates.
  void social_security_at_zero() {
    save("ss", "Social Security", 0, 67, &Stream::pension);
    read_twice_in_2024("ss", 0);
  }
  ResourcesSeries series(const Date& today) {
    auto r = resources_series(db_, today);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    return r.ok() ? *r : ResourcesSeries{};
  }
};

TEST_F(ResourcesTest, FiguresAtOneDate) {
  // At or past the plan-to age only the liquid value remains.
  ResourcesAt past = resources_at(300, 90, 90.5, 100000, {{std::nullopt, 5000, 0, 60}});
  EXPECT_EQ(past.months_left, 0u);
  EXPECT_EQ(past.monthly, 0);
  EXPECT_EQ(past.lifetime, 100000);
  // A return of 0 divides straight; 3 months before a birthday the first year counts 3 months.
  ResourcesAt straight = resources_at(0, 66, 64.75, 120000, {});
  EXPECT_EQ(straight.months_left, 3u + 12u);
  EXPECT_EQ(straight.monthly, 8000);
  // Negative savings lower the lifetime total but count as 0 in the monthly figure.
  ResourcesAt negative = resources_at(0, 65, 64.0, -50000, {{std::nullopt, 1000, 0, 60}});
  EXPECT_EQ(negative.lifetime, -50000 + 12 * 1000);
  EXPECT_EQ(negative.monthly, 1000);
  // A lump before the plan-to age counts whole at a return of 0: one still ahead as income to
  // come, one received by the date (64.5) with the savings; one at the plan-to age not at all.
  ResourcesAt lumps = resources_at(0, 66, 64.75, 0, {}, {{65.5, 150000}, {64.5, 99999}, {66, 77777}});
  EXPECT_EQ(lumps.lifetime, 150000 + 99999);
  EXPECT_EQ(lumps.months_left, 15u);
  EXPECT_EQ(lumps.monthly, (150000 + 99999) / 15);
  // A received lump makes up for negative savings before they count as 0.
  ResourcesAt offset = resources_at(0, 66, 64.75, -50000, {}, {{64.5, 80000}});
  EXPECT_EQ(offset.lifetime, 30000);
  EXPECT_EQ(offset.monthly, 30000 / 15);
  // Increases apply for the whole years since the start.
  ResourcesAt cola = resources_at(0, 63, 61.0, 0, {{std::nullopt, 100000, 200, 60}});
  EXPECT_EQ(cola.monthly, (102000 * 12 + 104040 * 12) / 24);
  EXPECT_EQ(cola.lifetime, 24 * 100000);
}

TEST_F(ResourcesTest, RecentSpendCountsMonthsWithAnyActivity) {
  const std::vector<reports::MonthTotal> months = {
      {"2021-05", 0, 99999}, {"2021-06", 0, 300}, {"2022-01", 0, 0}, {"2023-03", 500, 0}, {"2024-06", 0, 600}, {"2024-07", 0, 7}};
  EXPECT_EQ(recent_monthly_spend(months, day(2024, 6, 30)), 300);  // (300 + 0 + 600) / 3
  EXPECT_EQ(recent_monthly_spend(months, day(2030, 1, 1)), std::nullopt);
}

TEST_F(ResourcesTest, NoBirthDateNoPoints) {
  birth(std::nullopt);
  ResourcesSeries s = series(day(2025, 1, 15));
  EXPECT_TRUE(s.points.empty());
  EXPECT_EQ(s.warnings,
            (std::vector<std::string>{"Enter a birth date to see what retiring on an earlier date would have paid."}));
}

TEST_F(ResourcesTest, TodayAloneWithoutReadings) {
  birth(day(1961, 1, 1));
  const std::string savings = account("Savings", AccountKind::Savings);
  const std::string start = account("Start", AccountKind::Equity);
  insert(record(day(2024, 1, 1), {leg(savings, 3000000), leg(start, -3000000)}));
  ResourcesSeries s = series(day(2025, 1, 1));
  ASSERT_EQ(s.points.size(), 1u);
  EXPECT_EQ(s.points[0].as_of, day(2025, 1, 1));
  EXPECT_EQ(s.points[0].liquid, 3000000);
  EXPECT_EQ(s.points[0].months_left, 26u * 12u);
  EXPECT_EQ(s.points[0].savings_draw, 3000000 / 312);
  EXPECT_FALSE(s.points[0].spend_then);
  EXPECT_TRUE(s.warnings.empty());
}

TEST_F(ResourcesTest, SourcesWithoutReadingsCountTodaysFigureWithOneWarning) {
  birth(day(1961, 1, 1));
  const std::string fund = account("Fund", AccountKind::Retirement);
  const std::string savings = account("Savings", AccountKind::Savings);
  const std::string start = account("Start", AccountKind::Equity);
  insert(record(day(2023, 1, 1), {leg(savings, 1000000), leg(start, -1000000)}));
  AccountTreatment t;
  t.account_id = fund;
  t.treatment = Treatment::Pension;
  t.monthly = 200000;
  t.start_age = 65;
  ASSERT_TRUE(set_treatment(db_, t).ok());
  // A stream with readings gives the dates.
  Stream ss;
  ss.name = "Social Security";
  ss.monthly = 300000;
  ss.start_age = 67;
  ss.pension = true;
  ss.id = "ss";
  ASSERT_TRUE(save_stream(db_, ss).ok());
  Stream lump = ss;
  lump.id = "lump";
  lump.lump = true;
  lump.name = "Inheritance";
  ASSERT_TRUE(save_stream(db_, lump).ok());
  read_twice_in_2024("ss", 250000);
  ResourcesSeries s = series(day(2025, 1, 15));
  ASSERT_EQ(s.points.size(), 3u);  // 2024-03-31, 2024-06-30, today
  EXPECT_EQ(s.points[0].as_of, day(2024, 3, 31));
  EXPECT_EQ(s.points[0].liquid, 1000000);
  EXPECT_EQ(s.points[0].guaranteed, 250000 + 200000);
  EXPECT_EQ(s.points[2].guaranteed, 300000 + 200000 + 0);  // the lump is no source
  EXPECT_EQ(s.warnings, (std::vector<std::string>{"Fund has no readings on file, so today's figure counts on every date."}));
}

// Pay from work stops on retiring: a past point that counted it would show a figure today's point
// cannot, and the chart a false drop at today.
TEST_F(ResourcesTest, PastPointsLeavePayFromWorkOutAsTodayDoes) {
  birth(day(1961, 1, 1));
  social_security_at_zero();
  save("pay", "Salary", 500000, 0, &Stream::work);

  ResourcesSeries s = series(day(2025, 1, 15));
  ASSERT_GE(s.points.size(), 2u);
  const ResourcesPoint& now = s.points.back();
  for (const ResourcesPoint& p : s.points) {
    SCOPED_TRACE(ledger::format_date(p.as_of));
    EXPECT_EQ(p.monthly_if_then, now.monthly_if_then);
    EXPECT_EQ(p.lifetime_resources, now.lifetime_resources);
  }
  EXPECT_TRUE(s.warnings.empty());  // the salary is no source, so it needs no readings
}

// A lump sum still ahead counts at every date as it does in today's figure: each past point is
// the plan's figure as it would have stood on that date, so the chart has no jump at today.
TEST_F(ResourcesTest, PastPointsCountALumpStillAheadAsTodayDoes) {
  birth(day(1961, 1, 1), 300);
  social_security_at_zero();
  save("inh", "Inheritance", 10000000, 70, &Stream::lump);

  ResourcesSeries s = series(day(2025, 1, 15));
  ASSERT_GE(s.points.size(), 3u);
  for (const ResourcesPoint& p : s.points) {
    SCOPED_TRACE(ledger::format_date(p.as_of));
    auto then = project_plan(db_, p.as_of);
    ASSERT_TRUE(then.ok()) << then.error().display();
    EXPECT_GT(p.monthly_if_then, 0);
    EXPECT_EQ(p.monthly_if_then, then->monthly_if_today);
    EXPECT_EQ(p.lifetime_resources, 10000000);
    EXPECT_EQ(p.guaranteed, 0);  // a lump is no pension
  }
  EXPECT_TRUE(s.warnings.empty());  // a lump has no readings to miss
}

// A past point counts a lump as today's figure would have counted it on that date: received by
// then (its age reached, or none given), it has joined the savings; still ahead, it is income to
// come; at or after the plan-to age, nothing. So each past point is the plan as it stood on its
// date, wherever the lump's age falls among the points.
TEST_F(ResourcesTest, PastPointsCountALumpAsThePlanOnTheirDate) {
  const Date born = day(1961, 1, 1);
  birth(born, 300);
  social_security_at_zero();
  const Date today = day(2025, 1, 15);
  std::vector<Date> past;
  for (const ResourcesPoint& p : series(today).points) {
    if (p.as_of < today) past.push_back(p.as_of);
  }
  ASSERT_GE(past.size(), 2u);
  struct Case {
    const char* name;
    double age;
  };
  const Case cases[] = {
      {"received before every point", 62.0},
      {"received on the day of the first point", age_on(born, past[0])},
      {"received between the first two points", (age_on(born, past[0]) + age_on(born, past[1])) / 2},
      {"still ahead of every point", 70.0},
      {"without an age: received at every point", 0.0},
      {"at the plan-to age: never counted", 90.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    save("sale", "House sale", 5000000, c.age, &Stream::lump);
    const ResourcesSeries s = series(today);
    ASSERT_EQ(s.points.size(), past.size() + 1);
    for (const ResourcesPoint& p : s.points) {
      SCOPED_TRACE(ledger::format_date(p.as_of));
      auto then = project_plan(db_, p.as_of);
      ASSERT_TRUE(then.ok()) << then.error().display();
      EXPECT_EQ(p.monthly_if_then, then->monthly_if_today);
      EXPECT_EQ(p.lifetime_resources, then->lifetime_resources);
      EXPECT_EQ(p.lifetime_resources, c.age < 90.0 ? 5000000 : 0);
    }
  }
}

}  // namespace
}  // namespace tessary::retire
