// The figure sections of the phone pack: the percent change and the year-back date, the home
// screen around month and year ends, the monthly window, the budget lines' selection and order,
// the four reports with their comparisons and breakdowns, the portfolio's order and weights, and
// the retirement resources. Each case builds the few entries that show its rule.
#include "core/mobile/figures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/budget/store.h"
#include "core/mobile/figures_internal.h"
#include "core/reports/rows.h"
#include "core/retire/settings.h"
#include "core/retire/streams.h"
#include "core/retire/treatments.h"
#include "tests/core/reports/reports_fixture.h"

namespace tessary::mobile {
namespace {

using ledger::AccountKind;
using reports::testing::Entry;
using reports::testing::kShare;
using reports::testing::kUnit;
using reports::testing::leg;
using reports::testing::shares_of;
using reports::testing::ymd;

template <typename T>
T value_of(Result<T> r) {
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
  return r.ok() ? std::move(*r) : T{};
}

// ---- shared rules ----

TEST(PackFigures, ChangePctRoundsHalfAwayFromZeroIn128Bits) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* name;
    std::int64_t now, before, expected;
  };
  const Case cases[] = {
      {"half up", 150, 100, 50},
      {"a half rounds away", 1005, 1000, 1},
      {"a half down rounds away", 995, 1000, -1},
      {"a third", 1, 3, -67},
      {"unchanged", 100, 100, 0},
      {"to nothing", 0, 100, -100},
      {"from a negative base", 50, -100, 150},
      {"both negative", -995, -1000, 1},
      {"beyond 64 bits saturates", kMax, 1, kMax},
      {"far below saturates", kMin, 1, kMin},
      {"extremes keep exact", kMax, kMax, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(change_pct(c.now, c.before), c.expected);
  }
}

TEST(PackFigures, YearEarlierKeepsTheDayOrTakesTheMonthsLast) {
  struct Case {
    const char* name;
    Date day, expected;
  };
  const Case cases[] = {
      {"ordinary day", ymd(2027, 3, 1), ymd(2026, 3, 1)},
      {"leap day", ymd(2028, 2, 29), ymd(2027, 2, 28)},
      {"year end", ymd(2026, 12, 31), ymd(2025, 12, 31)},
      {"28 February into a leap year", ymd(2029, 2, 28), ymd(2028, 2, 28)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(internal::year_earlier(c.day), c.expected);
  }
}

// ---- the ledger the sections read ----

class PackFiguresTest : public reports::testing::ReportsTest {
 protected:
  void SetUp() override {
    account("Checking", AccountKind::Checking);
    account("Opening", AccountKind::Equity);
    account("Food", AccountKind::Expense);
    account("Groceries", AccountKind::Expense, "USD", "Food");
    account("Dining", AccountKind::Expense, "USD", "Food");
    account("Auto", AccountKind::Expense);
    account("Insurance", AccountKind::Expense, "USD", "Auto");
    account("Car", AccountKind::Expense, "USD", "Auto:Insurance");
    account("Salary", AccountKind::Income);
  }
  // Money out of checking into a category (a negative amount is a refund).
  void spend(const std::string& date, const std::string& category, std::int64_t amount,
             std::optional<std::string> payee = std::nullopt) {
    add(Entry{date, {leg("Checking", -amount), leg(category, amount)}, std::move(payee)});
  }
  // Income into checking: the income category's posting is negative.
  void earn(const std::string& date, std::int64_t amount) {
    add({date, {leg("Checking", amount), leg("Salary", -amount)}});
  }
};

// ---- home ----

TEST_F(PackFiguresTest, HomeComparesTheMonthSoFarWithTheSameDaysAYearEarlier) {
  struct Case {
    const char* name;
    Date today;
    std::size_t days;              // entries of both daily lists
    std::int64_t spent, spent_before;
    std::vector<std::pair<std::size_t, std::int64_t>> daily, daily_before;  // non-zero entries
  };
  // One posting on each side of every boundary the cases use.
  spend("2026-12-01", "Food:Groceries", 100);
  spend("2026-12-31", "Food:Groceries", 200);
  spend("2027-01-01", "Food:Dining", 300);
  spend("2027-01-02", "Food:Dining", 400);
  spend("2027-02-27", "Food", 500);
  spend("2027-02-28", "Food", 600);
  spend("2028-01-31", "Food", 700);
  spend("2028-02-01", "Food", 800);
  spend("2028-02-29", "Food", 900);
  spend("2028-02-29", "Food", -50);  // a refund lowers its day
  spend("2029-02-01", "Food", 1000);
  const Case cases[] = {
      {"first day of January covers that day only", ymd(2027, 1, 1), 31, 300, 0, {{0, 300}}, {}},
      {"December runs to the 31st", ymd(2026, 12, 31), 31, 300, 0, {{0, 100}, {30, 200}}, {}},
      // The comparison month of 29 February 2028 ends on 28 February 2027; its list keeps 29
      // entries with the last at 0.
      {"leap day", ymd(2028, 2, 29), 29, 1650, 1100, {{0, 800}, {28, 850}}, {{26, 500}, {27, 600}}},
      // A 28-day February after a leap year drops the 29th of the year before.
      {"February after a leap year", ymd(2029, 2, 10), 28, 1000, 800, {{0, 1000}}, {{0, 800}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<PackHome> home = value_of(pack_home(db_, c.today));
    ASSERT_TRUE(home.has_value());
    EXPECT_EQ(home->today, c.today);
    EXPECT_EQ(home->spent, c.spent);
    EXPECT_EQ(home->spent_before, c.spent_before);
    std::vector<std::int64_t> daily(c.days, 0), daily_before(c.days, 0);
    for (auto [at, amount] : c.daily) daily[at] = amount;
    for (auto [at, amount] : c.daily_before) daily_before[at] = amount;
    EXPECT_EQ(home->daily, daily);
    EXPECT_EQ(home->daily_before, daily_before);
  }
}

TEST_F(PackFiguresTest, HomeCountsIncomePositiveAndOnlySpendingDaily) {
  earn("2027-05-03", 250000);
  earn("2026-05-03", 200000);
  spend("2027-05-04", "Auto:Insurance:Car", 9000);
  std::optional<PackHome> home = value_of(pack_home(db_, ymd(2027, 5, 20)));
  ASSERT_TRUE(home.has_value());
  EXPECT_EQ(home->earned, 250000);
  EXPECT_EQ(home->earned_before, 200000);
  EXPECT_EQ(home->spent, 9000);
  EXPECT_EQ(home->daily[2], 0);  // income never reaches the daily list
  EXPECT_EQ(home->daily[3], 9000);
}

TEST_F(PackFiguresTest, HomeDailySpendingReadsEveryPageOfAFullMonth) {
  // One row more than a page of the daily reading, and an income row among them.
  ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
  for (int i = 0; i < 2000; ++i) spend("2027-05-05", "Food", 1);
  earn("2027-05-05", 700);
  spend("2027-05-06", "Food", 1);
  ASSERT_TRUE(db_.exec_batch("COMMIT").ok());
  std::optional<PackHome> home = value_of(pack_home(db_, ymd(2027, 5, 20)));
  ASSERT_TRUE(home.has_value());
  EXPECT_EQ(home->daily[4], 2000);
  EXPECT_EQ(home->daily[5], 1);
  EXPECT_EQ(home->spent, 2001);
}

TEST_F(PackFiguresTest, HomeNetWorthRunsMonthlyOverTheYearToToday) {
  add({"2026-01-10", {leg("Checking", 100000), leg("Opening", -100000)}});
  spend("2026-06-10", "Food", 30000);
  std::optional<PackHome> home = value_of(pack_home(db_, ymd(2026, 7, 15)));
  ASSERT_TRUE(home.has_value());
  ASSERT_FALSE(home->net_worth.empty());
  for (const PackHomeNetWorth& point : home->net_worth) EXPECT_GE(point.date, ymd(2025, 7, 1));
  EXPECT_EQ(home->net_worth.back().date, ymd(2026, 7, 15));
  EXPECT_EQ(home->net_worth.back().net, 70000);
}

TEST_F(PackFiguresTest, HomeAllocationOnlyWithAPositiveTotal) {
  std::optional<PackHome> empty = value_of(pack_home(db_, ymd(2026, 7, 15)));
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->allocation.has_value());

  // Bank accounts count only when the target says so; a brokerage account's cash always does.
  account("Brokerage", AccountKind::Brokerage);
  add({"2026-01-10", {leg("Brokerage", 1), leg("Opening", -1)}});
  std::optional<PackHome> home = value_of(pack_home(db_, ymd(2026, 7, 15)));
  ASSERT_TRUE(home.has_value());
  ASSERT_TRUE(home->allocation.has_value());
  EXPECT_EQ(home->allocation->total, 1);
  ASSERT_EQ(home->allocation->classes.size(), 4u);
  EXPECT_EQ(home->allocation->classes[2].class_, "cash");
  EXPECT_EQ(home->allocation->classes[2].value, 1);
  EXPECT_EQ(home->allocation->classes[2].pct_bps, 10000);
}

// ---- monthly ----

TEST_F(PackFiguresTest, MonthlyCoversSixtyThreeMonthsEndingWithTodaysWholeMonth) {
  spend("2021-10-31", "Food", 100);         // 63 months back: outside
  spend("2021-11-01", "Food", 200);         // 62 months back: the first month
  spend("2024-03-05", "Food:Dining", 300);  // cancelled out within its month
  spend("2024-03-20", "Food:Dining", -300);
  earn("2027-01-02", 5000);
  spend("2027-01-30", "Food", 400);         // later this month still counts
  const std::vector<PackMonthly> monthly = value_of(pack_monthly(db_, ymd(2027, 1, 15)));
  ASSERT_EQ(monthly.size(), 3u);
  EXPECT_EQ(monthly[0].month, "2021-11");
  EXPECT_EQ(monthly[0].category, "Food");
  EXPECT_EQ(monthly[0].kind, "expense");
  EXPECT_EQ(monthly[0].amount, 200);
  EXPECT_EQ(monthly[0].entries, 1);
  EXPECT_EQ(monthly[1].month, "2027-01");
  EXPECT_EQ(monthly[2].month, "2027-01");
  const PackMonthly& salary = monthly[1].category == "Salary" ? monthly[1] : monthly[2];
  EXPECT_EQ(salary.kind, "income");
  EXPECT_EQ(salary.amount, -5000);
}

TEST_F(PackFiguresTest, MonthlyIsEmptyWhenEverythingIsOlder) {
  spend("2015-06-01", "Food", 100);
  EXPECT_TRUE(value_of(pack_monthly(db_, ymd(2027, 1, 15))).empty());
}

// ---- budget ----

TEST_F(PackFiguresTest, BudgetIsNothingWithoutAnyBudget) {
  spend("2027-04-02", "Food", 100);
  EXPECT_FALSE(value_of(pack_budget(db_, ymd(2027, 4, 10))).has_value());
}

TEST_F(PackFiguresTest, BudgetListsLinesWorthShowingLargestFirstExpenseBeforeIncome) {
  account("Travel", AccountKind::Expense);
  account("Gifts", AccountKind::Expense);
  account("Bonus", AccountKind::Income);
  account("Holidays", AccountKind::Expense);
  auto set = [&](const std::string& category, std::int64_t amount) {
    auto r = budget::set_budget(db_, id(category), "2027-01", amount);
    ASSERT_TRUE(r.ok()) << r.error().display();
  };
  set("Auto", 30000);
  set("Food", 50000);
  set("Food:Groceries", 40000);    // its own amount: listed under Food
  set("Auto:Insurance:Car", 5000);  // listed under Auto, by its own name
  set("Travel", 0);                 // a zero budget hides the line and its subcategories
  set("Salary", 400000);
  set("Bonus", 900000);
  set("Gifts", 20000);
  ASSERT_TRUE(budget::set_options(db_, id("Gifts"), false, true).ok());  // excluded
  set("Holidays", 1000000);
  spend("2027-04-02", "Food:Groceries", 12000);
  // Money in one month, eight months back, makes a yearly line: it follows the monthly lines of
  // its kind whatever its budget.
  spend("2026-08-10", "Holidays", 300000);
  add({"2026-08-20", {leg("Checking", 500000), leg("Bonus", -500000)}});

  std::optional<PackBudget> b = value_of(pack_budget(db_, ymd(2027, 4, 10)));
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->month, "2027-04");
  EXPECT_EQ(b->day, 10u);
  EXPECT_EQ(b->days_in_month, 30u);
  EXPECT_EQ(b->spent, 12000);
  std::vector<std::string> names;
  for (const PackBudgetLine& line : b->lines) names.push_back(line.name);
  // Dining has no amount of its own, Insurance none either: neither is listed.
  EXPECT_EQ(names, (std::vector<std::string>{"Food", "Groceries", "Auto", "Car", "Holidays", "Salary", "Bonus"}));
  EXPECT_TRUE(b->lines[4].yearly);
  EXPECT_TRUE(b->lines[6].yearly);
  EXPECT_EQ(b->lines[0].kind, "expense");
  EXPECT_EQ(b->lines[0].depth, 0u);
  EXPECT_EQ(b->lines[1].depth, 1u);
  EXPECT_EQ(b->lines[1].budget, 40000);
  EXPECT_EQ(b->lines[1].spent, 12000);
  EXPECT_EQ(b->lines[3].depth, 2u);
  EXPECT_EQ(b->lines[5].kind, "income");
}

// ---- reports ----

TEST_F(PackFiguresTest, ReportsOfAnEmptyLedgerAreFourEmptyPeriods) {
  const std::vector<PackReport> reports = value_of(pack_reports(db_, ymd(2027, 12, 15)));
  ASSERT_EQ(reports.size(), 4u);
  const char* labels[] = {"This month", "Last month", "Year to date", "Last year"};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(labels[i]);
    EXPECT_EQ(reports[i].period, labels[i]);
    EXPECT_EQ(reports[i].spent, 0);
    EXPECT_EQ(reports[i].earned, 0);
    EXPECT_EQ(reports[i].saved, 0);
    EXPECT_FALSE(reports[i].spent_before.has_value());
    EXPECT_FALSE(reports[i].earned_before.has_value());
    EXPECT_FALSE(reports[i].spent_change_pct.has_value());
    EXPECT_FALSE(reports[i].earned_change_pct.has_value());
    EXPECT_TRUE(reports[i].spending.empty());
    EXPECT_TRUE(reports[i].earning.empty());
  }
}

TEST_F(PackFiguresTest, ReportsCompareOnlyWhereTheLedgerReachesBack) {
  spend("2026-07-01", "Food", 1000);  // the first transaction
  spend("2026-12-05", "Food", 1000);
  earn("2026-12-06", 3000);
  spend("2027-12-05", "Food", 1500);
  earn("2027-12-06", 3015);
  spend("2027-12-20", "Food", 500);   // later this month: in "This month", not in "Year to date"
  const std::vector<PackReport> r = value_of(pack_reports(db_, ymd(2027, 12, 15)));
  ASSERT_EQ(r.size(), 4u);

  const PackReport& month = r[0];
  EXPECT_EQ(month.from, ymd(2027, 12, 1));
  EXPECT_EQ(month.to, ymd(2027, 12, 31));
  EXPECT_EQ(month.before_from, ymd(2026, 12, 1));
  EXPECT_EQ(month.spent, 2000);
  EXPECT_EQ(month.earned, 3015);
  EXPECT_EQ(month.saved, 1015);
  EXPECT_EQ(month.spent_before, std::optional<std::int64_t>(1000));
  EXPECT_EQ(month.earned_before, std::optional<std::int64_t>(3000));
  EXPECT_EQ(month.spent_change_pct, std::optional<std::int64_t>(100));
  EXPECT_EQ(month.earned_change_pct, std::optional<std::int64_t>(1));  // 0.5 % rounds away

  // Last month's comparison (November 2026) holds no spending: no percentage, but figures of 0.
  EXPECT_EQ(r[1].spent_before, std::optional<std::int64_t>(0));
  EXPECT_FALSE(r[1].spent_change_pct.has_value());

  EXPECT_EQ(r[2].spent, 1500);  // the 20th lies after today
  EXPECT_FALSE(r[2].spent_before.has_value());  // compared from 2026-01-01, before the ledger
  EXPECT_FALSE(r[3].spent_before.has_value());
  EXPECT_EQ(r[3].spent, 2000);
}

TEST_F(PackFiguresTest, ReportsCompareFromAFirstTransactionOnTheComparisonsFirstDay) {
  spend("2026-12-01", "Food", 400);
  spend("2027-12-02", "Food", 200);
  const std::vector<PackReport> r = value_of(pack_reports(db_, ymd(2027, 12, 15)));
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].spent_before, std::optional<std::int64_t>(400));
  EXPECT_EQ(r[0].spent_change_pct, std::optional<std::int64_t>(-50));
}

