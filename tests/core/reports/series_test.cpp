// The date grid, net worth, the portfolio and the portfolio series.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string_view>

#include "core/reports/portfolio.h"
#include "core/reports/series.h"
#include "tests/core/reports/reports_fixture.h"
#include "tests/core/support/ledger_fixture.h"

namespace tessary::reports {
namespace {

using ledger::AccountKind;
using testing::Entry;
using testing::kShare;
using testing::kUnit;
using testing::leg;
using testing::shares_of;
using testing::with_home;
using testing::ymd;

TEST(MonthEndDatesTest, GridsByStep) {
  struct Case {
    const char* name;
    Date start, end;
    unsigned step;
    std::vector<Date> expected;
  };
  const Case cases[] = {
      {"monthly, ending on the end date", ymd(2024, 1, 10), ymd(2024, 3, 15), 1,
       {ymd(2024, 1, 31), ymd(2024, 2, 29), ymd(2024, 3, 15)}},
      {"a step of 0 is monthly", ymd(2024, 1, 10), ymd(2024, 2, 29), 0, {ymd(2024, 1, 31), ymd(2024, 2, 29)}},
      {"quarters: the end is not repeated", ymd(2023, 3, 1), ymd(2023, 12, 31), 3,
       {ymd(2023, 3, 31), ymd(2023, 6, 30), ymd(2023, 9, 30), ymd(2023, 12, 31)}},
      {"two months: even months", ymd(2024, 1, 5), ymd(2024, 6, 29), 2,
       {ymd(2024, 2, 29), ymd(2024, 4, 30), ymd(2024, 6, 29)}},
      {"years", ymd(2022, 5, 1), ymd(2024, 3, 1), 12, {ymd(2022, 12, 31), ymd(2023, 12, 31), ymd(2024, 3, 1)}},
      {"a step that does not divide 12 counts from the start", ymd(2024, 1, 1), ymd(2024, 12, 15), 5,
       {ymd(2024, 1, 31), ymd(2024, 6, 30), ymd(2024, 11, 30), ymd(2024, 12, 15)}},
      {"a start after the end: the end alone", ymd(2024, 5, 1), ymd(2024, 3, 1), 1, {ymd(2024, 3, 1)}},
      {"no month end fits", ymd(2024, 3, 1), ymd(2024, 3, 20), 3, {ymd(2024, 3, 20)}},
      // Past INT_MAX a stride taken as an int would turn negative and walk backwards.
      {"the largest step: the first month end and the end", ymd(2024, 1, 1), ymd(2024, 3, 15), 4294967295u,
       {ymd(2024, 1, 31), ymd(2024, 3, 15)}},
      {"a step just past INT_MAX", ymd(2024, 1, 1), ymd(2024, 3, 15), 2147483648u, {ymd(2024, 1, 31), ymd(2024, 3, 15)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(month_end_dates(c.start, c.end, c.step), c.expected);
  }
}

// A date key orders as the date texts do against every date, so that a stored date that does not
// read still falls in the period its text does.
TEST(DateKeyTest, OrdersAsTheTextsDoAgainstEveryDate) {
  auto day = [](Date d) { return static_cast<std::int32_t>(std::chrono::sys_days{d}.time_since_epoch().count()); };
  struct Case {
    const char* name;
    const char* text;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"a date: twice its day", "2024-02-29", 2 * day(ymd(2024, 2, 29))},
      {"the epoch", "1970-01-01", 0},
      {"before the epoch", "1969-12-31", -2},
      {"the first date", "0000-01-01", 2 * day(ymd(0, 1, 1))},
      {"the last date", "9999-12-31", 2 * day(ymd(9999, 12, 31))},
      {"a day past the month's end: after its last day", "2024-02-30", 2 * day(ymd(2024, 2, 29)) + 1},
      {"day 32", "2021-12-32", 2 * day(ymd(2021, 12, 31)) + 1},
      {"month 13: after December", "2023-13-01", 2 * day(ymd(2023, 12, 31)) + 1},
      {"one digit month: between September and October", "2024-1-5", 2 * day(ymd(2024, 9, 30)) + 1},
      {"a time after the date", "2024-03-01 10:00", 2 * day(ymd(2024, 3, 1)) + 1},
      {"empty: before every date", "", 2 * day(ymd(0, 1, 1)) - 1},
      {"after every date", "99999", 2 * day(ymd(9999, 12, 31)) + 1},
      {"not a date at all", "soon", 2 * day(ymd(9999, 12, 31)) + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(date_key(c.text), c.expected);
  }
  // Against every date near them, each text and its key agree on which comes first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Date d : {ymd(2021, 12, 31), ymd(2022, 1, 1), ymd(2024, 2, 29), ymd(2024, 3, 1), ymd(2024, 9, 30),
                         ymd(2024, 10, 1), ymd(0, 1, 1), ymd(9999, 12, 31)}) {
      const std::string text = ledger::format_date(d);
      EXPECT_EQ(std::string_view(c.text) <= text, date_key(c.text) <= date_key(text)) << text;
    }
  }
}

class SeriesTest : public testing::ReportsTest {
 protected:
  void SetUp() override {
    account("Checking", AccountKind::Checking);
    account("Card", AccountKind::Credit);
    account("Brokerage", AccountKind::Brokerage);
    account("IRA", AccountKind::Retirement);
    account("Euro Brokerage", AccountKind::Brokerage, "EUR");
    account("Pound Brokerage", AccountKind::Brokerage, "GBP");
    account("Opening", AccountKind::Equity);
    account("Salary", AccountKind::Income);
    account("Groceries", AccountKind::Expense);
    account("Dividends", AccountKind::Income);
  }

