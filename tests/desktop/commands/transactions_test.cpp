// The commands that change transactions, through the dispatcher: saving, deleting, moving, the
// status and flag marks, and the undo steps they hand over.
#include <gtest/gtest.h>

#include "tests/desktop/support/commands_fixture.h"

namespace tessary::desktop {
namespace {

using testing::CommandsTest;

class TransactionCommandsTest : public CommandsTest {
 protected:
  // A save_transaction argument: two legs, checking and groceries.
  std::string txn(const std::string& extra, std::int64_t amount = 1500, const std::string& date = "2024-02-01") {
    return R"({"txn":{"date":")" + date + R"(","postings":[{"account_id":")" + checking_ + R"(","amount":)" +
           std::to_string(-amount) + R"(},{"account_id":")" + groceries_ + R"(","amount":)" + std::to_string(amount) +
           "}]" + extra + "}}";
  }
  std::int64_t transactions() { return count("SELECT COUNT(*) FROM transactions"); }
};

TEST_F(TransactionCommandsTest, SaveNewThenChangeKeepsIdSourceAndMarks) {
  const std::string body = ok("save_transaction", txn(R"(,"payee":"Corner Shop")"));
  const std::string id = payloads::InJson::parse(body).get<std::string>();
  EXPECT_EQ(text("SELECT source FROM transactions WHERE id = ?1", id), "manual");
  ASSERT_EQ(undo_labels(), std::vector<std::string>{"new Corner Shop"});
  ASSERT_TRUE(std::holds_alternative<DeleteTransaction>(undo_steps()[0].kind));
  EXPECT_EQ(std::get<DeleteTransaction>(undo_steps()[0].kind).transaction_id, id);

  // Clear the checking leg, then edit the amounts: the mark stays on the account's new posting.
  ok("set_status", R"({"postingId":")" + posting_of(id, checking_) + R"(","status":"Cleared"})");
  EXPECT_EQ(ok("save_transaction", txn(R"(,"id":")" + id + "\"", 2500)), "\"" + id + "\"");
  EXPECT_EQ(text("SELECT status FROM postings WHERE transaction_id = ?1 AND seq = 0", id), "c");
  EXPECT_EQ(count("SELECT amount FROM postings WHERE transaction_id = ?1 AND seq = 0", id), -2500);
  EXPECT_EQ(undo_labels().back(), "edit of transaction");
  const auto& restore = std::get<RestoreTransaction>(undo_steps().back().kind);
  EXPECT_EQ(restore.snapshot.postings.at(0).amount, -1500);
}

TEST_F(TransactionCommandsTest, RefusedSavesWriteNothingAndRecordNothing) {
  struct Row {
    const char* name;
    std::string json, want;
  };
  const std::string one_leg = R"({"txn":{"date":"2024-02-01","postings":[{"account_id":")" + checking_ + R"(","amount":5}]}})";
  const std::string unbalanced = R"({"txn":{"date":"2024-02-01","postings":[{"account_id":")" + checking_ +
                                 R"(","amount":1000},{"account_id":")" + groceries_ + R"(","amount":-995}]}})";
  const std::string unknown_account = R"({"txn":{"date":"2024-02-01","postings":[{"account_id":"nope","amount":1},)"
                                      R"({"account_id":")" + groceries_ + R"(","amount":-1}]}})";
  const Row rows[] = {
      {"one posting", one_leg, "a transaction needs at least two postings"},
      {"unbalanced", unbalanced, "postings do not balance (off by 5 minor units)"},
      {"stray letter after the day", txn("", 1500, "2024-03-15x"), "trailing input"},
      {"empty date", txn("", 1500, ""), "premature end of input"},
      {"change of an unknown id", txn(R"(,"id":"nope")"), "not found: transaction nope"},
      {"change of an unknown id with an action", txn(R"(,"id":"nope","action":"Buy")"), "not found: transaction nope"},
      {"unknown account", unknown_account, "not found: account nope"},
      {"postings as a map", R"({"txn":{"date":"2024-02-01","postings":{}}})",
       "invalid args `txn` for command `save_transaction`: invalid type: map, expected a sequence"},
      {"posting as a text", R"({"txn":{"date":"2024-02-01","postings":["x"]}})",
       "invalid args `txn` for command `save_transaction`: invalid type: string \"x\", expected struct PostingInput"},
      {"posting in camel case", R"({"txn":{"date":"2024-02-01","postings":[{"accountId":"a","amount":1}]}})",
       "invalid args `txn` for command `save_transaction`: missing field `account_id`"},
      {"amount with a fraction", R"({"txn":{"date":"2024-02-01","postings":[{"account_id":"a","amount":12.5}]}})",
       "invalid args `txn` for command `save_transaction`: invalid type: floating point `12.5`, expected i64"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fail("save_transaction", row.json), row.want);
    EXPECT_EQ(transactions(), 3);
  }
  EXPECT_TRUE(undo_labels().empty());
}