TEST_F(PackFiguresTest, ReportsOnALeapDayCompareWithTheTwentyEighth) {
  const std::vector<PackReport> r = value_of(pack_reports(db_, ymd(2028, 2, 29)));
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].to, ymd(2028, 2, 29));
  EXPECT_EQ(r[0].before_to, ymd(2027, 2, 28));
  EXPECT_EQ(r[2].from, ymd(2028, 1, 1));
  EXPECT_EQ(r[2].to, ymd(2028, 2, 29));
  EXPECT_EQ(r[2].before_from, ymd(2027, 1, 1));
  EXPECT_EQ(r[2].before_to, ymd(2027, 2, 28));
}

TEST_F(PackFiguresTest, ReportCategoriesBreakDownAndSortBySignedAmountThenName) {
  account("Car", AccountKind::Expense);
  account("Car rental", AccountKind::Expense);
  account("Travel", AccountKind::Expense);
  account("Refunds", AccountKind::Expense);
  spend("2027-03-02", "Auto", 100, "Garage");
  spend("2027-03-03", "Auto:Insurance", 200);
  spend("2027-03-04", "Auto:Insurance:Car", 300, "Insurer");
  spend("2027-03-05", "Food", 70);
  spend("2027-03-06", "Food", -70);  // own postings cancel out: no "(itself)" entry
  spend("2027-03-07", "Food:Dining", 40);
  spend("2027-03-08", "Car rental", 50);
  spend("2027-03-08", "Car", 50);
  spend("2027-03-09", "Travel", 50);
  spend("2027-03-10", "Refunds", -80);  // more refunds than spending: negative, last
  earn("2027-03-11", 9000);

  const std::vector<PackReport> r = value_of(pack_reports(db_, ymd(2027, 3, 20)));
  ASSERT_EQ(r.size(), 4u);
  const std::vector<PackReportCategory>& spending = r[0].spending;
  std::vector<std::string> names;
  for (const PackReportCategory& c : spending) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Auto", "Car", "Car rental", "Travel", "Food", "Refunds"}));

  const PackReportCategory& autos = spending[0];
  EXPECT_EQ(autos.amount, 600);
  EXPECT_EQ(autos.entries, 3);
  ASSERT_EQ(autos.parts.size(), 3u);
  EXPECT_EQ(autos.parts[0].name, "Insurance:Car");
  EXPECT_EQ(autos.parts[0].amount, 300);
  EXPECT_EQ(autos.parts[1].name, "Insurance");
  EXPECT_EQ(autos.parts[2].name, "Auto (itself)");
  EXPECT_EQ(autos.parts[2].amount, 100);
  ASSERT_EQ(autos.recent.size(), 3u);
  EXPECT_EQ(autos.recent[0].date, ymd(2027, 3, 4));
  EXPECT_EQ(autos.recent[0].payee, std::optional<std::string>("Insurer"));
  EXPECT_EQ(autos.recent[0].account, "Checking");
  EXPECT_EQ(autos.recent[0].amount, 300);
  EXPECT_FALSE(autos.recent[1].payee.has_value());

  const PackReportCategory& food = spending[4];
  ASSERT_EQ(food.parts.size(), 1u);
  EXPECT_EQ(food.parts[0].name, "Dining");
  EXPECT_TRUE(spending[1].parts.empty());  // no subcategories
  EXPECT_EQ(spending[5].amount, -80);

  ASSERT_EQ(r[0].earning.size(), 1u);
  EXPECT_EQ(r[0].earning[0].name, "Salary");
  EXPECT_EQ(r[0].earning[0].amount, 9000);
  EXPECT_EQ(r[0].earning[0].recent.at(0).amount, 9000);
}

