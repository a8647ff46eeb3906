// The lot ledger and the average open price on plain move lists, and the trade list's commission
// folding and same-day order on a small ledger.
#include <gtest/gtest.h>

#include <cstdio>
#include <tuple>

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


// ---- the trade rows' read in parts against the reference query ----

// A trade row as the comparisons see it: every field.
using RowView = std::tuple<std::string, std::string, std::string, std::int64_t, std::int64_t, std::optional<std::int64_t>,
                           std::string, std::int64_t, std::int64_t, std::optional<std::string>>;

std::vector<RowView> view_of(const std::vector<internal::TradeRow>& rows) {
  std::vector<RowView> out;
  for (const internal::TradeRow& r : rows) {
    out.emplace_back(r.security_id, r.date, r.transaction_id, r.quantity_e8, r.amount, r.price_e6, r.action,
                     r.commission, r.txn_qty, r.fill_time);
  }
  return out;
}

class TradeReadTest : public testing::InvestTest {
 protected:
  // Adds `trades` share transactions over the accounts and `others` cash ones, inserted in an
  // order unlike their dates' so that the creation order decides between same-day fills. The
  // trades carry actions (some none, some splits and shares out), memos with and without a fill
  // time, one to three share postings (now and then in two accounts), commissions, and now and then
  // postings dated apart from their transaction.
  void generate(int trades, int others, std::uint64_t seed) {
    std::uint64_t state = seed;
    auto next = [&](std::uint64_t n) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return (state >> 33) % n;
    };
    const std::vector<std::string> securities = {security_id("ACME"), security_id("BETA"), security_id("GAMMA")};
    const char* actions[] = {"Buy", "Sell", "Buy", "Sell", "StkSplit", "ShrsOut", "shrsout", nullptr, ""};
    const char* memos[] = {nullptr, "", "fill 09:30:01 ET", "fill 15:59:58 ET", "fill 09:30:01 ET", "note", "x 25:00:00 ET",
                           "12:00:00 ET", "late ET"};
    ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
    const int total = trades + others;
    for (int n = 0; n < total; ++n) {
      const int k = static_cast<int>((static_cast<std::uint64_t>(n) * 7919) % static_cast<std::uint64_t>(total));
      const bool trade = k < trades;
      const std::string tid = "t" + std::to_string(seed) + "-" + std::to_string(n);
      char date[16];
      std::snprintf(date, sizeof date, "2024-01-%02d", static_cast<int>(1 + next(6)));  // few days: many fills a day
      const char* action = trade ? actions[next(std::size(actions))] : nullptr;
      const char* memo = memos[next(std::size(memos))];
      auto txn = db_.execute("INSERT INTO transactions(id, date, memo, action, created_at, modified_at) "
                             "VALUES (?1, ?2, ?3, ?4, 'x', 'x')",
                             tid, std::string(date), memo ? std::optional<std::string>(memo) : std::nullopt,
                             action ? std::optional<std::string>(action) : std::nullopt);
      ASSERT_TRUE(txn.ok()) << txn.error().display();
      int seq = 0;
      auto posting = [&](const std::string& account, std::int64_t amount, std::optional<std::string> security,
                         std::optional<std::int64_t> quantity, std::string on) {
        auto added = db_.execute("INSERT INTO postings(id, transaction_id, account_id, seq, date, amount, security_id, "
                                 "quantity_e8, price_e6) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                                 tid + "p" + std::to_string(seq), tid, account, static_cast<std::int64_t>(seq), on,
                                 amount, security, quantity,
                                 quantity && next(4) != 0 ? std::optional<std::int64_t>(next(500) * kUnit) : std::nullopt);
        ++seq;
        ASSERT_TRUE(added.ok()) << added.error().display();
      };
      if (!trade) {
        posting(checking_, -static_cast<std::int64_t>(next(5000)), std::nullopt, std::nullopt, date);
        continue;
      }
      const std::string& account = accounts_[next(accounts_.size())];
      const std::size_t legs = 1 + next(3);
      std::int64_t cash = 0;
      for (std::size_t leg = 0; leg < legs; ++leg) {
        const std::int64_t q = static_cast<std::int64_t>(next(2000)) * kShare / 100 - 5 * kShare;
        const std::int64_t amount = next(5) == 0 ? 0 : static_cast<std::int64_t>(next(90000)) - 30000;
        std::string on = date;
        if (next(8) == 0) on = "2024-02-0" + std::to_string(1 + next(3));  // dated apart from its transaction
        // Now and then a leg in another account: shares moved between accounts in one transaction.
        const std::string& leg_account = next(6) == 0 ? accounts_[next(accounts_.size())] : account;
        posting(leg_account, amount, securities[next(securities.size())], q, on);
        cash -= amount;
      }
      if (next(3) == 0) {
        posting(commissions_, 495, std::nullopt, std::nullopt, date);
        cash -= 495;
      }
      posting(account, cash, std::nullopt, std::nullopt, date);
    }
    ASSERT_TRUE(db_.exec_batch("COMMIT").ok());
  }

  // Every account's rows read every way agree with the reference query.
  void expect_all_reads_agree(bool want_scan) {
    std::vector<std::vector<RowView>> want;
    for (const std::string& account : accounts_) {
      auto reference = internal::read_trade_rows_reference(db_, account);
      ASSERT_TRUE(reference.ok()) << reference.error().display();
      want.push_back(view_of(*reference));
      auto read = internal::read_trade_rows(db_, account);
      ASSERT_TRUE(read.ok()) << read.error().display();
      EXPECT_EQ(view_of(*read), want.back());
      auto memo = internal::trade_rows(db_, account);
      ASSERT_TRUE(memo.ok()) << memo.error().display();
      EXPECT_EQ(view_of(**memo), want.back());
    }
    // In parts, each range small enough that the table splits into several, read last part first.
    std::vector<std::string> asked = accounts_;
    asked.push_back("no such account");
    auto read = internal::start_trade_read(db_, asked, 3, 10);
    ASSERT_TRUE(read.ok()) << read.error().display();
    EXPECT_EQ(!read->scans.empty(), want_scan);
    if (want_scan) {
      EXPECT_EQ(read->parts, 3u);
    }
    for (std::size_t i = read->parts; i-- > 0;) ASSERT_TRUE(internal::read_trade_part(db_, i, *read).ok());
    auto rows = internal::finish_trade_read(db_, std::move(*read));
    ASSERT_TRUE(rows.ok()) << rows.error().display();
    ASSERT_EQ(rows->size(), asked.size());
    for (std::size_t j = 0; j < accounts_.size(); ++j) {
      SCOPED_TRACE(j);
      EXPECT_EQ(view_of((*rows)[j]), want[j]);
    }
    EXPECT_TRUE(rows->back().empty());
  }

  void SetUp() override {
    InvestTest::SetUp();
    accounts_ = {broker_, account("Second Brokerage", ledger::AccountKind::Brokerage),
                 account("IRA", ledger::AccountKind::Retirement)};
    commissions_ = account("Commissions", ledger::AccountKind::Expense);
  }

  std::vector<std::string> accounts_;
  std::string commissions_;
};