  std::vector<NetWorthPoint> net_worth(const ReportFilter& f, unsigned step, Date today) {
    auto s = net_worth_series(db_, f, step, today);
    EXPECT_TRUE(s.ok()) << s.error().display();
    return s.ok() ? *s : std::vector<NetWorthPoint>{};
  }
  std::vector<PortfolioPeriod> periods(const ReportFilter& f, unsigned step, FlowRule rule, Date today) {
    auto s = portfolio_series(db_, f, step, rule, today);
    EXPECT_TRUE(s.ok()) << s.error().display();
    return s.ok() ? *s : std::vector<PortfolioPeriod>{};
  }
};

std::vector<Date> dates_of(const std::vector<NetWorthPoint>& points) {
  std::vector<Date> out;
  for (const NetWorthPoint& p : points) out.push_back(p.date);
  return out;
}

TEST_F(SeriesTest, NetWorthOnTheGrid) {
  add({"2024-01-10", {leg("Checking", 100000), leg("Opening", -100000)}});
  add({"2024-02-05", {leg("Card", -30000), leg("Groceries", 30000)}});

  const std::vector<NetWorthPoint> monthly = net_worth(ReportFilter{}, 1, ymd(2024, 3, 15));
  EXPECT_EQ(dates_of(monthly), (std::vector<Date>{ymd(2024, 1, 31), ymd(2024, 2, 29), ymd(2024, 3, 15)}));
  ASSERT_EQ(monthly.size(), 3u);
  EXPECT_EQ(monthly[1].assets, 100000);
  EXPECT_EQ(monthly[1].liabilities, 30000);
  EXPECT_EQ(monthly[1].net, 70000);
  // Every selected balance-sheet account, zero ones included; no gain.
  ASSERT_EQ(monthly[0].by_account.size(), 6u);
  // Accounts in list order: by name here.
  EXPECT_EQ(monthly[0].by_account[1], (AccountValue{id("Card"), "Card", 0, std::nullopt}));
  EXPECT_EQ(monthly[0].by_account[2], (AccountValue{id("Checking"), "Checking", 100000, std::nullopt}));

  ReportFilter later;
  later.to = ymd(2024, 3, 31);
  later.from = ymd(2023, 11, 1);
  // A `from` before the first posting's aligned start is replaced by that start.
  EXPECT_EQ(dates_of(net_worth(later, 1, ymd(2030, 1, 1))),
            (std::vector<Date>{ymd(2024, 1, 31), ymd(2024, 2, 29), ymd(2024, 3, 31)}));

  ReportFilter backwards;
  backwards.from = ymd(2024, 3, 1);
  backwards.to = ymd(2024, 2, 10);
  const std::vector<NetWorthPoint> single = net_worth(backwards, 1, ymd(2030, 1, 1));
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].date, ymd(2024, 2, 10));
  EXPECT_EQ(single[0].net, 70000);

  ReportFilter nothing;
  nothing.account_ids = {id("Groceries")};
  EXPECT_TRUE(net_worth(nothing, 1, ymd(2030, 1, 1)).empty());
}

TEST_F(SeriesTest, NetWorthByQuarterLeavesOutTheLeadingZeroPoint) {
  add({"2023-05-17", {leg("Checking", 100000), leg("Opening", -100000)}});
  ReportFilter f;
  f.to = ymd(2023, 12, 31);
  EXPECT_EQ(dates_of(net_worth(f, 3, ymd(2030, 1, 1))),
            (std::vector<Date>{ymd(2023, 6, 30), ymd(2023, 9, 30), ymd(2023, 12, 31)}));
  // With a `from`, leading zero points stay.
  f.from = ymd(2023, 3, 1);
  EXPECT_EQ(dates_of(net_worth(f, 3, ymd(2030, 1, 1))),
            (std::vector<Date>{ymd(2023, 3, 31), ymd(2023, 6, 30), ymd(2023, 9, 30), ymd(2023, 12, 31)}));
}

TEST_F(SeriesTest, AFirstPostingDateThatDoesNotReadIsTheDateError) {
  add({"2023-5-17", {leg("Checking", 100000), leg("Opening", -100000)}});
  auto s = net_worth_series(db_, ReportFilter{}, 1, ymd(2024, 1, 1));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().display(), "invalid date '2023-5-17'");
}

