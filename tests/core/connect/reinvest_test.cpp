// Reinvested dividends told twice: the queue's settling and the repair of booked transactions.
#include "core/connect/reinvest.h"

#include <gtest/gtest.h>

#include <ostream>

#include "core/invest/securities.h"
#include "tests/core/connect/queue_fixture.h"

namespace tessary::connect::reinvest {

void PrintTo(const ReinvestCounts& c, std::ostream* os) {
  *os << "{purchases " << c.purchases << ", removed " << c.removed << "}";
}

namespace {

using testing::QueuedRow;

class ReinvestTest : public testing::QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    brokerage_ = account("Brokerage", AccountKind::Brokerage);
    other_broker_ = account("Other Brokerage", AccountKind::Brokerage);
    dividends_ = account("Dividends", AccountKind::Income);
    auto made = invest::ensure_security(db_, "Vanguard 500 Index Admiral", std::string("VFIAX"), std::nullopt);
    ASSERT_TRUE(made.ok()) << made.error().display();
    vfiax_ = made->id;
  }

  // A queued investment item; `symbol` is written beside the fixture's columns.
  std::string queue_invest(const std::string& action, const std::string& date, std::int64_t amount,
                           std::optional<std::int64_t> quantity, std::optional<std::string> symbol,
                           std::optional<std::string> security = std::nullopt, const std::string& state = "new",
                           std::optional<std::string> account_id = std::nullopt) {
    QueuedRow r;
    r.account_id = account_id.value_or(brokerage_);
    r.date = date;
    r.amount = amount;
    r.kind = "invest";
    r.action = action;
    r.quantity_e8 = quantity;
    r.security = std::move(security);
    r.state = state;
    const std::string id = queue(r);
    EXPECT_TRUE(db_.execute("UPDATE pending_txns SET symbol = ?2 WHERE id = ?1", id, symbol).ok());
    return id;
  }

  // A booked Plaid investment transaction: the share (or dividend) posting in `account_id` and the
  // other side in the dividends category (or the account's own cash for a plain Buy).
  std::string book(const std::string& action, const std::string& date, std::int64_t amount,
                   std::optional<std::int64_t> quantity, const std::string& source = "plaid",
                   ledger::ClearedStatus status = ledger::ClearedStatus::None,
                   std::optional<std::string> account_id = std::nullopt) {
    auto parsed = ledger::parse_date(date);
    EXPECT_TRUE(parsed.ok());
    const std::string acct = account_id.value_or(brokerage_);
    ledger::PostingRecord shares = leg(acct, amount);
    shares.security_id = vfiax_;
    shares.quantity_e8 = quantity;
    shares.status = status;
    ledger::TransactionRecord t = record(*parsed, {shares, leg(action == "Buy" ? acct : dividends_, -amount)});
    t.action = action;
    t.source = source;
    return insert(t);
  }

  ReinvestCounts settle() {
    auto counts = settle_pending(db_);
    EXPECT_TRUE(counts.ok()) << counts.error().display();
    return counts.ok() ? *counts : ReinvestCounts{99, 99};
  }
  ReinvestCounts repair() {
    auto counts = repair_transactions(db_);
    EXPECT_TRUE(counts.ok()) << counts.error().display();
    return counts.ok() ? *counts : ReinvestCounts{99, 99};
  }
  std::int64_t queued(const std::string& id) { return count_of("SELECT COUNT(*) FROM pending_txns WHERE id = ?1", id); }
  std::int64_t count_of(const std::string& sql, const std::string& param) {
    auto n = db_.query_one(sql, db::read_int0, param);
    EXPECT_TRUE(n.ok()) << n.error().display();
    return n.ok() ? *n : -1;
  }
  std::optional<std::string> action_of(const std::string& id) {
    return opt_text("SELECT action FROM pending_txns WHERE id = ?1", id);
  }

  std::string brokerage_, other_broker_, dividends_, vfiax_;
};

