// The allocation commands through the real command table: the view's JSON in key order, the
// target and mix arguments with their refusals, and the core's texts coming back.
#include "apps/desktop/commands/allocation.h"

#include <gtest/gtest.h>

#include "core/invest/entry.h"
#include "core/prices/store.h"
#include "tests/desktop/support/commands_fixture.h"

namespace tessary::desktop {
namespace {

class AllocationCommandsTest : public testing::CommandsTest {
 protected:
  // A brokerage holding 10 shares of "Total Bond Market" at 50.00.
  void SetUp() override {
    CommandsTest::SetUp();
    broker_ = account("Brokerage", ledger::AccountKind::Brokerage);
    invest::InvestInput in;
    in.account_id = broker_;
    in.date = testing::ymd(2024, 3, 1);
    in.action = "ShrsIn";
    in.security = "Total Bond Market";
    in.quantity_e8 = 10 * 100000000LL;
    in.price_e6 = 50000000;
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(invest::save_invest_transaction(**db, in).ok());
    bond_ = *(*db)->query_one("SELECT id FROM securities WHERE name = 'Total Bond Market'", db::read_text0);
  }
  std::string stored_target() {
    return count("SELECT COUNT(*) FROM meta WHERE key = 'alloc.target'") == 0
               ? std::string("<none>")
               : text("SELECT value FROM meta WHERE key = ?1", "alloc.target");
  }
  std::string broker_, bond_;
};

TEST_F(AllocationCommandsTest, ViewAnswersElevenKeysInOrder) {
  const std::string body = ok("allocation", "{}");
  EXPECT_EQ(body,
            R"({"home_currency":"USD","total":50000,"age":null,)"
            R"("target":{"mode":"age","age_rule":110,"stocks_bps":6000,"bonds_bps":3500,"cash_bps":500,"band_bps":500,"include_bank":false},)"
            R"("target_mix":{"stocks_bps":6000,"bonds_bps":3500,"cash_bps":500,"other_bps":0},)"
            R"("classes":[{"class":"stocks","value":0,"pct_bps":0,"target_bps":6000,"target_value":30000,"gap":30000},)"
            R"({"class":"bonds","value":50000,"pct_bps":10000,"target_bps":3500,"target_value":17500,"gap":-32500},)"
            R"({"class":"cash","value":0,"pct_bps":0,"target_bps":500,"target_value":2500,"gap":2500},)"
            R"({"class":"other","value":0,"pct_bps":0,"target_bps":0,"target_value":0,"gap":0}],)"
            R"("lines":[{"security_id":")" + bond_ +
                R"(","name":"Total Bond Market","symbol":null,"kind":null,"value":50000,)"
                R"("mix":{"stocks_bps":0,"bonds_bps":10000,"cash_bps":0,"other_bps":0},"chosen":false,"unpriced":false,)"
                R"("accounts":[{"account_id":")" + broker_ +
                R"(","account_name":"Brokerage","sheltered":false,"value":50000}]}],)"
                R"("cash":[{"account_id":")" + broker_ +
                R"(","account_name":"Brokerage","kind":"brokerage","sheltered":false,"value":0,)"
                R"("mix":{"stocks_bps":0,"bonds_bps":0,"cash_bps":10000,"other_bps":0},"chosen":false}],)"
                R"("moves":[{"sell":true,"class":"bonds","amount":32500,"account_id":")" + broker_ +
                R"(","account_name":"Brokerage","sheltered":false,"security_id":")" + bond_ +
                R"(","security_name":"Total Bond Market"},)"
                R"({"sell":false,"class":"stocks","amount":30000,"account_id":")" + broker_ +
                R"(","account_name":"Brokerage","sheltered":false,"security_id":null,"security_name":null},)"
                R"({"sell":false,"class":"cash","amount":2500,"account_id":")" + broker_ +
                R"(","account_name":"Brokerage","sheltered":false,"security_id":null,"security_name":null}],)"
                R"("within_band":false,"unpriced":0})");
}

TEST_F(AllocationCommandsTest, TargetKeysDefaultAlone) {
  ok("set_allocation_target", R"({"target":{}})");
  EXPECT_EQ(stored_target(),
            R"({"mode":"age","age_rule":110,"stocks_bps":6000,"bonds_bps":3500,"cash_bps":500,"band_bps":500,"include_bank":false})");
  EXPECT_EQ(ok("set_allocation_target", R"({"target":{"mode":"fixed","stocks_bps":7000,"bonds_bps":2000,"cash_bps":1000}})"),
            "null");
  EXPECT_EQ(stored_target(),
            R"({"mode":"fixed","age_rule":110,"stocks_bps":7000,"bonds_bps":2000,"cash_bps":1000,"band_bps":500,"include_bank":false})");
  EXPECT_EQ(ok_json("allocation", "{}")["target_mix"]["stocks_bps"], 7000);
}