TEST_F(SeriesTest, PortfolioMergesBySecurityAndConvertsToHome) {
  tessary::testing::add_rate(db_, "USD", "EUR", "2024-01-01", 800000000);  // 0.8 euro per dollar
  add({"2024-05-01", {shares_of("Brokerage", "Acme Corp", 10 * kShare, 100000, 100 * kUnit), leg("Checking", -100000)}});
  add({"2024-05-02", {shares_of("IRA", "Acme Corp", 5 * kShare, 50000, 100 * kUnit), leg("Checking", -50000)}});
  add({"2024-05-03", {shares_of("Euro Brokerage", "Euro Fund", 4 * kShare, 40000, 100 * kUnit), leg("Opening", -40000)}});
  // A position closed to nothing has no line.
  add({"2024-05-04", {shares_of("Brokerage", "Gone", 1 * kShare, 1000, 10 * kUnit), leg("Checking", -1000)}});
  add({"2024-05-05", {shares_of("Brokerage", "Gone", -1 * kShare, -1000, 10 * kUnit), leg("Checking", 1000)}});
  price("Acme Corp", "2024-06-01", 110 * kUnit);
  price("Acme Corp", "2024-06-02", 112 * kUnit);
  price("Euro Fund", "2024-06-02", 120 * kUnit);
  // No rate stored for pounds at all: the figures count as they stand.
  add({"2024-05-06", {shares_of("Pound Brokerage", "Pound Fund", 2 * kShare, 2000, 10 * kUnit), leg("Opening", -2000)}});
  price("Pound Fund", "2024-06-02", 15 * kUnit);

  auto lines = portfolio(db_, ReportFilter{}, ymd(2024, 6, 3));
  ASSERT_TRUE(lines.ok()) << lines.error().display();
  ASSERT_EQ(lines->size(), 3u);
  EXPECT_EQ((*lines)[2].security.name, "Pound Fund");
  EXPECT_EQ((*lines)[2].market_value, 3000);
  EXPECT_EQ((*lines)[2].cost_basis, 2000);
  const PortfolioLine& acme = (*lines)[0];
  EXPECT_EQ(acme.security.name, "Acme Corp");
  EXPECT_EQ(acme.quantity_e8, 15 * kShare);
  EXPECT_EQ(acme.market_value, 168000);
  EXPECT_EQ(acme.cost_basis, 150000);
  EXPECT_EQ(acme.price_e6, std::optional<std::int64_t>(112 * kUnit));
  EXPECT_EQ(acme.price_date, std::optional<Date>(ymd(2024, 6, 2)));
  EXPECT_EQ(acme.day_change, std::optional<std::int64_t>(3000));
  ASSERT_EQ(acme.accounts.size(), 2u);
  EXPECT_EQ(acme.accounts[0], (PortfolioAccount{id("Brokerage"), "Brokerage", "USD", 10 * kShare, 112000, 2000}));
  EXPECT_EQ(acme.accounts[1], (PortfolioAccount{id("IRA"), "IRA", "USD", 5 * kShare, 56000, 1000}));

  // 4 x 120.00 euros = 480.00 euros = 600.00 dollars; the quantity and the price stay as held.
  const PortfolioLine& euro = (*lines)[1];
  EXPECT_EQ(euro.security.name, "Euro Fund");
  EXPECT_EQ(euro.market_value, 60000);
  EXPECT_EQ(euro.cost_basis, 50000);
  EXPECT_EQ(euro.quantity_e8, 4 * kShare);
  EXPECT_EQ(euro.price_e6, std::optional<std::int64_t>(120 * kUnit));
  ASSERT_EQ(euro.accounts.size(), 1u);
  EXPECT_EQ(euro.accounts[0].currency, "EUR");

  ReportFilter banks;
  banks.account_ids = {id("Checking")};
  auto none = portfolio(db_, banks, ymd(2024, 6, 3));
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

// One split of a fund held in several accounts, booked in each on a different day, restates the
// price the fund last traded at once: without a stored price every holding stays worth what that
// trade says, and February shows no gain. A booking belongs to the split when it lies within the
// window of any earlier booking of it, so a chain of bookings longer than the window is still one
// split; a series that starts between two of its bookings sees the whole chain.
TEST_F(SeriesTest, ASplitBookedInTwoAccountsOnDifferentDaysIsOneSplit) {
  account("Second IRA", AccountKind::Retirement);
  struct Holding {
    const char* account;
    std::int64_t shares;      // whole shares bought in January
    std::int64_t price;       // whole units a share
    const char* split_day;    // the day this account books the split
    std::int64_t value_after; // the account's value at February's end, minor units
  };
  struct Case {
    const char* name;
    int split_new, split_old;     // the ratio, new shares for old
    std::vector<Holding> holdings;
    std::int64_t net;             // net worth at both month ends
  };
  const Case cases[] = {
      // 200 and 100 shares at 6.00 (the 12.00 of the last trade, halved once) less the cash paid.
      {"two accounts, two days apart", 2, 1,
       {{"Brokerage", 100, 10, "2024-02-01", 20000}, {"IRA", 50, 12, "2024-02-03", 0}}, 20000},
      // 90, 60 and 15 shares at 20.00 (the 30.00 of the last trade, once by 3 for 2): the third
      // booking is eight days after the first but five after the second.
      {"three accounts, the last eight days after the first", 3, 2,
       {{"Brokerage", 60, 20, "2024-02-01", 60000},
        {"IRA", 40, 25, "2024-02-04", 20000},
        {"Second IRA", 10, 30, "2024-02-09", 0}},
       80000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_entries();
    int day = 10;
    for (const Holding& h : c.holdings) {
      const std::int64_t cost = h.shares * h.price * 100;
      add({"2024-01-" + std::to_string(day++), {shares_of(h.account, "Fund", h.shares * kShare, cost, h.price * kUnit),
                                                leg(h.account, -cost)}});
    }
    for (const Holding& h : c.holdings) {
      const std::int64_t change = h.shares * kShare * (c.split_new - c.split_old) / c.split_old;
      add({h.split_day, {shares_of(h.account, "Fund", change, 0)}, std::nullopt, std::nullopt, "StkSplit"});
    }

    const std::vector<NetWorthPoint> worth = net_worth(ReportFilter{}, 1, ymd(2024, 2, 29));
    ASSERT_EQ(dates_of(worth), (std::vector<Date>{ymd(2024, 1, 31), ymd(2024, 2, 29)}));
    EXPECT_EQ(worth[0].net, c.net);
    EXPECT_EQ(worth[1].net, c.net);
    std::map<std::string, std::int64_t> by_account;
    for (const AccountValue& v : worth[1].by_account) by_account[v.name] = v.value;
    for (const Holding& h : c.holdings) EXPECT_EQ(by_account[h.account], h.value_after) << h.account;

    const std::vector<PortfolioPeriod> series = periods(ReportFilter{}, 1, FlowRule::Plain, ymd(2024, 2, 29));
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0].gain, c.net);
    EXPECT_EQ(series[1].start_value, c.net);
    EXPECT_EQ(series[1].end_value, c.net);
    EXPECT_EQ(series[1].gain, 0);

    // A series that starts after the second booking.
    ReportFilter late;
    late.from = ymd(2024, 2, 5);
    late.to = ymd(2024, 2, 29);
    const std::vector<NetWorthPoint> from_late = net_worth(late, 1, ymd(2024, 2, 29));
    ASSERT_FALSE(from_late.empty());
    EXPECT_EQ(from_late.back().net, c.net);
  }
}

