// The lot ledger and the average open price on plain move lists, and the trade list's commission
// folding and same-day order on a small ledger.
#include <gtest/gtest.h>

#include "core/invest/lots.h"
#include "core/ledger/transactions.h"
#include "tests/core/support/invest_fixture.h"

namespace tessary::invest {
namespace {

using testing::kShare;
using testing::kUnit;

constexpr TradeKind T = TradeKind::Trade;
constexpr TradeKind S = TradeKind::Split;
constexpr TradeKind O = TradeKind::SharesOut;

TEST(FifoLots, ClosesOldestLotsFirstAndSpreadsZeroCostChanges) {
  struct Row {
    const char* name;
    std::vector<LotMove> moves;
    LotTotals want;
  };
  const std::vector<Row> rows = {
      {"two buys and a sale across both",
       {{10 * kShare, 100000, T}, {10 * kShare, 120000, T}, {-15 * kShare, -180000, T}},
       {5 * kShare, 60000, 20000, 160000}},
      {"one share at a time keeps the truncated remainder on the lot",
       {{3 * kShare, 10000, T}, {-kShare, -5000, T}},
       {2 * kShare, 6667, 1667, 3333}},
      {"selling more than is held opens a short with the rest of the money",
       {{10 * kShare, 100000, T}, {-15 * kShare, -165000, T}},
       {-5 * kShare, -55000, 10000, 100000}},
      {"a cover closes the short and realizes against its sale",
       {{-5 * kShare, -55000, T}, {5 * kShare, 50000, T}},
       {0, 0, 5000, 50000}},
      {"a split spreads over the lots, the newest taking the remainder",
       {{100 * kShare, 1000, T}, {50 * kShare, 500, T}, {150 * kShare, 0, S}},
       {300 * kShare, 1500, 0, 0}},
      {"a reverse split of three one-share lots",
       {{kShare, 100, T}, {kShare, 100, T}, {kShare, 100, T}, {-2 * kShare, 0, S}},
       {kShare, 300, 0, 0}},
      {"shares out leave with their cost, then open a short at no cost",
       {{10 * kShare, 100000, T}, {-4 * kShare, -1, O}, {-8 * kShare, 0, O}},
       {-2 * kShare, 0, 0, 0}},
      {"shares in at no cost with no lot open open one at 0",
       {{4 * kShare, 0, T}},
       {4 * kShare, 0, 0, 0}},
      {"money without shares goes onto the long lots by quantity",
       {{30 * kShare, 0, T}, {10 * kShare, 1, T}, {0, 2500, T}},
       {40 * kShare, 2501, 0, 0}},
      {"money without shares and no lot changes nothing", {{0, 2500, T}}, {0, 0, 0, 0}},
      // A lot smaller than the ratio comes out at 0 shares; it is dropped, and the sale that
      // follows must not divide by it.
      {"a reverse split that rounds a lot to nothing",
       {{1, 7, T}, {1000 * kShare, 1000, T}, {-999 * kShare, 0, S}, {-kShare, -2000, T}},
       {1, 1, 1001, 999}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fifo_lots(row.moves), row.want);
  }
}

TEST(FifoLots, ReverseSplitGivesTheNewestLotTheRemainder) {
  internal::LotLedger ledger;
  for (int i = 0; i < 3; ++i) ledger.apply({kShare, 100, T});
  EXPECT_EQ(ledger.apply({-2 * kShare, 0, S}), internal::LotRule::ZeroCostChange);
  EXPECT_EQ(ledger.apply({-33333333, -100, T}), internal::LotRule::Trade);
  // The oldest lot held 0.33333333 shares: the sale closed it exactly.
  EXPECT_EQ(ledger.totals().quantity_e8, 66666667);
}

TEST(AverageOpenPrice, NetsFirstInFirstOut) {
  EXPECT_EQ(average_open_price({{10 * kShare, 100 * kUnit}, {10 * kShare, 120 * kUnit}, {-15 * kShare, 0}}), 120 * kUnit);
  EXPECT_EQ(average_open_price({{10 * kShare, 100 * kUnit}, {30 * kShare, 120 * kUnit}}), 115 * kUnit);
  EXPECT_EQ(average_open_price({{10 * kShare, 100 * kUnit}, {5 * kShare, 0}}), std::nullopt);
  EXPECT_EQ(average_open_price({{10 * kShare, 100 * kUnit}, {-10 * kShare, 110 * kUnit}}), std::nullopt);
  EXPECT_EQ(average_open_price({}), std::nullopt);
}

class TradeListTest : public testing::InvestTest {};

TEST_F(TradeListTest, FoldsCommissionsByQuantityAndOrdersFillsByTime) {
  // Two security postings in one transaction share its commission by quantity, truncated.
  const std::string acme = security_id("ACME"), beta = security_id("BETA");
  const std::string commissions = account("Commissions", ledger::AccountKind::Expense);
  auto add = [&](const std::string& date, const std::string& memo, std::vector<ledger::PostingRecord> legs) {
    ledger::TransactionRecord t;
    t.date = *ledger::parse_date(date);
    t.memo = memo;
    t.postings = std::move(legs);
    auto id = ledger::insert_transaction(db_, t);
    EXPECT_TRUE(id.ok()) << id.error().display();
    return *id;
  };
  auto shares = [&](const std::string& sec, std::int64_t q, std::int64_t amount) {
    ledger::PostingRecord p;
    p.account_id = broker_;
    p.security_id = sec;
    p.quantity_e8 = q;
    p.amount = amount;
    return p;
  };
  auto plain = [](const std::string& account, std::int64_t amount) {
    ledger::PostingRecord p;
    p.account_id = account;
    p.amount = amount;
    return p;
  };
  add("2024-01-02", "late fill 15:59:58 ET", {shares(acme, 30 * kShare, 3000), shares(acme, 10 * kShare, 1000),
                                               plain(commissions, 800), plain(broker_, -4800)});
  add("2024-01-02", "early fill 09:30:01 ET", {shares(acme, kShare, 100), plain(commissions, 100), plain(broker_, -200)});
  add("2024-01-02", "no time", {shares(acme, -kShare, -100), plain(broker_, 100)});
  add("2024-01-03", "", {shares(beta, 3 * kShare, 300), shares(beta, 3 * kShare, 300), shares(beta, 3 * kShare, 300),
                         plain(commissions, 100), plain(broker_, -1000)});

  auto folded = load_trades(db_, broker_, true);
  ASSERT_TRUE(folded.ok()) << folded.error().display();
  std::vector<std::int64_t> amounts;
  for (const InvestTrade& t : *folded) amounts.push_back(t.amount);
  const bool acme_first = acme < beta;
  std::vector<std::int64_t> acme_amounts = {-100, 200, 3600, 1200};  // no time, 09:30:01, then 15:59:58
  std::vector<std::int64_t> beta_amounts = {333, 333, 333};          // 1.00 over three: 0.33 each
  std::vector<std::int64_t> want;
  for (auto* part : acme_first ? std::vector{&acme_amounts, &beta_amounts} : std::vector{&beta_amounts, &acme_amounts}) {
    want.insert(want.end(), part->begin(), part->end());
  }
  EXPECT_EQ(amounts, want);

  auto plain_list = load_trades(db_, broker_, false);
  ASSERT_TRUE(plain_list.ok());
  EXPECT_EQ(plain_list->at(acme_first ? 1 : 4).amount, 100);
  EXPECT_TRUE(load_trades(db_, "no such account", true)->empty());
}

}  // namespace
}  // namespace tessary::invest