TEST_F(PackFiguresTest, ReportRecentKeepsTheFortyNewestWhileEntriesCountAll) {
  for (int i = 0; i < 41; ++i) spend("2027-03-" + std::string(i < 20 ? "01" : "02"), "Food", 10);
  const std::vector<PackReport> r = value_of(pack_reports(db_, ymd(2027, 3, 20)));
  ASSERT_EQ(r.size(), 4u);
  ASSERT_EQ(r[0].spending.size(), 1u);
  EXPECT_EQ(r[0].spending[0].entries, 41);
  ASSERT_EQ(r[0].spending[0].recent.size(), 40u);
  EXPECT_EQ(r[0].spending[0].recent.front().date, ymd(2027, 3, 2));
}

// Each head's latest rows are those the report rows give for the head alone, also when they
// spread over its subcategories, the fortieth shares its day with older rows, and a split posts
// to two categories under one head.
TEST_F(PackFiguresTest, ReportRecentMatchesTheReportRowsOfEachHead) {
  for (int i = 0; i < 25; ++i) spend("2027-03-05", "Food:Dining", 10 + i, "Bistro");
  for (int i = 0; i < 30; ++i) spend("2027-03-04", i % 2 == 0 ? "Food" : "Food:Groceries", 100 + i);
  for (int i = 0; i < 10; ++i) spend("2027-03-01", "Food:Dining", 500 + i);
  add(Entry{"2027-03-06", {leg("Checking", -30), leg("Food", 10), leg("Food:Groceries", 20)}, "Market"});
  spend("2027-03-03", "Auto:Insurance", 200, "Insurer");
  spend("2027-03-02", "Auto", 100);

  const std::vector<PackReport> r = value_of(pack_reports(db_, ymd(2027, 3, 20)));
  ASSERT_EQ(r.size(), 4u);
  ASSERT_EQ(r[0].spending.size(), 2u);
  for (const PackReportCategory& head : r[0].spending) {
    SCOPED_TRACE(head.name);
    reports::ReportFilter filter;
    filter.from = ymd(2027, 3, 1);
    filter.to = ymd(2027, 3, 31);
    filter.category_ids = {id(head.name)};
    const reports::ReportPage page = value_of(reports::report_rows(db_, filter, 40, 0));
    ASSERT_EQ(head.recent.size(), page.rows.size());
    for (std::size_t k = 0; k < page.rows.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(head.recent[k].date, page.rows[k].date);
      EXPECT_EQ(head.recent[k].payee, page.rows[k].payee);
      EXPECT_EQ(head.recent[k].account, page.rows[k].account_name);
      EXPECT_EQ(head.recent[k].amount, page.rows[k].amount);
    }
  }
  const PackReportCategory& food = r[0].spending[0];
  ASSERT_EQ(food.name, "Food");
  ASSERT_EQ(food.recent.size(), 40u);
  EXPECT_EQ(food.recent[0].payee, std::optional<std::string>("Market"));
  EXPECT_EQ(food.recent[39].date, ymd(2027, 3, 4));
  EXPECT_EQ(r[0].spending[1].recent.size(), 2u);
}

