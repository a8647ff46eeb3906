// Moving postings between accounts, and replacing and appending postings.
#include "core/ledger/moves.h"

#include <gtest/gtest.h>

#include "core/ledger/transactions.h"
#include "tests/core/support/ledger_txn_fixture.h"

namespace tessary::ledger {
namespace {

using testing::day;

class MovesTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    checking_ = account("Checking", AccountKind::Checking);
    savings_ = account("Savings", AccountKind::Savings);
    euro_ = account("Euro Bank", AccountKind::Checking, "EUR");
    yen_ = account("Yen Bank", AccountKind::Checking, "JPY");
    broker_ = account("Broker", AccountKind::Brokerage);
    food_ = account("Food", AccountKind::Expense);
  }

  std::int64_t amount_of(const std::string& txn, std::int64_t seq) {
    auto a = db_.query_one("SELECT amount FROM postings WHERE transaction_id = ?1 AND seq = ?2",
                           db::read_int0, txn, seq);
    EXPECT_TRUE(a.ok());
    return a.ok() ? *a : 0;
  }

  std::string account_of(const std::string& txn, std::int64_t seq) {
    auto a = db_.query_one("SELECT account_id FROM postings WHERE transaction_id = ?1 AND seq = ?2",
                           db::read_text0, txn, seq);
    EXPECT_TRUE(a.ok());
    return a.ok() ? *a : "";
  }

  // A move as the command runs it: inside its own savepoint.
  Result<void> move(const std::string& txn, const std::string& from, const std::string& to,
                    std::optional<Across> across = std::nullopt) {
    return db::with_savepoint(db_, "move_many", [&] { return move_transactions(db_, txn, from, to, across); });
  }

  std::string checking_, savings_, euro_, yen_, broker_, food_;
};

TEST_F(MovesTest, RefusalsNameTheirReason) {
  const std::string plain = insert(record(day(2024, 1, 1), {leg(checking_, -100), leg(food_, 100)}));
  const std::string transfer = insert(record(day(2024, 1, 1), {leg(checking_, -100), leg(savings_, 100)}));
  const std::string reconciled = insert(record(day(2024, 1, 1), {leg(checking_, -5), leg(food_, 5)}));
  ASSERT_TRUE(set_posting_status(db_, posting_id(reconciled, 0), ClearedStatus::Reconciled).ok());
  PostingRecord shares = leg(broker_, 100);
  ASSERT_TRUE(db_.execute("INSERT INTO securities(id, name, created_at, modified_at) VALUES ('s', 'Fund', 'x', 'x')").ok());
  shares.security_id = "s";
  shares.quantity_e8 = 100000000;
  const std::string trade = insert(record(day(2024, 1, 1), {shares, leg(checking_, -100)}));
  struct Row {
    const char* name;
    std::string txn, from, to;
    const char* error;
  } rows[] = {
      {"same account", plain, checking_, checking_, "that is the account it is in"},
      {"missing account", plain, checking_, "gone", "not found: account gone"},
      {"onto a category", plain, checking_, food_, "Food is a category, not an account"},
      {"across currencies without a choice", plain, checking_, euro_,
       "Checking is in USD and Euro Bank in EUR: say whether to keep the figure or convert it"},
      {"missing transaction", "gone", checking_, savings_, "not found: transaction gone"},
      {"not in the account", plain, savings_, checking_, "the transaction is not in Savings"},
      {"a transfer onto itself", transfer, checking_, savings_,
       "it already has a leg in Savings: a transfer cannot be moved onto itself"},
      {"reconciled", reconciled, checking_, savings_, "it is reconciled in this account; unreconcile it first"},
      {"shares into a bank", trade, broker_, savings_, "it holds shares, which Savings cannot"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto moved = move(row.txn, row.from, row.to);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().display(), row.error);
  }
  // A category's postings may move to an account.
  EXPECT_TRUE(move(plain, food_, savings_).ok());
}

