// The investment register commands through the dispatcher: defaults, clamps, the echoed offset,
// the row's wire form, positions, and the argument errors.
#include <gtest/gtest.h>

#include "tests/desktop/support/commands_fixture.h"

namespace tessary::desktop {
namespace {

using testing::CommandsTest;

class InvestRegisterCommandsTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    broker_ = account("Brokerage", ledger::AccountKind::Brokerage);
    for (int day = 1; day <= 5; ++day) {
      nlohmann::json input = {{"account_id", broker_}, {"date", "2024-03-0" + std::to_string(day)},
                              {"action", day % 2 ? "Buy" : "XIn"},  {"amount", 1000 * day},
                              {"commission", 0},                    {"security", "ACME"},
                              {"quantity_e8", 100000000},           {"payee", day == 2 ? "Zed" : "Ann"}};
      if (day % 2 == 0) input["other_account_id"] = checking_;
      ids_.push_back(ok_json("save_invest_transaction", nlohmann::json{{"input", input}}.dump()).get<std::string>());
    }
  }
  std::string args(const std::string& extra) { return R"({"accountId":")" + broker_ + "\"" + extra + "}"; }
  // Transaction ids of an answer's rows.
  std::vector<std::string> row_ids(const payloads::InJson& answer) {
    std::vector<std::string> out;
    for (const auto& r : answer["rows"]) out.push_back(r["transaction_id"].get<std::string>());
    return out;
  }

  std::string broker_;
  std::vector<std::string> ids_;  // oldest first
};

TEST_F(InvestRegisterCommandsTest, PagesTakeTheirDefaultsAndClamps) {
  const std::vector<std::string> newest_first(ids_.rbegin(), ids_.rend());
  struct Row {
    const char* name;
    std::string extra;
    std::vector<std::string> want;
    std::int64_t offset_echoed;
  };
  const Row rows[] = {
      {"no sort, no direction: newest first", R"(,"offset":0,"limit":50)", newest_first, 0},
      {"null sort and direction", R"(,"offset":0,"limit":50,"sort":null,"desc":null,"filter":null)", newest_first, 0},
      {"payee without a direction sorts up", R"(,"offset":0,"limit":50,"sort":"payee")",
       {ids_[4], ids_[3], ids_[2], ids_[0], ids_[1]}, 0},
      {"a limit of 0 gives one row", R"(,"offset":0,"limit":0)", {ids_[4]}, 0},
      {"a negative limit gives one row", R"(,"offset":1,"limit":-3)", {ids_[3]}, 1},
      {"a negative offset starts at the top and is echoed", R"(,"offset":-10,"limit":2)", {ids_[4], ids_[3]}, -10},
      {"an empty filter is no filter", R"(,"offset":0,"limit":50,"filter":{})", newest_first, 0},
      {"a filter of nulls is no filter",
       R"(,"offset":0,"limit":50,"filter":{"from":null,"to":null,"query":null,"status":null})", newest_first, 0},
      {"dates and status", R"(,"offset":0,"limit":50,"filter":{"from":"2024-03-02","to":"2024-03-03","status":"open"})",
       {ids_[2], ids_[1]}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const payloads::InJson answer = ok_json("invest_register", args(row.extra));
    EXPECT_EQ(row_ids(answer), row.want);
    EXPECT_EQ(answer["offset"], row.offset_echoed);
  }
  EXPECT_EQ(ok_json("invest_register", args(R"(,"offset":0,"limit":5000)"))["total"], 5);
}

TEST_F(InvestRegisterCommandsTest, ARowKeepsItsWireForm) {
  const auto answer = nlohmann::ordered_json::parse(ok("invest_register", args(R"(,"offset":4,"limit":1)")));
  ASSERT_EQ(answer["rows"].size(), 1u);
  const auto& r = answer["rows"][0];
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"transaction_id", "posting_id", "date", "action", "security", "symbol",
                                            "quantity_e8", "price_e6", "cash", "share_value", "cash_balance", "payee",
                                            "memo", "status", "other", "shares_before", "flagged"}));
  EXPECT_EQ(r["date"], "2024-03-01");
  EXPECT_EQ(r["action"], "Buy");
  EXPECT_EQ(r["cash"], -1000);
  EXPECT_EQ(r["quantity_e8"], 100000000);
  EXPECT_EQ(r["status"], "None");
  EXPECT_EQ(r["other"], "None");
  EXPECT_EQ(r["shares_before"], nullptr);
  EXPECT_EQ(r["flagged"], false);
  const auto cash_in = ok_json("invest_register", args(R"(,"offset":3,"limit":1)"))["rows"][0];
  EXPECT_EQ(cash_in["action"], "XIn");
  EXPECT_EQ(cash_in["other"]["Transfer"], "Checking");
}