// ---- portfolio ----

TEST_F(PackFiguresTest, PortfolioWithoutHoldingsIsAllZero) {
  std::optional<PackPortfolio> p = value_of(pack_portfolio(db_, ymd(2027, 3, 20)));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->value, 0);
  EXPECT_EQ(p->cost, 0);
  EXPECT_EQ(p->gain, 0);
  EXPECT_TRUE(p->holdings.empty());
}

TEST_F(PackFiguresTest, PortfolioOrdersByValueThenNameWithWeights) {
  account("Brokerage", AccountKind::Brokerage);
  security("Zeta Fund", " ");        // blank: no symbol
  security("Beta Fund", "BETA ");    // a trailing space is kept
  security("Alpha Fund");
  add({"2027-01-05", {shares_of("Brokerage", "Zeta Fund", 10 * kShare, 40000, 40 * kUnit), leg("Opening", -40000)}});
  add({"2027-01-05", {shares_of("Brokerage", "Beta Fund", 1 * kShare, 15000, 150 * kUnit), leg("Opening", -15000)}});
  add({"2027-01-05", {shares_of("Brokerage", "Alpha Fund", 2 * kShare, 10000, 50 * kUnit), leg("Opening", -10000)}});
  price("Zeta Fund", "2027-03-01", 50 * kUnit);   // 500.00
  price("Beta Fund", "2027-03-01", 250 * kUnit);  // 250.00
  price("Alpha Fund", "2027-03-01", 125 * kUnit); // 250.00

  std::optional<PackPortfolio> p = value_of(pack_portfolio(db_, ymd(2027, 3, 20)));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->value, 100000);
  EXPECT_EQ(p->cost, 65000);
  EXPECT_EQ(p->gain, 35000);
  ASSERT_EQ(p->holdings.size(), 3u);
  EXPECT_EQ(p->holdings[0].name, "Zeta Fund");
  EXPECT_EQ(p->holdings[1].name, "Alpha Fund");
  EXPECT_EQ(p->holdings[2].name, "Beta Fund");
  EXPECT_EQ(p->holdings[0].weight, 0.5);
  EXPECT_EQ(p->holdings[1].weight, 0.25);
  EXPECT_FALSE(p->holdings[0].symbol.has_value());
  EXPECT_FALSE(p->holdings[1].symbol.has_value());
  EXPECT_EQ(p->holdings[2].symbol, std::optional<std::string>("BETA "));
  const PackPortfolioHolding& zeta = p->holdings[0];
  EXPECT_EQ(zeta.quantity_e8, 10 * kShare);
  EXPECT_EQ(zeta.price_e6, std::optional<std::int64_t>(50 * kUnit));
  EXPECT_EQ(zeta.price_date, std::optional<Date>(ymd(2027, 3, 1)));
  EXPECT_EQ(zeta.cost, 40000);
  EXPECT_EQ(zeta.gain, 10000);
  ASSERT_EQ(zeta.accounts.size(), 1u);
  EXPECT_EQ(zeta.accounts[0].name, "Brokerage");
  EXPECT_EQ(zeta.accounts[0].quantity_e8, 10 * kShare);
  EXPECT_EQ(zeta.accounts[0].value, 50000);
}

