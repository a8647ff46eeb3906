// The review queue's commands through the real command table: the list's keys in order, the
// counts, accepting with its undo step (undone and redone), a failure part-way through a list,
// the review actions, and bad input refused with nothing written.
#include "apps/desktop/commands/review.h"

#include <gtest/gtest.h>

#include "tests/desktop/support/commands_fixture.h"

namespace tessary::desktop {
namespace {

class ReviewCommandsTest : public testing::CommandsTest {
 protected:
  // Queues a row straight into the table; returns its id.
  std::string queue(const std::string& account, std::int64_t amount, const std::string& date = "2024-02-01",
                    const std::string& state = "new", const std::optional<std::string>& match = std::nullopt) {
    const std::string id = *ledger::new_id();
    auto db = lock_ledger(state_);
    EXPECT_TRUE(db.ok());
    auto done = (*db)->execute(
        "INSERT INTO pending_txns (id, source, native_id, source_account_id, account_id, date, amount, description, "
        "state, match_posting_id, fetched_at) VALUES (?1, 'plaid', ?1, 'a1', ?2, ?3, ?4, 'BAKERY', ?5, ?6, "
        "'2024-02-02T00:00:00.000Z')",
        id, account, date, amount, state, match);
    EXPECT_TRUE(done.ok()) << done.error().display();
    return id;
  }
  std::string ids(std::initializer_list<std::string> list) {
    std::string out = R"({"ids":[)";
    bool first = true;
    for (const std::string& id : list) {
      out += (first ? "\"" : ",\"") + id + "\"";
      first = false;
    }
    return out + "]}";
  }
  std::int64_t queued() { return count("SELECT COUNT(*) FROM pending_txns"); }
};

TEST_F(ReviewCommandsTest, ListAndCountsAnswerTheirFieldsInOrder) {
  EXPECT_EQ(ok("pending_list", "{}"), "[]");
  EXPECT_EQ(ok("pending_count", "{}"), "0");
  EXPECT_EQ(ok("pending_counts", "{}"), "[]");
  const std::string id = queue(checking_, -1234);
  queue(visa_, -5, "2024-02-01", "skipped");
  const std::string text = ok("pending_list", "{}");
  EXPECT_EQ(text.find(R"([{"id":")" + id + R"(","source":"plaid","native_id":")" + id +
                      R"(","source_account_id":"a1","account_id":")" + checking_ +
                      R"(","account_name":"Checking","date":"2024-02-01","amount":-1234,"description":"BAKERY",)"
                      R"("payee":null,"category_id":null,"category_path":null,"memo":null,"state":"new",)"
                      R"("match_posting_id":null,"match_note":null,"match_transaction_id":null,)"
                      R"("fetched_at":"2024-02-02T00:00:00.000Z","kind":"cash","action":null,"security":null,)"
                      R"("symbol":null,"quantity_e8":null,"price_e6":null,"fees":null,"counterpart_posting_id":null,)"
                      R"("counterpart_pending_id":null,"counterpart_transaction_id":null,"counterpart_account":null,)"
                      R"("counterpart_account_id":null})"),
            0u)
      << text;
  EXPECT_EQ(ok("pending_count", "{}"), "1");
  EXPECT_EQ(ok("pending_counts", "{}"), R"([{"account_id":")" + checking_ + R"(","count":1}])");
}