TEST_F(TransactionCommandsTest, ChangeWithoutActionKeepsTheStoredOne) {
  ASSERT_EQ(count("UPDATE transactions SET action = 'Buy' WHERE id = ?1 RETURNING 1", pay_), 1);
  auto change = [&](const std::string& extra) {
    return R"({"txn":{"id":")" + pay_ + R"(","date":"2024-01-05","postings":[{"account_id":")" + checking_ +
           R"(","amount":300000},{"account_id":")" + salary_ + R"(","amount":-300000}])" + extra + "}}";
  };
  ok("save_transaction", change(""));
  EXPECT_EQ(text("SELECT action FROM transactions WHERE id = ?1", pay_), "Buy");
  ok("save_transaction", change(R"(,"action":"  ")"));
  EXPECT_EQ(count("SELECT action IS NULL FROM transactions WHERE id = ?1", pay_), 1);
}

// An entry sent back with its postings as they stand keeps its share postings: the security,
// the shares and the price travel with the posting, and a posting without them moves cash.
TEST_F(TransactionCommandsTest, ASharePostingSentBackKeepsItsSharesAndPrice) {
  ASSERT_EQ(count("INSERT INTO securities(id, name, created_at, modified_at) VALUES ('acme', 'ACME', 'now', 'now') "
                  "RETURNING 1"),
            1);
  const std::string share = R"({"account_id":")" + savings_ +
                            R"(","amount":50000,"memo":null,"class":null,"security_id":"acme","quantity_e8":1000000000,)"
                            R"("price_e6":50000000})";
  const std::string cash = R"({"account_id":")" + checking_ + R"(","amount":-50000,"memo":null,"class":null})";
  const std::string id = payloads::InJson::parse(
                             ok("save_transaction", R"({"txn":{"date":"2024-02-01","postings":[)" + share + "," + cash + "]}}"))
                             .get<std::string>();
  auto shares_of = [&] {
    return text("SELECT security_id || ' ' || quantity_e8 || ' ' || price_e6 FROM postings WHERE transaction_id = ?1 "
                "AND seq = 0",
                id);
  };
  EXPECT_EQ(shares_of(), "acme 1000000000 50000000");
  EXPECT_EQ(count("SELECT COUNT(*) FROM postings WHERE transaction_id = ?1 AND seq = 1 AND security_id IS NULL "
                  "AND quantity_e8 IS NULL",
                  id),
            1);
  ok("save_transaction", R"({"txn":{"id":")" + id + R"(","date":"2024-02-02","postings":[)" + share + "," + cash + "]}}");
  EXPECT_EQ(shares_of(), "acme 1000000000 50000000");
}

TEST_F(TransactionCommandsTest, DeletingOneLabelsByPayee) {
  EXPECT_EQ(ok("delete_transaction", R"({"id":")" + shop_ + "\"}"), "null");
  EXPECT_EQ(ok("delete_transaction", R"({"id":")" + transfer_ + "\"}"), "null");
  EXPECT_EQ(fail("delete_transaction", R"({"id":"gone"})"), "not found: transaction gone");
  EXPECT_EQ(undo_labels(), (std::vector<std::string>{"deletion of Corner Shop", "deletion of transaction"}));
  EXPECT_EQ(std::get<RestoreTransaction>(undo_steps()[0].kind).snapshot.id, shop_);
  EXPECT_EQ(transactions(), 1);
}

TEST_F(TransactionCommandsTest, DeletingASelectionIsAllOrNothing) {
  EXPECT_EQ(ok("delete_transactions", R"({"ids":[]})"), "0");
  EXPECT_EQ(fail("delete_transactions", R"({"ids":[")" + shop_ + R"(",")" + shop_ + R"("]})"),
            "not found: transaction " + shop_);
  EXPECT_EQ(transactions(), 3);
  EXPECT_EQ(ok("delete_transactions", R"({"ids":[")" + pay_ + R"("]})"), "1");
  EXPECT_EQ(ok("delete_transactions", R"({"ids":[")" + shop_ + R"(",")" + transfer_ + R"("]})"), "2");
  EXPECT_EQ(transactions(), 0);
  EXPECT_EQ(undo_labels(), (std::vector<std::string>{"deletion of 0 transactions", "deletion of 1 transaction",
                                                     "deletion of 2 transactions"}));
  EXPECT_EQ(std::get<StepGroup>(undo_steps()[2].kind).steps.size(), 2u);
}