TEST_F(PackFiguresTest, PortfolioShortPositionLowersTheTotalAndWeighsNegative) {
  account("Brokerage", AccountKind::Brokerage);
  add({"2027-01-05", {shares_of("Brokerage", "Long Co", 3 * kShare, 30000, 100 * kUnit), leg("Opening", -30000)}});
  add({"2027-01-06", {shares_of("Brokerage", "Short Co", -1 * kShare, -10000, 100 * kUnit), leg("Opening", 10000)}});
  price("Long Co", "2027-03-01", 100 * kUnit);
  price("Short Co", "2027-03-01", 100 * kUnit);

  std::optional<PackPortfolio> p = value_of(pack_portfolio(db_, ymd(2027, 3, 20)));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->value, 20000);
  ASSERT_EQ(p->holdings.size(), 2u);
  EXPECT_EQ(p->holdings[0].name, "Long Co");
  EXPECT_EQ(p->holdings[0].weight, 1.5);
  EXPECT_EQ(p->holdings[1].value, -10000);
  EXPECT_EQ(p->holdings[1].weight, -0.5);
}

// ---- retirement ----

TEST_F(PackFiguresTest, RetirementIsNothingWithoutABirthDate) {
  add({"2026-01-10", {leg("Checking", 100000), leg("Opening", -100000)}});
  EXPECT_FALSE(value_of(pack_retirement(db_, ymd(2027, 3, 20))).has_value());
}

