// Holdings valued at the latest stored prices, round trips, realized gains by trade and the share
// counts, on small ledgers booked through the investment entry.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>

#include "core/invest/holdings.h"
#include "core/invest/lots.h"
#include "core/invest/memo.h"
#include "core/invest/realized.h"
#include "core/invest/round_trips.h"
#include "core/invest/scale.h"
#include "tests/core/support/invest_fixture.h"
#include "tests/support/temp_dir.h"

namespace tessary::invest {
namespace {

using testing::kShare;
using testing::kUnit;
using testing::ymd;

class HoldingsTest : public testing::InvestTest {
 protected:
  std::vector<Holding> held(const Date& today = ymd(2024, 6, 1)) {
    auto h = holdings(db_, broker_, today);
    EXPECT_TRUE(h.ok()) << h.error().display();
    return h.ok() ? *h : std::vector<Holding>();
  }
};

TEST_F(HoldingsTest, EstimatesFromTheFillUntilAPriceIsStored) {
  save(trade("Buy", "ACME", 10, 100000));
  std::vector<Holding> h = held();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].price_e6, 100 * kUnit);
  EXPECT_TRUE(h[0].price_is_estimate);
  EXPECT_EQ(h[0].price_date, std::nullopt);
  EXPECT_EQ(h[0].market_value, 100000);
  EXPECT_EQ(h[0].day_change, std::nullopt);
  EXPECT_FALSE(h[0].opened_by->empty());

  // The latest stored price wins; the day change runs from the last price before its day.
  price("ACME", ymd(2024, 5, 28), 110 * kUnit);
  price("ACME", ymd(2024, 5, 31), 120 * kUnit);
  h = held();
  EXPECT_FALSE(h[0].price_is_estimate);
  EXPECT_EQ(h[0].price_date, ymd(2024, 5, 31));
  EXPECT_EQ(h[0].market_value, 120000);
  EXPECT_EQ(h[0].day_change, 10000);

  // A quote fetched under a ticker the security no longer has does not count.
  ASSERT_TRUE(db_.execute("UPDATE securities SET symbol = 'ACM' WHERE name = 'ACME'").ok());
  price("ACME", ymd(2024, 6, 1), 999 * kUnit, "yahoo:OLD");
  EXPECT_EQ(held()[0].price_e6, 120 * kUnit);
}

// Without a stored price a holding is valued at its last fill, restated in the shares after any
// later split: a 2-for-1 split of 100 shares bought at 10.00 leaves 200 shares at 5.00.
TEST_F(HoldingsTest, ASplitRestatesTheFillPriceItValuesAt) {
  InvestInput buy = trade("Buy", "ACME", 100, 100000, 0, ymd(2024, 1, 2));
  buy.price_e6 = 10 * kUnit;
  save(buy);
  save(trade("StkSplit", "ACME", 100, 0, 0, ymd(2024, 2, 1)));
  std::vector<Holding> h = held();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].quantity_e8, 200 * kShare);
  EXPECT_EQ(h[0].price_e6, 5 * kUnit);
  EXPECT_TRUE(h[0].price_is_estimate);
  EXPECT_EQ(h[0].market_value, 100000);

  // A fill after the split is already in the new shares; a 1-for-4 reverse split then restates it up.
  InvestInput later = trade("Buy", "ACME", 10, 6000, 0, ymd(2024, 3, 1));
  later.price_e6 = 6 * kUnit;
  save(later);
  save(trade("StkSplit", "ACME", -157.5, 0, 0, ymd(2024, 4, 1)));
  h = held();
  EXPECT_EQ(h[0].quantity_e8, 525 * kShare / 10);
  EXPECT_EQ(h[0].price_e6, 24 * kUnit);
  EXPECT_EQ(h[0].market_value, 126000);
}