TEST_F(SeriesTest, FlowsOfOneTransaction) {
  struct Case {
    const char* name;
    FlowRule rule;
    std::optional<std::string> action;
    TransactionSums sums;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"plain: a deposit", FlowRule::Plain, std::nullopt, {50000, -50000, true, 0}, 50000},
      {"plain: a dividend is return", FlowRule::Plain, std::string("Div"), {3000, 0, false, -3000}, 0},
      {"plain: a fee is return", FlowRule::Plain, std::nullopt, {-500, 0, false, 500}, 0},
      {"liquid: money from outside", FlowRule::Liquid, std::nullopt, {50000, -50000, true, 0}, 50000},
      {"liquid: a contribution without outside posting", FlowRule::Liquid, std::string("ContribX"), {7000, 0, false, 0},
       7000},
      {"liquid: any other action is no flow", FlowRule::Liquid, std::string("Buy"), {7000, 0, false, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(transaction_flow(c.rule, c.action, c.sums), c.expected);
  }
}

TEST_F(SeriesTest, ModifiedDietzPeriods) {
  add({"2024-01-02", {leg("Checking", -100000), leg("Brokerage", 100000)}});
  add({"2024-04-15", {leg("Brokerage", 1000), leg("Dividends", -1000)}});
  // A deposit on the period's last day: a flow without weight.
  add({"2024-04-30", {leg("Checking", -100000), leg("Brokerage", 100000)}});

  ReportFilter april;
  april.account_ids = {id("Brokerage")};
  april.from = ymd(2024, 4, 1);
  april.to = ymd(2024, 4, 30);
  const std::vector<PortfolioPeriod> one = periods(april, 0, FlowRule::Plain, ymd(2030, 1, 1));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].from, ymd(2024, 4, 1));
  EXPECT_EQ(one[0].date, ymd(2024, 4, 30));
  EXPECT_EQ(one[0].start_value, 100000);
  EXPECT_EQ(one[0].end_value, 201000);
  EXPECT_EQ(one[0].flows, 100000);
  EXPECT_EQ(one[0].gain, 1000);
  EXPECT_EQ(one[0].return_bps, std::optional<std::int64_t>(100));
  ASSERT_EQ(one[0].by_account.size(), 1u);
  EXPECT_EQ(one[0].by_account[0], (AccountValue{id("Brokerage"), "Brokerage", 201000, 1000}));

  // From nothing: the first period is weighted by the days the deposit was held.
  clear_entries();
  add({"2023-05-17", {leg("Checking", -100000), leg("Brokerage", 100000)}});
  add({"2023-06-01", {leg("Brokerage", 1000), leg("Dividends", -1000)}});
  ReportFilter quarter;
  quarter.to = ymd(2023, 6, 30);
  const std::vector<PortfolioPeriod> q = periods(quarter, 3, FlowRule::Plain, ymd(2030, 1, 1));
  ASSERT_EQ(q.size(), 1u);  // the empty first quarter is left out
  EXPECT_EQ(q[0].from, ymd(2023, 4, 1));
  EXPECT_EQ(q[0].start_value, 0);
  EXPECT_EQ(q[0].flows, 100000);
  // 44 days from 17 May to 30 June of the 90 from 1 April: 100000 x 44 / 90 = 48888;
  // 1000 x 10000 / 48888 = 204.
  EXPECT_EQ(q[0].return_bps, std::optional<std::int64_t>(204));

  // Money moved on the first day counts in full.
  clear_entries();
  add({"2025-01-01", {leg("Checking", -1000000), leg("Brokerage", 1000000)}});
  add({"2025-12-31", {leg("Brokerage", 100000), leg("Dividends", -100000)}});
  ReportFilter year;
  year.account_ids = {id("Brokerage")};
  year.from = ymd(2025, 1, 1);
  year.to = ymd(2025, 12, 31);
  for (const FlowRule rule : {FlowRule::Plain, FlowRule::Liquid}) {
    const std::vector<PortfolioPeriod> y = periods(year, 0, rule, ymd(2030, 1, 1));
    ASSERT_EQ(y.size(), 1u);
    EXPECT_EQ(y[0].flows, 1000000);
    EXPECT_EQ(y[0].return_bps, std::optional<std::int64_t>(1000));
  }

  // Nothing held, nothing deposited: no return.
  ReportFilter empty_period;
  empty_period.account_ids = {id("IRA")};
  empty_period.from = ymd(2023, 1, 1);
  empty_period.to = ymd(2023, 1, 31);
  add({"2024-01-01", {leg("IRA", 5), leg("Opening", -5)}});
  const std::vector<PortfolioPeriod> idle = periods(empty_period, 0, FlowRule::Plain, ymd(2030, 1, 1));
  ASSERT_EQ(idle.size(), 1u);
  EXPECT_EQ(idle[0].return_bps, std::nullopt);

  ReportFilter backwards;
  backwards.from = ymd(2023, 6, 1);
  backwards.to = ymd(2023, 5, 1);
  EXPECT_TRUE(periods(backwards, 1, FlowRule::Plain, ymd(2030, 1, 1)).empty());
}

