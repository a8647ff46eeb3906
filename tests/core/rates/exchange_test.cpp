// Rate look-up, the fixed-point conversions, the revaluation of home values with its balancing
// (Currency Exchange, squaring of entered lines), and the balancing of imported transactions.
#include "core/rates/exchange.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/foreign_split/split.h"
#include "tests/core/support/currency_fixture.h"

namespace tessary::rates {
namespace {

using ledger::AccountKind;

Date date_of(const char* text) { return *ledger::parse_date(text); }

TEST(Conversions, RoundHalvesAwayFromZeroIn128Bits) {
  struct Row {
    const char* name;
    bool divide;  // convert_div, else convert_mul
    std::int64_t amount;
    std::uint32_t from, to;
    std::int64_t rate_e9;
    std::int64_t want;
  } rows[] = {
      {"euro cents to dollar cents at 0.92", true, 10000, 2, 2, 920000000, 10870},
      {"yen to dollar cents at 150", true, 15000, 0, 2, 150000000000, 10000},
      {"half rounds up", true, 5, 2, 2, 2000000000, 3},
      {"negative half rounds down", true, -5, 2, 2, 2000000000, -3},
      {"just below half rounds toward zero", true, 4999, 2, 2, 10000000000, 500},
      {"fewer decimals in the result", true, 12345, 2, 0, 1000000000, 123},
      {"fewer decimals, half", true, 12350, 2, 0, 1000000000, 124},
      {"amount times 10^9 beyond 64 bits", true, 9000000000000000000, 2, 2, 1000000000, 9000000000000000000},
      {"rate 0 gives 0", true, 10000, 2, 2, 0, 0},
      {"negative rate gives 0", true, 10000, 2, 2, -920000000, 0},
      {"dollar cents to euro cents at 0.92", false, 10870, 2, 2, 920000000, 10000},
      {"multiply, half rounds up", false, 5, 2, 2, 500000000, 3},
      {"multiply, negative half rounds down", false, -5, 2, 2, 500000000, -3},
      {"more decimals in the result", false, 100, 0, 2, 1000000000, 10000},
      {"multiply, fewer decimals", false, 150, 2, 0, 1000000000, 2},
      {"product beyond 64 bits", false, 9000000000000000, 2, 2, 1000000000, 9000000000000000},
      {"multiply, rate 0 gives 0", false, 10870, 2, 2, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::int64_t got = row.divide ? convert_div(row.amount, row.from, row.to, row.rate_e9)
                                        : convert_mul(row.amount, row.from, row.to, row.rate_e9);
    EXPECT_EQ(got, row.want);
  }
}

class RatesTest : public testing::CurrencyLedger {};

TEST_F(RatesTest, RateOnTakesLatestEarlierElseEarliestAndNeverTheReversePair) {
  rate("USD", "EUR", "2024-01-02", 910000000);
  rate("USD", "EUR", "2024-01-05", 920000000);
  rate("EUR", "GBP", "2024-01-01", 860000000);
  struct Row {
    const char* name;
    const char* base;
    const char* quote;
    const char* day;
    std::optional<std::int64_t> want_rate;
    const char* want_date;
  } rows[] = {
      {"between two rates", "USD", "EUR", "2024-01-04", 910000000, "2024-01-02"},
      {"on a stored day", "USD", "EUR", "2024-01-05", 920000000, "2024-01-05"},
      {"before the first rate", "USD", "EUR", "2023-12-31", 910000000, "2024-01-02"},
      {"after the last rate", "USD", "EUR", "2024-02-01", 920000000, "2024-01-05"},
      {"currency against itself", "JPY", "JPY", "2024-03-09", 1000000000, "2024-03-09"},
      {"only the reverse pair is stored", "GBP", "EUR", "2024-01-04", std::nullopt, nullptr},
      {"no row at all", "USD", "ILS", "2024-01-04", std::nullopt, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = rate_on(db_, row.base, row.quote, date_of(row.day));
    ASSERT_TRUE(got.ok()) << got.error().display();
    ASSERT_EQ(got->has_value(), row.want_rate.has_value());
    if (!row.want_rate) continue;
    EXPECT_EQ((*got)->rate_e9, *row.want_rate);
    EXPECT_EQ(ledger::format_date((*got)->date), row.want_date);
  }
}

TEST_F(RatesTest, RateOnFailsOnAStoredDateThatDoesNotRead) {
  rate("USD", "EUR", "2024-13-01", 910000000);
  auto got = rate_on(db_, "USD", "EUR", date_of("2024-01-04"));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().display(), "invalid date '2024-13-01'");
}

// A transfer of 100.00 EUR out of a euro account into a dollar account that received 110.00 USD.
class TransferTest : public RatesTest {
 protected:
  void SetUp() override {
    RatesTest::SetUp();
    euro_ = account("Euro Bank", AccountKind::Checking, "EUR");
    dollar_ = account("Checking", AccountKind::Checking);
    txn_ = txn("2024-03-01");
    euro_leg_ = post_lookup(txn_, euro_, -10000);
    dollar_leg_ = post(txn_, dollar_, 11000);
  }

  std::int64_t total_changes() { return sqlite3_total_changes64(db_.raw()); }

  std::string euro_, dollar_, txn_, euro_leg_, dollar_leg_;
};

TEST_F(TransferTest, RevaluationBooksAndFollowsTheDifferenceInCurrencyExchange) {
  rate("USD", "EUR", "2024-03-01", 920000000);
  auto first = revalue_one(db_, txn_);
  ASSERT_TRUE(first.ok()) << first.error().display();
  EXPECT_EQ(home_of(euro_leg_), -10870);
  EXPECT_EQ(exchange_amount(txn_), -130);
  EXPECT_EQ(home_sum(txn_), 0);
  EXPECT_EQ(first->postings_valued, 1u);
  EXPECT_EQ(first->transactions_touched, 1u);
  EXPECT_EQ(first->missing_rate, 0u);
  auto placed = db_.query_one("SELECT seq || ' ' || date || ' ' || status || ' ' || "
                              "(home_amount IS NULL AND rate_kind IS NULL AND memo IS NULL) FROM postings "
                              "WHERE transaction_id = ?1 AND seq = 2",
                              db::read_text0, txn_);
  ASSERT_TRUE(placed.ok());
  EXPECT_EQ(*placed, "2 2024-03-01  1");

  rate("USD", "EUR", "2024-03-01", 900000000);
  auto second = revalue_all(db_);
  ASSERT_TRUE(second.ok()) << second.error().display();
  EXPECT_EQ(home_of(euro_leg_), -11111);
  EXPECT_EQ(exchange_amount(txn_), 111);
  EXPECT_EQ(home_sum(txn_), 0);

  const std::int64_t before = total_changes();
  auto again = revalue_all(db_);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(total_changes(), before) << "an unchanged rate writes nothing";
  EXPECT_EQ(again->postings_valued, 1u);
  EXPECT_EQ(again->transactions_touched, 0u);
}

// After an edit of the home side the rates are unchanged: only a forced revaluation (the one that
// follows a save) rebalances; the ledger-wide one leaves transactions whose values did not move.
TEST_F(TransferTest, OnlyAForcedRevaluationRebalancesUnchangedValues) {
  rate("USD", "EUR", "2024-03-01", 920000000);
  ASSERT_TRUE(revalue_one(db_, txn_).ok());
  run("UPDATE postings SET amount = 11100 WHERE id = ?1", dollar_leg_);

  auto all = revalue_all(db_);
  ASSERT_TRUE(all.ok()) << all.error().display();
  EXPECT_EQ(all->transactions_touched, 0u);
  EXPECT_EQ(exchange_amount(txn_), -130);

  auto one = revalue_one(db_, txn_);
  ASSERT_TRUE(one.ok()) << one.error().display();
  EXPECT_EQ(one->transactions_touched, 1u);
  EXPECT_EQ(exchange_amount(txn_), -230);
  EXPECT_EQ(home_sum(txn_), 0);
}

TEST_F(TransferTest, MissingRateKeepsThePlaceholderAndBooksNothing) {
  auto got = revalue_one(db_, txn_);
  ASSERT_TRUE(got.ok()) << got.error().display();
  EXPECT_EQ(home_of(euro_leg_), -10000);
  EXPECT_EQ(exchange_amount(txn_), std::nullopt);
  EXPECT_EQ(got->missing_rate, 1u);
  EXPECT_EQ(got->postings_valued, 0u);
  EXPECT_EQ(got->transactions_touched, 0u);
}

TEST_F(TransferTest, ZeroExchangePostingGoesOnceBalanced) {
  rate("USD", "EUR", "2024-03-01", 909090909);  // 10000 / 0.909090909 = 11000
  const std::string exchange = account("Currency Exchange", AccountKind::Equity);
  post(txn_, exchange, 0);
  auto got = revalue_one(db_, txn_);
  ASSERT_TRUE(got.ok()) << got.error().display();
  EXPECT_EQ(home_of(euro_leg_), -11000);
  EXPECT_EQ(exchange_amount(txn_), std::nullopt);
}

TEST_F(RatesTest, LookalikeExchangeAccountIsNotTakenForCurrencyExchange) {
  const std::string euro = account("Euro Bank", AccountKind::Checking, "EUR");
  const std::string dollar = account("Checking", AccountKind::Checking);
  const std::string lookalike = account("Currency exchange", AccountKind::Equity);
  rate("USD", "EUR", "2024-03-01", 920000000);
  const std::string t = txn("2024-03-01");
  post_lookup(t, euro, -10000);
  post(t, dollar, 11000);
  const std::string odd = post(t, lookalike, 0);
  ASSERT_TRUE(revalue_one(db_, t).ok());
  EXPECT_EQ(amount_of(odd), 0) << "a differently cased name is an ordinary home posting";
  EXPECT_EQ(home_sum(t), 0);
}

// A salary paid in shekels whose income line was entered in shekels.
TEST_F(RatesTest, EnteredLinesAreSquaredInsteadOfBookingCurrencyExchange) {
  const std::string shekels = account("Shekel Bank", AccountKind::Checking, "ILS");
  const std::string salary = account("Salary", AccountKind::Income);
  rate("USD", "ILS", "2024-05-01", 3640000000);
  const std::string t = txn("2024-05-01");
  const std::string pay = post_lookup(t, shekels, 2700004);
  testing::PostingExtras entered;
  entered.entered_amount = -2700004;
  entered.entered_currency = "ILS";
  const std::string line = post(t, salary, -750000, entered);
  auto got = revalue_one(db_, t);
  ASSERT_TRUE(got.ok()) << got.error().display();
  EXPECT_EQ(home_of(pay), 741759);
  EXPECT_EQ(amount_of(line), -741759);
  EXPECT_EQ(exchange_amount(t), std::nullopt);
  EXPECT_EQ(home_sum(t), 0);
}

// A sale in a euro brokerage paid into a dollar account, each side given in its own currency, so
// that what they leave over sits on Currency Exchange: the commission line, entered in euros,
// takes its figure at the rate, and Currency Exchange what is left (nothing without a spread).
TEST_F(RatesTest, EnteredLinesBesideCurrencyExchangeTakeTheirFigures) {
  const std::string depot = account("Depot", AccountKind::Brokerage, "EUR");
  const std::string checking = account("Checking", AccountKind::Checking);
  const std::string commissions = account("Commissions", AccountKind::Expense);
  const std::string exchange = account("Currency Exchange", AccountKind::Equity);
  rate("USD", "EUR", "2024-03-01", 800000000);
  struct Row {
    const char* name;
    std::int64_t dollars;                      // into the checking account
    std::optional<std::int64_t> want_exchange;
  } rows[] = {{"at the day's rate", 25000, std::nullopt}, {"with a spread", 24900, 100}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string t = txn("2024-03-01");
    const std::string sold = post_lookup(t, depot, -20500);
    testing::PostingExtras entered;
    entered.entered_amount = 500;
    entered.entered_currency = "EUR";
    const std::string line = post(t, commissions, 500, entered);
    post(t, checking, row.dollars);
    post(t, exchange, 20000 - row.dollars);
    auto got = revalue_one(db_, t);
    ASSERT_TRUE(got.ok()) << got.error().display();
    EXPECT_EQ(home_of(sold), -25625);
    EXPECT_EQ(amount_of(line), 625);
    EXPECT_EQ(exchange_amount(t), row.want_exchange);
    EXPECT_EQ(home_sum(t), 0);
  }
}

// Lines entered in a currency the transaction has no posting in get no rate from it: they share
// what is left in proportion to their stored amounts, the truncation's rest on the largest.
TEST_F(RatesTest, UnconvertedLinesShareTheRestInProportion) {
  const std::string euro = account("Euro Bank", AccountKind::Checking, "EUR");
  const std::string food = account("Food", AccountKind::Expense);
  const std::string fuel = account("Fuel", AccountKind::Expense);
  rate("USD", "EUR", "2024-03-01", 920000000);
  struct Row {
    const char* name;
    std::int64_t euro_amount;  // converts to the rest R with the opposite sign
    std::int64_t want_food, want_fuel;
  } rows[] = {
      {"R = -1000 splits evenly", 920, -750, -250},
      {"R = -1001 puts the extra cent on the larger line", 921, -751, -250},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string t = txn("2024-03-01");
    post_lookup(t, euro, row.euro_amount);
    testing::PostingExtras pounds;
    pounds.entered_amount = -1;
    pounds.entered_currency = "GBP";
    const std::string food_line = post(t, food, -300, pounds);
    const std::string fuel_line = post(t, fuel, -100, pounds);
    ASSERT_TRUE(revalue_one(db_, t).ok());
    EXPECT_EQ(amount_of(food_line), row.want_food);
    EXPECT_EQ(amount_of(fuel_line), row.want_fuel);
    EXPECT_EQ(home_sum(t), 0);
  }
}

TEST_F(RatesTest, RevalueAllVisitsOnlyForeignLookupTransactions) {
  const std::string euro = account("Euro Bank", AccountKind::Checking, "EUR");
  const std::string dollar = account("Checking", AccountKind::Checking);
  rate("USD", "EUR", "2024-03-01", 920000000);
  const std::string fixed_txn = txn("2024-03-01");
  testing::PostingExtras fixed;
  fixed.home_amount = -11000;
  fixed.rate_kind = "fixed";
  const std::string fixed_leg = post(fixed_txn, euro, -10000, fixed);
  post(fixed_txn, dollar, 11000);

  auto nothing = revalue_all(db_);
  ASSERT_TRUE(nothing.ok()) << nothing.error().display();
  EXPECT_EQ(nothing->postings_valued, 0u);
  EXPECT_EQ(nothing->transactions_touched, 0u);
  EXPECT_EQ(nothing->missing_rate, 0u);
  EXPECT_EQ(home_of(fixed_leg), -11000);

  const std::string lookup_txn = txn("2024-03-01");
  const std::string lookup_leg = post_lookup(lookup_txn, euro, -10000);
  post(lookup_txn, dollar, 10870);
  auto one = revalue_all(db_);
  ASSERT_TRUE(one.ok()) << one.error().display();
  EXPECT_EQ(one->postings_valued, 1u);
  EXPECT_EQ(one->transactions_touched, 1u);
  EXPECT_EQ(home_of(lookup_leg), -10870);
  EXPECT_EQ(exchange_amount(lookup_txn), std::nullopt) << "balanced by the rate alone";
}

TEST_F(RatesTest, RevalueAllUndoesEverythingWhenAPostingFails) {
  const std::string euro = account("Euro Bank", AccountKind::Checking, "EUR");
  const std::string dollar = account("Checking", AccountKind::Checking);
  rate("USD", "EUR", "2024-03-01", 920000000);
  const std::string t = txn("2024-03-01");
  const std::string good_leg = post_lookup(t, euro, -10000);  // repriced first, in seq order
  const std::string bad_leg = post_lookup(t, euro, -500);
  post(t, dollar, 11500);
  run("UPDATE postings SET date = '2024-02-30' WHERE id = ?1", bad_leg);

  auto got = revalue_all(db_);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().display(), "invalid date '2024-02-30'");
  EXPECT_EQ(home_of(good_leg), -10000);
  EXPECT_EQ(exchange_amount(t), std::nullopt);
}

TEST_F(RatesTest, RevalueAllThenSplitsTheQueuedTransactions) {
  const std::string shekels = account("Shekel Bank", AccountKind::Checking, "ILS");
  const std::string dollar = account("Checking", AccountKind::Checking);
  const std::string salary = account("Salary", AccountKind::Income);
  const std::string t = txn("2024-05-01");
  const std::string pay = post(t, shekels, 364000, {364000, "lookup", {}, {}, {}, ""});
  post(t, dollar, 100000);
  post(t, salary, -464000, {{}, {}, -728000, "ILS", {}, ""});
  auto queued = foreign_split::split_or_queue(db_, t);
  ASSERT_TRUE(queued.ok()) << queued.error().display();
  ASSERT_EQ(*queued, foreign_split::SplitOutcome::NoRateYet);

  rate("USD", "ILS", "2024-05-01", 3640000000);
  auto got = revalue_all(db_);
  ASSERT_TRUE(got.ok()) << got.error().display();
  EXPECT_EQ(rate_kind_of(pay), "fixed");
  EXPECT_EQ(home_sum(t), 0);
  EXPECT_TRUE(foreign_split::read_queue(db_).empty());
}

TEST_F(RatesTest, BalancingAnImportFixesALoneUnpricedSideOrBooksThePlaceholders) {
  const std::string euro = account("Euro Bank", AccountKind::Checking, "EUR");
  const std::string pounds = account("Pound Bank", AccountKind::Checking, "GBP");
  const std::string dollar = account("Checking", AccountKind::Checking);
  const std::string exchange = account("Currency Exchange", AccountKind::Equity);

  const std::string one = txn("2024-03-01");
  const std::string euro_leg = post(one, euro, -10000);
  post(one, dollar, 11000);
  post(one, exchange, -25);
  ASSERT_TRUE(ledger::balance_with_currency_exchange(db_, one).ok());
  EXPECT_EQ(home_of(euro_leg), -11000);
  EXPECT_EQ(rate_kind_of(euro_leg), "fixed");
  EXPECT_EQ(exchange_amount(one), std::nullopt);
  EXPECT_EQ(home_sum(one), 0);

  const std::string two = txn("2024-03-02");
  const std::string out = post(two, euro, -10000);
  const std::string in = post(two, pounds, 8600);
  ASSERT_TRUE(ledger::balance_with_currency_exchange(db_, two).ok());
  EXPECT_EQ(home_of(out), -10000);
  EXPECT_EQ(rate_kind_of(out), "lookup");
  EXPECT_EQ(home_of(in), 8600);
  EXPECT_EQ(rate_kind_of(in), "lookup");
  EXPECT_EQ(exchange_amount(two), 1400);
  EXPECT_EQ(home_sum(two), 0);
  auto seq = ledger::next_posting_seq(db_, two);
  ASSERT_TRUE(seq.ok());
  EXPECT_EQ(*seq, 3);
}

}  // namespace
}  // namespace tessary::rates
