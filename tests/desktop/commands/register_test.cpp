// The register commands through the dispatcher: pages with running balances, positions, the
// search across accounts, the transaction view and the transaction a report's link lands on.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "apps/desktop/locked.h"
#include "tests/desktop/support/commands_fixture.h"

namespace tessary::desktop {
namespace {

using testing::CommandsTest;

class RegisterCommandsTest : public CommandsTest {
 protected:
  std::string page_args(std::int64_t offset, std::int64_t limit, const std::string& filter = "null") {
    return R"({"accountId":")" + checking_ + R"(","offset":)" + std::to_string(offset) + R"(,"limit":)" +
           std::to_string(limit) + R"(,"filter":)" + filter + "}";
  }
};

TEST_F(RegisterCommandsTest, RegisterIsNewestFirstWithRunningBalance) {
  auto page = ok_json("register", page_args(0, 50));
  EXPECT_EQ(page["total"], 3);
  ASSERT_EQ(page["rows"].size(), 3u);
  EXPECT_EQ(page["rows"][0]["transaction_id"], transfer_);
  EXPECT_EQ(page["rows"][0]["balance"], 242000);
  EXPECT_EQ(page["rows"][0]["other"], payloads::InJson::parse(R"({"Transfer":"Savings"})"));
  EXPECT_EQ(page["rows"][2]["balance"], 300000);

  // One line whole, keys in their order and absent values as null.
  const std::string shop_line = R"({"transaction_id":")" + shop_ + R"(","posting_id":")" + posting_of(shop_, checking_) +
                                R"(","date":"2024-01-10","num":null,"payee":"Corner Shop","memo":"50% off",)"
                                R"("amount":-8000,"balance":292000,"status":"None","other":{"Category":"Food:Groceries"},)"
                                R"("flagged":false,"security":null,"symbol":null,"action":null,"quantity_e8":null})";
  const std::string body = ok("register", page_args(1, 1));
  EXPECT_EQ(body, R"({"total":3,"offset":1,"rows":[)" + shop_line + "]}");
}

TEST_F(RegisterCommandsTest, PageSizeAndStartAreClampedButOffsetIsEchoed) {
  struct Row {
    const char* name;
    std::int64_t offset, limit;
    std::size_t rows;
  };
  const Row rows[] = {
      {"zero limit gives one row", 0, 0, 1},
      {"negative limit gives one row", 0, -3, 1},
      {"huge limit gives all", 0, 5000, 3},
      {"negative offset starts at the first row", -5, 2, 2},
      {"offset at the total gives no rows", 3, 2, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto page = ok_json("register", page_args(row.offset, row.limit));
    EXPECT_EQ(page["total"], 3);
    EXPECT_EQ(page["offset"], row.offset);
    EXPECT_EQ(page["rows"].size(), row.rows);
  }
}

TEST_F(RegisterCommandsTest, FilterNarrowsRowsButKeepsTheirBalances) {
  auto found = ok_json("register", page_args(0, 50, R"({"query":"  corner "})"));
  ASSERT_EQ(found["total"], 1);
  EXPECT_EQ(found["rows"][0]["balance"], 292000);

  auto by_amount = ok_json("register", page_args(0, 50, R"({"query":"80.00"})"));
  EXPECT_EQ(by_amount["total"], 1);

  auto wrong_case = ok_json("register", page_args(0, 50, R"({"status":"Cleared"})"));
  EXPECT_EQ(wrong_case["total"], 3);

  auto ascending = ok_json("register", page_args(0, 50, R"({"sort":"amount"})"));
  EXPECT_EQ(ascending["rows"][0]["amount"], -50000);
  EXPECT_EQ(ascending["rows"][0]["balance"], 242000);

  // An empty filter object is the same as none.
  EXPECT_EQ(ok("register", page_args(0, 50, "{}")), ok("register", page_args(0, 50)));
}

TEST_F(RegisterCommandsTest, ArgumentsFailInReadingOrder) {
  struct Row {
    const char* name;
    std::string command, json, want;
  };
  const Row rows[] = {
      {"no account and no limit names the account", "register", R"({"offset":0})",
       "invalid args `accountId` for command `register`: command register missing required key accountId"},
      {"snake case key is not the argument", "register", R"({"account_id":"x","offset":0,"limit":5})",
       "invalid args `accountId` for command `register`: command register missing required key accountId"},
      {"month 13", "register", R"({"accountId":"x","offset":0,"limit":5,"filter":{"from":"2024-13-01"}})",
       "invalid args `filter` for command `register`: input is out of range"},
      {"a number as a date", "register", R"({"accountId":"x","offset":0,"limit":5,"filter":{"from":5}})",
       "invalid args `filter` for command `register`: invalid type: integer `5`, expected a formatted date string"},
      {"search without a filter", "search_all", R"({"offset":0,"limit":5})",
       "invalid args `filter` for command `search_all`: command search_all missing required key filter"},
      {"search with a null filter", "search_all", R"({"filter":null,"offset":0,"limit":5})",
       "invalid args `filter` for command `search_all`: invalid type: null, expected struct RegisterFilter"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fail(row.command, row.json), row.want);
  }
}

TEST_F(RegisterCommandsTest, UnknownAccountIsEmptyUnlessSearched) {
  EXPECT_EQ(ok("register", R"({"accountId":"nope","offset":0,"limit":5})"), R"({"total":0,"offset":0,"rows":[]})");
  EXPECT_EQ(fail("register", R"({"accountId":"nope","offset":0,"limit":5,"filter":{"query":"x"}})"),
            "not found: account nope");
}

TEST_F(RegisterCommandsTest, IndexesFollowTheFilterOrIgnoreIt) {
  auto index = [&](const char* command, const std::string& txn, const std::string& extra = "") {
    return ok(command, R"({"accountId":")" + checking_ + R"(","transactionId":")" + txn + "\"" + extra + "}");
  };
  EXPECT_EQ(index("register_index", transfer_), "0");
  EXPECT_EQ(index("register_index", pay_), "2");
  EXPECT_EQ(index("register_index", pay_, R"(,"filter":{"query":"corner"})"), "null");
  EXPECT_EQ(index("transaction_index", pay_), "2");
  EXPECT_EQ(ok("transaction_index", R"({"accountId":")" + visa_ + R"(","transactionId":")" + pay_ + "\"}"), "null");
}

