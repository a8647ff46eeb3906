// Securities: ensure, lookups, rename with the quotes that count and its kind, merge, quote ticker.
#include <gtest/gtest.h>

#include "core/invest/securities.h"
#include "core/prices/store.h"
#include "tests/core/support/invest_fixture.h"

namespace tessary::invest {
namespace {

using testing::kShare;
using testing::kUnit;
using testing::ymd;

class SecuritiesTest : public testing::InvestTest {
 protected:
  Security ensure(const std::string& name, std::optional<std::string> symbol = std::nullopt,
                  std::optional<std::string> kind = std::nullopt) {
    auto s = ensure_security(db_, name, symbol, kind);
    EXPECT_TRUE(s.ok()) << s.error().display();
    return s.ok() ? *s : Security{};
  }
  std::int64_t prices_of(const std::string& id) {
    auto n = db_.query_one("SELECT COUNT(*) FROM prices WHERE security_id = ?1", db::read_int0, id);
    return n.ok() ? *n : -1;
  }
};

TEST_F(SecuritiesTest, EnsureFindsByNameWithoutCaseAndOnlyFillsWhatIsMissing) {
  const Security made = ensure(" Acme Corp ", std::string("  "), std::string("  "));
  EXPECT_EQ(made.name, "Acme Corp");
  EXPECT_EQ(made.symbol, std::nullopt);  // a blank symbol is none
  EXPECT_EQ(made.kind, "");              // a blank kind is kept
  EXPECT_EQ(ensure("ACME CORP", std::string("ACME")).symbol, "ACME");
  const Security again = ensure("acme corp", std::string("OTHER"), std::string("ETF"));
  EXPECT_EQ(again.id, made.id);
  EXPECT_EQ(again.name, "Acme Corp");
  EXPECT_EQ(again.symbol, "ACME");
  EXPECT_EQ(again.kind, "");
  auto blank = ensure_security(db_, " \t", std::nullopt, std::nullopt);
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().display(), "security name is empty");
}

TEST_F(SecuritiesTest, LookupsAndListIgnoreLetterCase) {
  const Security b = ensure("beta", std::string("TWN"));
  const Security a = ensure("Alpha", std::string("twn"));
  ensure("Bravo");
  EXPECT_EQ((*find_security_by_symbol(db_, " Twn "))->id, a.id);  // the name that sorts first
  EXPECT_EQ(*find_security_by_name(db_, ""), std::nullopt);
  std::vector<std::string> names;
  auto listed = list_securities(db_);
  ASSERT_TRUE(listed.ok());
  for (const Security& s : *listed) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "Bravo"}));
  auto missing = load_security(db_, "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "not found: security nope");
  (void)b;
}