TEST_F(ReviewCommandsTest, AcceptingPushesOneStepThatUndoAndRedoRun) {
  const std::string matched_posting = posting_of(shop_, checking_);
  const std::string a = queue(checking_, -8000, "2024-01-10", "matched", matched_posting);
  const std::string b = queue(checking_, -700);
  EXPECT_EQ(ok("pending_accept", ids({a, b})), "2");
  EXPECT_EQ(undo_labels(), (std::vector<std::string>{"accepting 2 downloads"}));
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(text("SELECT status FROM postings WHERE id = ?1", matched_posting), "c");

  ASSERT_TRUE(run_undo(state_).ok());
  EXPECT_EQ(queued(), 2);
  EXPECT_EQ(text("SELECT status FROM postings WHERE id = ?1", matched_posting), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM imported_ids"), 0);
  EXPECT_EQ(redo_labels(), (std::vector<std::string>{"accepting 2 downloads"}));

  ASSERT_TRUE(run_redo(state_).ok());
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM imported_ids"), 2);
  ASSERT_TRUE(run_undo(state_).ok());
  EXPECT_EQ(queued(), 2);

  EXPECT_EQ(ok("pending_accept", ids({a})), "1");
  EXPECT_EQ(undo_labels(), (std::vector<std::string>{"accepted download"}));
  EXPECT_EQ(ok("pending_accept", R"({"ids":[]})"), "0");
  EXPECT_EQ(undo_labels(), (std::vector<std::string>{"accepted download"}));
}

TEST_F(ReviewCommandsTest, AFailurePartWayKeepsTheEarlierRowsUndoable) {
  const std::string a = queue(checking_, -700);
  EXPECT_EQ(fail("pending_accept", ids({a, a})), "not found: pending transaction " + a);
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(undo_labels(), (std::vector<std::string>{"accepted download"}));
  ASSERT_TRUE(run_undo(state_).ok());
  EXPECT_EQ(queued(), 1);
}

TEST_F(ReviewCommandsTest, ReviewActionsAnswerNull) {
  const std::string a = queue(checking_, -700);
  const std::string b = queue(savings_, 700);
  EXPECT_EQ(ok("pending_skip", R"({"ids":[")" + a + R"("],"skipped":true})"), "null");
  EXPECT_EQ(ok("pending_count", "{}"), "1");
  EXPECT_EQ(ok("pending_skip", R"({"ids":[")" + a + R"("],"skipped":false})"), "null");
  EXPECT_EQ(ok("pending_mark_new", ids({a})), "null");
  EXPECT_EQ(ok("pending_separate", R"({"id":")" + a + R"("})"), "null");
  EXPECT_EQ(ok("pending_update", R"({"id":")" + a + R"(","payee":" Bakery ","categoryId":")" + groceries_ +
                                      R"(","memo":null})"),
            "null");
  EXPECT_EQ(text("SELECT payee FROM pending_txns WHERE id = ?1", a), "Bakery");
  EXPECT_EQ(ok("pending_dismiss", ids({b})), "null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM imported_ids WHERE transaction_id IS NULL"), 1);
  EXPECT_TRUE(undo_labels().empty());
}

TEST_F(ReviewCommandsTest, BadInputIsRefusedWithItsTextAndWritesNothing) {
  const std::string a = queue(checking_, -700);
  struct Row {
    const char* name;
    const char* command;
    std::string args;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"unknown id", "pending_accept", ids({"nope"}), "not found: pending transaction nope"},
      {"no ids", "pending_accept", "{}", "invalid args `ids` for command `pending_accept`: command pending_accept missing required key ids"},
      {"no skipped", "pending_skip", ids({a}), "invalid args `skipped` for command `pending_skip`: command pending_skip missing required key skipped"},
      {"dismiss unknown", "pending_dismiss", ids({"nope"}), "not found: pending transaction nope"},
      {"separate unknown", "pending_separate", R"({"id":"nope"})", "not found: pending transaction nope"},
      {"merge without accountId", "merge_futures_fills", "{}",
       "invalid args `accountId` for command `merge_futures_fills`: command merge_futures_fills missing required key accountId"},
      {"merge on a ledger held in memory", "merge_futures_fills", R"({"accountId":")" + checking_ + R"("})",
       "no ledger file is open"},
      {"unknown category", "pending_update", R"({"id":")" + a + R"(","categoryId":"nope"})",
       "database error: FOREIGN KEY constraint failed"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(fail(r.command, r.args), r.message);
    EXPECT_EQ(queued(), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM imported_ids"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns WHERE payee IS NULL AND category_id IS NULL"), 1);
    EXPECT_TRUE(undo_labels().empty());
  }
}

}  // namespace
}  // namespace tessary::desktop