TEST_F(HoldingsTest, PastHoldingsFollowOpenOnesAndBreakEvenOnesVanish) {
  save(trade("Buy", "zeta", 10, 100000, 0, ymd(2024, 1, 2)));
  save(trade("Buy", "Alpha", 10, 100000, 0, ymd(2024, 1, 2)));
  save(trade("Sell", "Alpha", 10, 120000, 0, ymd(2024, 2, 2)));
  save(trade("Buy", "Even", 1, 1000, 0, ymd(2024, 1, 2)));
  save(trade("Sell", "Even", 1, 1000, 0, ymd(2024, 2, 2)));
  save(trade("ShtSell", "beta", 2, 5000, 0, ymd(2024, 1, 2)));
  const std::vector<Holding> h = held();
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0].security.name, "beta");
  EXPECT_EQ(h[0].market_value, -5000);  // a short is worth less than nothing
  EXPECT_EQ(h[1].security.name, "zeta");
  EXPECT_EQ(h[2].security.name, "Alpha");
  EXPECT_EQ(h[2].quantity_e8, 0);
  EXPECT_EQ(h[2].realized_gain, 20000);
  EXPECT_EQ(h[2].cost_sold, 100000);
  EXPECT_EQ(h[2].opened_by, std::nullopt);
  EXPECT_EQ(h[2].market_value, 0);  // priced from its fills
  EXPECT_EQ(holdings_total(700, h), 700 - 5000 + 100000);
  EXPECT_EQ(holdings_total(std::numeric_limits<std::int64_t>::max(), h), std::nullopt);
}

TEST_F(HoldingsTest, BondsOptionsAndFuturesUseTheirMultipliers) {
  // A Treasury bond: 10,000 of face at 98.50 per 100 of face.
  InvestInput bond = trade("Buy", "T-Note", 10000, 985000);
  bond.price_e6 = 98500000;
  save(bond);
  ASSERT_TRUE(db_.execute("UPDATE securities SET symbol = '912828XY1' WHERE name = 'T-Note'").ok());
  // An option bought as 1 contract at 5.00 for 500.00, held past its expiry.
  InvestInput option = trade("Buy", "AAPL240119C00150000", 1, 50000);
  option.price_e6 = 5 * kUnit;
  save(option);
  price("AAPL240119C00150000", ymd(2024, 1, 18), 7 * kUnit);
  // Two ES contracts bought at 4500 and one sold at 4510 (a fill is booked at 0).
  InvestInput fill = trade("FutFill", "ESH4", 2, 0);
  fill.price_e6 = 4500 * kUnit;
  save(fill);
  fill.quantity_e8 = -kShare;
  fill.price_e6 = 4510 * kUnit;
  fill.date = ymd(2024, 3, 2);
  save(fill);
  price("ESH4", ymd(2024, 3, 5), 4520 * kUnit);

  const std::vector<Holding> h = held(ymd(2024, 6, 1));
  ASSERT_EQ(h.size(), 3u);
  const Holding& opt = h[0];
  ASSERT_EQ(opt.security.name, "AAPL240119C00150000");
  EXPECT_EQ(opt.price_e6, 0);
  EXPECT_EQ(opt.price_date, ymd(2024, 1, 19));
  EXPECT_EQ(opt.market_value, 0);
  EXPECT_EQ(opt.day_change, -70000);  // 0 at the expiry against the last price before it
  ASSERT_TRUE(opt.option.has_value());
  EXPECT_EQ(opt.option->strike_e6, 150 * kUnit);

  const Holding& es = h[1];
  ASSERT_EQ(es.security.name, "ESH4");
  EXPECT_EQ(es.multiplier, 50.0);
  EXPECT_EQ(es.quantity_e8, kShare);
  EXPECT_EQ(es.entry_price_e6, 4500 * kUnit);
  EXPECT_EQ(es.unrealized, 100000);  // 20 points x 50 x 1 contract
  EXPECT_EQ(es.market_value, es.unrealized);
  EXPECT_EQ(es.realized_gain, 50000);  // from the round trip: 10 points x 50

  const Holding& note = h[2];
  ASSERT_EQ(note.security.name, "T-Note");
  EXPECT_EQ(note.price_e6, 98500000);
  EXPECT_TRUE(note.price_is_estimate);
  EXPECT_EQ(note.market_value, 985000);
}

