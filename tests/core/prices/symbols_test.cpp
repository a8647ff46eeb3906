// Symbol rules: futures roots and point values, option contracts in their written forms, and
// Treasury symbols.
#include <gtest/gtest.h>

#include "core/prices/symbols.h"
#include "core/treasury/symbols.h"

namespace tessary::prices {
namespace {

TEST(FuturesRoot, ReadsDatedContractsOnly) {
  struct Row {
    const char* symbol;
    std::optional<std::string> root;
  };
  const Row rows[] = {{"ESZ5", "ES"},      {" esz25 ", "ES"}, {"MESH26", "MES"}, {"6EH5", "6E"},
                      {"XYZ5", "XY"},      {"ES=F", {}},      {"ESZ25.CME", {}}, {"BRK-B", {}},
                      {"AAPL", {}},        {"ES", {}},        {"Z5", {}},        {"ESZ255", {}},
                      {"", {}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.symbol);
    EXPECT_EQ(futures_root(row.symbol), row.root);
  }
  EXPECT_EQ(futures_point_value("MESZ5"), 5.0);
  EXPECT_EQ(futures_point_value("6JM5"), 12500000.0);
  EXPECT_EQ(futures_point_value("MBTF6"), 0.1);
  EXPECT_EQ(futures_point_value("AAPL"), std::nullopt);
  EXPECT_EQ(futures_point_value("PLZ5"), std::nullopt);
}

TEST(FuturesRoot, ExchangesAndCommissionPrices) {
  const std::pair<const char*, std::optional<std::string>> exchanges[] = {
      {"ES", "CME"}, {"MYM", "CBT"}, {"SIL", "CMX"}, {"MCL", "NYM"}, {"AAPL", {}}, {"E", {}}, {"es", {}}};
  for (const auto& [root, want] : exchanges) {
    SCOPED_TRACE(root);
    EXPECT_EQ(futures_exchange(root), want);
  }
  const struct {
    const char* symbol;
    std::int64_t price_e6;
    bool commission;
  } prices[] = {{"ESZ5", 2370000, true},  {"ESZ5", 9999999, true},   {"ESZ5", 10000000, false},
                {"HGZ5", 2370000, false}, {"AAPL", 2370000, false},  {"mesh26", 1000000, true}};
  for (const auto& p : prices) {
    SCOPED_TRACE(std::string(p.symbol) + " " + std::to_string(p.price_e6));
    EXPECT_EQ(is_futures_symbol(p.symbol, p.price_e6), p.commission);
  }
}

TEST(CurrencyPair, NeedsABaseAndAKnownQuote) {
  const std::pair<const char*, bool> cases[] = {{"BTC-USD", true},   {"eth-eur", true},   {"DOGE-USDT", true},
                                                {" BTC-USD ", true}, {"BTC-USDX", false}, {"B-USD", false},
                                                {"BTCUSD", false},   {"BTC-USD-X", false}, {"AAPL", false},
                                                {"BT$-USD", false}};
  for (const auto& [symbol, pair] : cases) {
    SCOPED_TRACE(symbol);
    EXPECT_EQ(is_crypto_pair(symbol), pair);
  }
}

TEST(PriceAfterPrTag, ReadsTheFillPriceOfAMemo) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"FUTURE TRADE PR: 5506.25", 5506250000}, {"PR:12.5x", 12500000}, {"pr: 5506.25", {}}, {"PR:", {}},
      {"PR: -5", {}}, {"PR: 0", {}}, {"PR: 1.2.3", {}}, {"no tag", {}},
      // Above 0 but below half a millionth: no price rather than a price of 0.
      {"PR:.00000001403272423", {}}, {"PR: 0.0000005", 1}};
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(price_after_pr_tag(text), want);
  }
}