TEST_F(SeriesTest, LiquidRuleAndTransfersWithinTheSet) {
  add({"2024-03-01", {leg("Checking", 300000), leg("Salary", -300000)}});
  add({"2024-03-02", {leg("Checking", -20000), leg("Groceries", 20000)}});
  add({"2024-03-03", {leg("Checking", -50000), leg("Brokerage", 50000)}});
  add({"2024-03-04", {leg("Brokerage", 400), leg("Dividends", -400)}});
  ReportFilter f;
  f.account_ids = {id("Checking"), id("Brokerage")};
  f.from = ymd(2024, 3, 1);
  f.to = ymd(2024, 3, 31);
  const std::vector<PortfolioPeriod> p = periods(f, 0, FlowRule::Liquid, ymd(2030, 1, 1));
  ASSERT_EQ(p.size(), 1u);
  // Salary in, groceries out; the transfer between the two and the dividend are no flows.
  EXPECT_EQ(p[0].flows, 280000);
  EXPECT_EQ(p[0].end_value, 280400);
  EXPECT_EQ(p[0].gain, 400);
  ASSERT_EQ(p[0].by_account.size(), 2u);
  // Shares of the flows: the transfer moves -50000 and +50000 between the two.
  EXPECT_EQ(p[0].by_account[0], (AccountValue{id("Brokerage"), "Brokerage", 50400, 400}));
  EXPECT_EQ(p[0].by_account[1], (AccountValue{id("Checking"), "Checking", 230000, 0}));
}

// A category whose name says interest, dividend or commission is what the accounts' money earned
// or cost only where the money is theirs: interest on a debt, or an investment expense paid from
// checking, is money spent under either rule; income paid in and the brokerage's own costs stay
// in the gain.
TEST_F(SeriesTest, InvestmentCategoriesAreReturnOnlyForTheAccountsOwnMoney) {
  account("Mortgage", AccountKind::Loan);
  account("Housing", AccountKind::Expense);
  account("Mortgage Interest", AccountKind::Expense, "USD", "Housing");
  account("Card Interest", AccountKind::Expense);
  account("Interest", AccountKind::Income);
  account("Margin Interest", AccountKind::Expense);
  account("Investment Expense", AccountKind::Expense);
  struct Case {
    const char* name;
    Entry entry;
    std::int64_t flows, gain;
  };
  const Case cases[] = {
      {"a mortgage payment from checking: the interest leaves with the principal",
       {"2024-03-05", {leg("Checking", -150000), leg("Mortgage", 100000), leg("Housing:Mortgage Interest", 50000)}},
       -150000, 0},
      {"the brokerage pays the mortgage: still a debt's interest",
       {"2024-03-05", {leg("Brokerage", -150000), leg("Mortgage", 100000), leg("Housing:Mortgage Interest", 50000)}},
       -150000, 0},
      {"a card's interest charge", {"2024-03-05", {leg("Card", -2500), leg("Card Interest", 2500)}}, -2500, 0},
      {"an investment expense paid from checking",
       {"2024-03-05", {leg("Checking", -900), leg("Investment Expense", 900)}}, -900, 0},
      {"bank interest paid into checking", {"2024-03-05", {leg("Checking", 300), leg("Interest", -300)}}, 0, 300},
      {"a dividend paid into the brokerage", {"2024-03-05", {leg("Brokerage", 400), leg("Dividends", -400)}}, 0, 400},
      {"margin interest charged in the brokerage",
       {"2024-03-05", {leg("Brokerage", -200), leg("Margin Interest", 200)}}, 0, -200},
  };
  ReportFilter f;
  f.account_ids = {id("Checking"), id("Card"), id("Brokerage")};
  f.from = ymd(2024, 3, 1);
  f.to = ymd(2024, 3, 31);
  for (const Case& c : cases) {
    clear_entries();
    add(c.entry);
    for (const FlowRule rule : {FlowRule::Plain, FlowRule::Liquid}) {
      SCOPED_TRACE(std::string(c.name) + (rule == FlowRule::Plain ? ", plain" : ", liquid"));
      const std::vector<PortfolioPeriod> p = periods(f, 0, rule, ymd(2030, 1, 1));
      ASSERT_EQ(p.size(), 1u);
      EXPECT_EQ(p[0].flows, c.flows);
      EXPECT_EQ(p[0].gain, c.gain);
    }
  }
}

// The planner's history asks for the whole set, then for each account alone over the same dates,
// taking the flows from what the first call read. Each part must come out as a call of its own
// would: a transfer within the set is money from outside for either account alone.
TEST_F(SeriesTest, LiquidFlowsOfEachAccountFromTheSetsReads) {
  add({"2023-12-31", {leg("Checking", 100000), leg("Salary", -100000)}});  // before the span
  add({"2024-03-01", {leg("Checking", 300000), leg("Salary", -300000)}});
  add({"2024-03-03", {leg("Checking", -50000), leg("Brokerage", 50000)}});
  add({"2024-03-05", {leg("Brokerage", -1000), leg("Groceries", 1000)}});  // spent from an investment account
  add({"2024-03-06", {leg("Card", -2000), leg("Groceries", 2000)}});
  add({"2024-03-07", {leg("IRA", 7000), leg("Opening", -7000)}, std::nullopt, std::nullopt, std::string("ContribX")});
  add({"2024-03-08", {with_home(leg("Euro Brokerage", 10000), 20000), leg("Checking", -20000)}});
  add({"2024-04-02", {leg("Checking", 900), leg("Salary", -900)}});  // after the span
  ReportFilter whole;
  whole.account_ids = {id("Checking"), id("Brokerage"), id("IRA"), id("Euro Brokerage")};
  whole.from = ymd(2024, 3, 1);
  whole.to = ymd(2024, 3, 31);
  struct Case {
    const char* name;
    std::vector<std::string> accounts;
    std::int64_t flows;
  };
  const Case cases[] = {
      {"the set: salary and the contribution in, the brokerage's spending out; transfers inside",
       whole.account_ids, 306000},
      {"checking alone: both transfers leave it", {id("Checking")}, 230000},
      {"an account outside the set reads for itself", {id("Card")}, -2000},
      {"brokerage alone: the transfer in, its own spending out", {id("Brokerage")}, 49000},
      {"the retirement account: a contribution from outside", {id("IRA")}, 7000},
      {"a foreign account counts the home amount", {id("Euro Brokerage")}, 20000},
  };
  FlowMemo memo;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportFilter f = whole;
    f.account_ids = c.accounts;
    auto shared = portfolio_series(db_, f, 0, FlowRule::Liquid, ymd(2030, 1, 1), &memo);
    ASSERT_TRUE(shared.ok()) << shared.error().display();
    const std::vector<PortfolioPeriod> alone = periods(f, 0, FlowRule::Liquid, ymd(2030, 1, 1));
    ASSERT_EQ(shared->size(), 1u);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ((*shared)[0].flows, c.flows);
    EXPECT_EQ(alone[0].flows, c.flows);
    EXPECT_EQ((*shared)[0].gain, alone[0].gain);
    EXPECT_EQ((*shared)[0].return_bps, alone[0].return_bps);
    EXPECT_EQ((*shared)[0].by_account, alone[0].by_account);
  }
  EXPECT_EQ(memo.accounts.size(), whole.account_ids.size());  // the card's call left it as it was
}

