// The allocation settings: the stored target read strictly (each missing key defaulted alone,
// anything malformed giving the whole default), the checks at their bounds, and the user's mixes
// of securities and of accounts' cash.
#include "core/alloc/settings.h"

#include <gtest/gtest.h>

#include "tests/core/support/invest_fixture.h"

namespace tessary::alloc {
namespace {

using invest::testing::InvestTest;

class AllocSettingsTest : public InvestTest {
 protected:
  void store(const std::string& key, const std::string& text) {
    auto r = db_.execute("INSERT OR REPLACE INTO meta(key, value) VALUES (?1, ?2)", key, text);
    ASSERT_TRUE(r.ok()) << r.error().display();
  }
  std::optional<std::string> meta(const std::string& key) {
    auto v = db_.query_opt("SELECT value FROM meta WHERE key = ?1", db::read_text0, key);
    EXPECT_TRUE(v.ok());
    return v.ok() ? *v : std::nullopt;
  }
  Target loaded() {
    auto t = load_target(db_);
    EXPECT_TRUE(t.ok()) << t.error().display();
    return t.ok() ? *t : Target{};
  }
};

TEST_F(AllocSettingsTest, FreshLedgerHasDefaults) {
  EXPECT_EQ(loaded(), Target{});
  auto mixes = load_account_mixes(db_);
  ASSERT_TRUE(mixes.ok());
  EXPECT_TRUE(mixes->empty());
}

TEST_F(AllocSettingsTest, ReadsStoredTargetStrictly) {
  Target partial;
  partial.mode = "fixed";
  partial.stocks_bps = 7000;
  Target banked;
  banked.include_bank = true;
  struct Row {
    const char* name;
    std::string text;
    Target expected;
  };
  const std::vector<Row> rows = {
      {"partial object defaults each missing key", R"({"mode":"fixed","stocks_bps":7000})", partial},
      {"trailing blanks are fine", "{\"include_bank\":true} \n", banked},
      {"trailing text", R"({"mode":"fixed","stocks_bps":7000} x)", Target{}},
      {"second value", R"({"mode":"fixed"}{})", Target{}},
      {"repeated key", R"({"mode":"fixed","stocks_bps":7000,"stocks_bps":1})", Target{}},
      {"wrong type", R"({"mode":"fixed","include_bank":1})", Target{}},
      {"fraction", R"({"mode":"fixed","stocks_bps":70.5})", Target{}},
      {"beyond 64 bits", R"({"stocks_bps":9223372036854775808})", Target{}},
      {"not an object", R"(["fixed"])", Target{}},
      {"not JSON", "fixed", Target{}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    store("alloc.target", row.text);
    EXPECT_EQ(loaded(), row.expected);
  }
}

TEST_F(AllocSettingsTest, ChecksTargetAtItsBounds) {
  struct Row {
    const char* name;
    Target target;
    std::string error;  // empty: stored
  };
  auto with = [](auto change) {
    Target t;
    change(t);
    return t;
  };
  const std::vector<Row> rows = {
      {"fixed adding up", with([](Target& t) { t.mode = "fixed"; t.stocks_bps = 6000; t.bonds_bps = 4000; t.cash_bps = 0; }), ""},
      {"fixed one point over", with([](Target& t) { t.mode = "fixed"; t.stocks_bps = 6000; t.bonds_bps = 4001; t.cash_bps = 0; }),
       "the target must add up to 100%"},
      {"fixed with a negative share", with([](Target& t) { t.mode = "fixed"; t.stocks_bps = 10001; t.bonds_bps = -1; t.cash_bps = 0; }),
       "the target must add up to 100%"},
      {"age stores shares unchecked", with([](Target& t) { t.stocks_bps = 9000; t.bonds_bps = 9000; t.cash_bps = 9000; }), ""},
      {"capitalised mode", with([](Target& t) { t.mode = "Fixed"; }), "target mode must be age or fixed"},
      {"empty mode", with([](Target& t) { t.mode = ""; }), "target mode must be age or fixed"},
      {"age rule 20", with([](Target& t) { t.age_rule = 20; }), ""},
      {"age rule 200", with([](Target& t) { t.age_rule = 200; }), ""},
      {"age rule 19", with([](Target& t) { t.age_rule = 19; }), "the age rule should be between 20 and 200"},
      {"age rule 201", with([](Target& t) { t.age_rule = 201; }), "the age rule should be between 20 and 200"},
      {"band 0", with([](Target& t) { t.band_bps = 0; }), ""},
      {"band 5000", with([](Target& t) { t.band_bps = 5000; }), ""},
      {"band 5001", with([](Target& t) { t.band_bps = 5001; }), "the band should be between 0 and 50 points"},
      {"band -1", with([](Target& t) { t.band_bps = -1; }), "the band should be between 0 and 50 points"},
      {"mode checked before the band", with([](Target& t) { t.mode = "x"; t.band_bps = -1; }),
       "target mode must be age or fixed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Target before;
    before.band_bps = 123;
    ASSERT_TRUE(set_target(db_, before).ok());
    auto r = set_target(db_, row.target);
    if (row.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().display();
      EXPECT_EQ(loaded(), row.target);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().display(), row.error);
      EXPECT_EQ(loaded(), before);
    }
  }
}

TEST_F(AllocSettingsTest, StoresTargetAsCompactJson) {
  Target t;
  t.mode = "fixed";
  t.stocks_bps = 7000;
  t.bonds_bps = 2000;
  t.cash_bps = 1000;
  t.include_bank = true;
  ASSERT_TRUE(set_target(db_, t).ok());
  EXPECT_EQ(meta("alloc.target"),
            R"({"mode":"fixed","age_rule":110,"stocks_bps":7000,"bonds_bps":2000,"cash_bps":1000,"band_bps":500,"include_bank":true})");
}

TEST_F(AllocSettingsTest, SecurityMixIsSetCheckedAndForgotten) {
  const std::string fund = security_id("Total Market");
  ASSERT_TRUE(set_security_mix(db_, fund, Mix{2500, 2500, 2500, 2500}).ok());
  auto mixes = load_security_mixes(db_);
  ASSERT_TRUE(mixes.ok());
  EXPECT_EQ(mixes->at(fund), (Mix{2500, 2500, 2500, 2500}));

  for (const Mix& bad : {Mix{10000, 0, 0, 1}, Mix{10001, -1, 0, 0}}) {
    auto r = set_security_mix(db_, fund, bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "the mix must add up to 100%");
  }
  EXPECT_EQ(load_security_mixes(db_)->at(fund), (Mix{2500, 2500, 2500, 2500}));

  ASSERT_TRUE(set_security_mix(db_, fund, std::nullopt).ok());
  ASSERT_TRUE(set_security_mix(db_, fund, std::nullopt).ok());  // forgetting twice changes nothing
  EXPECT_TRUE(load_security_mixes(db_)->empty());

  auto missing = set_security_mix(db_, "nope", kAllBonds);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "not found: security nope");
}

TEST_F(AllocSettingsTest, AccountMixIsSetCheckedAndForgotten) {
  ASSERT_TRUE(set_account_mix(db_, checking_, Mix{0, 5000, 5000, 0}).ok());
  ASSERT_TRUE(set_account_mix(db_, broker_, kAllBonds).ok());
  auto mixes = load_account_mixes(db_);
  ASSERT_TRUE(mixes.ok());
  EXPECT_EQ(mixes->size(), 2u);
  EXPECT_EQ(mixes->at(checking_), (Mix{0, 5000, 5000, 0}));

  const auto before = meta("alloc.account_mix");
  auto missing = set_account_mix(db_, "nope", kAllBonds);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "not found: account nope");
  auto bad = set_account_mix(db_, broker_, Mix{5000, 5000, 1, 0});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().display(), "the mix must add up to 100%");
  EXPECT_EQ(meta("alloc.account_mix"), before);

  ASSERT_TRUE(set_account_mix(db_, checking_, std::nullopt).ok());
  mixes = load_account_mixes(db_);
  EXPECT_EQ(mixes->size(), 1u);
  EXPECT_EQ(mixes->count(checking_), 0u);
}

TEST_F(AllocSettingsTest, UnreadableAccountMixesReadAsNone) {
  for (const char* text : {R"({"a":{"stocks_bps":1,"bonds_bps":2,"cash_bps":3}})",
                           R"({"a":{"stocks_bps":10000,"bonds_bps":0,"cash_bps":0,"other_bps":0}} x)",
                           R"({"a":{"stocks_bps":10000,"bonds_bps":0,"cash_bps":0,"other_bps":0,"other_bps":0}})",
                           R"([1])"}) {
    SCOPED_TRACE(text);
    store("alloc.account_mix", text);
    auto mixes = load_account_mixes(db_);
    ASSERT_TRUE(mixes.ok());
    EXPECT_TRUE(mixes->empty());
  }
}

}  // namespace
}  // namespace tessary::alloc