TEST_F(AllocationCommandsTest, RefusalsLeaveTheStoredTarget) {
  ok("set_allocation_target", R"({"target":{"band_bps":300}})");
  const std::string before = stored_target();
  struct Row {
    const char* name;
    std::string args;
    std::string message;
  };
  const std::string frame = "invalid args `target` for command `set_allocation_target`: ";
  const std::vector<Row> rows = {
      {"no target", "{}", frame + "command set_allocation_target missing required key target"},
      {"include_bank 1", R"({"target":{"include_bank":1}})", frame + "invalid type: integer `1`, expected a boolean"},
      {"mode a number", R"({"target":{"mode":5}})", frame + "invalid type: integer `5`, expected a string"},
      {"a fraction", R"({"target":{"band_bps":1.5}})", frame + "invalid type: floating point `1.5`, expected i64"},
      {"a key twice", R"({"target":{"band_bps":100,"band_bps":200}})", frame + "duplicate field `band_bps`"},
      {"band 60 points", R"({"target":{"band_bps":6000}})", "the band should be between 0 and 50 points"},
      {"fixed not adding up", R"({"target":{"mode":"fixed","stocks_bps":7000}})", "the target must add up to 100%"},
      {"capitalised mode", R"({"target":{"mode":"Fixed"}})", "target mode must be age or fixed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fail("set_allocation_target", row.args), row.message);
    EXPECT_EQ(stored_target(), before);
  }
}

TEST_F(AllocationCommandsTest, SecurityMixIsSetAndForgotten) {
  EXPECT_EQ(ok("set_security_mix", R"({"securityId":")" + bond_ +
                                       R"(","mix":{"stocks_bps":6000,"bonds_bps":4000,"cash_bps":0,"other_bps":0}})"),
            "null");
  auto view = ok_json("allocation", "{}");
  EXPECT_EQ(view["lines"][0]["chosen"], true);
  EXPECT_EQ(view["classes"][0]["value"], 30000);
  ok("set_security_mix", R"({"securityId":")" + bond_ + R"(","mix":null})");
  ok("set_security_mix", R"({"securityId":")" + bond_ + R"("})");  // again, without the key
  EXPECT_EQ(ok_json("allocation", "{}")["lines"][0]["chosen"], false);

  const std::string frame = "invalid args `mix` for command `set_security_mix`: ";
  EXPECT_EQ(fail("set_security_mix", R"({"securityId":")" + bond_ +
                                         R"(","mix":{"stocks_bps":6000,"bonds_bps":4000,"cash_bps":0}})"),
            frame + "missing field `other_bps`");
  EXPECT_EQ(fail("set_security_mix", R"({"securityId":")" + bond_ +
                                         R"(","mix":{"stocks_bps":1,"stocks_bps":10000,"bonds_bps":0,"cash_bps":0,"other_bps":0}})"),
            frame + "duplicate field `stocks_bps`");
  EXPECT_EQ(fail("set_security_mix", R"({"securityId":")" + bond_ +
                                         R"(","mix":{"stocks_bps":6000,"bonds_bps":4001,"cash_bps":0,"other_bps":0}})"),
            "the mix must add up to 100%");
  EXPECT_EQ(fail("set_security_mix", R"({"securityId":"nope","mix":null})"), "not found: security nope");
  EXPECT_EQ(count("SELECT COUNT(*) FROM security_mix"), 0);
}

TEST_F(AllocationCommandsTest, AccountMixIsSetAndForgotten) {
  ok("set_account_mix", R"({"accountId":")" + broker_ +
                            R"(","mix":{"stocks_bps":0,"bonds_bps":0,"cash_bps":0,"other_bps":10000}})");
  EXPECT_EQ(ok_json("allocation", "{}")["cash"][0]["chosen"], true);
  ok("set_account_mix", R"({"accountId":")" + broker_ + R"(","mix":null})");
  EXPECT_EQ(text("SELECT value FROM meta WHERE key = ?1", "alloc.account_mix"), "{}");
  EXPECT_EQ(fail("set_account_mix", R"({"accountId":"nope","mix":null})"), "not found: account nope");
  EXPECT_EQ(fail("set_account_mix", R"({"mix":null})"),
            "invalid args `accountId` for command `set_account_mix`: command set_account_mix missing required key accountId");
}

TEST_F(AllocationCommandsTest, BankAccountsJoinWhenAsked) {
  ok("set_allocation_target", R"({"target":{"include_bank":true}})");
  auto view = ok_json("allocation", "{}");
  ASSERT_EQ(view["cash"].size(), 3u);  // brokerage, checking, savings; never the card
  EXPECT_EQ(view["cash"][1]["kind"], "checking");
  EXPECT_EQ(view["total"], 50000 + 242000 + 50000);
}

}  // namespace
}  // namespace tessary::desktop