// The planner's history asks for the set and for each account alone; the shared form must give
// each part what a call of its own gives, also where the set's valuation differs from the
// account's alone (a holding without a stored price is valued at the latest trade of its security
// in any account valued with it) and for an account in another currency.
TEST_F(SeriesTest, EachAccountOfASetAsItsOwnSeries) {
  tessary::testing::add_rate(db_, "USD", "EUR", "2023-01-01", 900000000);
  tessary::testing::add_rate(db_, "USD", "EUR", "2024-01-01", 800000000);
  add({"2022-05-01", {leg("Checking", 500000), leg("Salary", -500000)}});
  add({"2023-02-01", {leg("Checking", -100000), leg("Brokerage", 100000)}});
  // Acme has no stored price: Brokerage bought at 100.00, the IRA later at 120.00.
  add({"2023-03-01", {shares_of("Brokerage", "Acme Corp", 10 * kShare, 100000, 100 * kUnit), leg("Brokerage", -100000)},
       std::nullopt, std::nullopt, std::string("Buy")});
  add({"2023-04-01", {leg("IRA", 60000), leg("Opening", -60000)}, std::nullopt, std::nullopt, std::string("ContribX")});
  add({"2023-06-01", {shares_of("IRA", "Acme Corp", 5 * kShare, 60000, 120 * kUnit), leg("IRA", -60000)},
       std::nullopt, std::nullopt, std::string("Buy")});
  add({"2023-07-01", {with_home(leg("Euro Brokerage", 45000), 50000), leg("Checking", -50000)}});
  add({"2023-08-01", {shares_of("Euro Brokerage", "Euro Fund", 4 * kShare, 40000, 100 * kUnit),
                      leg("Euro Brokerage", -40000)},
       std::nullopt, std::nullopt, std::string("Buy")});
  price("Euro Fund", "2023-12-29", 110 * kUnit);
  add({"2023-09-01", {leg("Checking", -2000), leg("Groceries", 2000)}});
  add({"2024-02-01", {leg("Brokerage", 700), leg("Dividends", -700)}, std::nullopt, std::nullopt, std::string("Div")});
  add({"2024-03-01", {leg("Card", -3000), leg("Groceries", 3000)}});

  ReportFilter f;
  f.account_ids = {id("Checking"), id("Card"), id("Brokerage"), id("IRA"), id("Euro Brokerage"), id("Pound Brokerage")};
  f.include_separate = true;
  f.to = ymd(2024, 4, 15);
  struct Case {
    const char* name;
    std::optional<Date> from;
  };
  const Case cases[] = {
      {"with a from: the parts share the set's reads", ymd(2021, 12, 1)},
      {"without: each part from its own first posting", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.from = c.from;
    auto shared = portfolio_series_with_parts(db_, f, 12, ymd(2030, 1, 1));
    ASSERT_TRUE(shared.ok()) << shared.error().display();
    const std::vector<PortfolioPeriod> whole = periods(f, 12, FlowRule::Liquid, ymd(2030, 1, 1));
    ASSERT_EQ(shared->whole.size(), whole.size());
    for (std::size_t k = 0; k < whole.size(); ++k) {
      EXPECT_EQ(shared->whole[k].flows, whole[k].flows);
      EXPECT_EQ(shared->whole[k].by_account, whole[k].by_account);
    }
    std::vector<std::string> parts;
    for (const auto& [account, got] : shared->parts) {
      SCOPED_TRACE(account);
      parts.push_back(account);
      ReportFilter one = f;
      one.account_ids = {account};
      const std::vector<PortfolioPeriod> alone = periods(one, 12, FlowRule::Liquid, ymd(2030, 1, 1));
      ASSERT_EQ(got.size(), alone.size());
      for (std::size_t k = 0; k < alone.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(got[k].from, alone[k].from);
        EXPECT_EQ(got[k].date, alone[k].date);
        EXPECT_EQ(got[k].start_value, alone[k].start_value);
        EXPECT_EQ(got[k].end_value, alone[k].end_value);
        EXPECT_EQ(got[k].flows, alone[k].flows);
        EXPECT_EQ(got[k].gain, alone[k].gain);
        EXPECT_EQ(got[k].currency_gain, alone[k].currency_gain);
        EXPECT_EQ(got[k].return_bps, alone[k].return_bps);
        EXPECT_EQ(got[k].by_account, alone[k].by_account);
      }
    }
    // In account order; the pound account has no postings and no series.
    EXPECT_EQ(parts, (std::vector<std::string>{id("Brokerage"), id("Card"), id("Checking"), id("Euro Brokerage"),
                                               id("IRA")}));
  }
  // Alone, the brokerage's shares are worth its own price of 100.00, not the IRA's later 120.00.
  f.from = ymd(2021, 12, 1);
  auto shared = portfolio_series_with_parts(db_, f, 12, ymd(2030, 1, 1));
  ASSERT_TRUE(shared.ok());
  ASSERT_EQ(shared->parts.front().second.size(), 4u);
  EXPECT_EQ(shared->parts.front().second[2].date, ymd(2023, 12, 31));
  EXPECT_EQ(shared->parts.front().second[2].end_value, 100000);
  ASSERT_EQ(shared->whole.size(), 4u);
  EXPECT_EQ(shared->whole[2].by_account[0].value, 120000);
}

TEST_F(SeriesTest, CurrencyGainOfAForeignAccount) {
  tessary::testing::add_rate(db_, "USD", "EUR", "2024-01-31", 500000000);
  tessary::testing::add_rate(db_, "USD", "EUR", "2024-02-29", 400000000);
  add({"2024-01-05", {with_home(leg("Euro Brokerage", 10000), 20000), leg("Opening", -20000)}});
  add({"2024-02-10", {with_home(leg("Euro Brokerage", 10000), 22222), leg("Checking", -22222)}});
  ReportFilter f;
  f.account_ids = {id("Euro Brokerage")};
  f.from = ymd(2024, 2, 1);
  f.to = ymd(2024, 2, 29);
  const std::vector<PortfolioPeriod> p = periods(f, 0, FlowRule::Plain, ymd(2030, 1, 1));
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].start_value, 20000);
  EXPECT_EQ(p[0].end_value, 50000);
  EXPECT_EQ(p[0].flows, 22222);
  EXPECT_EQ(p[0].gain, 7778);
  // The opening 100.00 euros gain 50.00 dollars; the deposit, booked at 222.22, is worth 250.00.
  EXPECT_EQ(p[0].currency_gain, 7778);
}