// A new ticker keeps every stored price: the quotes fetched under another ticker stop counting
// and count again when it is set back (an expired contract's history cannot be fetched again);
// prices of other sources always count.
TEST_F(SecuritiesTest, RenameKeepsEveryPriceAndTheCountingQuotesFollowTheSymbol) {
  const Security s = ensure("Total Market", std::string("VTI"));
  ASSERT_TRUE(prices::upsert_price(db_, s.id, ymd(2024, 1, 2), kUnit, "yahoo:VTI").ok());
  ASSERT_TRUE(prices::upsert_price(db_, s.id, ymd(2024, 1, 3), 2 * kUnit, "quicken").ok());
  ASSERT_TRUE(prices::upsert_price(db_, s.id, ymd(2024, 1, 4), 3 * kUnit, "yahoo:VTSAX").ok());
  struct Row {
    const char* name;
    std::optional<std::string> symbol;
    std::vector<std::string> counting;  // the dates price_history gives
  };
  const Row rows[] = {
      {"the same symbol in other letter case", std::string(" vti "), {"2024-01-02", "2024-01-03"}},
      {"a new symbol counts its own quotes", std::string("VTSAX"), {"2024-01-03", "2024-01-04"}},
      {"no symbol counts the other sources only", std::nullopt, {"2024-01-03"}},
      {"the old symbol set back counts its quotes again", std::string("VTI"), {"2024-01-02", "2024-01-03"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto renamed = rename_security(db_, s.id, "  Total Market ", row.symbol, std::nullopt);
    ASSERT_TRUE(renamed.ok()) << renamed.error().display();
    EXPECT_EQ(renamed->name, "Total Market");
    EXPECT_EQ(renamed->symbol, row.symbol ? std::optional<std::string>(std::string(ledger::trim_text(*row.symbol))) : std::nullopt);
    EXPECT_EQ(prices_of(s.id), 3);
    auto history = prices::price_history(db_, s.id, ymd(2024, 1, 1), ymd(2024, 1, 31));
    ASSERT_TRUE(history.ok()) << history.error().display();
    std::vector<std::string> dates;
    for (const prices::PricePoint& p : *history) dates.push_back(ledger::format_date(p.date));
    EXPECT_EQ(dates, row.counting);
  }
}

TEST_F(SecuritiesTest, RenameSettlesTheKind) {
  struct Row {
    const char* name;
    std::optional<std::string> stored_kind, symbol, given_kind, want;
  };
  const Row rows[] = {
      {"a CUSIP turns a stock into a bond", std::string("stock"), std::string("912828XY1"), std::nullopt, std::string("Bond")},
      {"a CUSIP turns OTHER into a bond", std::string("OTHER"), std::string("912828XY1"), std::nullopt, std::string("Bond")},
      {"a CUSIP gives a kind where there is none", std::nullopt, std::string("912828XY1"), std::nullopt, std::string("Bond")},
      {"an ETF keeps its kind", std::string("ETF"), std::string("912828XY1"), std::nullopt, std::string("ETF")},
      {"an I bond symbol changes nothing", std::string("Stock"), std::string("IBOND-2024-05"), std::nullopt, std::string("Stock")},
      {"no kind given keeps the stored one", std::string("Mutual Fund"), std::string("VFIAX"), std::nullopt, std::string("Mutual Fund")},
      {"a given kind wins", std::string("Stock"), std::string("912828XY1"), std::string(" ETF "), std::string("ETF")},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Security s = ensure("Security " + std::to_string(++n), std::nullopt, row.stored_kind);
    auto renamed = rename_security(db_, s.id, s.name, row.symbol, row.given_kind);
    ASSERT_TRUE(renamed.ok()) << renamed.error().display();
    EXPECT_EQ(renamed->kind, row.want);
  }
}

TEST_F(SecuritiesTest, RenameRefusesATakenNameButAllowsACaseChange) {
  const Security a = ensure("Alpha");
  ensure("Beta");
  auto taken = rename_security(db_, a.id, "BETA", std::nullopt, std::nullopt);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().display(), "There is already a security named \"Beta\"; merge this one into it instead");
  EXPECT_EQ(rename_security(db_, a.id, "ALPHA", std::nullopt, std::nullopt)->name, "ALPHA");
  auto missing = rename_security(db_, "nope", "Gamma", std::nullopt, std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "not found: security nope");
}

TEST_F(SecuritiesTest, MergeMovesPostingsKeepsTheKeptPricesAndFillsGaps) {
  const Security from = ensure("Old Fund", std::string("OLD"), std::string("Fund"));
  const Security into = ensure("New Fund");
  save(trade("Buy", "Old Fund", 10, 1000));
  ASSERT_TRUE(prices::upsert_price(db_, from.id, ymd(2024, 1, 2), 2 * kUnit, "quicken").ok());
  ASSERT_TRUE(prices::upsert_price(db_, from.id, ymd(2024, 1, 3), 3 * kUnit, "quicken").ok());
  ASSERT_TRUE(prices::upsert_price(db_, into.id, ymd(2024, 1, 3), 30 * kUnit, "quicken").ok());
  auto moved = merge_securities(db_, from.id, into.id);
  ASSERT_TRUE(moved.ok()) << moved.error().display();
  EXPECT_EQ(*moved, 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM securities"), 1);
  EXPECT_EQ(count("SELECT price_e6 FROM prices WHERE date = '2024-01-03'"), 30 * kUnit);
  EXPECT_EQ(count("SELECT COUNT(*) FROM prices"), 2);
  const Security kept = *load_security(db_, into.id);
  EXPECT_EQ(kept.symbol, "OLD");
  EXPECT_EQ(kept.kind, "Fund");
  EXPECT_EQ(kept.name, "New Fund");

  const Security lonely = ensure("Lonely");
  EXPECT_EQ(*merge_securities(db_, lonely.id, into.id), 0u);
  EXPECT_EQ(*find_security_by_name(db_, "Lonely"), std::nullopt);

  auto itself = merge_securities(db_, into.id, into.id);
  ASSERT_FALSE(itself.ok());
  EXPECT_EQ(itself.error().display(), "pick a different security to merge into");
  auto missing = merge_securities(db_, "nope", into.id);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "not found: security nope");
}

TEST_F(SecuritiesTest, AFailedMergeLeavesBothSecuritiesAsTheyWere) {
  const Security from = ensure("Old Fund", std::string("OLD"));
  const Security into = ensure("New Fund");
  save(trade("Buy", "Old Fund", 10, 1000));
  // The last step fails: a statement inside the merge is refused by a trigger.
  ASSERT_TRUE(db_.exec_batch("CREATE TEMP TRIGGER no_delete BEFORE DELETE ON securities "
                             "BEGIN SELECT RAISE(ABORT, 'kept on purpose'); END").ok());
  auto moved = merge_securities(db_, from.id, into.id);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM securities"), 2);
  EXPECT_EQ(text_of("SELECT s.name FROM postings po JOIN securities s ON s.id = po.security_id "
                    "WHERE po.quantity_e8 IS NOT NULL AND po.account_id = ?1", broker_),
            "Old Fund");
  EXPECT_EQ(load_security(db_, into.id)->symbol, std::nullopt);
}

TEST_F(SecuritiesTest, PriceSymbolIsTrimmedAndAnUnknownIdChangesNothing) {
  const Security s = ensure("Teva", std::string("TEVA"));
  ASSERT_TRUE(set_price_symbol(db_, s.id, std::string(" TEVA.TA ")).ok());
  EXPECT_EQ(load_security(db_, s.id)->price_symbol, "TEVA.TA");
  ASSERT_TRUE(set_price_symbol(db_, s.id, std::string("  ")).ok());
  EXPECT_EQ(load_security(db_, s.id)->price_symbol, std::nullopt);
  EXPECT_TRUE(set_price_symbol(db_, "nope", std::string("X")).ok());
  EXPECT_EQ(load_security(db_, s.id)->price_symbol, std::nullopt);
}

}  // namespace
}  // namespace tessary::invest
