// The review queue store: labels (paths, transfers, loops), the pending query's look-ups, the
// list's order, the counts, the whole-row write and the imported-id records.
#include "core/connect/queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "tests/core/connect/queue_fixture.h"

namespace tessary::connect {
namespace {

using testing::QueuedRow;

class QueueStoreTest : public testing::QueueTest {};

TEST_F(QueueStoreTest, CategoryLabelsNameCategoriesByPathAndOtherAccountsInBrackets) {
  const std::string rainy = account("Rainy Day", AccountKind::Savings);
  struct Row {
    const char* name;
    QueuedRow row;
    std::optional<std::string> label;
  };
  QueuedRow electric{.account_id = checking_, .category_id = electric_};
  QueuedRow transfer{.account_id = checking_, .category_id = rainy};
  QueuedRow plain{.account_id = checking_};
  QueuedRow div{.account_id = checking_, .kind = "invest", .action = "Div"};
  QueuedRow divx{.account_id = checking_, .kind = "invest", .action = "DivX"};
  QueuedRow buy{.account_id = checking_, .kind = "invest", .action = "Buy"};
  const std::vector<Row> rows = {
      {"sub-category", electric, "Utilities:Electric"},
      {"transfer account", transfer, "[Rainy Day]"},
      {"no category", plain, std::nullopt},
      {"dividend without category", div, "Dividend Income"},
      {"dividend with X", divx, "Dividend Income"},
      {"buy books no income", buy, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(load(queue(r.row)).category_path, r.label);
  }
}

TEST_F(QueueStoreTest, AccountPathIsEmptyForMissingAccountsAndLoopingParents) {
  const std::string a = account("A", AccountKind::Expense);
  const std::string b = account("B", AccountKind::Expense, "USD", a);
  EXPECT_EQ(*account_path(db_, b), "A:B");
  EXPECT_EQ(*account_path(db_, "nope"), std::nullopt);
  // A parent chain that comes back on itself has no path (and does not hang).
  ASSERT_TRUE(db_.exec_batch("PRAGMA foreign_keys = OFF").ok());
  ASSERT_TRUE(db_.execute("UPDATE accounts SET parent_id = ?2 WHERE id = ?1", a, b).ok());
  EXPECT_EQ(*account_path(db_, b), std::nullopt);
  ASSERT_TRUE(db_.execute("UPDATE accounts SET parent_id = 'gone' WHERE id = ?1", a).ok());
  EXPECT_EQ(*account_path(db_, b), std::nullopt);
}

TEST_F(QueueStoreTest, LookupsFollowPostingsFirstThenRows) {
  const std::string posted = entry(savings_, "2024-03-04", 1000, salary_);
  const std::string other = queue({.account_id = visa_, .amount = 1000});
  // Both counterpart ids set and the posting there: the posting's account.
  const std::string both = queue({.account_id = checking_, .counterpart_posting_id = posted,
                                  .counterpart_pending_id = other});
  PendingTxn r = load(both);
  EXPECT_EQ(r.counterpart_account, "Savings");
  EXPECT_EQ(r.counterpart_account_id, savings_);
  EXPECT_TRUE(r.counterpart_transaction_id.has_value());
  // The posting gone: the row's account; no transaction.
  const std::string gone = queue({.account_id = checking_, .counterpart_posting_id = "missing",
                                  .counterpart_pending_id = other});
  r = load(gone);
  EXPECT_EQ(r.counterpart_account, "Visa");
  EXPECT_EQ(r.counterpart_account_id, visa_);
  EXPECT_EQ(r.counterpart_transaction_id, std::nullopt);
  // A match naming a deleted posting still lists, without a transaction.
  const std::string stale = queue({.account_id = checking_, .state = "matched", .match_posting_id = "deleted"});
  EXPECT_EQ(load(stale).match_transaction_id, std::nullopt);
  EXPECT_EQ(load_pending(db_, "nope").error().display(), "not found: pending transaction nope");
}

TEST_F(QueueStoreTest, ListOrdersByAccountNameThenNewestThenDescriptionAndCountsLeaveSkippedOut) {
  queue({.account_id = visa_, .date = "2024-03-01", .description = "a"});
  queue({.account_id = checking_, .date = "2024-03-01", .description = "b"});
  queue({.account_id = checking_, .date = "2024-03-02", .description = "z"});
  queue({.account_id = checking_, .date = "2024-03-01", .description = "B"});
  queue({.account_id = checking_, .date = "2024-03-01", .description = "c", .state = "skipped"});
  auto list = list_pending(db_);
  ASSERT_TRUE(list.ok());
  std::vector<std::string> order;
  for (const PendingTxn& r : *list) order.push_back(r.account_name + " " + r.date + " " + r.description);
  EXPECT_EQ(order, (std::vector<std::string>{"Checking 2024-03-02 z", "Checking 2024-03-01 B", "Checking 2024-03-01 b",
                                             "Checking 2024-03-01 c", "Visa 2024-03-01 a"}));
  EXPECT_EQ(*count_pending(db_), 4);
  auto counts = pending_counts_by_account(db_);
  ASSERT_TRUE(counts.ok());
  std::map<std::string, std::int64_t> by(counts->begin(), counts->end());
  EXPECT_EQ(by, (std::map<std::string, std::int64_t>{{checking_, 3}, {visa_, 1}}));
}

TEST_F(QueueStoreTest, EmptyAndAllSkippedQueues) {
  EXPECT_TRUE(list_pending(db_)->empty());
  EXPECT_EQ(*count_pending(db_), 0);
  queue({.account_id = checking_, .state = "skipped"});
  EXPECT_EQ(list_pending(db_)->size(), 1u);
  EXPECT_EQ(*count_pending(db_), 0);
  EXPECT_TRUE(pending_counts_by_account(db_)->empty());
}

TEST_F(QueueStoreTest, WholeRowWriteRestoresFieldsAndClearsFlags) {
  const std::string id = queue({.account_id = checking_, .payee = "Bakery", .category_id = electric_, .memo = "m",
                                .kind = "invest", .action = "Buy", .security = "X", .quantity_e8 = 5, .price_e6 = 7,
                                .fees = 3, .counterpart_declined = true, .kept_new = true});
  const PendingTxn before = load(id);
  ASSERT_TRUE(db_.execute("DELETE FROM pending_txns WHERE id = ?1", id).ok());
  ASSERT_TRUE(upsert_pending_row(db_, before).ok());
  EXPECT_EQ(load(id), before);
  EXPECT_EQ(flags(id), (PendingFlags{false, false}));
}

TEST_F(QueueStoreTest, ImportedRecordsKeepTheirFirstTimeAndTakeTheLatestTransaction) {
  ASSERT_TRUE(record_imported_id(db_, "plaid", "n1", std::string("t1")).ok());
  auto first = read_imported(db_, "plaid", "n1");
  ASSERT_TRUE(first.ok() && *first);
  ASSERT_TRUE(record_imported_id(db_, "plaid", "n1", std::nullopt).ok());
  auto second = read_imported(db_, "plaid", "n1");
  ASSERT_TRUE(second.ok() && *second);
  EXPECT_EQ((*second)->transaction_id, std::nullopt);
  EXPECT_EQ((*second)->imported_at, (*first)->imported_at);
  EXPECT_TRUE(*is_imported(db_, "plaid", "n1"));
  EXPECT_FALSE(*is_imported(db_, "ofx", "n1"));
  ASSERT_TRUE(restore_imported(db_, "plaid", "n1", **first).ok());
  EXPECT_EQ(**read_imported(db_, "plaid", "n1"), **first);
  ASSERT_TRUE(restore_imported(db_, "plaid", "n1", std::nullopt).ok());
  EXPECT_FALSE(*is_imported(db_, "plaid", "n1"));
}

TEST_F(QueueStoreTest, DeletingAccountsRemovesRowsOrEmptiesTheirCategory) {
  const std::string id = queue({.account_id = checking_, .category_id = electric_});
  const std::string on_visa = queue({.account_id = visa_});
  ASSERT_TRUE(db_.execute("DELETE FROM accounts WHERE id = ?1", electric_).ok());
  EXPECT_EQ(load(id).category_id, std::nullopt);
  ASSERT_TRUE(db_.execute("DELETE FROM accounts WHERE id = ?1", visa_).ok());
  EXPECT_FALSE(load_pending(db_, on_visa).ok());
}

// Rows held back and written many to a statement: every count that crosses a statement size
// comes back whole (texts, NULLs, amount) and in the order it was added.
TEST_F(QueueStoreTest, HeldBackRowsAreWrittenWholeAndInOrderWhateverTheirNumber) {
  auto row_at = [&](std::size_t i) {
    return NewQueueRow{"row-" + std::to_string(100000 + i), "csv", "n" + std::to_string(i), checking_, checking_,
                       "2024-03-05", static_cast<std::int64_t>(i) - 300, "Shop " + std::to_string(i),
                       "Payee " + std::to_string(i), i % 2 ? std::optional<std::string>(electric_) : std::nullopt,
                       i % 3 ? std::optional<std::string>("memo " + std::to_string(i)) : std::nullopt, "new",
                       std::nullopt, i % 5 ? std::nullopt : std::optional<std::string>("note"),
                       "2024-03-06T00:00:00.000Z"};
  };
  using Stored = std::tuple<std::string, std::string, std::int64_t, std::string, std::optional<std::string>,
                            std::optional<std::string>, std::optional<std::string>>;
  for (const std::size_t count : {0, 1, 4, 5, 7, 9, 33, 64, 65, 257, 512, 600, 2048, 2341}) {
    SCOPED_TRACE(count);
    ASSERT_TRUE(db_.exec_batch("DELETE FROM pending_txns").ok());
    QueuedRows queued;
    std::vector<Stored> sent;
    for (std::size_t i = 0; i < count; ++i) {
      NewQueueRow r = row_at(i);
      sent.emplace_back(r.id, r.native_id, r.amount, r.description, r.category_id, r.memo, r.match_note);
      ASSERT_TRUE(queued.add(db_, std::move(r)).ok());
    }
    ASSERT_TRUE(queued.write_waiting(db_).ok());
    auto stored = db_.query_all(
        "SELECT id, native_id, amount, description, category_id, memo, match_note FROM pending_txns ORDER BY rowid",
        [](const db::Statement& r) -> Result<Stored> {
          Stored s;
          ASSIGN_OR_RETURN(std::get<0>(s), r.text(0));
          ASSIGN_OR_RETURN(std::get<1>(s), r.text(1));
          ASSIGN_OR_RETURN(std::get<2>(s), r.integer(2));
          ASSIGN_OR_RETURN(std::get<3>(s), r.text(3));
          ASSIGN_OR_RETURN(std::get<4>(s), r.opt_text(4));
          ASSIGN_OR_RETURN(std::get<5>(s), r.opt_text(5));
          ASSIGN_OR_RETURN(std::get<6>(s), r.opt_text(6));
          return s;
        });
    ASSERT_TRUE(stored.ok()) << stored.error().display();
    EXPECT_EQ(*stored, sent);
  }
}

TEST(QueueSortTexts, GivesByteOrderForPrefixesBlanksAndHighBytes) {
  std::vector<std::string> texts = {"b", "abcdefgh2", "abcdefgh1", "", "abcdefgh", "abc", std::string("abc\0", 4),
                                    "\xFF", "abcdefg\xFF", "ABCDEFGHIJ", "abcdefgh1", "a"};
  for (std::size_t i = 0; i < 40; ++i) texts.push_back(std::to_string(i * 7919 % 1000));
  std::vector<std::string> want = texts;
  std::sort(want.begin(), want.end());
  std::vector<const std::string*> pointers;
  for (const std::string& t : texts) pointers.push_back(&t);
  sort_texts(pointers);
  std::vector<std::string> pointed;
  for (const std::string* t : pointers) pointed.push_back(*t);
  EXPECT_EQ(pointed, want);
  sort_texts(texts);
  EXPECT_EQ(texts, want);
}

TEST_F(QueueStoreTest, AHeldBackRowForAMissingAccountFailsTheWrite) {
  QueuedRows queued;
  for (std::size_t i = 0; i < 600; ++i) {
    const std::string account = i == 550 ? "gone" : checking_;
    ASSERT_TRUE(queued.add(db_, NewQueueRow{"row-" + std::to_string(i), "csv", "n" + std::to_string(i), account,
                                            account, "2024-03-05", 100, "Shop", "Shop", std::nullopt, std::nullopt,
                                            "new", std::nullopt, std::nullopt, "2024-03-06T00:00:00.000Z"})
                    .ok());
  }
  auto written = queued.write_waiting(db_);
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().display().find("FOREIGN KEY"), std::string::npos) << written.error().display();
}

}  // namespace
}  // namespace tessary::connect