TEST_F(MovesTest, MoveReopensEveryPostingInTheAccount) {
  const std::string split = insert(record(day(2024, 1, 1), {leg(checking_, -60), leg(checking_, -40), leg(food_, 100)}));
  ASSERT_TRUE(set_posting_status(db_, posting_id(split, 0), ClearedStatus::Cleared).ok());
  ASSERT_TRUE(move(split, checking_, savings_).ok());
  auto statuses = db_.query_all("SELECT account_id || status FROM postings WHERE transaction_id = ?1 ORDER BY seq",
                                db::read_text0, split);
  ASSERT_TRUE(statuses.ok());
  EXPECT_EQ(*statuses, (std::vector<std::string>{savings_, savings_, food_}));
  EXPECT_EQ(amount_of(split, 0), -60);
}

TEST_F(MovesTest, KeepChangesOnlyTheScale) {
  struct Row {
    const char* name;
    std::string from, to;
    std::int64_t amount, want;
  } rows[] = {
      {"same decimals", checking_, euro_, -1234, -1234},
      {"to fewer decimals truncates", checking_, yen_, -1234, -12},
      {"to more decimals", yen_, checking_, -12, -1200},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PostingRecord entered = leg(food_, -row.amount);
    entered.entered_amount = 1000;
    entered.entered_currency = "GBP";
    const std::string txn = insert(record(day(2024, 1, 1), {leg(row.from, row.amount), entered}));
    ASSERT_TRUE(move(txn, row.from, row.to, Across::Keep).ok());
    EXPECT_EQ(account_of(txn, 0), row.to);
    EXPECT_EQ(amount_of(txn, 0), row.want);
    auto entered_left = db_.query_one("SELECT COUNT(entered_amount) FROM postings WHERE transaction_id = ?1",
                                      db::read_int0, txn);
    ASSERT_TRUE(entered_left.ok());
    EXPECT_EQ(*entered_left, 0);
  }
}

TEST_F(MovesTest, ConvertUsesTheRatesOfTheDateOrLeavesTheEntry) {
  const std::string txn = insert(record(day(2024, 6, 1), {leg(checking_, -10000), leg(food_, 10000)}));
  auto missing = move(txn, checking_, euro_, Across::Convert);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "no EUR rate for 2024-06-01: update rates first");
  EXPECT_EQ(account_of(txn, 0), checking_);
  EXPECT_EQ(amount_of(txn, 0), -10000);

  ASSERT_TRUE(db_.execute("INSERT INTO rates(base, quote, date, rate_e9) VALUES ('USD', 'EUR', '2024-05-31', 920000000)").ok());
  ASSERT_TRUE(move(txn, checking_, euro_, Across::Convert).ok());
  EXPECT_EQ(account_of(txn, 0), euro_);
  EXPECT_EQ(amount_of(txn, 0), -9200);
}

TEST_F(MovesTest, ReplaceKeepsTotalsAndAppendsAfterTheHighestSeq) {
  const std::string txn = insert(record(day(2024, 1, 1), {leg(checking_, -500), leg(food_, 500)}));
  const std::string first = posting_id(txn, 0);
  auto unbalanced = replace_postings(db_, txn, {first}, {leg(checking_, -300)}, std::nullopt);
  ASSERT_FALSE(unbalanced.ok());
  EXPECT_EQ(unbalanced.error().display(), "replacing postings would unbalance the transaction (-500 vs -300)");
  ASSERT_TRUE(replace_postings(db_, txn, {first}, {leg(checking_, -300), leg(savings_, -200)}, "Sell").ok());
  auto seqs = db_.query_all("SELECT seq || ':' || amount FROM postings WHERE transaction_id = ?1 ORDER BY seq",
                            db::read_text0, txn);
  ASSERT_TRUE(seqs.ok());
  EXPECT_EQ(*seqs, (std::vector<std::string>{"1:500", "2:-300", "3:-200"}));
  auto action = db_.query_one("SELECT action FROM transactions WHERE id = ?1", db::read_text0, txn);
  ASSERT_TRUE(action.ok());
  EXPECT_EQ(*action, "Sell");

  // The last posting removed: the next position is taken again.
  ASSERT_TRUE(add_posting(db_, txn, {posting_id(txn, 3)}, {leg(savings_, -200)}, std::nullopt).ok());
  EXPECT_EQ(amount_of(txn, 3), -200);
  EXPECT_TRUE(add_posting(db_, "gone", {}, {}, std::nullopt).error().is_db());
}

}  // namespace
}  // namespace tessary::ledger
