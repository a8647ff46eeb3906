// The price store: which stored quotes count for a security, broker prices that a quote never
// replaces, the reads by day and span, the quote symbol, and a unit price from an amount.
#include <gtest/gtest.h>

#include "core/invest/scale.h"
#include "core/prices/store.h"
#include "tests/core/support/invest_fixture.h"

namespace tessary::prices {
namespace {

using invest::testing::InvestTest;
using invest::testing::kUnit;
using invest::testing::ymd;

class PriceStoreTest : public InvestTest {
 protected:
  void SetUp() override {
    InvestTest::SetUp();
    id_ = security_id("Total Market");
  }
  void symbols(const std::optional<std::string>& symbol, const std::optional<std::string>& price_symbol) {
    ASSERT_TRUE(db_.execute("UPDATE securities SET symbol = ?2, price_symbol = ?3 WHERE id = ?1", id_, symbol,
                            price_symbol)
                    .ok());
  }
  void put(const Date& d, std::int64_t price, const std::optional<std::string>& source) {
    ASSERT_TRUE(db_.execute("INSERT INTO prices(security_id, date, price_e6, source) VALUES (?1, ?2, ?3, ?4)", id_,
                            ledger::format_date(d), price, source)
                    .ok());
  }
  // The days of the counting prices, through each of the four reads.
  struct Counted {
    std::optional<Date> latest, on, with_source;
    std::vector<Date> history;
  };
  Counted counted() {
    Counted c;
    auto latest = latest_price(db_, id_);
    auto on = price_on(db_, id_, ymd(2030, 1, 1));
    auto with_source = price_on_with_source(db_, id_, ymd(2030, 1, 1));
    auto history = price_history(db_, id_, ymd(2000, 1, 1), ymd(2030, 1, 1));
    EXPECT_TRUE(latest.ok() && on.ok() && with_source.ok() && history.ok());
    if (latest.ok() && *latest) c.latest = (*latest)->date;
    if (on.ok() && *on) c.on = (*on)->date;
    if (with_source.ok() && *with_source) c.with_source = (*with_source)->date;
    if (history.ok()) {
      for (const PricePoint& p : *history) c.history.push_back(p.date);
    }
    return c;
  }
  std::string source_on(const Date& d) {
    return text_of("SELECT source FROM prices WHERE security_id = ?1 AND date = '" + ledger::format_date(d) + "'", id_);
  }
  std::string id_;
};

TEST_F(PriceStoreTest, QuotesCountOnlyUnderTheCurrentQuoteSymbol) {
  // Day 1: yahoo:VTI, day 2: yahoo:VTSAX, day 3: YAHOO:VTI (the prefix ignores case).
  put(ymd(2024, 1, 1), 1 * kUnit, "yahoo:VTI");
  put(ymd(2024, 1, 2), 2 * kUnit, "yahoo:VTSAX");
  put(ymd(2024, 1, 3), 3 * kUnit, "YAHOO:VTI");
  const struct {
    const char* name;
    std::optional<std::string> symbol, price_symbol;
    std::vector<Date> counting;
  } cases[] = {
      {"price symbol VTI", "VTSAX", "VTI", {ymd(2024, 1, 1), ymd(2024, 1, 3)}},
      {"price symbol vtsax: case ignored", "VTI", "vtsax", {ymd(2024, 1, 2)}},
      {"padded price symbol", std::nullopt, "  VTI ", {ymd(2024, 1, 1), ymd(2024, 1, 3)}},
      {"blank price symbol falls back to the symbol", "VTSAX", "   ", {ymd(2024, 1, 2)}},
      {"neither: no quote counts", std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    symbols(c.symbol, c.price_symbol);
    const Counted got = counted();
    EXPECT_EQ(got.history, c.counting);
    const std::optional<Date> newest = c.counting.empty() ? std::nullopt : std::optional<Date>(c.counting.back());
    EXPECT_EQ(got.latest, newest);
    EXPECT_EQ(got.on, newest);
    EXPECT_EQ(got.with_source, newest);
  }
}

TEST_F(PriceStoreTest, PricesOfOtherSourcesAlwaysCount) {
  symbols("AAPL", std::nullopt);
  const std::optional<std::string> sources[] = {std::nullopt, "plaid", "quicken", "ibkr-mark", "demo"};
  for (const auto& source : sources) {
    SCOPED_TRACE(source.value_or("<null>"));
    ASSERT_TRUE(db_.exec_batch("DELETE FROM prices").ok());
    put(ymd(2024, 1, 1), kUnit, source);
    EXPECT_EQ(counted().history, std::vector<Date>{ymd(2024, 1, 1)});
    auto with_source = price_on_with_source(db_, id_, ymd(2024, 1, 1));
    ASSERT_TRUE(with_source.ok() && *with_source);
    EXPECT_EQ((*with_source)->source, source.value_or(""));  // a row without a source: empty
  }
}

TEST_F(PriceStoreTest, AFetchedPriceNeverReplacesABrokersPrice) {
  const struct {
    std::optional<std::string> stored;
    bool replaced;
  } cases[] = {{"plaid", false}, {"ibkr-mark", false}, {"quicken", true}, {std::nullopt, true}, {"yahoo:OLD", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("<null>"));
    ASSERT_TRUE(db_.exec_batch("DELETE FROM prices").ok());
    put(ymd(2024, 1, 1), 5 * kUnit, c.stored);
    ASSERT_TRUE(upsert_fetched_price(db_, id_, ymd(2024, 1, 1), 7 * kUnit, "yahoo:VTI").ok());
    EXPECT_EQ(source_on(ymd(2024, 1, 1)), c.replaced ? "yahoo:VTI" : c.stored.value_or("<null>"));
    EXPECT_EQ(count("SELECT price_e6 FROM prices"), c.replaced ? 7 * kUnit : 5 * kUnit);
  }
  // A writer of its own (a statement, an import) replaces whatever was there.
  ASSERT_TRUE(upsert_price(db_, id_, ymd(2024, 1, 1), 9 * kUnit, "quicken").ok());
  EXPECT_EQ(source_on(ymd(2024, 1, 1)), "quicken");
  // A new day is simply inserted.
  ASSERT_TRUE(upsert_fetched_price(db_, id_, ymd(2024, 1, 2), 8 * kUnit, "yahoo:VTI").ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM prices"), 2);
}

TEST_F(PriceStoreTest, ReadsByDayAndSpan) {
  symbols("VTI", std::nullopt);
  put(ymd(2024, 1, 2), 2 * kUnit, "yahoo:VTI");
  put(ymd(2024, 1, 5), 5 * kUnit, "yahoo:VTI");
  auto before = price_on(db_, id_, ymd(2024, 1, 1));
  ASSERT_TRUE(before.ok());
  EXPECT_FALSE(*before);
  auto between = price_on(db_, id_, ymd(2024, 1, 4));
  ASSERT_TRUE(between.ok() && *between);
  EXPECT_EQ((*between)->price_e6, 2 * kUnit);
  EXPECT_EQ((*between)->date, ymd(2024, 1, 2));

  auto inclusive = price_history(db_, id_, ymd(2024, 1, 2), ymd(2024, 1, 5));
  ASSERT_TRUE(inclusive.ok());
  EXPECT_EQ(*inclusive, (std::vector<PricePoint>{{ymd(2024, 1, 2), 2 * kUnit}, {ymd(2024, 1, 5), 5 * kUnit}}));
  auto reversed = price_history(db_, id_, ymd(2024, 1, 5), ymd(2024, 1, 2));
  ASSERT_TRUE(reversed.ok());
  EXPECT_TRUE(reversed->empty());
  auto unknown = price_history(db_, "no-such-security", ymd(2024, 1, 1), ymd(2024, 1, 9));
  ASSERT_TRUE(unknown.ok());
  EXPECT_TRUE(unknown->empty());
}

TEST_F(PriceStoreTest, QuoteSymbolIsThePriceSymbolEvenWhenBlank) {
  const struct {
    const char* name;
    std::optional<std::string> symbol, price_symbol;
    const char* want;  // the symbol, or the failure text
  } cases[] = {
      {"price symbol first", "VTSAX", " VTI ", "VTI"},
      {"else the symbol, trimmed", " AAPL\t", std::nullopt, "AAPL"},
      {"a blank price symbol does not fall back", "AAPL", "  ", "Total Market has no symbol to quote by"},
      {"neither", std::nullopt, std::nullopt, "Total Market has no symbol to quote by"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    symbols(c.symbol, c.price_symbol);
    auto got = quote_symbol(db_, id_);
    EXPECT_EQ(got.ok() ? *got : got.error().display(), c.want);
  }
  auto missing = quote_symbol(db_, "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is_not_found());
}

TEST_F(PriceStoreTest, ForgetsOnlyWhatTheQuoteServiceGave) {
  put(ymd(2024, 1, 1), kUnit, "yahoo:ABC");
  put(ymd(2024, 1, 2), kUnit, "YAHOO:ABC");
  put(ymd(2024, 1, 3), kUnit, std::nullopt);
  put(ymd(2024, 1, 4), kUnit, "plaid");
  auto none = forget_fetched_prices(db_, "other");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, 0u);
  auto deleted = forget_fetched_prices(db_, id_);
  ASSERT_TRUE(deleted.ok());
  EXPECT_EQ(*deleted, 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM prices WHERE source IS NULL OR source = 'plaid'"), 2);
}

TEST(UnitPrice, IsTheAmountOverTheQuantityNeverNegative) {
  const struct {
    const char* name;
    std::int64_t amount, quantity_e8;
    std::uint32_t minor;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"1501.50 for 1.5 shares", 150150, 150000000, 2, 1001000000},
      {"both negative", -150150, -150000000, 2, 1001000000},
      {"a sale: negative quantity", 150150, -150000000, 2, 1001000000},
      {"fraction dropped", 1, 300000000, 2, 3333},
      {"no minor units", 7, 100000000, 0, 7000000},
      {"no quantity", 150150, 0, 2, std::nullopt},
      {"beyond 64 bits", INT64_MAX, 1, 0, std::nullopt},
      {"the smallest amount", INT64_MIN, INT64_MIN, 2, 1000000000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unit_price(c.amount, c.quantity_e8, c.minor), c.want);
  }
}

TEST(MarketValue, RoundsHalfAwayFromZeroAndSaturates) {
  const struct {
    std::int64_t quantity_e8, price_e6;
    std::uint32_t minor;
    std::int64_t want;
  } cases[] = {
      {150000000, 10010000, 2, 1502},
      {-150000000, 10010000, 2, -1502},
      {49999999999999, 1, 0, 0},
      {INT64_MAX, INT64_MAX, 2, INT64_MAX},
      {INT64_MIN, INT64_MAX, 2, INT64_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quantity_e8);
    EXPECT_EQ(invest::market_value(c.quantity_e8, c.price_e6, c.minor), c.want);
  }
}

}  // namespace
}  // namespace tessary::prices