TEST_F(RegisterCommandsTest, SearchListsBalanceSheetLinesOnly) {
  auto all = ok_json("search_all", R"({"filter":{},"offset":0,"limit":50})");
  // Three lines in Checking and one in Savings; the categories give none.
  EXPECT_EQ(all["total"], 4);
  for (const auto& hit : all["hits"]) EXPECT_EQ(hit["row"]["balance"], 0);

  auto shop = ok_json("search_all", R"({"filter":{"query":"50%"},"offset":-1,"limit":0})");
  ASSERT_EQ(shop["total"], 1);
  EXPECT_EQ(shop["offset"], -1);
  EXPECT_EQ(shop["hits"][0]["row"]["transaction_id"], shop_);
  // The written key order, on the text itself.
  const std::string body = ok("search_all", R"({"filter":{"query":"corner"},"offset":0,"limit":5})");
  EXPECT_NE(body.find(R"({"account_id":")" + checking_ + R"(","account_name":"Checking","currency":"USD","minor_units":2,"row":{)"),
            std::string::npos);
  EXPECT_NE(body.find(R"("quantity_e8":null},"action":null,"quantity_e8":null}]})"), std::string::npos);
}

TEST_F(RegisterCommandsTest, TransactionViewNamesCategoriesByPath) {
  const std::string body = ok("transaction", R"({"id":")" + shop_ + "\"}");
  auto view = payloads::InJson::parse(body);
  EXPECT_EQ(view["payee"], "Corner Shop");
  ASSERT_EQ(view["postings"].size(), 2u);
  EXPECT_EQ(view["postings"][0]["account_name"], "Checking");
  EXPECT_EQ(view["postings"][1]["account_name"], "Food:Groceries");
  EXPECT_EQ(view["postings"][1]["account_kind"], "expense");
  EXPECT_EQ(view["postings"][1]["seq"], 1);
  EXPECT_EQ(body.rfind(R"({"id":")" + shop_ + R"(","date":"2024-01-10","num":null,"payee":"Corner Shop","memo":"50% off","action":null,"postings":[)", 0), 0u);
  EXPECT_NE(body.find(R"("amount":8000,"home_amount":null,"currency":"USD","memo":null,"status":"None","class":null,)"
                      R"("security_id":null,"security_name":null,"quantity_e8":null,"price_e6":null,"seq":1,)"
                      R"("entered_amount":null,"entered_currency":null})"),
            std::string::npos);

  EXPECT_EQ(fail("transaction", R"({"id":"gone"})"), "not found: transaction gone");
}

}  // namespace
}  // namespace tessary::desktop

namespace tessary::desktop {
namespace {

class LandingCommandTest : public testing::CommandsTest {
 protected:
  std::string args(const std::string& account, const std::string& from, const std::string& to) {
    return R"({"accountId":")" + account + R"(","from":")" + from + R"(","to":")" + to + "\"}";
  }
  // Fails the next holder of the ledger connection, as a task that threw inside it would.
  void poison_ledger() {
    std::thread([&] {
      try {
        auto db = state_.ledger_db.lock();
        throw std::runtime_error("fault");
      } catch (const std::exception&) {
      }
    }).join();
    ASSERT_TRUE(state_.ledger_db.poisoned());
  }
};

TEST_F(LandingCommandTest, AnswersTheTransactionIdOrNull) {
  // The paycheck is Checking's largest line in January.
  EXPECT_EQ(ok("landing_transaction", args(checking_, "2024-01-01", "2024-01-31")), "\"" + pay_ + "\"");
  // Past the paycheck the transfer out is the largest.
  EXPECT_EQ(ok("landing_transaction", args(checking_, "2024-01-06", "2024-01-31")), "\"" + transfer_ + "\"");
  EXPECT_EQ(ok("landing_transaction", args(checking_, "2024-02-01", "2024-02-29")), "null");
  EXPECT_EQ(ok("landing_transaction", args(checking_, "2024-01-31", "2024-01-01")), "null");
  EXPECT_EQ(ok("landing_transaction", args("nope", "2024-01-01", "2024-01-31")), "null");
}

TEST_F(LandingCommandTest, ArgumentsFailBeforeTheLedgerIsTaken) {
  poison_ledger();
  struct Row {
    const char* name;
    std::string json, want;
  };
  const Row rows[] = {
      {"no such day", args(checking_, "2024-02-30", "2024-03-01"), "not a date: 2024-02-30"},
      {"from is read first", args(checking_, "someday", "2024-13-01"), "not a date: someday"},
      {"a bad to", args(checking_, "2024-01-01", "2024-1-5x"), "not a date: 2024-1-5x"},
      {"to is read as text before from is parsed", R"({"accountId":"a","from":"bad"})",
       "invalid args `to` for command `landing_transaction`: command landing_transaction missing required key to"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fail("landing_transaction", row.json), row.want);
  }
  // Good dates do reach the ledger, and so meet its poisoned lock.
  EXPECT_EQ(fail("landing_transaction", args(checking_, "2024-01-01", "2024-01-31")), kPoisonedLockText);
}

}  // namespace
}  // namespace tessary::desktop