TEST_F(TradeReadTest, MatchesTheReferenceByScanAndByLookUpAndAfterWrites) {
  struct Shape {
    const char* name;
    int trades, others;
    bool scan;
  };
  // Many trades among few transactions take the pass over the table; few among many the look-ups.
  for (const Shape& shape : {Shape{"scan", 300, 200, true}, Shape{"look-ups", 40, 4000, false}}) {
    SCOPED_TRACE(shape.name);
    ASSERT_TRUE(db_.exec_batch("DELETE FROM postings; DELETE FROM transactions").ok());
    generate(shape.trades, shape.others, 7);
    expect_all_reads_agree(shape.scan);
    // Right after writes: a fill time given, an action taken away, a trade removed, some added.
    ASSERT_TRUE(db_.exec_batch("UPDATE transactions SET memo = 'fill 08:00:00 ET' WHERE id IN ('t7-3', 't7-11');"
                               "UPDATE transactions SET action = NULL WHERE id = 't7-5';"
                               "DELETE FROM transactions WHERE id = 't7-8';").ok());
    generate(10, 0, 11);
    expect_all_reads_agree(shape.scan);
    // A seq that is not an integer (a hand-edited file) sorts where the engine sorts it.
    ASSERT_TRUE(db_.exec_batch("UPDATE postings SET seq = seq - 0.5 WHERE rowid IN "
                               "(SELECT rowid FROM postings WHERE quantity_e8 IS NOT NULL AND seq > 0 LIMIT 5)").ok());
    expect_all_reads_agree(shape.scan);
  }
}

TEST_F(TradeReadTest, AnUnreadableTransactionFailsOnlyTheTradesThatNeedIt) {
  generate(60, 10, 3);
  // A cash transaction's action stored as bytes: no trade takes anything from it.
  ASSERT_TRUE(db_.exec_batch("INSERT INTO transactions(id, date, action, created_at, modified_at) "
                             "VALUES ('odd', '2024-01-02', x'4275', 'x', 'x')").ok());
  expect_all_reads_agree(true);
  // A trade's: every read of its account fails, as the reference does.
  ASSERT_TRUE(db_.exec_batch("UPDATE transactions SET action = x'4275' WHERE id = "
                             "(SELECT transaction_id FROM postings WHERE account_id = '" + broker_ +
                             "' AND quantity_e8 IS NOT NULL LIMIT 1)").ok());
  EXPECT_FALSE(internal::read_trade_rows_reference(db_, broker_).ok());
  EXPECT_FALSE(internal::read_trade_rows(db_, broker_).ok());
}

}  // namespace
}  // namespace tessary::invest