// ---- the set's flows read in parts side by side ----

void expect_same_periods(const std::vector<PortfolioPeriod>& got, const std::vector<PortfolioPeriod>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(got[k].from, want[k].from);
    EXPECT_EQ(got[k].date, want[k].date);
    EXPECT_EQ(got[k].start_value, want[k].start_value);
    EXPECT_EQ(got[k].end_value, want[k].end_value);
    EXPECT_EQ(got[k].flows, want[k].flows);
    EXPECT_EQ(got[k].gain, want[k].gain);
    EXPECT_EQ(got[k].currency_gain, want[k].currency_gain);
    EXPECT_EQ(got[k].return_bps, want[k].return_bps);
    EXPECT_EQ(got[k].by_account, want[k].by_account);
  }
}

void expect_same_parts(const PortfolioParts& got, const PortfolioParts& want) {
  expect_same_periods(got.whole, want.whole);
  ASSERT_EQ(got.parts.size(), want.parts.size());
  for (std::size_t i = 0; i < want.parts.size(); ++i) {
    SCOPED_TRACE(want.parts[i].first);
    EXPECT_EQ(got.parts[i].first, want.parts[i].first);
    expect_same_periods(got.parts[i].second, want.parts[i].second);
  }
}

// The series fixture on a file, so that other connections can read it, with four years of
// entries of every kind of flow: pay, spending, transfers within the set and out of it, buys,
// dividends, contributions, foreign home amounts, several transactions on one day; and entries
// whose action alone decides their flow (a contribution whose other posting is an investment
// category), so that a part that lost its actions would show.
class SeriesInPartsTest : public testing::OnFile<SeriesTest> {
 protected:
  void SetUp() override {
    OnFile::SetUp();
    ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
    tessary::testing::add_rate(db_, "USD", "EUR", "2021-01-01", 900000000);
    price("Acme Corp", "2022-06-30", 110 * kUnit);
    const Date first = ymd(2021, 1, 1);
    for (int n = 0; n < 1460; n += 2) {
      const std::string date = ledger::format_date(Date{std::chrono::sys_days{first} + std::chrono::days{n}});
      const std::int64_t a = 1000 + n;
      add({date, {leg("Checking", 3 * a), leg("Salary", -3 * a)}});
      switch (n % 10) {
        case 0: add({date, {leg("Checking", -a), leg("Groceries", a)}}); break;
        case 2: add({date, {leg("Checking", -a), leg("Brokerage", a)}}); break;
        case 4:
          add({date, {shares_of("Brokerage", "Acme Corp", kShare, a, a * 10000), leg("Brokerage", -a)}, std::nullopt,
               std::nullopt, std::string("Buy")});
          break;
        case 6:
          add({date, {leg("IRA", a), leg("Dividends", -a)}, std::nullopt, std::nullopt, std::string("Div")});
          break;
        case 8:
          if (n % 20 == 8) {
            add({date, {leg("IRA", a), leg("Dividends", -a)}, std::nullopt, std::nullopt, std::string("ContribX")});
          } else {
            add({date, {leg("Checking", -a), leg("Groceries", a)}, std::nullopt, std::nullopt, std::string("Cash")});
          }
          break;
        default: add({date, {with_home(leg("Euro Brokerage", a), a + 100), leg("Card", -a - 100)}}); break;
      }
    }
    ASSERT_TRUE(db_.exec_batch("COMMIT").ok());
    filter_.account_ids = {id("Checking"), id("Card"), id("Brokerage"), id("IRA"), id("Euro Brokerage")};
    filter_.include_separate = true;
    filter_.from = ymd(2020, 12, 1);
    filter_.to = ymd(2025, 3, 15);
  }

  PortfolioParts read(const SideReaders& side) {
    auto parts = portfolio_series_with_parts(db_, filter_, 12, ymd(2025, 3, 15), side);
    EXPECT_TRUE(parts.ok()) << parts.error().display();
    return parts.ok() ? std::move(*parts) : PortfolioParts{};
  }

  ReportFilter filter_;
};