TEST(ReinvestWindow, FiveDaysEitherSideOfTheDayItReads) {
  struct Row {
    const char* name;
    std::string date;
    std::optional<std::pair<std::string, std::string>> want;
  };
  const std::vector<Row> rows = {
      {"plain day", "2024-03-10", std::pair<std::string, std::string>("2024-03-05", "2024-03-15")},
      {"across a leap day", "2024-03-02", std::pair<std::string, std::string>("2024-02-26", "2024-03-07")},
      {"timestamp cut to its day", "2024-12-30T10:00:00Z",
       std::pair<std::string, std::string>("2024-12-25", "2025-01-04")},
      {"short form", "2024-3-5", std::nullopt},
      {"month first", "03/05/2024", std::nullopt},
      {"not a calendar day", "2024-02-30", std::nullopt},
      {"cut inside a character", "2024-03-1\xC3\xA9", std::nullopt},
      {"ten bytes then a character", "2024-03-10\xC3\xA9", std::pair<std::string, std::string>("2024-03-05", "2024-03-15")},
      {"before year zero", "0000-01-02", std::nullopt},
      {"after year 9999", "9999-12-30", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(date_window(row.date), row.want);
  }
}

TEST(ReinvestInstrument, SymbolsDecideWhenBothHaveOne) {
  auto item = [](std::optional<std::string> symbol, std::optional<std::string> name) {
    PendingInvestRow r;
    r.symbol = std::move(symbol);
    r.security = std::move(name);
    return r;
  };
  EXPECT_TRUE(same_instrument(item("VFIAX", std::nullopt), item(" vfiax", std::nullopt)));
  EXPECT_FALSE(same_instrument(item("VFIAX", "Fund"), item("VTSAX", "Fund")));
  EXPECT_TRUE(same_instrument(item("VFIAX", "Vanguard 500"), item(" ", "VANGUARD 500 ")));
  EXPECT_FALSE(same_instrument(item(std::nullopt, "Vanguard 500"), item(std::nullopt, std::nullopt)));
  EXPECT_FALSE(same_instrument(item(std::nullopt, std::nullopt), item(std::nullopt, std::nullopt)));
}

TEST_F(ReinvestTest, AQueueWithoutCandidatesIsLeftAlone) {
  queue({.account_id = checking_});
  queue_invest("ReinvDiv", "2024-03-05", -150000, std::nullopt, "VFIAX", std::nullopt, "skipped");
  queue_invest("Buy", "2024-03-05", -150000, 250000000, "VFIAX", std::nullopt, "skipped");
  EXPECT_EQ(settle(), (ReinvestCounts{0, 0}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns"), 3);
}

TEST_F(ReinvestTest, AShareLessCopyOfAQueuedPurchaseIsDroppedAndRemembered) {
  const std::string copy = queue_invest("ReinvDiv", "2024-03-05", -150000, std::nullopt, "VFIAX");
  const std::string buy = queue_invest("Buy", "2024-03-05", -150000, 250000000, " vfiax");
  EXPECT_EQ(settle(), (ReinvestCounts{0, 1}));
  EXPECT_EQ(queued(copy), 0);
  EXPECT_EQ(queued(buy), 1);
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM imported_ids WHERE source = 'plaid' AND native_id = ?1 "
                     "AND transaction_id IS NULL",
                     copy),
            1);
  // A second run finds nothing more to do.
  EXPECT_EQ(settle(), (ReinvestCounts{0, 0}));
}

TEST_F(ReinvestTest, AShareLessItemStaysWithoutItsTwin) {
  struct Row {
    const char* name;
    std::int64_t amount;
    std::string date;
    std::string state;
    std::string symbol;
  };
  const std::vector<Row> rows = {
      {"another amount", -150001, "2024-03-05", "new", "VFIAX"},
      {"another day", -150000, "2024-03-06", "new", "VFIAX"},
      {"the twin skipped", -150000, "2024-03-05", "skipped", "VFIAX"},
      {"another symbol", -150000, "2024-03-05", "new", "VTSAX"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(db_.execute("DELETE FROM pending_txns").ok());
    const std::string copy = queue_invest("ReinvDiv", "2024-03-05", -150000, 0, "VFIAX", "Fund A");
    queue_invest("Buy", row.date, row.amount, 250000000, row.symbol, "Fund A", row.state);
    EXPECT_EQ(settle().removed, 0u);
    EXPECT_EQ(queued(copy), 1);
  }
}

TEST_F(ReinvestTest, AShareLessItemOfABookedPurchaseIsDropped) {
  book("Buy", "2024-03-05", 150000, 250000000);
  const std::string copy = queue_invest("Buy", "2024-03-05", -150000, std::nullopt, "VFIAX");
  const std::string other_day = queue_invest("Buy", "2024-03-04", -150000, std::nullopt, "VFIAX");
  const std::string with_shares = queue_invest("Buy", "2024-03-05", -150000, 250000000, "VFIAX");
  const std::string wrong_sign = queue_invest("Buy", "2024-03-05", 150000, std::nullopt, "VFIAX");
  EXPECT_EQ(settle(), (ReinvestCounts{0, 1}));
  EXPECT_EQ(queued(copy), 0);
  EXPECT_EQ(queued(other_day), 1);
  EXPECT_EQ(queued(with_shares), 1);
  EXPECT_EQ(queued(wrong_sign), 1);
}

TEST_F(ReinvestTest, AReinvestmentWhoseDividendWaitsBecomesAPurchase) {
  const std::string early = queue_invest("ReinvDiv", "2024-03-10", -5000, 10000000, "VFIAX");
  queue_invest("Div", "2024-03-05", 5000, std::nullopt, "vfiax");
  const std::string noted = queue_invest("ReinvDiv", "2024-03-10", -6000, 10000000, std::nullopt, "Fund B");
  ASSERT_TRUE(db_.execute("UPDATE pending_txns SET match_note = 'kept' WHERE id = ?1", noted).ok());
  queue_invest("Div", "2024-03-15", 6000, std::nullopt, std::nullopt, "FUND B");
  // Too early, another account, skipped: none of these count.
  const std::string lonely = queue_invest("ReinvDiv", "2024-03-10", -7000, 10000000, "VTSAX");
  queue_invest("Div", "2024-03-04", 7000, std::nullopt, "VTSAX");
  queue_invest("Div", "2024-03-10", 7000, std::nullopt, "VTSAX", std::nullopt, "new", other_broker_);
  queue_invest("Div", "2024-03-10", 7000, std::nullopt, "VTSAX", std::nullopt, "skipped");
  const std::string nameless = queue_invest("ReinvDiv", "2024-03-10", -8000, 10000000, std::nullopt);

  EXPECT_EQ(settle(), (ReinvestCounts{2, 0}));
  EXPECT_EQ(action_of(early), "Buy");
  EXPECT_EQ(opt_text("SELECT match_note FROM pending_txns WHERE id = ?1", early), std::string(kPurchaseNote));
  EXPECT_EQ(action_of(noted), "Buy");
  EXPECT_EQ(opt_text("SELECT match_note FROM pending_txns WHERE id = ?1", noted), "kept");
  EXPECT_EQ(action_of(lonely), "ReinvDiv");
  EXPECT_EQ(action_of(nameless), "ReinvDiv");
  EXPECT_EQ(settle(), (ReinvestCounts{0, 0}));
}

TEST_F(ReinvestTest, AReinvestmentWhoseDividendIsBookedBecomesAPurchase) {
  book("Div", "2024-03-06", 5000, std::nullopt);
  const std::string near = queue_invest("ReinvDiv", "2024-03-10", -5000, 10000000, "VFIAX");
  const std::string far = queue_invest("ReinvDiv", "2024-03-12", -5000, 10000000, "VFIAX");
  const std::string odd_date = queue_invest("ReinvDiv", "03/06/2024", -5000, 10000000, "VFIAX");
  EXPECT_EQ(settle(), (ReinvestCounts{1, 0}));
  EXPECT_EQ(action_of(near), "Buy");
  EXPECT_EQ(action_of(far), "ReinvDiv");
  EXPECT_EQ(action_of(odd_date), "ReinvDiv");
}

TEST_F(ReinvestTest, ABookedDividendWithSharesDoesNotCount) {
  book("Div", "2024-03-06", 5000, 100);
  const std::string r = queue_invest("ReinvDiv", "2024-03-10", -5000, 10000000, "VFIAX");
  EXPECT_EQ(settle(), (ReinvestCounts{0, 0}));
  EXPECT_EQ(action_of(r), "ReinvDiv");
}

TEST_F(ReinvestTest, ABookedReinvestmentWithItsDividendBookedBecomesAPurchase) {
  const std::string reinv = book("ReinvDiv", "2024-03-10", 5000, 150000000);
  book("Div", "2024-03-06", 5000, std::nullopt);
  EXPECT_EQ(repair(), (ReinvestCounts{1, 0}));
  EXPECT_EQ(opt_text("SELECT action FROM transactions WHERE id = ?1", reinv), "Buy");
  // The income posting now pays from the brokerage's cash, its amount unchanged.
  EXPECT_EQ(opt_text("SELECT account_id FROM postings WHERE transaction_id = ?1 AND quantity_e8 IS NULL", reinv),
            brokerage_);
  EXPECT_EQ(count_of("SELECT amount FROM postings WHERE transaction_id = ?1 AND quantity_e8 IS NULL", reinv), -5000);
  EXPECT_EQ(repair(), (ReinvestCounts{0, 0}));
}

TEST_F(ReinvestTest, BookedReinvestmentsLeftAsTheyAre) {
  struct Row {
    const char* name;
    std::string div_date;
    std::optional<std::int64_t> div_quantity;
    bool div_elsewhere;
    std::string source;
    ledger::ClearedStatus status;
  };
  const std::vector<Row> rows = {
      {"dividend too late", "2024-03-16", std::nullopt, false, "plaid", ledger::ClearedStatus::None},
      {"dividend with shares", "2024-03-06", 100, false, "plaid", ledger::ClearedStatus::None},
      {"dividend in another account", "2024-03-06", std::nullopt, true, "plaid", ledger::ClearedStatus::None},
      {"reconciled", "2024-03-06", std::nullopt, false, "plaid", ledger::ClearedStatus::Reconciled},
      {"not from the bank link", "2024-03-06", std::nullopt, false, "manual", ledger::ClearedStatus::None},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(db_.execute("DELETE FROM transactions").ok());
    const std::string reinv = book("ReinvDiv", "2024-03-10", 5000, 150000000, row.source, row.status);
    book("Div", row.div_date, 5000, row.div_quantity, "plaid", ledger::ClearedStatus::None,
         row.div_elsewhere ? std::optional<std::string>(other_broker_) : std::nullopt);
    EXPECT_EQ(repair(), (ReinvestCounts{0, 0}));
    EXPECT_EQ(opt_text("SELECT action FROM transactions WHERE id = ?1", reinv), "ReinvDiv");
  }
}

TEST_F(ReinvestTest, ABookedShareLessCopyIsDeletedAndItsDownloadsKept) {
  const std::string copy = book("ReinvDiv", "2024-03-05", 25000, 0);
  book("Buy", "2024-03-05", 25000, 200000000);
  ASSERT_TRUE(record_imported_id(db_, "plaid", "div-1", copy).ok());
  const std::string later = book("ReinvDiv", "2024-03-07", 25000, 0);
  const std::string negative = book("ReinvDiv", "2024-03-05", -25000, 0);
  EXPECT_EQ(repair(), (ReinvestCounts{0, 1}));
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM transactions WHERE id = ?1", copy), 0);
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM postings WHERE transaction_id = ?1", copy), 0);
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM imported_ids WHERE native_id = ?1 AND transaction_id IS NULL", "div-1"), 1);
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM transactions WHERE id = ?1", later), 1);
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM transactions WHERE id = ?1", negative), 1);
}

TEST_F(ReinvestTest, AReinvestmentWithTwoSharePostingsIsHandledOnce) {
  // Two share-less postings: deleting the transaction twice would fail and undo the whole run.
  auto parsed = ledger::parse_date("2024-03-05");
  ASSERT_TRUE(parsed.ok());
  ledger::PostingRecord first = leg(brokerage_, 25000);
  first.security_id = vfiax_;
  first.quantity_e8 = 0;
  ledger::PostingRecord second = first;
  ledger::TransactionRecord t = record(*parsed, {first, second, leg(dividends_, -50000)});
  t.action = "ReinvDiv";
  t.source = "plaid";
  const std::string copy = insert(t);
  book("Buy", "2024-03-05", 25000, 200000000);
  // Two share postings with shares and a dividend booked nearby: one purchase, not two.
  ledger::PostingRecord a = leg(brokerage_, 3000);
  a.security_id = vfiax_;
  a.quantity_e8 = 10000000;
  ledger::PostingRecord b = a;
  ledger::TransactionRecord u = record(ledger::testing::day(2024, 4, 10), {a, b, leg(dividends_, -6000)});
  u.action = "ReinvDiv";
  u.source = "plaid";
  const std::string reinv = insert(u);
  book("Div", "2024-04-08", 6000, std::nullopt);

  EXPECT_EQ(repair(), (ReinvestCounts{1, 1}));
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM transactions WHERE id = ?1", copy), 0);
  EXPECT_EQ(opt_text("SELECT action FROM transactions WHERE id = ?1", reinv), "Buy");
}

TEST_F(ReinvestTest, AFailedRepairLeavesEveryCandidateAsItWas) {
  const std::string reinv = book("ReinvDiv", "2024-03-10", 5000, 150000000);
  book("Div", "2024-03-06", 5000, std::nullopt);
  const std::string copy = book("ReinvDiv", "2024-03-20", 25000, 0);
  book("Buy", "2024-03-20", 25000, 200000000);
  // The deletion of the second candidate fails after the first was already changed.
  ASSERT_TRUE(db_.exec_batch("CREATE TEMP TRIGGER refuse BEFORE DELETE ON transactions "
                             "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END")
                  .ok());
  auto run = repair_transactions(db_);
  ASSERT_FALSE(run.ok());
  EXPECT_NE(run.error().display().find("refused for the test"), std::string::npos);
  EXPECT_EQ(opt_text("SELECT action FROM transactions WHERE id = ?1", reinv), "ReinvDiv");
  EXPECT_EQ(opt_text("SELECT account_id FROM postings WHERE transaction_id = ?1 AND quantity_e8 IS NULL", reinv),
            dividends_);
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM transactions WHERE id = ?1", copy), 1);
}

}  // namespace
}  // namespace tessary::connect::reinvest
