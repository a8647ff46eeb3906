// The reconciliation commands through the dispatcher.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/desktop/support/commands_fixture.h"

namespace tessary::desktop {
namespace {

using testing::CommandsTest;

class ReconcileCommandsTest : public CommandsTest {
 protected:
  std::string account_arg(const std::string& extra = "") { return R"({"accountId":")" + checking_ + "\"" + extra + "}"; }
  void clear(const std::string& txn) {
    ok("set_status", R"({"postingId":")" + posting_of(txn, checking_) + R"(","status":"Cleared"})");
  }
  std::string finish(const std::string& date, std::int64_t ending) {
    return account_arg(R"(,"statementDate":")" + date + R"(","endingBalance":)" + std::to_string(ending));
  }
};

TEST_F(ReconcileCommandsTest, FinishingTurnsClearedUpToTheDateIntoReconciled) {
  ok("set_flagged", R"({"transactionIds":[")" + pay_ + R"("],"flagged":true})");
  auto items = ok_json("reconcile_items", account_arg());
  ASSERT_EQ(items.size(), 3u);
  for (const auto& row : items) {
    EXPECT_EQ(row["balance"], 0);
    EXPECT_EQ(row["flagged"], false);
  }

  clear(pay_);
  clear(shop_);
  clear(transfer_);  // dated after the statement: neither counted nor marked
  EXPECT_EQ(ok("finish_reconcile", finish("2024-01-10", 292000)), "2");
  EXPECT_EQ(ok("reconciled_cash", account_arg()), "292000");
  auto left = ok_json("reconcile_items", account_arg(R"(,"cashOnly":null)"));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["transaction_id"], transfer_);
  EXPECT_EQ(left[0]["status"], "Cleared");

  auto last = ok("last_reconciliation", account_arg());
  EXPECT_NE(last.find(R"(","account_id":")" + checking_ + R"(","statement_date":"2024-01-10","ending_balance":292000,"items":2})"),
            std::string::npos);
  EXPECT_EQ(last.rfind(R"({"id":")", 0), 0u);
}

TEST_F(ReconcileCommandsTest, DifferenceRefusesAndChangesNothing) {
  clear(pay_);
  struct Row {
    const char* name;
    std::int64_t ending;
    std::string want;
  };
  const Row rows[] = {
      {"one above", 300001, "cleared balance differs from the statement by 1 minor units"},
      {"one below", 299999, "cleared balance differs from the statement by -1 minor units"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fail("finish_reconcile", finish("2024-01-31", row.ending)), row.want);
  }
  EXPECT_EQ(text("SELECT status FROM postings WHERE id = ?1", posting_of(pay_, checking_)), "c");
  EXPECT_EQ(count("SELECT COUNT(*) FROM reconciliations"), 0);
  // Nothing cleared: the statement must equal what is already reconciled.
  EXPECT_EQ(ok("finish_reconcile", R"({"accountId":")" + savings_ + R"(","statementDate":"2024-01-31","endingBalance":0})"), "0");
}

TEST_F(ReconcileCommandsTest, DatesHaveTheirOwnFailureTexts) {
  EXPECT_EQ(ok("balance_on", account_arg(R"(,"date":"2024-01-10")")), "292000");
  EXPECT_EQ(ok("balance_on", account_arg(R"(,"date":"2024-01-10","cashOnly":true)")), "292000");
  EXPECT_EQ(fail("balance_on", account_arg(R"(,"date":"2024-02-30")")), "not a date: 2024-02-30");
  EXPECT_EQ(fail("finish_reconcile", finish("2024-02-30", 0)), "input is out of range");
  EXPECT_EQ(fail("finish_reconcile", finish("2024-x1-10", 0)), "input contains invalid characters");
}

TEST_F(ReconcileCommandsTest, UnknownAccountReadsAsEmpty) {
  const std::string nope = R"({"accountId":"nope","date":"2024-01-10"})";
  EXPECT_EQ(ok("reconcile_items", nope), "[]");
  EXPECT_EQ(ok("reconciled_cash", nope), "0");
  EXPECT_EQ(ok("balance_on", nope), "0");
  EXPECT_EQ(ok("last_reconciliation", nope), "null");
  const std::string refused = fail("finish_reconcile", R"({"accountId":"nope","statementDate":"2024-01-10","endingBalance":0})");
  EXPECT_EQ(refused.rfind("database error: ", 0), 0u) << refused;
  EXPECT_NE(refused.find("FOREIGN KEY constraint failed"), std::string::npos);
}

TEST_F(ReconcileCommandsTest, LastOfTheSameStatementDateIsTheLaterOne) {
  clear(pay_);
  ok("finish_reconcile", finish("2024-01-31", 300000));
  // Time stamps carry milliseconds: let the second one be later.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ok("finish_reconcile", finish("2024-01-31", 300000));
  auto last = ok_json("last_reconciliation", account_arg());
  EXPECT_EQ(last["items"], 0);
}

}  // namespace
}  // namespace tessary::desktop
