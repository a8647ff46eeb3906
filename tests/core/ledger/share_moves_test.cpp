// Share-move repairs: split pairs folded into one split, exchanges given the cost of the shares
// that went out, and nothing left to do on a second run.
#include <gtest/gtest.h>

#include "core/ledger/share_moves.h"
#include "core/ledger/transactions.h"
#include "tests/core/support/invest_fixture.h"

namespace tessary::ledger {
namespace {

using invest::testing::kShare;
using invest::testing::ymd;

class ShareMovesTest : public invest::testing::InvestTest {
 protected:
  void SetUp() override {
    InvestTest::SetUp();
    equity_ = account("Shares Transferred", AccountKind::Equity);
  }
  // A share move of `shares` of `security` booked as a download books it: one security posting
  // and its equity side.
  std::string move(const std::string& action, const std::string& memo, const Date& date, const std::string& security,
                   std::int64_t shares, std::int64_t amount = 0, bool with_cash = false) {
    TransactionRecord t;
    t.date = date;
    t.memo = memo;
    t.action = action;
    PostingRecord p;
    p.account_id = broker_;
    p.security_id = security_id(security);
    p.quantity_e8 = shares;
    p.amount = amount;
    t.postings.push_back(p);
    PostingRecord e;
    e.account_id = equity_;
    e.amount = -amount;
    t.postings.push_back(e);
    if (with_cash) {
      PostingRecord c;
      c.account_id = broker_;
      t.postings.push_back(c);
    }
    auto id = insert_transaction(db_, t);
    EXPECT_TRUE(id.ok()) << id.error().display();
    return id.ok() ? *id : std::string();
  }
  std::pair<std::uint64_t, std::uint64_t> repair() {
    auto done = repair_share_moves(db_);
    EXPECT_TRUE(done.ok()) << done.error().display();
    return done.ok() ? *done : std::make_pair<std::uint64_t, std::uint64_t>(99, 99);
  }
  std::int64_t transactions() { return count("SELECT COUNT(*) FROM transactions"); }

  std::string equity_;
};

TEST_F(ShareMovesTest, SplitPairsWithinFifteenDaysBecomeOneSplit) {
  struct Row {
    const char* name;
    int days_apart;
    std::uint64_t merged;
  };
  const Row rows[] = {{"3 days", 3, 1}, {"15 days", 15, 1}, {"16 days", 16, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(db_.exec_batch("DELETE FROM imported_ids; DELETE FROM postings; DELETE FROM transactions").ok());
    const std::string out = move("ShrsOut", "Stock Split", ymd(2024, 3, 1), "ACME", -100 * kShare);
    const Date in_day{std::chrono::sys_days{ymd(2024, 3, 1)} + std::chrono::days{row.days_apart}};
    const std::string in = move("ShrsIn", "STOCK SPLIT", in_day, "ACME", 200 * kShare);
    ASSERT_TRUE(db_.execute("INSERT INTO imported_ids(source, native_id, transaction_id, imported_at) "
                            "VALUES ('plaid', 'x1', ?1, 'now')", in).ok());
    EXPECT_EQ(repair(), std::make_pair(row.merged, std::uint64_t{0}));
    if (row.merged == 0) {
      EXPECT_EQ(transactions(), 2);
      continue;
    }
    EXPECT_EQ(transactions(), 1);
    EXPECT_EQ(text_of("SELECT action FROM transactions WHERE id = ?1", out), "StkSplit");
    EXPECT_EQ(text_of("SELECT transaction_id FROM imported_ids WHERE native_id = ?1", "x1"), out);
    EXPECT_EQ(postings(out), (std::vector<invest::testing::PostingView>{
                                 {"Brokerage", 0, 100 * kShare, std::nullopt, std::string("ACME")},
                                 {"Shares Transferred", 0, std::nullopt, std::nullopt, std::nullopt}}));
    EXPECT_EQ(repair(), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
  }
}

TEST_F(ShareMovesTest, TheNearestPartnerWinsAndOddShapesAreLeftAlone) {
  const std::string out = move("ShrsOut", "split", ymd(2024, 3, 10), "ACME", -100 * kShare);
  const std::string before = move("ShrsIn", "split", ymd(2024, 3, 8), "ACME", 200 * kShare);
  const std::string after = move("ShrsIn", "split", ymd(2024, 3, 12), "ACME", 300 * kShare);
  EXPECT_EQ(repair().first, 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE id = '" + before + "'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE id = '" + after + "'"), 1);
  (void)out;

  // A move in that also moves cash is no simple share move.
  move("ShrsOut", "split", ymd(2024, 5, 1), "BETA", -10 * kShare);
  move("ShrsIn", "split", ymd(2024, 5, 1), "BETA", 20 * kShare, 0, true);
  EXPECT_EQ(repair().first, 0u);
}

TEST_F(ShareMovesTest, AnExchangeTakesTheCostOfTheSharesThatWentOut) {
  save(invest::testing::InvestTest::trade("Buy", "OLDCO", 50, 100000, 0, ymd(2024, 1, 2)));
  move("ShrsOut", "Merger EXCHANGE", ymd(2024, 4, 1), "OLDCO", -20 * kShare);
  const std::string in = move("ShrsIn", "merger exchange", ymd(2024, 4, 1), "NEWCO", 30 * kShare);
  // No move out on the day, and a move out of the same security: both left alone.
  move("ShrsIn", "exchange", ymd(2024, 4, 2), "NEWCO", 5 * kShare);
  move("ShrsOut", "exchange", ymd(2024, 4, 3), "LONE", -5 * kShare);
  move("ShrsIn", "exchange", ymd(2024, 4, 3), "LONE", 5 * kShare);

  EXPECT_EQ(repair(), std::make_pair(std::uint64_t{0}, std::uint64_t{1}));
  EXPECT_EQ(postings(in), (std::vector<invest::testing::PostingView>{
                              {"Brokerage", 40000, 30 * kShare, std::nullopt, std::string("NEWCO")},
                              {"Shares Transferred", -40000, std::nullopt, std::nullopt, std::nullopt}}));
  EXPECT_EQ(repair(), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
}

TEST_F(ShareMovesTest, AnExchangeWithNothingOpenWaitsForTheNextRun) {
  move("ShrsOut", "EXCHANGE", ymd(2024, 4, 1), "OLDCO", -20 * kShare);
  const std::string in = move("ShrsIn", "EXCHANGE", ymd(2024, 4, 1), "NEWCO", 30 * kShare);
  EXPECT_EQ(repair().second, 0u);
  EXPECT_EQ(std::get<1>(postings(in).at(0)), 0);

  // Once the shares that went out have a cost, the next run gives it; a move out larger than
  // what was open takes the whole cost.
  save(invest::testing::InvestTest::trade("Buy", "OLDCO", 10, 25000, 0, ymd(2024, 1, 2)));
  EXPECT_EQ(repair().second, 1u);
  EXPECT_EQ(std::get<1>(postings(in).at(0)), 25000);
}

}  // namespace
}  // namespace tessary::ledger
