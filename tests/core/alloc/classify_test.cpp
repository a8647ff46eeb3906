// Guessing a security's mix from its kind, name and symbol, and the glide path of target-date
// funds.
#include "core/alloc/classify.h"

#include <gtest/gtest.h>

namespace tessary::alloc {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}; }

TEST(ClassifyTest, FirstMatchingTestDecides) {
  using Opt = std::optional<std::string_view>;
  struct Row {
    const char* name;
    Opt kind;
    std::string_view security;
    Opt symbol;
    Mix expected;
  };
  const Mix blend7030{7000, 3000, 0, 0};
  const std::vector<Row> rows = {
      {"plain stock", "Stock", "Apple Inc", "AAPL", kAllStocks},
      {"target date 2040 in 2025", {}, "Vanguard Target Retirement 2040 Fund", {}, Mix{7400, 2600, 0, 0}},
      {"target year not a multiple of 5", {}, "Target Retirement 2042", {}, kAllStocks},
      {"target year with a leading zero", {}, "Target Retirement 02040 Fund", {}, Mix{7400, 2600, 0, 0}},
      {"year without a target-date word", {}, "2040 Growth Fund", {}, kAllStocks},
      {"growth and income fund", {}, "Growth and Income Fund", {}, blend7030},
      {"equity growth and income is no blend", {}, "Equity Growth and Income", {}, kAllStocks},
      {"balanced", {}, "Balanced Index", {}, Mix{6000, 4000, 0, 0}},
      {"wellington", {}, "Wellington Fund", {}, Mix{6500, 3500, 0, 0}},
      {"conservative", {}, "Conservative Allocation", {}, Mix{3500, 6500, 0, 0}},
      {"bitcoin before cash", {}, "Bitcoin Cash Trust", {}, kAllStocks},
      {"crypto pair", {}, "Ether", "eth-usd", kAllStocks},
      {"money-market ticker", {}, "Fidelity Govt", "SPAXX", kAllCash},
      {"money-market ticker trimmed and upper-cased", {}, "Fidelity Govt", "spaxx ", kAllCash},
      {"two X alone is no ticker", {}, "Something", "XX", kAllStocks},
      {"money market name", {}, "Prime Money Market", "ABCDE", kAllCash},
      {"kind cash", "Cash", "Sweep", {}, kAllCash},
      {"word cash", {}, "Cash Reserve Account", {}, kAllCash},
      {"name serves as symbol", {}, "bnd", {}, kAllBonds},
      {"seven-letter name is no symbol", {}, "AGG Fund", {}, kAllStocks},
      {"bond words cut at a hyphen", {}, "Municipal-Bond Fund", {}, kAllBonds},
      {"no whole bond word", {}, "Bondholders Trust", {}, kAllStocks},
      {"bond word in a fund", "Mutual Fund", "Total Bond Market Index", {}, kAllBonds},
      {"kind CD", "CD", "Bank deposit", {}, kAllBonds},
      {"kind fixed income", "Fixed Income ETF", "Something", {}, kAllBonds},
      {"t-bill", {}, "3 month t-bill", {}, kAllBonds},
      {"income fund", {}, "Strategic Income Fund", {}, kAllBonds},
      {"option kind over a bond name", "Option", "Treasury Bond", {}, kAllStocks},
      {"futures kind over a cash name", "Futures", "Cash settled", {}, kAllStocks},
      {"known futures root", {}, "E-mini", "ESZ5", kAllStocks},
      {"option symbol over a bond ticker", {}, "Put on TLT", "TLT250117P00090000", kAllStocks},
      {"option in the name", {}, "AGG 01/17/2025 100 C", {}, kAllStocks},
      {"unicode letters join words", {}, "Bondé Fund", {}, kAllStocks},
      {"unicode punctuation cuts words", {}, "Global—bond", {}, kAllBonds},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(classify_security(row.kind, row.security, row.symbol, ymd(2025, 6, 1)), row.expected);
  }
}

TEST(ClassifyTest, TargetYearIsTheFirstQualifyingPiece) {
  EXPECT_EQ(find_target_year("Freedom 2042 2045"), 2045);
  EXPECT_EQ(find_target_year("Fund 1995 2000"), 2000);
  EXPECT_EQ(find_target_year("Fund 2075"), 2075);
  EXPECT_EQ(find_target_year("Fund 2080"), std::nullopt);
  EXPECT_EQ(find_target_year("Fund2040"), std::nullopt);  // letters and digits make one piece
  EXPECT_EQ(find_target_year("Fund 02040"), 2040);  // the value counts, not the digits written
  EXPECT_EQ(find_target_year("Fund 0002040"), 2040);
  EXPECT_EQ(find_target_year("Fund 20400"), std::nullopt);
  EXPECT_EQ(find_target_year("Fund 99999999999999999999999 2050"), 2050);  // no overflow on a long run
  EXPECT_EQ(find_target_year("Fund 0000 2035"), 2035);
}

TEST(ClassifyTest, HasWordMatchesWholePieces) {
  EXPECT_TRUE(has_word("total bond market", "bond"));
  EXPECT_FALSE(has_word("bondholders", "bond"));
  EXPECT_TRUE(has_word("(cash)", "cash"));
  EXPECT_FALSE(has_word("", "cash"));
}

TEST(ClassifyTest, GlidePathByYearsToTarget) {
  struct Row {
    int years;
    std::int64_t stocks_bps;
  };
  for (const Row& row : std::vector<Row>{{30, 9000}, {25, 9000}, {24, 8800}, {10, 6600}, {0, 5000}, {-1, 4800},
                                         {-3, 4200}, {-6, 3300}, {-7, 3000}, {-40, 3000}}) {
    SCOPED_TRACE(row.years);
    EXPECT_EQ(glide_path_mix(2030 + row.years, ymd(2030, 12, 31)), (Mix{row.stocks_bps, 10000 - row.stocks_bps, 0, 0}));
  }
  EXPECT_EQ(classify_security({}, "Freedom 2020", {}, ymd(2030, 1, 1)), (Mix{3000, 7000, 0, 0}));
}

}  // namespace
}  // namespace tessary::alloc
