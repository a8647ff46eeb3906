// The price store: which stored quotes count for a security, broker prices that a quote never
// replaces, the prices a fetched quote sets aside and the days that follow a change of ticker,
// the reads by day and span, the quote symbol, and a unit price from an amount.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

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
  // The security's ticker, changed as the user changes it.
  void ticker(const std::optional<std::string>& symbol) {
    auto renamed = invest::rename_security(db_, id_, name(), symbol, std::nullopt);
    ASSERT_TRUE(renamed.ok()) << renamed.error().display();
  }
  std::string name() {
    auto security = invest::load_security(db_, id_);
    EXPECT_TRUE(security.ok());
    return security.ok() ? security->name : std::string();
  }
  void fetch(const Date& d, std::int64_t price, const std::string& symbol) {
    auto stored = upsert_fetched_price(db_, id_, d, price, "yahoo:" + symbol);
    ASSERT_TRUE(stored.ok()) << stored.error().display();
  }
  // The counting prices of every day, as "YYYY-MM-DD=price" in date order.
  std::vector<std::string> counting() {
    auto history = price_history(db_, id_, ymd(2000, 1, 1), ymd(2030, 1, 1));
    EXPECT_TRUE(history.ok()) << history.error().display();
    std::vector<std::string> out;
    if (history.ok()) {
      for (const PricePoint& p : *history) out.push_back(ledger::format_date(p.date) + "=" + std::to_string(p.price_e6 / kUnit));
    }
    return out;
  }
  // Every price the ledger keeps for the security, shown or set aside, as "date price source",
  // sorted.
  std::vector<std::string> every_price() {
    auto rows = db_.query_all(
        "SELECT date || ' ' || price_e6 || ' ' || COALESCE(source, '<null>') FROM prices WHERE security_id = ?1 "
        "UNION ALL SELECT date || ' ' || price_e6 || ' ' || COALESCE(source, '<null>') FROM prices_aside "
        "WHERE security_id = ?1",
        db::read_text0, id_);
    EXPECT_TRUE(rows.ok()) << rows.error().display();
    std::vector<std::string> out = rows.ok() ? *rows : std::vector<std::string>();
    std::sort(out.begin(), out.end());
    return out;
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

// A quote fetched under a corrected ticker lands on the days the former ticker's quotes (or an
// import's prices) hold: each of those stays stored and counts again once the ticker is set back.
// A delisted fund's or an expired contract's history could never be fetched again.
TEST_F(PriceStoreTest, AFetchUnderANewTickerKeepsEveryPriceOfItsDays) {
  const Date d1 = ymd(2026, 11, 2), d2 = ymd(2026, 11, 3), d3 = ymd(2026, 11, 4);
  const struct {
    const char* name;
    std::optional<std::string> source;  // of the prices of d1 and d2, stored under ticker OPEN
    bool broker;                        // a quote never takes the day from it
  } cases[] = {
      {"quotes of the former ticker", "yahoo:OPEN", false},
      {"quotes of it in other letter case", "YAHOO:open", false},
      {"an import's prices", "quicken", false},
      {"the demo's prices", "demo", false},
      {"prices without a source", std::nullopt, false},
      {"a bank link's prices", "plaid", true},
      {"a broker's marks", "ibkr-mark", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db_.exec_batch("DELETE FROM prices; DELETE FROM prices_aside").ok());
    ticker("OPEN");
    put(d1, 10 * kUnit, c.source);
    put(d2, 11 * kUnit, c.source);
    const std::vector<std::string> before = every_price();

    ticker("OPN2");
    fetch(d1, 20 * kUnit, "OPN2");
    fetch(d2, 21 * kUnit, "OPN2");
    fetch(d3, 22 * kUnit, "OPN2");
    const std::vector<std::string> fetched = every_price();
    EXPECT_TRUE(std::includes(fetched.begin(), fetched.end(), before.begin(), before.end())) << "a price was lost";
    const std::vector<std::string> under_new =
        c.broker ? std::vector<std::string>{"2026-11-02=10", "2026-11-03=11", "2026-11-04=22"}
                 : std::vector<std::string>{"2026-11-02=20", "2026-11-03=21", "2026-11-04=22"};
    EXPECT_EQ(counting(), under_new);

    ticker("OPEN");
    EXPECT_EQ(counting(), (std::vector<std::string>{"2026-11-02=10", "2026-11-03=11"}));
    ticker("OPN2");
    EXPECT_EQ(counting(), under_new) << "the corrected ticker's quotes come back too";
    EXPECT_EQ(every_price(), fetched);

    auto forgot = forget_fetched_prices(db_, id_);
    ASSERT_TRUE(forgot.ok()) << forgot.error().display();
    const bool quotes = c.source && (c.source->rfind("yahoo:", 0) == 0 || c.source->rfind("YAHOO:", 0) == 0);
    EXPECT_EQ(*forgot, c.broker ? 1u : quotes ? 5u : 3u) << "every fetched quote, shown or set aside";
    const std::vector<std::string> left =
        quotes ? std::vector<std::string>() : std::vector<std::string>{"2026-11-02=10", "2026-11-03=11"};
    EXPECT_EQ(counting(), left);
  }
}

// One day holding an import's price and the quotes of two tickers: after each step its price is
// the best one stored (a quote of the present ticker, else the import's), and none is lost.
TEST_F(PriceStoreTest, ADayShowsItsBestStoredPriceAfterEachStep) {
  const Date day = ymd(2026, 11, 2);
  const struct {
    const char* name;
    std::function<void()> step;
    const char* shown;   // the day's price and source
    std::int64_t kept;   // prices stored for the day, shown or set aside
  } steps[] = {
      {"an import's price", [&] { ASSERT_TRUE(upsert_price(db_, id_, day, 5 * kUnit, "quicken").ok()); }, "5 quicken", 1},
      {"a quote of the ticker takes the day", [&] { ticker("OPEN"); fetch(day, 10 * kUnit, "OPEN"); }, "10 yahoo:OPEN", 2},
      {"a new ticker: the import's price counts again", [&] { ticker("OPN2"); }, "5 quicken", 2},
      {"a quote of the new ticker", [&] { fetch(day, 20 * kUnit, "OPN2"); }, "20 yahoo:OPN2", 3},
      {"the same quote fetched again is updated", [&] { fetch(day, 21 * kUnit, "opn2"); }, "21 yahoo:opn2", 3},
      {"the old ticker back: its quote over the import's", [&] { ticker("OPEN"); }, "10 yahoo:OPEN", 3},
      {"the ticker in other letter case", [&] { ticker(" open "); }, "10 yahoo:OPEN", 3},
      {"no ticker: the import's price", [&] { ticker(std::nullopt); }, "5 quicken", 3},
      {"a price symbol is the ticker", [&] { ASSERT_TRUE(invest::set_price_symbol(db_, id_, std::string("OPN2")).ok()); },
       "21 yahoo:opn2", 3},
      {"forgetting the quotes leaves the import's price", [&] { ASSERT_TRUE(forget_fetched_prices(db_, id_).ok()); },
       "5 quicken", 1},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.step();
    auto on = price_on_with_source(db_, id_, day);
    ASSERT_TRUE(on.ok() && *on) << (on.ok() ? "no price" : on.error().display());
    EXPECT_EQ(std::to_string((*on)->price_e6 / kUnit) + " " + (*on)->source, s.shown);
    EXPECT_EQ(every_price().size(), static_cast<std::size_t>(s.kept));
  }
}

// Every change that gives a security another quote ticker brings the days along: a quote
// fetched under a corrected ticker gives way to the former one's when that comes back.
TEST_F(PriceStoreTest, EveryWayTheTickerChangesBringsTheDaysAlong) {
  const Date day = ymd(2026, 11, 2);
  const auto ok = [](const Result<invest::Security>& r) { ASSERT_TRUE(r.ok()) << r.error().display(); };
  const struct {
    const char* name;
    std::function<void()> away;  // from ticker OPEN to OPN2
    std::function<void()> back;  // to OPEN again
  } paths[] = {
      {"the symbol renamed", [&] { ticker("OPN2"); }, [&] { ticker("OPEN"); }},
      {"a price symbol set and cleared",
       [&] { ASSERT_TRUE(invest::set_price_symbol(db_, id_, std::string("OPN2")).ok()); },
       [&] { ASSERT_TRUE(invest::set_price_symbol(db_, id_, std::nullopt).ok()); }},
      {"a cleared symbol given again by an import",
       [&] { ticker("OPN2"); },
       [&] {
         ticker(std::nullopt);
         ok(invest::ensure_security(db_, name(), std::string("OPEN"), std::nullopt));
       }},
      {"merged into a security without a symbol, then renamed",
       [&] { ticker("OPN2"); },
       [&] {
         auto into = invest::ensure_security(db_, "Merged Fund", std::nullopt, std::nullopt);
         ASSERT_TRUE(into.ok());
         ASSERT_TRUE(invest::merge_securities(db_, id_, into->id).ok());
         id_ = into->id;
         EXPECT_EQ(counting(), std::vector<std::string>{"2026-11-02=20"}) << "the merged one keeps OPN2";
         ok(invest::rename_security(db_, id_, "Merged Fund", std::string("OPEN"), std::nullopt));
       }},
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p.name);
    id_ = security_id(std::string("Fund ") + p.name);
    ticker("OPEN");
    fetch(day, 10 * kUnit, "OPEN");
    p.away();
    fetch(day, 20 * kUnit, "OPN2");
    EXPECT_EQ(counting(), std::vector<std::string>{"2026-11-02=20"});
    p.back();
    EXPECT_EQ(counting(), std::vector<std::string>{"2026-11-02=10"});
    EXPECT_EQ(every_price(), (std::vector<std::string>{"2026-11-02 10000000 yahoo:OPEN", "2026-11-02 20000000 yahoo:OPN2"}));
  }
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