TEST_F(PackFiguresTest, RetirementLabelsLiquidAssetsPensionsAndStreamsButNotPayFromWork) {
  account("Pension Plan", AccountKind::Asset);
  add({"2026-01-10", {leg("Checking", 100000), leg("Opening", -100000)}});
  retire::Settings s;
  s.birth_date = ymd(1970, 1, 1);
  s.retire_age = 65;
  s.plan_to_age = 90;
  ASSERT_TRUE(retire::set_settings(db_, s).ok());
  retire::AccountTreatment pension;
  pension.account_id = id("Pension Plan");
  pension.treatment = retire::Treatment::Pension;
  pension.monthly = 50000;
  pension.start_age = 65;
  ASSERT_TRUE(retire::set_treatment(db_, pension).ok());
  retire::Stream rent;
  rent.name = "Rent";
  rent.monthly = 20000;
  rent.start_age = 60;
  ASSERT_TRUE(retire::save_stream(db_, rent).ok());
  retire::Stream job;
  job.name = "Job";
  job.monthly = 400000;
  job.work = true;
  ASSERT_TRUE(retire::save_stream(db_, job).ok());

  std::optional<PackRetirement> r = value_of(pack_retirement(db_, ymd(2027, 3, 20)));
  ASSERT_TRUE(r.has_value());
  std::vector<std::string> labels;
  for (const PackRetirementResource& res : r->resources) labels.push_back(res.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Liquid assets today", "Pension Plan", "Rent"}));
  EXPECT_EQ(r->resources[0].value, 100000);
  EXPECT_GT(r->resources[1].value, 0);
  EXPECT_EQ(r->plan_to_age, 90u);
  EXPECT_EQ(r->retire_age, 65u);
  ASSERT_FALSE(r->years.empty());
  EXPECT_EQ(r->years.front().age, 57u);
  EXPECT_EQ(r->years.back().age, 89u);
}

// ---- failures ----

TEST_F(PackFiguresTest, ASectionFailsWholeWhenTheLedgerCannotBeRead) {
  account("Brokerage", AccountKind::Brokerage);
  add({"2027-01-05", {shares_of("Brokerage", "Fund", 1 * kShare, 100, 1 * kUnit), leg("Opening", -100)}});
  spend("2027-03-02", "Food", 100);
  ASSERT_TRUE(db_.exec_batch("ALTER TABLE postings RENAME TO postings_elsewhere").ok());
  const Date today = ymd(2027, 3, 20);
  const std::pair<const char*, std::function<bool()>> sections[] = {
      {"monthly", [&] { return pack_monthly(db_, today).ok(); }},
      {"budget", [&] { return pack_budget(db_, today).ok(); }},
      {"reports", [&] { return pack_reports(db_, today).ok(); }},
      {"portfolio", [&] { return pack_portfolio(db_, today).ok(); }},
      {"retirement", [&] { return pack_retirement(db_, today).ok(); }},
      {"home", [&] { return pack_home(db_, today).ok(); }},
  };
  for (const auto& [name, ok] : sections) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ok());
  }
}

}  // namespace
}  // namespace tessary::mobile
