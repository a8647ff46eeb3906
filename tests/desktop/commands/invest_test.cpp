// The investment commands through the dispatcher: saving entries with their undo steps, the
// security commands, the account list at market, holdings and the read-only views.
#include <gtest/gtest.h>

#include "core/invest/securities.h"
#include "core/prices/store.h"
#include "tests/desktop/support/commands_fixture.h"

namespace tessary::desktop {
namespace {

using testing::CommandsTest;

class InvestCommandsTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    broker_ = account("Brokerage", ledger::AccountKind::Brokerage);
  }
  // A save_invest_transaction argument for the brokerage; `extra` (",key":value...) adds members
  // or replaces the defaults, so that no key is given twice.
  std::string entry(const std::string& action, const std::string& extra, const std::string& date = "2024-03-01") {
    nlohmann::json input = {{"account_id", broker_}, {"date", date}, {"action", action},
                            {"amount", 100500}, {"commission", 500}};
    if (!extra.empty()) input.update(nlohmann::json::parse("{" + extra.substr(1) + "}"));
    return nlohmann::json{{"input", input}}.dump();
  }
  std::string buy(const std::string& extra = "") {
    return entry("Buy", R"(,"security":"ACME","quantity_e8":1000000000,"price_e6":100000000)" + extra);
  }
  std::int64_t transactions() { return count("SELECT COUNT(*) FROM transactions"); }
  std::string security_id(const std::string& name) {
    return text("SELECT id FROM securities WHERE name = ?1", name);
  }

  std::string broker_;
};

TEST_F(InvestCommandsTest, SaveUndoAndRedoANewEntryAndAnEdit) {
  const std::string id = ok_json("save_invest_transaction", buy()).get<std::string>();
  EXPECT_EQ(text("SELECT action FROM transactions WHERE id = ?1", id), "Buy");
  EXPECT_EQ(undo_labels(), std::vector<std::string>{"new Buy on 2024-03-01"});

  // An edit keeps the id; the label carries the action as it came, spaces and case kept.
  const std::string edited = ok_json("save_invest_transaction",
                                     entry(" buy ", R"(,"security":"ACME","quantity_e8":2000000000,"id":")" + id + "\""))
                                 .get<std::string>();
  EXPECT_EQ(edited, id);
  EXPECT_EQ(undo_labels().back(), "edit of  buy  on 2024-03-01");
  EXPECT_EQ(count("SELECT quantity_e8 FROM postings WHERE transaction_id = ?1 AND seq = 0", id), 2000000000);

  ok("undo", "{}");  // the edit: back to 10 shares
  EXPECT_EQ(count("SELECT quantity_e8 FROM postings WHERE transaction_id = ?1 AND seq = 0", id), 1000000000);
  ok("undo", "{}");  // the new entry: gone
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE id = ?1", id), 0);
  ok("redo", "{}");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE id = ?1", id), 1);
  ok("redo", "{}");
  EXPECT_EQ(count("SELECT quantity_e8 FROM postings WHERE transaction_id = ?1 AND seq = 0", id), 2000000000);
}

TEST_F(InvestCommandsTest, RefusedEntriesWriteNothingAndLeaveBothStacks) {
  ok_json("save_invest_transaction", buy());
  ok("undo", "{}");
  const std::int64_t securities = count("SELECT COUNT(*) FROM securities");
  const std::int64_t accounts = count("SELECT COUNT(*) FROM accounts");
  struct Row {
    const char* name;
    std::string json, want;
  };
  const Row rows[] = {
      {"commission above the total", entry("Buy", R"(,"security":"NEWCO","commission":200000)"),
       "commission exceeds the total"},
      {"an unknown action", entry("Gift", R"(,"security":"NEWCO")"), "unknown investment action 'Gift'"},
      {"an edit of a transaction that is gone", buy(R"(,"id":"nope")"), "not found: transaction nope"},
      {"a date written day first", entry("Buy", "", "31/12/2024"),
       "invalid args `input` for command `save_invest_transaction`: input contains invalid characters"},
      {"a month 13", entry("Buy", "", "2024-13-01"),
       "invalid args `input` for command `save_invest_transaction`: input is out of range"},
      {"no amount", R"({"input":{"account_id":"x","date":"2024-03-01","action":"Buy","commission":0}})",
       "invalid args `input` for command `save_invest_transaction`: missing field `amount`"},
      {"a fractional quantity", entry("Buy", R"(,"quantity_e8":1.5)"),
       "invalid args `input` for command `save_invest_transaction`: invalid type: floating point `1.5`, expected i64"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fail("save_invest_transaction", row.json), row.want);
    EXPECT_EQ(transactions(), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM securities"), securities);
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), accounts);
    EXPECT_TRUE(undo_labels().empty());
    EXPECT_EQ(redo_labels(), std::vector<std::string>{"new Buy on 2024-03-01"});
  }
}

TEST_F(InvestCommandsTest, TheAccountListAndHoldingsValueTheBrokerageAtMarket) {
  ok_json("save_invest_transaction", buy());
  const std::string acme = security_id("ACME");  // read before the ledger is held below
  {
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(prices::upsert_price(**db, acme, testing::ymd(2024, 3, 4), 120000000, "typed").ok());
  }
  for (const auto& row : ok_json("accounts", "{}")) {
    if (row["id"] != broker_) continue;
    EXPECT_EQ(row["cash_balance"], -100500);
    EXPECT_EQ(row["balance"], -100500 + 120000);
  }
  const std::string body = ok("holdings", R"({"accountId":")" + broker_ + "\"}");
  EXPECT_EQ(body.rfind(R"({"cash":-100500,"holdings":[{"security":{"id":")" + security_id("ACME") +
                           R"(","name":"ACME","symbol":null,"kind":null,"currency":null,"price_symbol":null},)"
                           R"("quantity_e8":1000000000,"cost_basis":100500,"realized_gain":0,"cost_sold":0,)"
                           R"("price_e6":120000000,"price_date":"2024-03-04","price_is_estimate":false,)"
                           R"("market_value":120000,"multiplier":null,"unrealized":null,"entry_price_e6":null,)"
                           R"("opened_by":")",
                       0),
            0u)
      << body;
  EXPECT_NE(body.find(R"("option":null,"day_change":null}],"total":19500})"), std::string::npos) << body;
  EXPECT_EQ(fail("holdings", R"({"accountId":"nope"})"), "not found: account nope");
}

