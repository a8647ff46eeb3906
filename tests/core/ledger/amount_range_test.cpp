#include "core/ledger/amount_range.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/ledger/balances.h"
#include "core/ledger/transactions.h"
#include "tests/core/support/ledger_fixture.h"
#include "tests/support/temp_dir.h"

namespace tessary::ledger {
namespace {

using testing::add_account;
using testing::add_rate;
using testing::add_transaction;
using testing::posting;

const Date kDay = *parse_date("2024-03-01");

TransactionRecord entry(const std::string& to, const std::string& from, std::int64_t amount) {
  TransactionRecord t;
  t.date = kDay;
  PostingRecord a, b;
  a.account_id = to;
  a.amount = amount;
  b.account_id = from;
  b.amount = -amount;
  t.postings = {a, b};
  return t;
}

std::int64_t count_rows(db::LedgerDb& db) { return *db.query_one("SELECT COUNT(*) FROM postings", db::read_int0); }

// The rule reads an account's sums from the connection's memo when it can and afresh otherwise;
// whatever state the memo is in, it must see the same balance.
class AmountRangeTest : public ::testing::Test {
 public:  // the table's preparations reach in
  void SetUp() override { start("ledger.db"); }

  // A ledger of its own in `file`: Bank and Food, with 10.00 in the bank.
  void start(const std::string& file) {
    path_ = dir_.file(file);
    auto opened = db::open_file(path_);
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db_ = std::move(*opened);
    bank_ = add_account(db_, "Bank", AccountKind::Checking);
    food_ = add_account(db_, "Food", AccountKind::Expense);
    add_transaction(db_, "2024-01-02", {posting(bank_, 1000), posting(food_, -1000)});
  }

  std::int64_t bank_total() { return *db_.query_one("SELECT SUM(amount) FROM postings WHERE account_id = ?1",
                                                    db::read_int0, bank_); }

  testing::TempDir dir_;
  std::string path_;
  db::LedgerDb db_;
  std::string bank_, food_;
};

TEST_F(AmountRangeTest, TheBalanceIsSeenTheSameWhateverTheMemoHolds) {
  struct Row {
    const char* name;
    std::function<void(AmountRangeTest&)> prepare;
  };
  const Row rows[] = {
      {"no memo yet", [](AmountRangeTest&) {}},
      {"the account list read", [](AmountRangeTest& t) { (void)account_balances(t.db_); }},
      {"the list read, then a write of this connection",
       [](AmountRangeTest& t) {
         (void)account_balances(t.db_);
         add_transaction(t.db_, "2024-01-03", {posting(t.bank_, 500), posting(t.food_, -500)});
       }},
      {"the list read, then a write of another connection",
       [](AmountRangeTest& t) {
         (void)account_balances(t.db_);
         auto other = db::open_file(t.path_);
         ASSERT_TRUE(other.ok());
         add_transaction(*other, "2024-01-03", {posting(t.bank_, 500), posting(t.food_, -500)});
       }},
      {"one account's total read, not the list", [](AmountRangeTest& t) { (void)account_total(t.db_, t.bank_); }},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    start("ledger-" + std::to_string(++n) + ".db");
    row.prepare(*this);
    const std::int64_t room = kMaxBalance - bank_total();
    const std::int64_t rows_before = count_rows(db_);
    // One past the room, exactly the room, then one more: refused, kept, refused.
    auto past = insert_transaction(db_, entry(bank_, food_, room + 1));
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error().display(),
              "the amount is too large: the balance of Bank would leave the range the ledger can hold");
    EXPECT_EQ(count_rows(db_), rows_before);
    ASSERT_TRUE(insert_transaction(db_, entry(bank_, food_, room)).ok());
    EXPECT_FALSE(insert_transaction(db_, entry(bank_, food_, 1)).ok());
    ASSERT_TRUE(insert_transaction(db_, entry(bank_, food_, -1)).ok());
    EXPECT_EQ(*account_total(db_, bank_), kMaxBalance - 1);
  }
}

TEST_F(AmountRangeTest, ARefusalInsideACallersTransactionRollsBackOnlyTheRefusedWrite) {
  (void)account_balances(db_);
  ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
  ASSERT_TRUE(insert_transaction(db_, entry(bank_, food_, kMaxBalance - 1000)).ok());
  EXPECT_FALSE(insert_transaction(db_, entry(bank_, food_, 1)).ok());
  ASSERT_TRUE(db_.exec_batch("ROLLBACK").ok());
  // The rolled-back room is free again.
  EXPECT_TRUE(insert_transaction(db_, entry(bank_, food_, kMaxBalance - 1000)).ok());
}

TEST_F(AmountRangeTest, HomeAmountsAndPostingsWithinOneAccountAreBoundToo) {
  const std::string euro = add_account(db_, "Euro", AccountKind::Savings, "EUR");
  struct Row {
    const char* name;
    std::vector<PostingRecord> postings;
  };
  PostingRecord big_in, big_out, fixed, home;
  big_in.account_id = bank_;
  big_in.amount = kMaxBalance + 1;
  big_out.account_id = bank_;
  big_out.amount = -kMaxBalance - 1;
  fixed.account_id = euro;
  fixed.amount = -100;
  fixed.home_amount = -(kMaxBalance + 1);
  home.account_id = food_;
  home.amount = kMaxBalance + 1;
  const Row rows[] = {
      // Nets to nothing in the account, yet sums of its postings in another order leave the range.
      {"two legs in one account that cancel", {big_in, big_out}},
      {"a home amount beyond the range", {fixed, home}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TransactionRecord t = entry(bank_, food_, 0);
    t.postings = row.postings;
    const std::int64_t before = count_rows(db_);
    auto saved = save_transaction(db_, std::nullopt, t);
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(is_range_refusal(saved.error())) << saved.error().display();
    EXPECT_EQ(count_rows(db_), before);
  }
}

TEST_F(AmountRangeTest, ARevaluationThatLeavesTheRangeUndoesTheWholeSave) {
  // A euro worth a million dollars: the placeholder fits, the revalued home amount does not.
  const std::string euro = add_account(db_, "Euro", AccountKind::Savings, "EUR");
  add_rate(db_, "USD", "EUR", "2024-01-01", 1000);
  const std::int64_t before = count_rows(db_);
  auto saved = save_transaction(db_, std::nullopt, entry(euro, food_, 1'000'000'000'000));
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(is_range_refusal(saved.error())) << saved.error().display();
  EXPECT_EQ(count_rows(db_), before);
  EXPECT_EQ(*db_.query_one("SELECT COUNT(*) FROM transactions", db::read_int0), 1);
}

}  // namespace
}  // namespace tessary::ledger
