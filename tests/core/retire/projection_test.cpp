// The yearly projection on hand-made inputs: the worked example member by member, partial years,
// increases, locked money and its bridge, lump sums, and the texts.
#include "core/retire/projection.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/core/support/ledger_txn_fixture.h"

namespace tessary::retire {
namespace {

using ledger::testing::day;

// Settings and inputs for a person born on 1961-01-01, seen on `today`.
PlanInputs inputs(const Date& today, std::uint32_t retire_age, std::uint32_t plan_to) {
  PlanInputs in;
  in.settings.birth_date = day(1961, 1, 1);
  in.settings.retire_age = retire_age;
  in.settings.plan_to_age = plan_to;
  in.settings.inflation_bps = 0;
  in.home_currency = "USD";
  in.home_symbol = "$";
  in.today = today;
  return in;
}

PlanAccount liquid(std::int64_t balance, std::optional<double> access_age = std::nullopt) {
  PlanAccount a;
  a.account.name = "Savings";
  a.treatment = Treatment::Liquid;
  a.home_balance = balance;
  a.access_age = access_age;
  return a;
}

TEST(YearlyProjectionTest, WorkedExampleWithoutReturnOrInflation) {
  PlanInputs in = inputs(day(2025, 1, 1), 65, 67);
  in.settings.spend_monthly = 100000;
  in.accounts = {liquid(2400000)};
  in.liquid_today = 2400000;
  RetirementPlan p = project_years(in);

  ASSERT_EQ(p.years.size(), 3u);
  struct Row {
    std::uint32_t age;
    std::int64_t could_draw, available, draw, short_, estate_end;
  };
  const Row rows[] = {{64, 66666, 66666, 100000, 0, 1200000}, {65, 50000, 50000, 100000, 0, 0}, {66, 0, 0, 0, 100000, 0}};
  for (std::size_t j = 0; j < 3; ++j) {
    SCOPED_TRACE(rows[j].age);
    const RetirementYear& y = p.years[j];
    EXPECT_EQ(y.age, rows[j].age);
    EXPECT_EQ(y.months, 12u);
    EXPECT_EQ(y.could_draw, rows[j].could_draw);
    EXPECT_EQ(y.available, rows[j].available);
    EXPECT_EQ(y.draw, rows[j].draw);
    EXPECT_EQ(y.short_, rows[j].short_);
    EXPECT_EQ(y.estate_end, rows[j].estate_end);
    EXPECT_EQ(y.growth, 0);
    EXPECT_EQ(y.nominal_gain, 0);
    EXPECT_EQ(y.spending, 100000);
  }
  EXPECT_EQ(p.months_to_fund, 24u);
  EXPECT_EQ(p.liquid_at_retirement, 1200000);
  EXPECT_EQ(p.monthly_draw, 50000);
  EXPECT_EQ(p.monthly_at_retirement, 50000);
  EXPECT_EQ(p.monthly_when_all_started, 50000);
  EXPECT_EQ(p.monthly_if_today, 66666);
  EXPECT_EQ(p.cover_today_pct, 67);
  EXPECT_EQ(p.cover_later_pct, 50);
  EXPECT_EQ(p.months_left_today, 36u);
  EXPECT_EQ(p.lifetime_resources, 2400000);
  EXPECT_EQ(p.estate_at_end, 0);
  EXPECT_EQ(p.estate_runs_out_age, 66u);
  EXPECT_EQ(p.first_age, 65u);
  EXPECT_EQ(p.later_age, 65u);
  EXPECT_EQ(p.verdict, "Your savings run out at 66.");
  EXPECT_FALSE(p.verdict_ok);
  EXPECT_EQ(p.work_note, "No pay from work is entered, so spending before 65 comes out of savings.");
  EXPECT_EQ(p.resources_note, "Savings today and every payment still to come, if you retired today.");
  EXPECT_FALSE(p.retired);
  EXPECT_EQ(p.age_today, 64.0);
  EXPECT_TRUE(p.spend_is_override);
  EXPECT_TRUE(p.warnings.empty());
  EXPECT_FALSE(p.bridge_from_age);
  EXPECT_EQ(p.bridge_note, "");
}

TEST(YearlyProjectionTest, WithoutABirthDateOnlyTheHeadlines) {
  PlanInputs in = inputs(day(2025, 1, 1), 65, 90);
  in.settings.birth_date.reset();
  in.liquid_today = 500;
  in.warnings = {"No EUR rate for X; it counts 1:1"};
  RetirementPlan p = project_years(in);
  EXPECT_TRUE(p.years.empty());
  EXPECT_EQ(p.warnings, (std::vector<std::string>{"Enter a birth date to project the plan."}));
  EXPECT_FALSE(p.age_today);
  EXPECT_EQ(p.verdict, "");
  EXPECT_FALSE(p.verdict_ok);
  EXPECT_EQ(p.estate_at_end, 500);
  EXPECT_EQ(p.lifetime_resources, 500);
  EXPECT_EQ(p.resources_note, "");
}

TEST(YearlyProjectionTest, APartFirstYearAndStraightDivisions) {
  // 64.75 on 2025-10-01 (23376 days / 365.25 = 64.0 ... the age is pinned by the date).
  PlanInputs in = inputs(day(2025, 10, 1), 65, 90);
  in.settings.birth_date = day(1960, 12, 31);
  const double age = age_on(*in.settings.birth_date, in.today);
  ASSERT_NEAR(age, 64.75, 0.01);
  RetirementPlan p = project_years(in);
  ASSERT_FALSE(p.years.empty());
  EXPECT_EQ(p.years[0].age, 64u);
  EXPECT_EQ(p.years[0].months, 3u);
  EXPECT_EQ(p.months_left_today, 3u + 25u * 12u);
  EXPECT_EQ(level_draw(100000, 7, 0), 14285);
  EXPECT_EQ(level_draw(100000, 0, 500), 0);
}

TEST(YearlyProjectionTest, PensionSharesAndIncreases) {
  PlanInputs in = inputs(day(2025, 1, 1), 65, 72);
  Stream pension;
  pension.name = "Pension";
  pension.monthly = 100000;
  pension.monthly_home = 100000;
  pension.start_age = 66.5;
  pension.pension = true;
  pension.cola_bps = 200;
  in.streams = {pension};
  RetirementPlan p = project_years(in);
  auto row = [&](std::uint32_t age) {
    for (const RetirementYear& y : p.years) {
      if (y.age == age) return y;
    }
    ADD_FAILURE() << "no row " << age;
    return RetirementYear{};
  };
  EXPECT_EQ(row(65).pensions, 0);
  EXPECT_EQ(row(66).pensions, 50000);   // half a year
  EXPECT_EQ(row(67).pensions, 100000);  // the whole part of 67 - 66.5 is 0: no increase yet
  EXPECT_EQ(row(68).pensions, 102000);
  EXPECT_EQ(row(69).pensions, 104040);
  // No spending figure: every year spends what it could, so nothing is short.
  for (const RetirementYear& y : p.years) EXPECT_EQ(y.short_, 0);
  EXPECT_FALSE(p.cover_today_pct);
  EXPECT_FALSE(p.cover_later_pct);
  EXPECT_TRUE(p.verdict_ok);
}

TEST(YearlyProjectionTest, LockedRetirementMoneyIsABridgeUntilItOpens) {
  // 57.2 years old, all savings in a retirement account that opens at 59.5.
  PlanInputs in = inputs(day(2018, 3, 15), 57, 62);
  ASSERT_NEAR(age_on(*in.settings.birth_date, in.today), 57.2, 0.01);
  in.settings.spend_monthly = 100000;
  in.accounts = {liquid(20000000, 59.5)};
  in.liquid_today = 20000000;
  RetirementPlan p = project_years(in);
  ASSERT_FALSE(p.years.empty());
  EXPECT_EQ(p.years[0].age, 57u);
  EXPECT_EQ(p.years[0].bridge, 100000);
  EXPECT_EQ(p.years[0].draw, 0);
  EXPECT_EQ(p.bridge_from_age, 57u);
  EXPECT_EQ(p.bridge_until, 59.5);
  EXPECT_EQ(p.bridge_note, "short from 57 until 59½");
  EXPECT_EQ(p.bridge_yearly, 1200000);
  EXPECT_FALSE(p.verdict_ok);
  // 57.2 -> 59.5 is 27.6 months, counted month by month from 57.2: 28 months short.
  EXPECT_EQ(p.verdict, "Your savings run short at 57, before your retirement accounts open at 59½: about $12,000 a "
                       "year for 2½ years.");
  // From 59.5 on it pays.
  EXPECT_EQ(p.years.back().short_, 0);
  EXPECT_EQ(p.years.back().draw, 100000);
}

TEST(YearlyProjectionTest, LumpSumsArriveInTheirYear) {
  PlanInputs in = inputs(day(2021, 1, 1), 65, 75);  // 60.0
  in.settings.real_return_bps = 300;
  Stream later;
  later.name = "Inheritance";
  later.lump = true;
  later.monthly = 5000000;
  later.start_age = 70;
  Stream earlier = later;
  earlier.name = "Bonus";
  earlier.monthly = 10000;
  earlier.start_age = 50;
  in.streams = {earlier, later};
  RetirementPlan p = project_years(in);
  ASSERT_EQ(p.years.size(), 15u);
  EXPECT_EQ(p.years[0].lump, 10000);
  EXPECT_EQ(p.years[10].age, 70u);
  EXPECT_EQ(p.years[10].lump, 5000000);
  // Before it arrives it counts in `available`, discounted by the years to wait.
  const double v = std::pow(1.03, 1.0 / 12) - 1;
  const std::int64_t discounted = to_amount(5000000 / std::pow(1.03, 10));
  const std::int64_t expected = to_amount((10000 + discounted) * v / (1 - std::pow(1 + v, -180.0)));
  EXPECT_NEAR(static_cast<double>(p.years[0].available), static_cast<double>(expected), 1.0);
  EXPECT_EQ(p.lifetime_resources, 5010000);
}

TEST(YearlyProjectionTest, VerdictTexts) {
  EXPECT_EQ(plan_verdict(90, std::nullopt, 99, std::nullopt, "$", 2),
            (std::pair<std::string, bool>{"Your savings last to 90 and leave $0.", true}));
  EXPECT_EQ(plan_verdict(90, std::nullopt, 0, std::nullopt, "$", 2),
            (std::pair<std::string, bool>{"Your savings last to 90.", true}));
  EXPECT_EQ(plan_verdict(90, 80, 0, BridgeSummary{59.5, 1200000, 57, 12}, "$", 2).first,
            "Your savings run short at 57, before your retirement accounts open at 59½: about $12,000 a year for 1 "
            "year. After that they run out at 80.");
  EXPECT_EQ(format_whole_money("$", 2, 123456789), "$1,234,567");
  EXPECT_EQ(format_whole_money("$", 2, -123456), "$-1,234");
}

TEST(YearlyProjectionTest, AgeAndDurationTexts) {
  const std::pair<double, const char*> ages[] = {{60.0, "60"}, {59.5, "59½"}, {62.4, "62.4"}, {62.0000000001, "62"}};
  for (const auto& [age, text] : ages) EXPECT_EQ(age_text(age), text) << age;
  const std::pair<std::uint32_t, const char*> durations[] = {
      {1, "1 month"}, {11, "11 months"}, {12, "1 year"}, {15, "1½ years"}, {21, "2 years"}, {24, "2 years"}, {27, "2½ years"}};
  for (const auto& [months, text] : durations) EXPECT_EQ(duration_text(months), text) << months;
}

TEST(YearlyProjectionTest, BirthdayOnTheLeapDay) {
  EXPECT_EQ(birthday_at(day(1960, 2, 29), 65), day(2025, 2, 28));
  EXPECT_EQ(birthday_at(day(1960, 2, 29), 64), day(2024, 2, 29));
  PlanInputs in = inputs(day(2025, 1, 1), 65, 90);
  in.settings.birth_date = day(1960, 2, 29);
  EXPECT_FALSE(project_years(in).years.empty());
}

TEST(YearlyProjectionTest, WorkStopsAtATrialRetirementAge) {
  PlanInputs in = inputs(day(2021, 1, 1), 65, 70);  // 60.0
  Stream work;
  work.name = "Salary";
  work.work = true;
  work.monthly = 500000;
  work.start_age = 20;
  in.streams = {work};
  RetirementPlan as_set = project_years(in);
  EXPECT_EQ(as_set.years.back().streams, 500000);
  RetirementPlan trial = project_years(in, 62);
  EXPECT_EQ(trial.settings.retire_age, 62u);
  EXPECT_EQ(trial.years[1].streams, 500000);  // 61
  EXPECT_EQ(trial.years[2].streams, 0);       // 62
  EXPECT_EQ(as_set.resources_note,
            "Savings today and every payment still to come, if you retired today. Not counted: Salary, which stops "
            "when you retire.");
  EXPECT_EQ(as_set.work_note, "");
}

}  // namespace
}  // namespace tessary::retire