TEST_F(InvestCommandsTest, FuturesAndOptionFiguresKeepTheirWireForms) {
  ok_json("save_invest_transaction", entry("FutTrade", R"(,"security":"ESH5","quantity_e8":200000000,)"
                                                      R"("price_e6":45000000,"exit_price_e6":46250000,"amount":0,"commission":496)"));
  const auto trips = ok_json("round_trips", R"({"accountId":")" + broker_ + "\"}");
  ASSERT_EQ(trips.size(), 1u);
  EXPECT_EQ(trips[0]["result"], 12500);
  EXPECT_EQ(trips[0]["multiplier"].dump(), "50.0");
  EXPECT_EQ(trips[0]["opened"], "2024-03-01");
  ok_json("save_invest_transaction", entry("Buy", R"(,"security":"AAPL250117C00150000","quantity_e8":100000000,"amount":50000,"commission":0)"));
  const auto held = ok_json("holdings", R"({"accountId":")" + broker_ + "\"}");
  bool seen = false;
  for (const auto& h : held["holdings"]) {
    if (h["security"]["name"] != "AAPL250117C00150000") continue;
    seen = true;
    EXPECT_EQ(h["option"].dump(), R"({"expiry":"2025-01-17","occ":"AAPL250117C00150000","put":false,"strike_e6":150000000,"underlying":"AAPL"})");
  }
  EXPECT_TRUE(seen);
}

TEST_F(InvestCommandsTest, SecurityCommands) {
  EXPECT_EQ(ok("securities", "{}"), "[]");
  ok_json("save_invest_transaction", buy());
  ok_json("save_invest_transaction", entry("Buy", R"(,"security":"Acme Old","quantity_e8":100000000)"));
  const std::string acme = security_id("ACME"), old = security_id("Acme Old");
  EXPECT_EQ(ok("rename_security", R"({"id":")" + acme + R"(","name":" Acme Corp ","symbol":" acme ","kind":null})"),
            R"({"id":")" + acme + R"(","name":"Acme Corp","symbol":"acme","kind":null,"currency":null,"price_symbol":null})");
  EXPECT_EQ(fail("rename_security", R"({"id":")" + old + R"(","name":"ACME CORP","symbol":null,"kind":null})"),
            "There is already a security named \"Acme Corp\"; merge this one into it instead");
  EXPECT_EQ(ok("set_price_symbol", R"({"id":")" + acme + R"(","symbol":" ACME.L "})"), "null");
  EXPECT_EQ(ok("set_price_symbol", R"({"id":"nope","symbol":null})"), "null");
  EXPECT_EQ(fail("merge_securities", R"({"from":")" + acme + R"(","into":")" + acme + "\"}"),
            "pick a different security to merge into");
  ASSERT_FALSE(undo_labels().empty());
  EXPECT_EQ(ok("merge_securities", R"({"from":")" + old + R"(","into":")" + acme + "\"}"), "1");
  EXPECT_TRUE(undo_labels().empty());  // their snapshots named the security that is gone
  EXPECT_TRUE(redo_labels().empty());
  const auto list = ok_json("securities", "{}");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["price_symbol"], "ACME.L");
}

TEST_F(InvestCommandsTest, SharesHeldSpanAndTrades) {
  const std::string id = ok_json("save_invest_transaction", buy()).get<std::string>();
  ok_json("save_invest_transaction", entry("StkSplit", R"(,"security":"ACME","quantity_e8":1000000000,"amount":0,"commission":0)", "2024-04-01"));
  const std::string acme = security_id("ACME");
  auto held = [&](const std::string& date, const std::string& exclude) {
    return ok("shares_held", R"({"accountId":")" + broker_ + R"(","security":"acme","date":")" + date +
                                 R"(","exclude":)" + exclude + "}");
  };
  EXPECT_EQ(held("2024-03-01", "null"), "1000000000");
  EXPECT_EQ(held("2024-04-01", "null"), "2000000000");
  EXPECT_EQ(held("2024-04-01", "\"" + id + "\""), "1000000000");
  EXPECT_EQ(fail("shares_held", R"({"accountId":")" + broker_ + R"(","security":"acme","date":"2024-13-01","exclude":null})"),
            "input is out of range");
  EXPECT_EQ(ok("security_span", R"({"securityId":")" + acme + "\"}"), R"(["2024-03-01","2024-04-01"])");
  EXPECT_EQ(ok("security_span", R"({"securityId":"nope"})"), "null");
  EXPECT_EQ(ok("security_trades", R"({"accountId":")" + broker_ + R"(","securityId":")" + acme +
                                      R"(","from":"2024-03-01","to":"2024-04-01"})"),
            R"([{"date":"2024-03-01","action":"Buy","quantity_e8":1000000000,"price_e6":100000000},)"
            R"({"date":"2024-04-01","action":"StkSplit","quantity_e8":1000000000,"price_e6":0}])");
  EXPECT_EQ(fail("security_trades", R"({"accountId":"a","securityId":"b","from":"2024-03-01","to":"soon"})"),
            "input contains invalid characters");
}

}  // namespace
}  // namespace tessary::desktop