TEST_F(HoldingsTest, PriceMultipliersFollowTheFirstPricedTrade) {
  struct Row {
    const char* name;
    Security security;
    std::int64_t amount, price_e6;  // the first priced trade of 1 unit (0: none)
    PriceScale want;
  };
  auto sec = [](std::string name, std::optional<std::string> symbol, std::optional<std::string> kind) {
    Security s;
    s.name = std::move(name);
    s.symbol = std::move(symbol);
    s.kind = std::move(kind);
    return s;
  };
  const std::vector<Row> rows = {
      {"a plain stock", sec("ACME", "ACME", "Stock"), 10000, 100 * kUnit, {1, 1}},
      {"a bond kind without a trade", sec("Bond A", std::nullopt, " Bond "), 0, 0, {1, 100}},
      {"a CUSIP priced per 100 of face", sec("Bond B", "912828AB1", std::nullopt), 99, 99 * kUnit, {1, 100}},
      {"a CUSIP priced per unit of face", sec("Bond C", "912828AB2", std::nullopt), 99, 990000, {1, 1}},
      {"an I bond", sec("Savings", "IBOND-2024-05", "Bond"), 2500, 50 * kUnit, {1, 1}},
      {"an option bought at 100 times its price", sec("AAPL240119C00150000", std::nullopt, std::nullopt), 50000, 5 * kUnit, {100, 1}},
      {"an option at its price", sec("AAPL240119P00150000", std::nullopt, std::nullopt), 500, 5 * kUnit, {1, 1}},
      {"an option at exactly ten times", sec("AAPL240119C00160000", std::nullopt, std::nullopt), 5000, 5 * kUnit, {1, 1}},
      {"an option without a trade", sec("AAPL240119C00170000", std::nullopt, std::nullopt), 0, 0, {100, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto made = ensure_security(db_, row.security.name, row.security.symbol, row.security.kind);
    ASSERT_TRUE(made.ok());
    if (row.price_e6 > 0) {
      InvestInput buy = trade("Buy", row.security.name, 1, row.amount);
      buy.price_e6 = row.price_e6;
      save(buy);
    }
    auto scale = price_scale(db_, *made);
    ASSERT_TRUE(scale.ok()) << scale.error().display();
    EXPECT_EQ(*scale, row.want);
  }
}

TEST_F(HoldingsTest, RoundTripsPairFirstInFirstOut) {
  save(trade("Buy", "ACME", 10, 100000, 1000, ymd(2024, 1, 2)));
  save(trade("Sell", "ACME", 4, 48000 - 400, 400, ymd(2024, 1, 3)));
  save(trade("Sell", "ACME", 6, 66000 - 400, 400, ymd(2024, 1, 4)));
  auto trips = round_trips_view(db_, broker_);
  ASSERT_TRUE(trips.ok()) << trips.error().display();
  ASSERT_EQ(trips->size(), 2u);
  EXPECT_EQ((*trips)[0].quantity_e8, 6 * kShare);
  EXPECT_EQ((*trips)[0].result, 6600);  // the shares' money, before commissions
  EXPECT_EQ((*trips)[0].commission, 600 + 400);
  EXPECT_EQ((*trips)[0].closed, ymd(2024, 1, 4));
  EXPECT_EQ((*trips)[1].result, 8400);
  EXPECT_EQ((*trips)[1].commission, 400 + 400);
  EXPECT_EQ((*trips)[1].multiplier, std::nullopt);

  // A split halves the open lot's entry price; the later sale shows it.
  save(trade("Buy", "BETA", 10, 100000, 0, ymd(2024, 2, 1)));
  save(trade("StkSplit", "BETA", 10, 0, 0, ymd(2024, 2, 2)));
  InvestInput sale = trade("Sell", "BETA", 20, 120000, 0, ymd(2024, 2, 3));
  sale.price_e6 = 60 * kUnit;
  save(sale);
  trips = round_trips_view(db_, broker_);
  ASSERT_TRUE(trips.ok());
  EXPECT_EQ((*trips)[0].security.name, "BETA");
  EXPECT_EQ((*trips)[0].quantity_e8, 20 * kShare);
  EXPECT_EQ((*trips)[0].result, 20000);
}

TEST_F(HoldingsTest, RealizedByTradeLeavesOutCommissionsSplitsAndFutures) {
  save(trade("Buy", "ACME", 10, 100500, 500, ymd(2024, 1, 2)));
  save(trade("StkSplit", "ACME", 10, 0, 0, ymd(2024, 1, 5)));
  const std::string sale = save(trade("Sell", "ACME", 20, 120000 - 500, 500, ymd(2024, 2, 2)));
  save(trade("Buy", "EVEN", 1, 1000, 0, ymd(2024, 1, 2)));
  save(trade("Sell", "EVEN", 1, 1000, 0, ymd(2024, 1, 3)));
  InvestInput fill = trade("FutFill", "ESH4", 1, 0, 0, ymd(2024, 1, 2));
  fill.price_e6 = 4500 * kUnit;
  save(fill);
  fill.quantity_e8 = -kShare;
  fill.amount = 50000;
  save(fill);
  auto rows = realized_by_trade(db_, broker_);
  ASSERT_TRUE(rows.ok()) << rows.error().display();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].transaction_id, sale);
  EXPECT_EQ((*rows)[0].realized, 20000);
  EXPECT_EQ((*rows)[0].date, ymd(2024, 2, 2));
}