TEST(OptionContract, ReadsEveryWrittenForm) {
  const char* same[] = {"AAPL JAN 17 '25 $150 CALL", "aapl 01/17/2025 150 c", "AAPL 17JAN25 150 CALL",
                        "AAPL250117C00150000", "-AAPL250117C00150000", "AAPL  250117C00150000"};
  for (const char* text : same) {
    SCOPED_TRACE(text);
    auto o = parse_option_contract(text);
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->underlying, "AAPL");
    EXPECT_EQ(o->expiry, (Date{std::chrono::year{2025}, std::chrono::January, std::chrono::day{17}}));
    EXPECT_FALSE(o->put);
    EXPECT_EQ(o->strike_e6, 150000000);
    EXPECT_EQ(o->occ, "AAPL250117C00150000");
  }
  auto put = parse_option_contract("SPY250117P450.5");
  ASSERT_TRUE(put.has_value());
  EXPECT_TRUE(put->put);
  EXPECT_EQ(put->strike_e6, 450500000);
  const char* none[] = {"AAPL", "BRK.B", "ABCDEFG250117C00150000", "AAPL250117C00000000",
                        "AAPL 01/17/2025 2000000 C", "AAPL 01/17/2025 150 CALLS", "5AAPL250117C00150000",
                        "AAPL251317C00150000", "aapl 01/17/2025 0.0000004 c", "l 01/17/2025 0000000.0000000000151 c", ""};
  for (const char* text : none) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_option_contract(text), std::nullopt);
  }
  auto tiny = make_option_contract("X", false, 0.0015, Date{std::chrono::year{2025}, std::chrono::March, std::chrono::day{1}});
  ASSERT_TRUE(tiny.has_value());
  EXPECT_EQ(tiny->strike_e6, 1500);
  EXPECT_EQ(tiny->occ, "X250301C00000001");
}

TEST(OptionContract, TheStandardSymbolReadsBackToTheSameContract) {
  for (const char* text : {"AAPL JAN 17 '25 $150 CALL", "SPY250117P450.5", "brk.b 06/20/2025 412.5 p"}) {
    SCOPED_TRACE(text);
    auto o = parse_option_contract(text);
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(parse_option_contract(o->occ), o);
  }
}

TEST(TreasurySymbol, RecognisesIBondsAndCusipsOnly) {
  using treasury::parse_treasury_symbol;
  const struct {
    const char* text;
    const char* want;  // "ibond YYYY-MM-DD", "cusip X", or "" for none
  } cases[] = {
      {"  ibond-2026-11 ", "ibond 2026-11-01"}, {"IBOND 2026-5", "ibond 2026-05-01"}, {"IBOND-2026-13", ""},
      {"IBOND-2026", ""}, {"912828zq6", "cusip 912828ZQ6"}, {"912828ZQ", ""}, {"912828-Q6", ""},
      {"91282CAB1", "cusip 91282CAB1"}, {"123456789", ""}, {"TSLA", ""}, {"IBOND", ""}, {"IBOND-+2026-+11", "ibond 2026-11-01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto id = parse_treasury_symbol(c.text);
    std::string got;
    if (id && std::holds_alternative<treasury::IBond>(*id)) got = "ibond " + ledger::format_date(std::get<treasury::IBond>(*id).issued);
    if (id && std::holds_alternative<treasury::Cusip>(*id)) got = "cusip " + std::get<treasury::Cusip>(*id).cusip;
    EXPECT_EQ(got, c.want);
  }
}

TEST(TreasurySymbol, IBondsAndCusips) {
  using treasury::parse_treasury_symbol;
  auto ib = parse_treasury_symbol(" ibond 2026-11 ");
  ASSERT_TRUE(ib.has_value());
  EXPECT_EQ(std::get<treasury::IBond>(*ib).issued, (Date{std::chrono::year{2026}, std::chrono::November, std::chrono::day{1}}));
  EXPECT_TRUE(parse_treasury_symbol("IBOND-2026-11").has_value());
  EXPECT_FALSE(parse_treasury_symbol("IBOND-2026-11-01").has_value());
  EXPECT_FALSE(parse_treasury_symbol("IBOND-2026-13").has_value());
  auto cusip = parse_treasury_symbol("912828xy1");
  ASSERT_TRUE(cusip.has_value());
  EXPECT_EQ(std::get<treasury::Cusip>(*cusip).cusip, "912828XY1");
  EXPECT_FALSE(parse_treasury_symbol("912828XY").has_value());
  EXPECT_FALSE(parse_treasury_symbol("812828XY1").has_value());
  EXPECT_FALSE(parse_treasury_symbol("912828X-1").has_value());
}

}  // namespace
}  // namespace tessary::prices
