// The retirement history from stored figures: the yearly rows, the to-date year, the averages
// and the warnings; the arithmetic of real returns and means.
#include "core/retire/history.h"

#include <gtest/gtest.h>

#include "core/benchmark/levels.h"
#include "core/cpi/series.h"
#include "core/demo/build.h"
#include "core/reports/series.h"
#include "core/retire/settings.h"
#include "core/retire/treatments.h"
#include "tests/core/retire/fixture.h"

namespace tessary::retire {
namespace {

using ledger::AccountKind;
using ledger::testing::day;

class HistoryTest : public testing::RetireTest {
 protected:
  RetirementHistory get(const Date& today, std::uint32_t years) {
    auto h = history(db_, today, years);
    EXPECT_TRUE(h.ok()) << (h.ok() ? "" : h.error().display());
    return h.ok() ? *h : RetirementHistory{};
  }
  // Two liquid accounts: Savings grows 10 % in 2023 from 1000.00; Checking loses 5.00 in 2023.
  void ledger_with_years() {
    savings_ = account("Savings", AccountKind::Savings);
    checking_ = account("Checking", AccountKind::Checking);
    const std::string start = account("Start", AccountKind::Equity);
    const std::string interest = account("Interest", AccountKind::Income);
    const std::string fees = account("Fees", AccountKind::Expense);
    insert(record(day(2022, 6, 1), {leg(savings_, 100000), leg(start, -100000)}));
    insert(record(day(2022, 6, 1), {leg(checking_, 100000), leg(start, -100000)}));
    insert(record(day(2023, 12, 1), {leg(savings_, 10000), leg(interest, -10000)}));
    insert(record(day(2023, 12, 1), {leg(checking_, -500), leg(fees, 500)}));
  }
  std::string savings_, checking_;
};

TEST_F(HistoryTest, Arithmetic) {
  EXPECT_EQ(real_return_bps(500, 300), 194);
  EXPECT_EQ(geometric_mean_bps({1000, -1000}), -50);
  EXPECT_EQ(geometric_mean_bps({}), std::nullopt);
  EXPECT_EQ(geometric_mean_bps({-20000, 5000}), 0);  // a negative product has no root
  EXPECT_EQ(cpi_span(day(2025, 6, 1), 0), (std::pair<std::int32_t, std::int32_t>{2024, 2025}));
  EXPECT_EQ(cpi_span(day(2025, 6, 1), 100), (std::pair<std::int32_t, std::int32_t>{1924, 2025}));
  EXPECT_EQ(cpi_span(day(2025, 6, 1), 4000000000u), (std::pair<std::int32_t, std::int32_t>{1913, 2025}));
}

TEST_F(HistoryTest, NoLiquidAccounts) {
  RetirementHistory h = get(day(2025, 6, 1), 10);
  EXPECT_TRUE(h.years.empty());
  EXPECT_EQ(h.accounts, 0u);
  EXPECT_EQ(h.warnings, (std::vector<std::string>{"No liquid accounts."}));
  EXPECT_FALSE(h.cpi_as_of);
}

TEST_F(HistoryTest, YearsWithInflationBenchmarkAndAccounts) {
  ledger_with_years();
  Settings s;
  s.real_return_bps = 200;
  ASSERT_TRUE(set_settings(db_, s).ok());
  ASSERT_TRUE(cpi::store_series(db_, {{2022, 12, 300000}, {2023, 12, 309000}, {2024, 3, 312090}}).ok());
  benchmark::BenchmarkLevels levels;
  levels.levels = {{"2022-12", 10000}, {"2023-12", 12000}, {"2024-02", 13200}};
  ASSERT_TRUE(benchmark::save_levels(db_, levels).ok());

  RetirementHistory h = get(day(2024, 4, 15), 2);
  ASSERT_EQ(h.years.size(), 3u);
  EXPECT_EQ(h.accounts, 2u);
  EXPECT_EQ(h.target_bps, 200);
  const HistoryYear& y2022 = h.years[0];
  EXPECT_EQ(y2022.year, 2022);
  EXPECT_EQ(y2022.flows, 200000);  // opening balances came from outside
  EXPECT_FALSE(y2022.inflation_bps);
  const HistoryYear& y2023 = h.years[1];
  EXPECT_EQ(y2023.start_value, 200000);
  EXPECT_EQ(y2023.end_value, 209500);
  EXPECT_EQ(y2023.flows, -500);  // the fee left the set; the interest stays in the gain
  EXPECT_EQ(y2023.gain, 10000);
  EXPECT_EQ(y2023.return_bps, 500);
  EXPECT_EQ(y2023.inflation_bps, 300);
  EXPECT_EQ(y2023.real_bps, 194);
  EXPECT_EQ(y2023.sp500_bps, 2000);
  ASSERT_EQ(y2023.by_account.size(), 2u);
  EXPECT_EQ(y2023.by_account[0].name, "Savings");  // the larger gain first
  EXPECT_EQ(y2023.by_account[1].flows, -500);
  const HistoryYear& now = h.years[2];
  EXPECT_TRUE(now.to_date);
  EXPECT_EQ(now.inflation_to_month, 3u);
  EXPECT_EQ(now.inflation_bps, 100);
  EXPECT_EQ(now.sp500_bps, 1000);
  EXPECT_EQ(now.by_account.size(), 2u);  // values held, nothing moved
  // Full years only: 2023 is measured and misses the target; the year to date counts nowhere.
  EXPECT_EQ(h.years_measured, 1u);
  EXPECT_EQ(h.years_met, 0u);
  EXPECT_EQ(h.avg_real_bps, 194);
  EXPECT_EQ(h.sp500_avg_bps, 2000);
  EXPECT_EQ(h.cpi_as_of, day(2024, 3, 1));
  EXPECT_TRUE(h.warnings.empty());
}

TEST_F(HistoryTest, OnTheLastDayOfTheYearThatYearIsFull) {
  ledger_with_years();
  RetirementHistory h = get(day(2023, 12, 31), 1);
  ASSERT_FALSE(h.years.empty());
  EXPECT_EQ(h.years.back().year, 2023);
  EXPECT_FALSE(h.years.back().to_date);
  EXPECT_EQ(h.warnings, (std::vector<std::string>{
                            "No consumer price data yet; real returns need an internet connection once.",
                            "No S&P 500 history yet; the benchmark column needs an internet connection once."}));
  RetirementHistory other_day = get(day(2023, 12, 30), 1);
  EXPECT_TRUE(other_day.years.back().to_date);
}

// A paycheck that puts part of the pay into a retirement account of the set brings the whole net
// pay in from outside: the salary and the taxes are categories beyond the set's border, even
// though the transaction touches a retirement account. No price moved, so nothing was earned.
TEST_F(HistoryTest, PayIntoARetirementAccountOfTheSetIsMoneyIn) {
  const std::string checking = account("Checking", AccountKind::Checking);
  const std::string k401 = account("401k", AccountKind::Retirement);
  const std::string start = account("Start", AccountKind::Equity);
  const std::string salary = account("Salary", AccountKind::Income);
  const std::string taxes = account("Taxes", AccountKind::Expense);
  const std::string dividends = account("Dividends", AccountKind::Income);
  insert(record(day(2023, 6, 1), {leg(checking, 100000), leg(start, -100000)}));
  insert(record(day(2023, 6, 1), {leg(k401, 1000000), leg(start, -1000000)}));
  for (unsigned m = 1; m <= 12; ++m) {
    insert(record(day(2024, m, 15), {leg(salary, -400000), leg(checking, 276000), leg(taxes, 92000), leg(k401, 32000)}));
  }
  RetirementHistory h = get(day(2025, 6, 1), 1);
  ASSERT_EQ(h.years.size(), 2u);
  EXPECT_EQ(h.years[0].year, 2024);
  EXPECT_EQ(h.years[0].flows, 12 * 308000);
  EXPECT_EQ(h.years[0].gain, 0);
  EXPECT_EQ(h.years[0].return_bps, 0);
  for (const HistoryAccount& a : h.years[0].by_account) {
    SCOPED_TRACE(a.name);
    EXPECT_EQ(a.gain, 0);
  }

  // A dividend paid into the 401k stays what the money earned.
  insert(record(day(2024, 12, 31), {leg(k401, 10000), leg(dividends, -10000)}));
  h = get(day(2025, 6, 1), 1);
  ASSERT_EQ(h.years.size(), 2u);
  EXPECT_EQ(h.years[0].flows, 12 * 308000);
  EXPECT_EQ(h.years[0].gain, 10000);
}

// Interest paid on a debt is money that left the set, though its category's name says interest:
// a mortgage paid from checking, nothing invested and no price anywhere, earns nothing and loses
// nothing.
TEST_F(HistoryTest, InterestPaidOnADebtIsMoneySpent) {
  const std::string checking = account("Checking", AccountKind::Checking);
  const std::string k401 = account("401k", AccountKind::Retirement);
  const std::string mortgage = account("Mortgage", AccountKind::Loan);
  const std::string start = account("Start", AccountKind::Equity);
  const std::string housing = account("Housing", AccountKind::Expense);
  const std::string interest = account("Mortgage Interest", AccountKind::Expense, "USD", housing);
  insert(record(day(2024, 12, 31), {leg(checking, 5000000), leg(start, -5000000)}));
  insert(record(day(2024, 12, 31), {leg(k401, 1000000), leg(start, -1000000)}));
  insert(record(day(2024, 12, 31), {leg(mortgage, -20000000), leg(start, 20000000)}));
  for (unsigned m = 1; m <= 12; ++m) {
    insert(record(day(2025, m, 1), {leg(checking, -150000), leg(mortgage, 100000), leg(interest, 50000)}));
  }
  RetirementHistory h = get(day(2026, 6, 1), 1);
  ASSERT_EQ(h.years.size(), 2u);
  const HistoryYear& y2025 = h.years[0];
  EXPECT_EQ(y2025.year, 2025);
  EXPECT_EQ(y2025.start_value, 6000000);
  EXPECT_EQ(y2025.end_value, 4200000);
  EXPECT_EQ(y2025.flows, -1800000);
  EXPECT_EQ(y2025.gain, 0);
  EXPECT_EQ(y2025.return_bps, 0);
  for (const HistoryAccount& a : y2025.by_account) {
    SCOPED_TRACE(a.name);
    EXPECT_EQ(a.gain, 0);
  }
}

// On the demo ledger, each full year's return of the liquid set is the portfolio report's return
// for the same accounts and dates, to within a percentage point.
TEST(HistoryOnTheDemoTest, ReturnsMatchThePortfolioReport) {
  auto db = db::open_in_memory();
  ASSERT_TRUE(db.ok()) << db.error().display();
  const Date today = day(2026, 12, 16);
  ASSERT_TRUE(demo::build_demo_ledger(*db, today, demo::kDemoSeed).ok());
  auto h = history(*db, today, 5);
  ASSERT_TRUE(h.ok()) << h.error().display();
  auto liquid = load_treatments(*db, true);
  ASSERT_TRUE(liquid.ok());
  std::size_t compared = 0;
  for (const HistoryYear& y : h->years) {
    if (y.to_date || !y.return_bps) continue;
    SCOPED_TRACE(y.year);
    reports::ReportFilter f;
    f.account_ids = *liquid;
    f.include_separate = true;
    f.from = Date{std::chrono::year(y.year) / 1 / 1};
    f.to = Date{std::chrono::year(y.year) / 12 / 31};
    auto report = reports::portfolio_series(*db, f, 0, reports::FlowRule::Plain, today);
    ASSERT_TRUE(report.ok()) << report.error().display();
    ASSERT_EQ(report->size(), 1u);
    ASSERT_TRUE(report->front().return_bps);
    EXPECT_NEAR(static_cast<double>(*y.return_bps), static_cast<double>(*report->front().return_bps), 100.0);
    ++compared;
  }
  EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace tessary::retire