// Any number of parts, up to one per day of the span and beyond, gives the single read's series
// of the set and of each account; so does a span that begins decades before the first posting
// (the parts are cut from that posting on).
TEST_F(SeriesInPartsTest, PartsGiveTheSingleReadsSeries) {
  for (const Date from : {ymd(2020, 12, 1), ymd(1980, 12, 1)}) {
    SCOPED_TRACE(ledger::format_date(from));
    filter_.from = from;
    const PortfolioParts single = read(SideReaders{});
    ASSERT_FALSE(single.whole.empty());
    for (std::size_t parts : {2u, 3u, 4u, 9u, 1700u, 5000u}) {
      SCOPED_TRACE(parts);
      expect_same_parts(read(side(parts)), single);
    }
  }
}

// Each part takes its transactions' actions: the fixture's actions decide some flows, and the
// parts give the single read's series with them and without them.
TEST_F(SeriesInPartsTest, PartsTakeTheActionsOfTheirTransactions) {
  const PortfolioParts with = read(SideReaders{});
  expect_same_parts(read(side(4)), with);
  auto cleared = other_.exec_batch("UPDATE transactions SET action = NULL WHERE action IN ('ContribX', 'Cash')");
  ASSERT_TRUE(cleared.ok()) << cleared.error().display();
  const PortfolioParts without = read(SideReaders{});
  ASSERT_GE(with.whole.size(), 2u);
  EXPECT_NE(with.whole[1].flows, without.whole[1].flows);
  expect_same_parts(read(side(4)), without);
}

// A stored date that does not read counts in the period its text falls in, in parts as in the
// single read: "2021-12-32" sorts after the year's last day, so its flows go to the next year.
TEST_F(SeriesInPartsTest, ADateThatDoesNotReadFallsWhereItsTextDoes) {
  const PortfolioParts before = read(SideReaders{});
  auto moved_on = other_.exec_batch("UPDATE postings SET date = '2021-12-32' WHERE date = '2021-12-31'; "
                                    "UPDATE transactions SET date = '2021-12-32' WHERE date = '2021-12-31'");
  ASSERT_TRUE(moved_on.ok()) << moved_on.error().display();
  const PortfolioParts after = read(SideReaders{});
  ASSERT_EQ(after.whole.size(), before.whole.size());
  ASSERT_GE(before.whole.size(), 3u);
  ASSERT_EQ(before.whole[1].date, ymd(2021, 12, 31));
  const std::int64_t moved = before.whole[1].flows - after.whole[1].flows;
  EXPECT_NE(moved, 0);
  EXPECT_EQ(after.whole[2].flows - before.whole[2].flows, moved);
  for (std::size_t parts : {2u, 4u}) {
    SCOPED_TRACE(parts);
    expect_same_parts(read(side(parts)), after);
  }
}

// More parts than readers: each part is read once, the caller's connection taking its share, and
// no more connections open than the readers allow.
TEST_F(SeriesInPartsTest, SideBySideReadsEachPartOnce) {
  for (std::size_t readers : {1u, 3u}) {
    SCOPED_TRACE(readers);
    constexpr std::size_t kParts = 10;
    std::atomic<std::size_t> opened{0};
    std::vector<std::atomic<int>> reads(kParts);
    std::mutex guard;
    std::set<const db::LedgerDb*> used;
    auto same = read_side_by_side(db_, side(readers, [&] { ++opened; }), kParts,
                                  [&](db::LedgerDb& on, std::size_t i) -> Result<void> {
                                    ++reads[i];
                                    std::lock_guard lock(guard);
                                    used.insert(&on);
                                    return Ok();
                                  });
    ASSERT_TRUE(same.ok()) << same.error().display();
    EXPECT_TRUE(*same);
    for (const std::atomic<int>& r : reads) EXPECT_EQ(r.load(), 1);
    EXPECT_EQ(opened.load(), readers - 1);
    EXPECT_LE(used.size(), readers);
    EXPECT_EQ(used.count(&db_), 1u);
  }
}

// The span's parts and its actions are read on no more connections than the readers allow.
TEST_F(SeriesInPartsTest, ReadsOnNoMoreConnectionsThanGiven) {
  const PortfolioParts single = read(SideReaders{});
  for (std::size_t parts : {2u, 4u}) {
    SCOPED_TRACE(parts);
    std::atomic<std::size_t> opened{0};
    expect_same_parts(read(side(parts, [&] { ++opened; })), single);
    EXPECT_EQ(opened.load(), parts - 1);  // the caller's connection reads one part
  }
}

// Parts that may have read across a commit are thrown away for the single read, which gives the
// series after it; parts whose connections do not open are read on the caller's.
TEST_F(SeriesInPartsTest, PartsAcrossAWriteGiveTheSeriesAfterIt) {
  const PortfolioParts before = read(SideReaders{});
  std::atomic<bool> written{false};
  auto write_once = [&] {
    if (written.exchange(true)) return;
    // Every year's flows change, the ones of the part read on the caller's connection too.
    auto done = other_.exec_batch("UPDATE postings SET amount = amount * 2 WHERE account_id IN "
                                  "(SELECT id FROM accounts WHERE kind = 'income')");
    EXPECT_TRUE(done.ok()) << done.error().display();
  };
  const PortfolioParts parted = read(side(4, write_once));
  ASSERT_TRUE(written);
  const PortfolioParts after = read(SideReaders{});
  ASSERT_EQ(after.whole.size(), before.whole.size());
  ASSERT_GE(before.whole.size(), 2u);
  EXPECT_NE(after.whole[1].flows, before.whole[1].flows);  // the first year's
  expect_same_parts(parted, after);

  SCOPED_TRACE("no connection opens");
  expect_same_parts(read(side(4, {}, true)), after);
}

}  // namespace
}  // namespace tessary::reports
