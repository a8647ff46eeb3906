// Accounts valued on a list of dates: cash, positions, splits with fetched quotes, options,
// futures, bonds and rates.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "core/reports/valuation.h"
#include "tests/core/reports/reports_fixture.h"
#include "tests/core/support/ledger_fixture.h"
#include "tests/support/temp_dir.h"

namespace tessary::reports {
namespace {

using ledger::AccountKind;
using testing::Entry;
using testing::Leg;
using testing::kShare;
using testing::kUnit;
using testing::leg;
using testing::shares_of;
using testing::ymd;

class ValuationTest : public testing::ReportsTest {
 protected:
  void SetUp() override {
    account("Checking", AccountKind::Checking);
    account("Brokerage", AccountKind::Brokerage);
    account("Euro Brokerage", AccountKind::Brokerage, "EUR");
    account("Pound Brokerage", AccountKind::Brokerage, "GBP");
    account("Opening", AccountKind::Equity);
  }

  std::vector<ledger::LedgerAccount> accounts(const std::vector<std::string>& names) {
    std::vector<ledger::LedgerAccount> out;
    for (const std::string& n : names) {
      auto a = ledger::get_account(db_, id(n));
      EXPECT_TRUE(a.ok());
      if (a.ok()) out.push_back(*a);
    }
    return out;
  }
  // The value (account currency) of one account on each date.
  std::vector<std::int64_t> values(const std::string& name, const std::vector<Date>& dates) {
    auto v = account_values_by_date(db_, accounts({name}), dates);
    EXPECT_TRUE(v.ok()) << v.error().display();
    std::vector<std::int64_t> out;
    if (!v.ok()) return out;
    for (const auto& list : *v) out.push_back(list.at(0).value);
    return out;
  }
  void set_source(const std::string& security_name, const std::string& date, const std::string& source) {
    ASSERT_TRUE(db_.execute("UPDATE prices SET source = ?1 WHERE security_id = ?2 AND date = ?3", source,
                            security(security_name), date)
                    .ok());
  }
};

TEST_F(ValuationTest, EmptyInputs) {
  auto no_accounts = account_values_by_date(db_, {}, {ymd(2024, 1, 1), ymd(2024, 2, 1)});
  ASSERT_TRUE(no_accounts.ok());
  EXPECT_EQ(no_accounts->size(), 2u);
  EXPECT_TRUE(no_accounts->at(0).empty());
  auto no_dates = account_values_by_date(db_, accounts({"Checking"}), {});
  ASSERT_TRUE(no_dates.ok());
  EXPECT_TRUE(no_dates->empty());
}

TEST_F(ValuationTest, CashAndPositionsByDate) {
  add({"2024-01-10", {leg("Checking", 500000), leg("Opening", -500000)}});
  add({"2024-01-15", {shares_of("Brokerage", "Acme", 10 * kShare, 100000, 100 * kUnit), leg("Checking", -100000)}});
  price("Acme", "2024-02-01", 110 * kUnit);
  // Sold down to nothing: the proceeds stay as cash, the shares are not priced.
  add({"2024-03-01", {shares_of("Brokerage", "Acme", -10 * kShare, -120000, 120 * kUnit), leg("Brokerage", 120000),
                      leg("Opening", -120000)}});
  // Bought without any usable price (no stored price, an amount of 0): the position is skipped.
  add({"2024-04-01", {shares_of("Brokerage", "Nameless", 5 * kShare, 0)}});

  const std::vector<Date> dates = {ymd(2024, 1, 9), ymd(2024, 1, 15), ymd(2024, 1, 31), ymd(2024, 2, 1),
                                   ymd(2024, 3, 1), ymd(2024, 4, 1)};
  EXPECT_EQ(values("Checking", dates), (std::vector<std::int64_t>{0, 400000, 400000, 400000, 400000, 400000}));
  // Before a stored price, the trade's price; from the stored price on, that one.
  EXPECT_EQ(values("Brokerage", dates), (std::vector<std::int64_t>{0, 100000, 100000, 110000, 120000, 120000}));
}

TEST_F(ValuationTest, FetchedQuotesRestateHoldingsForLaterSplits) {
  security("Splitco", std::string("SPL"));
  add({"2024-01-10", {shares_of("Brokerage", "Splitco", 100 * kShare, 1000000, 100 * kUnit), leg("Checking", -1000000)}});
  add({"2024-03-01", {shares_of("Brokerage", "Splitco", 100 * kShare, 0)}, std::nullopt, std::nullopt, "StkSplit"});
  price("Splitco", "2024-02-01", 50 * kUnit);
  price("Splitco", "2024-03-02", 55 * kUnit);

  struct Case {
    const char* name;
    const char* source;
    std::vector<std::int64_t> expected;  // on 2024-02-01 and 2024-03-02
  };
  const Case cases[] = {
      {"a fetched quote is in post-split shares", "yahoo:SPL", {1000000, 1100000}},
      {"a typed price is for the shares as held", "typed", {500000, 1100000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_source("Splitco", "2024-02-01", c.source);
    EXPECT_EQ(values("Brokerage", {ymd(2024, 2, 1), ymd(2024, 3, 2)}), c.expected);
  }
}

// A holding valued at its last trade price reads that price in the shares after every split
// since: 100 shares at 10.00 split 2-for-1 stay worth 1,000.00, whether the series begins before
// the split (the walk over the postings) or after it (the sums through the first date).
TEST_F(ValuationTest, TradePricesAreRestatedBySplits) {
  add({"2024-01-10", {shares_of("Brokerage", "Nopriced", 100 * kShare, 100000, 10 * kUnit), leg("Checking", -100000)}});
  add({"2024-03-01", {shares_of("Brokerage", "Nopriced", 100 * kShare, 0)}, std::nullopt, std::nullopt, "StkSplit"});
  EXPECT_EQ(values("Brokerage", {ymd(2024, 2, 1), ymd(2024, 3, 1), ymd(2024, 4, 1)}),
            (std::vector<std::int64_t>{100000, 100000, 100000}));
  EXPECT_EQ(values("Brokerage", {ymd(2024, 3, 2), ymd(2024, 4, 1)}), (std::vector<std::int64_t>{100000, 100000}));
  // The same split booked in a second account holding the security restates its price once.
  account("Second Brokerage", AccountKind::Brokerage);
  add({"2024-01-10", {shares_of("Second Brokerage", "Nopriced", 10 * kShare, 10000, 10 * kUnit), leg("Checking", -10000)}});
  add({"2024-03-01", {shares_of("Second Brokerage", "Nopriced", 10 * kShare, 0)}, std::nullopt, std::nullopt, "StkSplit"});
  auto both = account_values_by_date(db_, accounts({"Brokerage", "Second Brokerage"}), {ymd(2024, 2, 1), ymd(2024, 4, 1)});
  ASSERT_TRUE(both.ok()) << both.error().display();
  EXPECT_EQ(both->at(1).at(0).value, 100000);
  EXPECT_EQ(both->at(1).at(1).value, 10000);
}

// A split is an event of the security, booked once in every account that holds it, often on
// different days; the price of the last trade is restated by it once. The two accounts' value
// together on each date, whether a series begins before, between or after the bookings.
TEST_F(ValuationTest, ASplitBookedInSeveralAccountsRestatesTheTradePriceOnce) {
  account("IRA", AccountKind::Retirement);
  auto buy = [&](const std::string& date, const std::string& account, std::int64_t shares, std::int64_t price) {
    const std::int64_t cost = shares * price / 10000;  // minor units of 2 decimals
    add({date, {shares_of(account, "Fund", shares * kShare, cost, price), leg(account, -cost)}});
  };
  auto split = [&](const std::string& date, const std::string& account, std::int64_t added) {
    add({date, {shares_of(account, "Fund", added * kShare, 0)}, std::nullopt, std::nullopt, "StkSplit"});
  };
  // 100 shares bought at 10.00 and then 50 at 12.00, the price that values both.
  auto held_in_both = [&] {
    buy("2024-01-10", "Brokerage", 100, 10 * kUnit);
    buy("2024-01-20", "IRA", 50, 12 * kUnit);
  };
  struct Case {
    const char* name;
    std::function<void()> book;
    std::vector<Date> dates;
    std::vector<std::int64_t> expected;  // both accounts' value on each date
  };
  const Case cases[] = {
      // 200 + 100 shares at 6.00 (12.00 halved once) less 1,000.00 + 600.00 paid; between the
      // bookings the IRA's 50 shares are still as booked.
      {"one split booked two days apart",
       [&] {
         held_in_both();
         split("2024-02-01", "Brokerage", 100);
         split("2024-02-03", "IRA", 50);
       },
       {ymd(2024, 1, 31), ymd(2024, 2, 1), ymd(2024, 2, 2), ymd(2024, 2, 29)},
       {20000, -10000, -10000, 20000}},
      // A trade after the first booking is at the price in new shares: 310 shares at 6.50 less
      // 1,665.00 paid, however the second booking falls.
      {"a trade between the bookings is in new shares",
       [&] {
         held_in_both();
         split("2024-02-01", "Brokerage", 100);
         buy("2024-02-02", "Brokerage", 10, 6500000);
         split("2024-02-03", "IRA", 50);
       },
       {ymd(2024, 1, 31), ymd(2024, 2, 2), ymd(2024, 2, 3), ymd(2024, 2, 29)},
       {20000, 2500, 35000, 35000}},
      // Two 2-for-1 splits four years apart, each booked in both accounts a day apart: 400 + 200
      // shares at 3.00.
      {"splits years apart are two splits",
       [&] {
         buy("2020-01-10", "Brokerage", 100, 10 * kUnit);
         buy("2020-01-20", "IRA", 50, 12 * kUnit);
         split("2020-06-01", "Brokerage", 100);
         split("2020-06-02", "IRA", 50);
         split("2024-06-03", "Brokerage", 200);
         split("2024-06-04", "IRA", 100);
       },
       {ymd(2020, 6, 30), ymd(2024, 6, 3), ymd(2024, 6, 30)},
       {20000, -10000, 20000}},
      // The same ratio booked twice in one account doubles its shares twice: two splits.
      {"one account booking a ratio twice",
       [&] {
         buy("2024-01-10", "Brokerage", 100, 10 * kUnit);
         split("2024-02-01", "Brokerage", 100);
         split("2024-02-02", "Brokerage", 200);
       },
       {ymd(2024, 2, 1), ymd(2024, 2, 29)},
       {0, 0}},
      // Another ratio in the second account is not the same split: 12.00 / 2 / 3 = 2.00.
      {"another ratio is another split",
       [&] {
         held_in_both();
         split("2024-02-01", "Brokerage", 100);
         split("2024-02-02", "IRA", 100);
       },
       {ymd(2024, 2, 1), ymd(2024, 2, 29)},
       {-10000, -90000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_entries();
    c.book();
    // The series from each of its dates on: the sums through a first date, then the walk.
    for (std::size_t first = 0; first < c.dates.size(); ++first) {
      SCOPED_TRACE(ledger::format_date(c.dates[first]));
      const std::vector<Date> dates(c.dates.begin() + static_cast<std::ptrdiff_t>(first), c.dates.end());
      auto both = account_values_by_date(db_, accounts({"Brokerage", "IRA"}), dates);
      ASSERT_TRUE(both.ok()) << both.error().display();
      std::vector<std::int64_t> totals;
      for (const auto& list : *both) totals.push_back(list.at(0).value + list.at(1).value);
      EXPECT_EQ(totals, std::vector<std::int64_t>(c.expected.begin() + static_cast<std::ptrdiff_t>(first), c.expected.end()));
    }
  }
}

TEST_F(ValuationTest, OptionsFuturesAndBonds) {
  // Two call contracts at 5.00 a share, 100 shares each.
  add({"2024-12-01", {shares_of("Brokerage", "AAPL 01/17/2025 150 C", 2 * kShare, 100000, 5 * kUnit),
                      leg("Checking", -100000)}});
  EXPECT_EQ(values("Brokerage", {ymd(2025, 1, 17), ymd(2025, 1, 18)}), (std::vector<std::int64_t>{100000, 0}));
  clear_entries();

  // Long two ES contracts (50 a point) from 4000.00, priced at 4010.00: an open profit of 1,000.00.
  security("ES Dec 24", std::string("ESZ4"));
  add({"2024-10-01", {shares_of("Brokerage", "ES Dec 24", 2 * kShare, 0, 4000 * kUnit)}});
  EXPECT_EQ(values("Brokerage", {ymd(2024, 10, 1)}), std::vector<std::int64_t>{0});
  price("ES Dec 24", "2024-10-02", 4010 * kUnit);
  EXPECT_EQ(values("Brokerage", {ymd(2024, 10, 2)}), std::vector<std::int64_t>{100000});
  clear_entries();

  // A fill without a price: no average open price, so nothing, even with a stored price.
  security("NQ Dec 24", std::string("NQZ4"));
  add({"2024-10-01", {shares_of("Brokerage", "NQ Dec 24", 1 * kShare, 0)}});
  price("NQ Dec 24", "2024-10-01", 20000 * kUnit);
  EXPECT_EQ(values("Brokerage", {ymd(2024, 10, 2)}), std::vector<std::int64_t>{0});
  clear_entries();

  // A Treasury bond: the quantity is face value, the price a percentage of par.
  ASSERT_TRUE(db_.execute("INSERT INTO securities(id, name, kind, created_at, modified_at) "
                          "VALUES ('bond-1', 'T-Note 2030', 'Bond', 'x', 'x')")
                  .ok());
  securities_["T-Note 2030"] = "bond-1";
  add({"2024-05-01", {shares_of("Brokerage", "T-Note 2030", 10000 * kShare, 985000, 98500000), leg("Checking", -985000)}});
  price("T-Note 2030", "2024-06-01", 99 * kUnit);
  EXPECT_EQ(values("Brokerage", {ymd(2024, 5, 1), ymd(2024, 6, 1)}), (std::vector<std::int64_t>{985000, 990000}));
}

TEST_F(ValuationTest, ForeignAccountsInTheHomeCurrency) {
  tessary::testing::add_rate(db_, "USD", "EUR", "2024-02-01", 500000000);
  tessary::testing::add_rate(db_, "USD", "EUR", "2024-03-01", 400000000);
  add({"2024-01-10", {leg("Euro Brokerage", 10000), leg("Opening", -10000)}});
  add({"2024-01-10", {leg("Pound Brokerage", 7000), leg("Opening", -7000)}});
  add({"2024-01-10", {leg("Brokerage", 3000), leg("Opening", -3000)}});

  auto v = account_values_by_date(db_, accounts({"Euro Brokerage", "Pound Brokerage", "Brokerage", "Euro Brokerage"}),
                                  {ymd(2024, 1, 31), ymd(2024, 3, 15)});
  ASSERT_TRUE(v.ok()) << v.error().display();
  const std::vector<std::vector<AccountValuation>> expected = {
      // Before the first stored rate: the earliest one.
      {{500000000, 20000, 10000}, {std::nullopt, 7000, 7000}, {std::nullopt, 3000, 3000}, {500000000, 20000, 10000}},
      {{400000000, 25000, 10000}, {std::nullopt, 7000, 7000}, {std::nullopt, 3000, 3000}, {400000000, 25000, 10000}},
  };
  EXPECT_EQ(*v, expected);

  auto sums = holdings_value_by_date(db_, accounts({"Euro Brokerage", "Pound Brokerage", "Brokerage"}),
                                     {ymd(2024, 1, 31), ymd(2024, 3, 15)});
  ASSERT_TRUE(sums.ok()) << sums.error().display();
  EXPECT_EQ(*sums, (std::vector<std::int64_t>{30000, 35000}));
}

TEST_F(ValuationTest, BadStoredDataFailsTheWholeCall) {
  add({"2024-01-10", {shares_of("Brokerage", "Acme", 1 * kShare, 10000, 100 * kUnit), leg("Checking", -10000)}});
  ASSERT_TRUE(db_.execute("INSERT INTO prices(security_id, date, price_e6, source) VALUES (?1, '2024-02-30', 1, 'typed')",
                          security("Acme"))
                  .ok());
  auto bad_price = account_values_by_date(db_, accounts({"Brokerage"}), {ymd(2024, 3, 1)});
  ASSERT_FALSE(bad_price.ok());
  EXPECT_EQ(bad_price.error().kind(), CoreError::Kind::Date);

  // Shares through the first date beyond 64 bits fail rather than being capped.
  const std::int64_t most = std::numeric_limits<std::int64_t>::max();
  add({"2023-01-02", {shares_of("Pound Brokerage", "Bigco", most, 1)}});
  add({"2023-01-03", {shares_of("Pound Brokerage", "Bigco", most, 1)}});
  auto beyond = account_values_by_date(db_, accounts({"Pound Brokerage"}), {ymd(2023, 6, 30)});
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(beyond.error().display(), "database error: integer overflow");
}

// A grid whose first date comes after postings sums what lies before it; the same dates after a
// first date before every posting walk each posting from the start. Both must give the same values.
TEST_F(ValuationTest, SumsThroughTheFirstDateMatchAWalkFromTheStart) {
  account("Savings", AccountKind::Savings);
  security("Splitco", std::string("SPL"));
  tessary::testing::add_rate(db_, "USD", "EUR", "2020-01-01", 900000000);
  tessary::testing::add_rate(db_, "USD", "EUR", "2024-06-01", 800000000);
  // Cash far from and near to the grid's first dates, so that both ways of summing it are taken.
  add({"2015-03-01", {leg("Checking", 900000), leg("Opening", -900000)}});
  add({"2015-03-02", {leg("Savings", 10000), leg("Opening", -10000)}});
  for (int y = 2016; y <= 2025; ++y) {
    add({std::to_string(y) + "-06-15", {leg("Checking", -1000 * y % 7000), leg("Savings", 1000 * y % 7000)}});
  }
  add({"2026-02-01", {leg("Checking", -5000), leg("Opening", 5000)}});  // after the last date
  add({"2020-01-10", {leg("Euro Brokerage", 40000), leg("Opening", -40000)}});
  // Two trades of one day in the order they were entered: the later one's price is the last known.
  add({"2019-04-01", {shares_of("Brokerage", "Acme", 10 * kShare, 100000, 100 * kUnit), leg("Checking", -100000)}});
  add({"2019-04-01", {shares_of("Brokerage", "Acme", 5 * kShare, 60000, 120 * kUnit), leg("Checking", -60000)}});
  add({"2019-04-01", {shares_of("Brokerage", "Acme", 0, 0), leg("Checking", 0)}});  // carries no price
  // Shares held through a split after some first dates, valued by a fetched quote.
  add({"2018-01-10", {shares_of("Brokerage", "Splitco", 100 * kShare, 100000, 10 * kUnit), leg("Checking", -100000)}});
  add({"2023-03-01", {shares_of("Brokerage", "Splitco", 100 * kShare, 0)}, std::nullopt, std::nullopt, "StkSplit"});
  price("Splitco", "2022-01-03", 12 * kUnit, "yahoo:SPL");
  price("Splitco", "2024-01-03", 7 * kUnit, "typed");
  add({"2024-05-01", {shares_of("Brokerage", "Acme", -3 * kShare, -39000, 130 * kUnit), leg("Brokerage", 39000),
                      leg("Opening", -39000)}});
  // A priced trade, then one whose amount is too small to give a price: the walk keeps the first.
  add({"2021-02-01", {shares_of("Brokerage", "Tinyco", 1000 * kShare, 5000000, 5000 * kUnit), leg("Checking", -5000000)}});
  add({"2021-02-02", {shares_of("Brokerage", "Tinyco", 1000000 * kShare, 1)}});
  // A futures position, whose value needs every fill.
  security("ES Mar 21", std::string("ESH1"));
  add({"2020-11-02", {shares_of("Brokerage", "ES Mar 21", 1 * kShare, 0, 3500 * kUnit)}});
  add({"2020-12-01", {shares_of("Brokerage", "ES Mar 21", 1 * kShare, 0, 3600 * kUnit)}});
  price("ES Mar 21", "2021-01-04", 3700 * kUnit);
  // A security bought in the euro account and in the dollar one, sold in the euro account only
  // after some first dates, and once with a trade that names it without moving shares.
  add({"2020-03-02", {shares_of("Euro Brokerage", "Eurostock", 50 * kShare, 25000, 5 * kUnit),
                      leg("Euro Brokerage", -25000)}});
  add({"2020-04-01", {shares_of("Brokerage", "Eurostock", 10 * kShare, 6000, 6 * kUnit), leg("Checking", -6000)}});
  add({"2025-12-10", {shares_of("Euro Brokerage", "Eurostock", -20 * kShare, -16000, 8 * kUnit),
                      leg("Euro Brokerage", 16000)}});
  {
    Leg named = leg("Euro Brokerage", 0);
    named.security = "Eurostock";
    add({"2024-02-01", {named}});
  }

  const std::vector<ledger::LedgerAccount> all =
      accounts({"Checking", "Savings", "Brokerage", "Euro Brokerage", "Pound Brokerage"});
  struct Case {
    const char* name;
    std::vector<Date> dates;
  };
  const Case cases[] = {
      {"first date near the end: sums off the totals", {ymd(2025, 11, 30), ymd(2025, 12, 31)}},
      {"first date in the middle, split still to come",
       {ymd(2021, 1, 31), ymd(2022, 1, 3), ymd(2023, 2, 28), ymd(2023, 3, 1), ymd(2024, 6, 30)}},
      {"first date on a day with trades", {ymd(2019, 4, 1), ymd(2020, 12, 31)}},
      {"first date between two fills of a future", {ymd(2020, 11, 30), ymd(2021, 1, 4)}},
      {"first date between the priced and the unpriced trade", {ymd(2021, 2, 1), ymd(2021, 2, 2), ymd(2021, 3, 1)}},
      {"one date only", {ymd(2024, 12, 31)}},
      {"repeated first date", {ymd(2022, 6, 30), ymd(2022, 6, 30), ymd(2022, 7, 31)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Date> from_start = {ymd(1990, 1, 1)};
    from_start.insert(from_start.end(), c.dates.begin(), c.dates.end());
    auto walked = account_values_by_date(db_, all, from_start);
    ASSERT_TRUE(walked.ok()) << walked.error().display();
    walked->erase(walked->begin());
    auto summed = account_values_by_date(db_, all, c.dates);
    ASSERT_TRUE(summed.ok()) << summed.error().display();
    EXPECT_EQ(*summed, *walked);
  }
}

// The share days, trade transactions, share postings and cash days kept on the connection follow
// every change made here: after each change the values equal those of a fresh connection on a copy of the
// ledger, which keeps nothing.
TEST_F(ValuationTest, KeptFiguresFollowEveryChange) {
  account("Savings", AccountKind::Savings);
  add({"2015-03-01", {leg("Checking", 900000), leg("Opening", -900000)}});
  const std::string bought =
      add({"2019-04-01", {shares_of("Brokerage", "Acme", 10 * kShare, 100000, 100 * kUnit), leg("Checking", -100000)}});
  add({"2025-03-03", {shares_of("Brokerage", "Acme", 5 * kShare, 55000, 110 * kUnit), leg("Checking", -55000)}});
  add({"2025-04-01", {leg("Checking", -2500), leg("Savings", 2500)}});
  add({"2020-01-10", {shares_of("Euro Brokerage", "Acme", 4 * kShare, 36000, 90 * kUnit),
                      leg("Euro Brokerage", -36000)}});
  price("Acme", "2025-06-02", 120 * kUnit);
  // A fetched quote before the later trade: once that trade is marked a split, it restates the
  // holding valued by this quote.
  price("Acme", "2024-12-02", 105 * kUnit, "yahoo");
  // Two fills of one trade in a security without stored prices: the later one's price values it.
  const std::string fills =
      add({"2022-05-02", {shares_of("Brokerage", "Beta", 2 * kShare, 4000, 20 * kUnit),
                          shares_of("Brokerage", "Beta", 2 * kShare, 5000, 25 * kUnit), leg("Checking", -9000)}});
  const std::string other_trade =
      add({"2022-05-02", {shares_of("Euro Brokerage", "Beta", 1 * kShare, 2200, 22 * kUnit),
                          leg("Euro Brokerage", -2200)}});

  const std::vector<ledger::LedgerAccount> all = accounts({"Checking", "Savings", "Brokerage", "Euro Brokerage"});
  const std::vector<std::vector<Date>> grids = {
      {ymd(2024, 12, 31), ymd(2025, 3, 31), ymd(2025, 6, 30), ymd(2025, 12, 31)},
      {ymd(2025, 3, 3), ymd(2025, 12, 31)},
      {ymd(2019, 12, 31), ymd(2025, 12, 31)},
      // From before the first entry: every trade and every cash day is walked (and kept).
      {ymd(2014, 12, 31), ymd(2019, 4, 1), ymd(2022, 5, 2), ymd(2022, 12, 31), ymd(2025, 12, 31)},
  };
  tessary::testing::TempDir dir;
  int copies = 0;
  // Every grid valued here, against the same grids on a fresh connection to a copy.
  auto expect_fresh = [&](const char* step) {
    SCOPED_TRACE(step);
    const std::string path = dir.file("copy" + std::to_string(copies++) + ".db");
    ASSERT_TRUE(db_.execute("VACUUM INTO ?1", path).ok());
    auto fresh = db::open_file(path);
    ASSERT_TRUE(fresh.ok()) << fresh.error().display();
    for (const std::vector<Date>& dates : grids) {
      auto here = account_values_by_date(db_, all, dates);
      auto there = account_values_by_date(*fresh, all, dates);
      ASSERT_TRUE(here.ok()) << here.error().display();
      ASSERT_TRUE(there.ok()) << there.error().display();
      EXPECT_EQ(*here, *there);
    }
  };
  const std::string acme = security("Acme");
  const struct {
    const char* name;
    std::function<void()> change;
  } steps[] = {
      {"nothing changed yet", [] {}},
      {"a bank entry after the first dates",
       [&] { add({"2025-05-05", {leg("Checking", -700), leg("Opening", 700)}}); }},
      {"a bank amount changed",
       [&] { ASSERT_TRUE(db_.execute("UPDATE postings SET amount = amount - 100 WHERE amount = -700").ok()); }},
      {"a trade before the first dates changed in quantity",
       [&] {
         ASSERT_TRUE(db_.execute("UPDATE postings SET quantity_e8 = ?1 WHERE transaction_id = ?2 AND security_id = ?3",
                                 12 * kShare, bought, acme)
                         .ok());
       }},
      {"a later trade marked a split",
       [&] {
         ASSERT_TRUE(db_.execute("UPDATE transactions SET action = 'StkSplit' WHERE id = (SELECT transaction_id "
                                 "FROM postings WHERE date = '2025-03-03' AND security_id IS NOT NULL)")
                         .ok());
       }},
      {"a trade moved across the first dates",
       [&] {
         ASSERT_TRUE(db_.execute("UPDATE postings SET date = '2025-02-03' WHERE transaction_id = ?1", bought).ok());
         ASSERT_TRUE(db_.execute("UPDATE transactions SET date = '2025-02-03' WHERE id = ?1", bought).ok());
       }},
      {"a trade deleted", [&] { ASSERT_TRUE(db_.execute("DELETE FROM transactions WHERE id = ?1", bought).ok()); }},
      {"two fills of one trade put in the other order",
       [&] {
         ASSERT_TRUE(db_.execute("UPDATE postings SET seq = 1 - seq WHERE transaction_id = ?1 AND seq IN (0, 1)", fills)
                         .ok());
       }},
      {"a fill moved to a trade entered later on the same day",
       [&] {
         ASSERT_TRUE(db_.execute("UPDATE postings SET transaction_id = ?1, seq = 5 WHERE transaction_id = ?2 AND seq = 0",
                                 other_trade, fills)
                         .ok());
       }},
      {"a new security bought before the first dates",
       [&] {
         add({"2018-06-01", {shares_of("Euro Brokerage", "Newco", 3 * kShare, 3000, 10 * kUnit),
                             leg("Euro Brokerage", -3000)}});
       }},
      {"a rolled-back entry",
       [&] {
         ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
         add({"2025-07-01", {shares_of("Brokerage", "Acme", 1 * kShare, 12000), leg("Checking", -12000)}});
         auto inside = account_values_by_date(db_, all, grids[0]);
         ASSERT_TRUE(inside.ok()) << inside.error().display();
         ASSERT_TRUE(db_.exec_batch("ROLLBACK").ok());
       }},
      {"changes read inside their transaction, then committed",
       [&] {
         ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
         add({"2025-08-01", {shares_of("Brokerage", "Acme", 2 * kShare, 25000), leg("Checking", -25000)}});
         add({"2025-08-02", {leg("Savings", 900), leg("Opening", -900)}});
         auto inside = account_values_by_date(db_, all, grids[0]);
         ASSERT_TRUE(inside.ok()) << inside.error().display();
         ASSERT_TRUE(db_.exec_batch("COMMIT").ok());
         auto after = account_values_by_date(db_, all, grids[0]);
         ASSERT_TRUE(after.ok()) << after.error().display();
         EXPECT_EQ(*inside, *after);
       }},
  };
  for (const auto& step : steps) {
    step.change();
    expect_fresh(step.name);
  }
}

// What one connection keeps gives way to another connection's commit: a trade's shares, a fill's
// order and a bank amount changed there are in the next values here, as on a fresh connection.
TEST_F(ValuationTest, KeptFiguresFollowAnotherConnectionsCommit) {
  add({"2015-03-01", {leg("Checking", 900000), leg("Opening", -900000)}});
  const std::string bought =
      add({"2019-04-01", {shares_of("Brokerage", "Acme", 10 * kShare, 100000, 100 * kUnit),
                          shares_of("Brokerage", "Acme", 1 * kShare, 11000, 110 * kUnit), leg("Checking", -111000)}});
  add({"2023-07-03", {leg("Checking", -2500), leg("Opening", 2500)}});
  tessary::testing::TempDir dir;
  const std::string path = dir.file("ledger.db");
  ASSERT_TRUE(db_.execute("VACUUM INTO ?1", path).ok());
  auto mine = db::open_file(path);
  ASSERT_TRUE(mine.ok()) << mine.error().display();
  auto other = db::open_file(path);
  ASSERT_TRUE(other.ok()) << other.error().display();

  const std::vector<ledger::LedgerAccount> all = accounts({"Checking", "Brokerage"});
  const std::vector<Date> dates = {ymd(2014, 12, 31), ymd(2019, 4, 1), ymd(2023, 12, 31)};
  auto expect_fresh = [&](const char* step) {
    SCOPED_TRACE(step);
    auto here = account_values_by_date(*mine, all, dates);
    auto fresh = db::open_file(path);
    ASSERT_TRUE(fresh.ok()) << fresh.error().display();
    auto there = account_values_by_date(*fresh, all, dates);
    ASSERT_TRUE(here.ok()) << here.error().display();
    ASSERT_TRUE(there.ok()) << there.error().display();
    EXPECT_EQ(*here, *there);
  };
  const struct {
    const char* name;
    const char* sql;
  } steps[] = {
      {"nothing changed yet", ""},
      {"the trade's shares", "UPDATE postings SET quantity_e8 = quantity_e8 * 2 WHERE transaction_id = ?1 AND seq = 0"},
      {"the fills' order", "UPDATE postings SET seq = 1 - seq WHERE transaction_id = ?1 AND seq IN (0, 1)"},
      {"a bank amount", "UPDATE postings SET amount = amount - 100 WHERE amount = -2500 AND transaction_id <> ?1"},
  };
  for (const auto& step : steps) {
    if (*step.sql) {
      ASSERT_TRUE(other->execute(step.sql, bought).ok());
    }
    expect_fresh(step.name);
    expect_fresh(step.name);  // the second time from what the first kept
  }
}

}  // namespace
}  // namespace tessary::reports