TEST_F(InvestRegisterCommandsTest, PositionsMatchThePages) {
  for (const std::string order : {R"(,"sort":"payee","desc":true)", R"(,"sort":"cash")", ""}) {
    SCOPED_TRACE(order);
    const payloads::InJson page = ok_json("invest_register", args(R"(,"offset":0,"limit":50)" + order));
    for (std::size_t i = 0; i < page["rows"].size(); ++i) {
      const std::string tid = page["rows"][i]["transaction_id"].get<std::string>();
      EXPECT_EQ(ok("invest_register_index", args(R"(,"transactionId":")" + tid + "\"" + order)), std::to_string(i));
    }
  }
  EXPECT_EQ(ok("invest_register_index",
               args(R"(,"transactionId":")" + ids_[0] + R"(","sort":null,"desc":null,"filter":{"status":"flagged"})")),
            "null");
  EXPECT_EQ(ok("invest_transaction_index", args(R"(,"transactionId":")" + ids_[4] + "\"")), "0");
  EXPECT_EQ(ok("invest_transaction_index", args(R"(,"transactionId":")" + ids_[0] + "\"")), "4");
  EXPECT_EQ(ok("invest_transaction_index", R"({"accountId":"nope","transactionId":"x"})"), "null");
  EXPECT_EQ(ok("invest_register_index", R"({"accountId":"nope","transactionId":"x"})"), "null");
}

TEST_F(InvestRegisterCommandsTest, BadArgumentsFailBeforeAnythingIsRead) {
  struct Row {
    const char* name;
    std::string command, json, want;
  };
  const Row rows[] = {
      {"no account", "invest_register", R"({"offset":0,"limit":5})",
       "invalid args `accountId` for command `invest_register`: command invest_register missing required key accountId"},
      {"no limit", "invest_register", R"({"accountId":"x","offset":0})",
       "invalid args `limit` for command `invest_register`: command invest_register missing required key limit"},
      {"month 13", "invest_register", R"({"accountId":"x","offset":0,"limit":5,"filter":{"from":"2024-13-01"}})",
       "invalid args `filter` for command `invest_register`: input is out of range"},
      {"a filter that is a number", "invest_register", R"({"accountId":"x","offset":0,"limit":5,"filter":3})",
       "invalid args `filter` for command `invest_register`: invalid type: integer `3`, expected struct InvestFilter"},
      {"a direction that is text", "invest_register_index",
       R"({"accountId":"x","transactionId":"t","desc":"yes"})",
       "invalid args `desc` for command `invest_register_index`: invalid type: string \"yes\", expected a boolean"},
      {"no transaction", "invest_transaction_index", R"({"accountId":"x"})",
       "invalid args `transactionId` for command `invest_transaction_index`: command invest_transaction_index "
       "missing required key transactionId"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fail(row.command, row.json), row.want);
  }
  EXPECT_EQ(fail("invest_register", R"({"accountId":"nope","offset":0,"limit":5,"filter":{"query":"x"}})"),
            "not found: account nope");
}

}  // namespace
}  // namespace tessary::desktop