TEST_F(TransactionCommandsTest, MovingASelectionIsAllOrNothing) {
  auto move = [&](const std::string& ids, const std::string& from, const std::string& to, const std::string& extra = "") {
    return R"({"ids":[)" + ids + R"(],"from":")" + from + R"(","to":")" + to + "\"" + extra + "}";
  };
  const std::string shop = "\"" + shop_ + "\"";
  const std::string transfer = "\"" + transfer_ + "\"";
  EXPECT_EQ(fail("move_transactions", move(transfer + "," + transfer, checking_, visa_)),
            "the transaction is not in Checking");
  EXPECT_EQ(count("SELECT COUNT(*) FROM postings WHERE account_id = ?1", checking_), 3);
  EXPECT_EQ(fail("move_transactions", move(shop, checking_, "nope")), "not found: account nope");
  EXPECT_EQ(fail("move_transactions", move(shop, checking_, visa_, R"(,"across":"swap")")),
            "invalid args `across` for command `move_transactions`: unknown variant `swap`, expected `keep` or `convert`");
  EXPECT_EQ(ok("move_transactions", move("", "nope", visa_)), "0");
  EXPECT_EQ(ok("move_transactions", move(shop, checking_, visa_)), "1");
  EXPECT_EQ(posting_of(shop_, visa_).empty(), false);
  EXPECT_EQ(undo_labels(), (std::vector<std::string>{"move of 0 transactions to Visa", "move of 1 transaction to Visa"}));
}

TEST_F(TransactionCommandsTest, MovingAcrossCurrenciesNeedsAChoice) {
  const std::string yen = account("Yen", ledger::AccountKind::Cash, "JPY");
  const std::string args = R"({"ids":[")" + shop_ + R"("],"from":")" + checking_ + R"(","to":")" + yen + "\"";
  EXPECT_EQ(fail("move_transactions", args + "}"),
            "Checking is in USD and Yen in JPY: say whether to keep the figure or convert it");
  EXPECT_EQ(ok("move_transactions", args + R"(,"across":"keep"})"), "1");
  EXPECT_EQ(count("SELECT amount FROM postings WHERE account_id = ?1", yen), -80);
}

TEST_F(TransactionCommandsTest, StatusIsSetAndItsUndoHoldsTheOldOne) {
  const std::string posting = posting_of(pay_, checking_);
  EXPECT_EQ(ok("set_status", R"({"postingId":")" + posting + R"(","status":"Cleared"})"), "null");
  EXPECT_EQ(ok("set_status", R"({"postingId":")" + posting + R"(","status":"Cleared"})"), "null");
  EXPECT_EQ(text("SELECT status FROM postings WHERE id = ?1", posting), "c");
  ASSERT_EQ(undo_labels(), (std::vector<std::string>{"cleared mark", "cleared mark"}));
  EXPECT_EQ(std::get<SetPostingStatus>(undo_steps()[0].kind).status, ledger::ClearedStatus::None);
  EXPECT_EQ(std::get<SetPostingStatus>(undo_steps()[1].kind).status, ledger::ClearedStatus::Cleared);

  EXPECT_EQ(fail("set_status", R"({"postingId":"gone","status":"Cleared"})"), "Query returned no rows");
  EXPECT_EQ(fail("set_status", R"({"postingId":"gone","status":"cleared"})"),
            "invalid args `status` for command `set_status`: unknown variant `cleared`, expected one of `None`, "
            "`Cleared`, `Reconciled`");
  EXPECT_EQ(undo_labels().size(), 2u);
}

TEST_F(TransactionCommandsTest, FlagsCountRowsAndShowInTheRegister) {
  EXPECT_EQ(ok("set_flagged", R"({"transactionIds":[],"flagged":true})"), "0");
  EXPECT_EQ(ok("set_flagged", R"({"transactionIds":[")" + pay_ + R"(","nope"],"flagged":true})"), "1");
  EXPECT_EQ(ok("set_flagged", R"({"transactionIds":[")" + shop_ + R"("],"flagged":false})"), "1");
  auto flagged = ok_json("register", R"({"accountId":")" + checking_ + R"(","offset":0,"limit":5,"filter":{"status":"flagged"}})");
  ASSERT_EQ(flagged["total"], 1);
  EXPECT_EQ(flagged["rows"][0]["flagged"], true);
  EXPECT_TRUE(undo_labels().empty());
}

TEST_F(TransactionCommandsTest, StepsUndoAndRedoThroughTheHistory) {
  const std::string id = ok_json("save_transaction", txn(R"(,"payee":"Corner Shop")")).get<std::string>();
  ok("delete_transactions", R"({"ids":[")" + shop_ + R"(",")" + transfer_ + R"("]})");
  ok("move_transactions", R"({"ids":[")" + pay_ + R"("],"from":")" + checking_ + R"(","to":")" + savings_ + "\"}");
  EXPECT_EQ(transactions(), 2);

  EXPECT_EQ(ok("undo", "{}"), R"("move of 1 transaction to Savings")");
  EXPECT_FALSE(posting_of(pay_, checking_).empty());
  EXPECT_EQ(ok("undo", "{}"), R"("deletion of 2 transactions")");
  EXPECT_EQ(transactions(), 4);
  EXPECT_EQ(ok("undo", "{}"), R"("new Corner Shop")");
  EXPECT_EQ(transactions(), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE id = ?1", id), 0);

  EXPECT_EQ(ok("redo", "{}"), R"("new Corner Shop")");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE id = ?1", id), 1);
  EXPECT_EQ(ok("redo", "{}"), R"("deletion of 2 transactions")");
  EXPECT_EQ(transactions(), 2);
}

}  // namespace
}  // namespace tessary::desktop