// The list cut to a period must be the whole list's trades within it: the lots before the cut
// still set each gain. Generated trades of two securities over three years, several on some days.
TEST_F(HoldingsTest, RealizedByTradeWithinDatesIsTheWholeListCut) {
  std::uint32_t seed = 7;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  std::map<std::string, std::int64_t> held;  // whole shares by security
  Date day = ymd(2023, 1, 2);
  for (int i = 0; i < 120; ++i) {
    if (next(3) != 0) day = Date{std::chrono::sys_days(day) + std::chrono::days(1 + next(12))};
    const std::string security = next(2) == 0 ? "ACME" : "BOLT";
    const std::int64_t shares = 1 + next(20);
    const std::int64_t amount = shares * (900 + next(400));
    if (held[security] >= shares && next(2) == 0) {
      save(trade("Sell", security, static_cast<double>(shares), amount, 0, day));
      held[security] -= shares;
    } else {
      save(trade("Buy", security, static_cast<double>(shares), amount, next(4) == 0 ? 250 : 0, day));
      held[security] += shares;
    }
  }
  auto whole = realized_by_trade(db_, broker_);
  ASSERT_TRUE(whole.ok()) << whole.error().display();
  ASSERT_GT(whole->size(), 20u);

  struct Case {
    const char* name;
    std::optional<Date> from, to;
  };
  const Date first = whole->front().date;
  const Date last = whole->back().date;
  const Case cases[] = {
      {"no bounds", std::nullopt, std::nullopt},
      {"a start only", ymd(2024, 2, 10), std::nullopt},
      {"an end only", std::nullopt, ymd(2024, 8, 31)},
      {"one year", ymd(2024, 1, 1), ymd(2024, 12, 31)},
      {"the first and the last realizing days themselves", first, last},
      {"one day with a gain", (*whole)[whole->size() / 2].date, (*whole)[whole->size() / 2].date},
      {"before every trade", ymd(2020, 1, 1), ymd(2022, 12, 31)},
      {"a start after the end", ymd(2024, 6, 1), ymd(2024, 5, 31)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RealizedTrade> expected;
    for (const RealizedTrade& t : *whole) {
      if ((!c.from || t.date >= *c.from) && (!c.to || t.date <= *c.to)) expected.push_back(t);
    }
    auto cut = realized_by_trade(db_, broker_, c.from, c.to);
    ASSERT_TRUE(cut.ok()) << cut.error().display();
    ASSERT_EQ(cut->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ((*cut)[i].transaction_id, expected[i].transaction_id) << i;
      EXPECT_EQ((*cut)[i].security_id, expected[i].security_id) << i;
      EXPECT_EQ((*cut)[i].date, expected[i].date) << i;
      EXPECT_EQ((*cut)[i].realized, expected[i].realized) << i;
    }
  }
}

TEST_F(HoldingsTest, ShareCountsAndCash) {
  const std::string first = save(trade("Buy", "ACME", 20, 2000, 0, ymd(2024, 3, 1)));
  const std::string sale = save(trade("Sell", "ACME", 5, 600, 0, ymd(2024, 3, 1)));
  const std::string acme = security_id("ACME");
  EXPECT_EQ(*shares_on(db_, broker_, acme, ymd(2024, 3, 1)), 15 * kShare);
  EXPECT_EQ(*shares_on(db_, broker_, acme, ymd(2024, 2, 29)), 0);
  EXPECT_EQ(*shares_held(db_, broker_, " acme ", ymd(2024, 3, 1), sale), 20 * kShare);
  EXPECT_EQ(*shares_held(db_, broker_, "nobody", ymd(2024, 3, 1), std::nullopt), 0);
  EXPECT_EQ(*shares_before(db_, broker_, acme, sale), 20 * kShare);
  EXPECT_EQ(*shares_before(db_, broker_, acme, first), 0);
  EXPECT_EQ(*shares_before(db_, broker_, acme, "no such transaction"), 0);
  EXPECT_EQ(*cash_balance(db_, broker_), -2000 + 600);
}

TEST(ScaleByRatio, RecognisesSmallFractions) {
  struct Row {
    const char* name;
    std::int64_t quantity, ratio_e9, want;
  };
  const Row rows[] = {
      {"doubled", 150 * kShare, 2000000000, 300 * kShare},
      {"one third", 100 * kShare, 333333333, 3333333300},
      {"three halves", 2 * kShare, 1500000000, 3 * kShare},
      {"three decimals", 1000 * kShare, 1001000000, 1001 * kShare},
      {"nine decimals", kShare, 1234567891, 123456800},
      {"zero", 5 * kShare, 0, 0},
      {"negative rounds toward zero", -140, 1000000000, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(scale_by_ratio(row.quantity, row.ratio_e9), row.want);
  }
}

TEST(MarketValue, RoundsHalfAwayFromZero) {
  EXPECT_EQ(market_value(150000000, 10010000, 2), 1502);
  EXPECT_EQ(market_value(-150000000, 10010000, 2), -1502);
  EXPECT_EQ(market_value(49999999999999, 1, 0), 0);
  EXPECT_EQ(scale_quantity(std::numeric_limits<std::int64_t>::max(), 100, 1), std::numeric_limits<std::int64_t>::max());
}


// The trades a view reads are kept on the connection until the ledger changes: a write of its own,
// a refused entry rolled back, or a commit of another connection must each be seen at once.
class HoldingsOnAFileTest : public HoldingsTest {
 protected:
  void SetUp() override {
    path_ = dir_.file("ledger.db");
    use_file(path_);
  }
  std::int64_t shares_held() {
    const std::vector<Holding> h = held();
    return h.empty() ? 0 : h[0].quantity_e8;
  }
  tessary::testing::TempDir dir_;
  std::string path_;
};

TEST_F(HoldingsOnAFileTest, EveryChangeIsSeenByTheNextView) {
  // The counting triggers install on a writable connection, so that the views keep what they read.
  auto memo = internal::investment_memo(db_);
  ASSERT_TRUE(memo.ok()) << memo.error().display();
  EXPECT_NE(*memo, nullptr);

  save(trade("Buy", "ACME", 10, 100000));
  EXPECT_EQ(shares_held(), 10 * kShare);

  save(trade("Buy", "ACME", 5, 50000));  // this connection's own write
  EXPECT_EQ(shares_held(), 15 * kShare);

  // A refused entry rolls back what it began; the view stays as it was.
  EXPECT_FALSE(save_invest_transaction(db_, trade("Buy", "ACME", 1, 100, 500)).ok());
  EXPECT_EQ(shares_held(), 15 * kShare);

  auto other = db::open_file(path_);
  ASSERT_TRUE(other.ok()) << other.error().display();
  InvestInput sell = trade("Sell", "ACME", 4, 40000);
  ASSERT_TRUE(save_invest_transaction(*other, sell).ok());  // another connection's commit
  EXPECT_EQ(shares_held(), 11 * kShare);
  EXPECT_EQ(round_trips_view(db_, broker_)->size(), 1u);

  // A new price moves the value at once.
  price("ACME", ymd(2024, 5, 1), 120 * kUnit);
  EXPECT_EQ(held()[0].market_value, 11 * 120 * 100);
}

// The realized gains a connection keeps follow every kind of write: its own entries, a security
// that becomes a futures contract (whose results leave the list) and back, a rolled-back sale, and
// another connection's commits. After each, the list and a cut of it equal a fresh connection's.
TEST_F(HoldingsOnAFileTest, RealizedGainsFollowEveryKindOfWrite) {
  save(trade("Buy", "ACME", 10, 100000, 0, ymd(2024, 1, 2)));
  save(trade("Buy", "Beta", 10, 50000, 0, ymd(2024, 1, 3)));
  save(trade("Sell", "ACME", 2, 24000, 0, ymd(2024, 2, 1)));
  auto other = db::open_file(path_);
  ASSERT_TRUE(other.ok()) << other.error().display();
  auto expect_fresh = [&](const char* step) {
    SCOPED_TRACE(step);
    auto fresh = db::open_file(path_);
    ASSERT_TRUE(fresh.ok()) << fresh.error().display();
    const std::optional<Date> bounds[][2] = {{std::nullopt, std::nullopt}, {ymd(2024, 2, 2), ymd(2024, 12, 31)}};
    for (const auto& [from, to] : bounds) {
      for (int twice = 0; twice < 2; ++twice) {  // the second time from what the first kept
        auto here = realized_by_trade(db_, broker_, from, to);
        auto there = realized_by_trade(*fresh, broker_, from, to);
        ASSERT_TRUE(here.ok()) << here.error().display();
        ASSERT_TRUE(there.ok()) << there.error().display();
        ASSERT_EQ(here->size(), there->size());
        for (std::size_t i = 0; i < here->size(); ++i) {
          EXPECT_EQ((*here)[i].transaction_id, (*there)[i].transaction_id);
          EXPECT_EQ((*here)[i].date, (*there)[i].date);
          EXPECT_EQ((*here)[i].realized, (*there)[i].realized);
        }
      }
    }
  };
  const struct {
    const char* name;
    std::function<void()> change;
  } steps[] = {
      {"nothing changed yet", [] {}},
      {"a sale here", [&] { save(trade("Sell", "Beta", 4, 30000, 0, ymd(2024, 3, 4))); }},
      {"a security made a futures contract",
       [&] { ASSERT_TRUE(db_.execute("UPDATE securities SET kind = 'Future' WHERE name = 'Beta'").ok()); }},
      {"and made a stock again",
       [&] { ASSERT_TRUE(db_.execute("UPDATE securities SET kind = NULL WHERE name = 'Beta'").ok()); }},
      {"a rolled-back sale",
       [&] {
         ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
         save(trade("Sell", "ACME", 3, 45000, 0, ymd(2024, 4, 1)));
         auto inside = realized_by_trade(db_, broker_);
         ASSERT_TRUE(inside.ok()) << inside.error().display();
         EXPECT_EQ(inside->size(), 3u);
         ASSERT_TRUE(db_.exec_batch("ROLLBACK").ok());
       }},
      {"another connection's sale",
       [&] {
         InvestInput sell = trade("Sell", "ACME", 1, 9000, 0, ymd(2024, 5, 2));
         ASSERT_TRUE(save_invest_transaction(*other, sell).ok());
       }},
      {"another connection's change of a security",
       [&] { ASSERT_TRUE(other->execute("UPDATE securities SET kind = 'future' WHERE name = 'ACME'").ok()); }},
  };
  for (const auto& step : steps) {
    step.change();
    expect_fresh(step.name);
  }
}

// Trades read on another connection are handed to this connection's memo only while nothing they
// read has changed; whatever happened, the holdings are then those a fresh read sees.
TEST_F(HoldingsOnAFileTest, TradesReadElsewhereAreKeptOnlyWhenNothingChanged) {
  enum class Between { Nothing, OtherWriteHere, TradeHere, TradeElsewhere };
  const struct {
    const char* name;
    Between between;
    bool kept;
  } cases[] = {
      {"nothing changed", Between::Nothing, true},
      {"a write here the trades do not read", Between::OtherWriteHere, true},
      {"a trade on this connection", Between::TradeHere, false},
      {"a trade on another connection", Between::TradeElsewhere, false},
  };
  save(trade("Buy", "ACME", 10, 100000, 500));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A commit of another connection empties the memo of the case before.
    auto other = db::open_file(path_);
    ASSERT_TRUE(other.ok()) << other.error().display();
    ASSERT_TRUE(save_invest_transaction(*other, trade("Buy", "ACME", 1, 10000)).ok());
    auto wanted = internal::trades_wanted(db_);
    ASSERT_TRUE(wanted.ok()) << wanted.error().display();
    ASSERT_TRUE(wanted->has_value());
    ASSERT_EQ((*wanted)->accounts, std::vector<std::string>{broker_});

    auto rows = internal::read_trade_rows(*other, broker_);
    ASSERT_TRUE(rows.ok()) << rows.error().display();
    switch (c.between) {
      case Between::Nothing:
        break;
      case Between::OtherWriteHere:
        ASSERT_TRUE(db::meta_set(db_, "test.note", c.name).ok());
        break;
      case Between::TradeHere:
        save(trade("Sell", "ACME", 2, 30000));
        break;
      case Between::TradeElsewhere:
        ASSERT_TRUE(save_invest_transaction(*other, trade("Sell", "ACME", 2, 30000)).ok());
        break;
    }
    auto kept = internal::adopt_trade_rows(db_, (*wanted)->mark, broker_, std::move(*rows));
    ASSERT_TRUE(kept.ok()) << kept.error().display();
    EXPECT_EQ(*kept, c.kept);
    auto again = internal::trades_wanted(db_);
    ASSERT_TRUE(again.ok() && again->has_value());
    EXPECT_EQ((*again)->accounts.empty(), c.kept);

    auto fresh = db::open_file(path_);
    ASSERT_TRUE(fresh.ok()) << fresh.error().display();
    auto expected = holdings(*fresh, broker_, ymd(2024, 6, 1));
    ASSERT_TRUE(expected.ok()) << expected.error().display();
    EXPECT_TRUE(held() == *expected);
  }
}

// A new price, a renamed security or a new currency values the kept trades again; what the trades
// themselves read (share postings, commissions, the accounts naming commission categories) reads
// them afresh.
TEST_F(HoldingsOnAFileTest, PricesKeepTheTradesAndTheirOwnChangesDropThem) {
  save(trade("Buy", "ACME", 10, 100000, 500));
  auto kept = internal::trade_rows(db_, broker_);
  ASSERT_TRUE(kept.ok()) << kept.error().display();
  ASSERT_EQ((*kept)->size(), 1u);
  EXPECT_EQ((*kept)->front().commission, 500);

  price("ACME", ymd(2024, 5, 1), 120 * kUnit);
  EXPECT_EQ(held()[0].market_value, 10 * 120 * 100);
  ASSERT_TRUE(db_.execute("UPDATE securities SET name = 'Acme Corp' WHERE name = 'ACME'").ok());
  EXPECT_EQ(held()[0].security.name, "Acme Corp");
  EXPECT_EQ(internal::trade_rows(db_, broker_)->get(), kept->get());

  // The commission category renamed: the trade no longer carries a commission.
  ASSERT_TRUE(db_.execute("UPDATE accounts SET name = 'Fees' WHERE name LIKE '%ommission%'").ok());
  auto renamed = internal::trade_rows(db_, broker_);
  ASSERT_TRUE(renamed.ok()) << renamed.error().display();
  EXPECT_NE(renamed->get(), kept->get());
  EXPECT_EQ((*renamed)->front().commission, 0);
  EXPECT_EQ(held()[0].cost_basis, 100000 - 500);
}

// A new price values again only the kept holdings of its own security. Whichever way the prices
// changed, what the next read answers equals a fresh read on a new connection, on a day before an
// option's expiry and on one after it.
TEST_F(HoldingsOnAFileTest, APriceChangeIsSeenAsAFreshReadSeesIt) {
  save(trade("Buy", "ACME", 10, 100000));
  save(trade("Buy", "Beta", 5, 25000));
  InvestInput fill = trade("FutFill", "ESH4", 2, 0);
  fill.price_e6 = 4500 * kUnit;
  save(fill);
  InvestInput option = trade("Buy", "AAPL240119C00150000", 1, 50000);
  option.price_e6 = 5 * kUnit;
  save(option);
  const std::string acme = security_id("ACME");
  const std::string beta = security_id("Beta");

  const std::vector<Date> days = {ymd(2024, 1, 10), ymd(2024, 6, 1)};
  auto fresh = [&](const Date& day) {
    auto other = db::open_file(path_);
    EXPECT_TRUE(other.ok()) << other.error().display();
    if (!other.ok()) return std::vector<Holding>();
    auto h = holdings(*other, broker_, day);
    EXPECT_TRUE(h.ok()) << h.error().display();
    return h.ok() ? *h : std::vector<Holding>();
  };
  auto expect_fresh = [&](const std::string& step) {
    SCOPED_TRACE(step);
    for (const Date& day : days) {
      const std::vector<Holding> kept = held(day);
      EXPECT_EQ(kept.size(), 4u);
      EXPECT_TRUE(kept == fresh(day)) << "on " << ledger::format_date(day);
    }
  };
  expect_fresh("priced by the fills");

  struct Step {
    const char* name;
    std::string sql;
  };
  const std::vector<Step> steps = {
      {"a price added", "INSERT INTO prices VALUES ('" + acme + "', '2024-05-30', 110000000, 'typed')"},
      {"a later one, with a day change", "INSERT INTO prices VALUES ('" + acme + "', '2024-05-31', 120000000, NULL)"},
      {"two prices of one security in one statement",
       "INSERT INTO prices VALUES ('" + acme + "', '2024-04-01', 111000000, NULL), ('" + acme +
           "', '2024-04-02', 112000000, NULL)"},
      {"a price changed in place",
       "UPDATE prices SET price_e6 = 125000000 WHERE security_id = '" + acme + "' AND date = '2024-05-31'"},
      {"a futures price", "INSERT INTO prices SELECT id, '2024-03-05', 4520000000, NULL FROM securities "
                          "WHERE name = 'ESH4'"},
      {"an option price before its expiry", "INSERT INTO prices SELECT id, '2024-01-09', 7000000, NULL "
                                            "FROM securities WHERE name = 'AAPL240119C00150000'"},
      {"a price moved to another security",
       "UPDATE prices SET security_id = '" + beta + "' WHERE security_id = '" + acme + "' AND date = '2024-05-30'"},
      {"a security's prices removed", "DELETE FROM prices WHERE security_id = '" + acme + "'"},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(db_.exec_batch(step.sql).ok()) << step.name;
    expect_fresh(step.name);
  }

  auto beta_value = [&]() -> std::optional<std::int64_t> {
    for (const Holding& h : held()) {
      if (h.security.id == beta) return h.market_value;
    }
    return std::nullopt;
  };
  // Inside a transaction the new price is seen, and after its rollback the old one again.
  const std::optional<std::int64_t> before = beta_value();
  ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
  price("Beta", ymd(2024, 5, 31), 60 * kUnit);
  EXPECT_EQ(beta_value(), 5 * 60 * 100);
  ASSERT_TRUE(db_.exec_batch("ROLLBACK").ok());
  EXPECT_EQ(beta_value(), before);
  expect_fresh("a price rolled back");

  ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
  price("Beta", ymd(2024, 5, 31), 60 * kUnit);
  ASSERT_TRUE(db_.exec_batch("COMMIT").ok());
  EXPECT_EQ(beta_value(), 5 * 60 * 100);
  expect_fresh("a price committed in a transaction");

  auto other = db::open_file(path_);
  ASSERT_TRUE(other.ok()) << other.error().display();
  ASSERT_TRUE(prices::upsert_price(*other, beta, ymd(2024, 6, 1), 70 * kUnit, "typed").ok());
  EXPECT_EQ(beta_value(), 5 * 70 * 100);
  expect_fresh("another connection's price");
}

}  // namespace
}  // namespace tessary::invest
