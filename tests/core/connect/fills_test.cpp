// Futures fills: the memo restated for a new count, queued fills accepted (a second fill of the
// order merged into the first's entry, then taken out again by undo), investment rows, and the
// merge of fills already booked apart.
#include "core/connect/fills.h"

#include <gtest/gtest.h>

#include "core/connect/accept.h"
#include "core/connect/fill_match.h"
#include "core/invest/securities.h"
#include "core/ledger/transactions.h"
#include "tests/core/connect/queue_fixture.h"

namespace tessary::connect {
namespace {

using testing::QueuedRow;

const std::string kDot = " \xC2\xB7 ";

TEST(RestateFillMemo, ReplacesTheCountOnlyAfterBoughtOrSold) {
  struct Row {
    std::optional<std::string> memo;
    std::int64_t quantity;
    std::optional<std::string> out;
  };
  const std::vector<Row> rows = {
      {"Bought 1 MESZ5 6012.25" + kDot + "09:31:05 ET", 200000000, "Bought 2 MESZ5 6012.25" + kDot + "09:31:05 ET"},
      {"  Sold 2 MES 1 ", -150000000, "Sold 1.5 MES 1"},
      {"Bought 1", 200000000, "Bought 1"},
      {"Took 1 MES", 200000000, "Took 1 MES"},
      {"Bought one MES", 200000000, "Bought one MES"},
      {std::nullopt, 200000000, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.memo.value_or("(none)"));
    EXPECT_EQ(restate_fill_memo(r.memo, r.quantity), r.out);
  }
}

class FillsTest : public testing::QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    broker_ = account("Futures", AccountKind::Brokerage);
  }
  QueuedRow fill(const std::string& native, std::int64_t contracts, std::int64_t result, std::int64_t fees,
                 std::int64_t price = 6012250000) {
    QueuedRow r{.account_id = broker_, .date = "2024-11-03", .amount = result,
                .description = "Bought 1 MESZ5 6012.25" + kDot + "09:31:05 ET", .source = "ibkr", .native_id = native,
                .kind = "invest", .action = "FutFill", .security = "MESZ5"};
    r.quantity_e8 = contracts * 100000000;
    r.price_e6 = price;
    r.fees = fees;
    return r;
  }
  void order(const std::string& native, const std::string& order_id) {
    ASSERT_TRUE(db_.execute("INSERT INTO fill_orders (source, native_id, order_id) VALUES ('ibkr', ?1, ?2)", native,
                            order_id)
                    .ok());
  }
  AcceptedDownload accept(const std::string& id) {
    auto a = accept_pending(db_, id);
    EXPECT_TRUE(a.ok()) << a.error().display();
    return a.ok() ? *a : AcceptedDownload{};
  }
  FillEntry read(const std::string& txn) {
    auto cats = futures_income_category(db_);
    auto f = read_fill_entry(db_, txn, broker_, *cats);
    EXPECT_TRUE(f.ok() && *f);
    return f.ok() && *f ? **f : FillEntry{};
  }
  std::string broker_;
};

TEST_F(FillsTest, ASecondFillOfTheOrderMergesAndUndoTakesItOut) {
  order("f1", "o1");
  order("f2", "o1");
  const AcceptedDownload first = accept(queue(fill("f1", 1, 500, 62)));
  EXPECT_TRUE(first.created);
  FillEntry f = read(first.transaction_id);
  EXPECT_EQ(f.quantity_e8, 100000000);
  EXPECT_EQ(f.realized, 500);
  EXPECT_EQ(f.commission, 62);

  const AcceptedDownload second = accept(queue(fill("f2", 1, 300, 62)));
  EXPECT_TRUE(second.futures);
  EXPECT_FALSE(second.created);
  EXPECT_EQ(second.transaction_id, first.transaction_id);
  f = read(first.transaction_id);
  EXPECT_EQ(f.quantity_e8, 200000000);
  EXPECT_EQ(f.realized, 800);
  EXPECT_EQ(f.commission, 124);
  EXPECT_EQ(f.cash_postings, 1u);
  auto t = ledger::load_transaction(db_, first.transaction_id);
  EXPECT_EQ(t->memo, "Bought 2 MESZ5 6012.25" + kDot + "09:31:05 ET");

  ASSERT_TRUE(unaccept_transaction(db_, second).ok());
  f = read(first.transaction_id);
  EXPECT_EQ(f.quantity_e8, 100000000);
  EXPECT_EQ(f.realized, 500);
  EXPECT_EQ(f.commission, 62);
  // The memo keeps the count the merge wrote.
  EXPECT_EQ(ledger::load_transaction(db_, first.transaction_id)->memo, "Bought 2 MESZ5 6012.25" + kDot + "09:31:05 ET");
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM imported_ids WHERE native_id = 'f2'"), 0);
}

TEST_F(FillsTest, FillsOfOtherOrdersPricesOrReconciledEntriesAreNotMerged) {
  struct Row {
    const char* name;
    std::string second_order;
    std::int64_t second_price;
    bool reconcile_first;
    bool merged;
  };
  const std::vector<Row> rows = {
      {"same order", "o1", 6012250000, false, true},
      {"other order", "o2", 6012250000, false, false},
      {"other price", "o1", 6013000000, false, false},
      {"reconciled", "o1", 6012250000, true, false},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string a = "a" + std::to_string(n), b = "b" + std::to_string(n++);
    order(a, "o1");
    order(b, r.second_order);
    const AcceptedDownload first = accept(queue(fill(a, 1, 500, 0)));
    if (r.reconcile_first) {
      ASSERT_TRUE(db_.execute("UPDATE postings SET status = 'R' WHERE transaction_id = ?1", first.transaction_id).ok());
    }
    const AcceptedDownload second = accept(queue(fill(b, 1, 300, 0, r.second_price)));
    EXPECT_EQ(second.futures, r.merged);
    ASSERT_TRUE(db_.exec_batch("DELETE FROM postings; DELETE FROM transactions; DELETE FROM imported_ids;").ok());
  }
}

TEST_F(FillsTest, FillsNeedAContractAndContractsAndFailWithoutTrace) {
  QueuedRow no_contract = fill("x1", 1, 5, 0);
  no_contract.security.reset();
  QueuedRow no_quantity = fill("x2", 0, 5, 0);
  struct Row {
    const char* name;
    QueuedRow row;
    std::string text;
  };
  const std::vector<Row> rows = {{"contract", no_contract, "a futures fill needs its contract"},
                                 {"contracts", no_quantity, "a futures fill needs the contracts"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string id = queue(r.row);
    auto a = accept_pending(db_, id);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error().display(), r.text);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM imported_ids"), 0);
  }
  // Fees of 0 or below: no commission posting; no " · " in the text: a new entry.
  QueuedRow plain = fill("x3", 1, 500, -5);
  plain.description = "09:31:05 ET";
  const AcceptedDownload a = accept(queue(plain));
  EXPECT_TRUE(a.created);
  EXPECT_EQ(read(a.transaction_id).commission, 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM postings WHERE transaction_id = '" + a.transaction_id + "'"), 3);
}

TEST_F(FillsTest, InvestmentRowsAreSavedAsInvestmentEntriesAndCleared) {
  const std::string id = queue({.account_id = broker_, .amount = -100000, .kind = "invest", .action = "Buy",
                                .security = "Acme", .quantity_e8 = 1000000000, .price_e6 = 100000000});
  const AcceptedDownload a = accept(id);
  EXPECT_TRUE(a.created);
  EXPECT_EQ(opt_text("SELECT source FROM transactions WHERE id = ?1", a.transaction_id), "plaid");
  EXPECT_EQ(count("SELECT COUNT(*) FROM postings WHERE transaction_id = '" + a.transaction_id +
                  "' AND account_id = '" + broker_ + "' AND status <> 'c'"),
            0);
  ASSERT_TRUE(unaccept_transaction(db_, a).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
}

TEST_F(FillsTest, MergeJoinsAnOrdersFillsAndMovesWhatPointedAtThem) {
  // Three fills of one order booked apart, one with a second cash posting, one flagged; a
  // download matched to one of them; one reconciled fill and one at another price left alone.
  std::vector<std::string> txns;
  for (int i = 0; i < 3; ++i) {
    const std::string native = "m" + std::to_string(i);
    order(native, "o9");
    QueuedRow r = fill(native, 1, 100 * (i + 1), 10);
    r.native_id = native;
    txns.push_back(accept(queue(r)).transaction_id);
  }
  // The three accepted one after the other merged already; book two more apart by hand.
  ASSERT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);
  auto cats = futures_income_category(db_);
  ASSERT_TRUE(cats.ok());
  auto security = db_.query_one("SELECT id FROM securities WHERE name = 'MESZ5'", db::read_text0);
  ASSERT_TRUE(security.ok());
  auto apart = [&](std::int64_t price, const std::string& status) {
    auto postings = futures_fill_postings(db_, broker_, *security, 100000000, price, 50, 0,
                                          ledger::ClearedStatus::None, ledger::ClearedStatus::None);
    EXPECT_TRUE(postings.ok());
    ledger::TransactionRecord t;
    t.date = day(2024, 11, 3);
    t.memo = "Bought 1 MESZ5 6012.25" + kDot + "09:31:05 ET";
    t.source = "ibkr";
    t.postings = *postings;
    const std::string id = insert(t);
    if (!status.empty()) {
      EXPECT_TRUE(db_.execute("UPDATE postings SET status = ?2 WHERE transaction_id = ?1", id, status).ok());
    }
    return id;
  };
  const std::string split = apart(6012250000, "");
  // Split its cash into two postings.
  ASSERT_TRUE(db_.execute("UPDATE postings SET amount = 20 WHERE transaction_id = ?1 AND account_id = ?2 AND "
                          "quantity_e8 IS NULL",
                          split, broker_)
                  .ok());
  ASSERT_TRUE(db_.execute("INSERT INTO postings (id, transaction_id, account_id, seq, date, amount, status) "
                          "VALUES ('extra', ?1, ?2, 9, '2024-11-03', 30, '')",
                          split, broker_)
                  .ok());
  ASSERT_TRUE(db_.execute("UPDATE transactions SET flagged = 1 WHERE id = ?1", split).ok());
  const std::string reconciled = apart(6012250000, "R");
  const std::string other_price = apart(6099000000, "");
  const std::string waiting = queue({.account_id = broker_, .state = "matched", .match_posting_id = "extra"});

  auto dry = merge_fills(db_, broker_, false);
  ASSERT_TRUE(dry.ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 4);
  auto report = merge_fills(db_, broker_, true);
  ASSERT_TRUE(report.ok()) << report.error().display();
  EXPECT_EQ(report->fills_before, dry->fills_before);
  EXPECT_EQ(report->reconciled_skipped, 1u);
  // The merged entry of o9 (no memo time match with the hand-booked ones: they have no order ids)
  // and the split fill rewritten alone; the reconciled and other-price entries stay.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE id = '" + reconciled + "'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE id = '" + other_price + "'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE id = '" + split + "'"), 0);
  auto moved = opt_text("SELECT match_posting_id FROM pending_txns WHERE id = ?1", waiting);
  ASSERT_TRUE(moved.has_value());
  EXPECT_NE(*moved, "extra");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions t JOIN postings p ON p.transaction_id = t.id WHERE p.id = '" +
                  *moved + "' AND t.flagged = 1"),
            1);
  // Running again finds nothing to do.
  auto again = merge_fills(db_, broker_, true);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->fills_before, 0u);
  EXPECT_EQ(again->orders_after, 0u);
}

TEST_F(FillsTest, MergeSumsThreeFillsOfOneOrderIntoOne) {
  auto security = [&] {
    auto s = db_.query_one("SELECT id FROM securities WHERE name = 'MESZ5'", db::read_text0);
    return s.ok() ? *s : std::string();
  };
  // Book three fills apart (different orders keep acceptance from merging), then give them the
  // same order.
  for (int i = 0; i < 3; ++i) {
    const std::string native = "t" + std::to_string(i);
    order(native, "solo" + std::to_string(i));
    accept(queue(fill(native, 1, 100, 10)));
  }
  ASSERT_TRUE(db_.exec_batch("UPDATE fill_orders SET order_id = 'same'").ok());
  ASSERT_EQ(count("SELECT COUNT(*) FROM transactions"), 3);
  auto report = merge_fills(db_, broker_, true);
  ASSERT_TRUE(report.ok()) << report.error().display();
  EXPECT_EQ(report->fills_before, 3u);
  EXPECT_EQ(report->orders_after, 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);
  auto txn = db_.query_one("SELECT id FROM transactions", db::read_text0);
  const FillEntry f = read(*txn);
  EXPECT_EQ(f.quantity_e8, 300000000);
  EXPECT_EQ(f.realized, 300);
  EXPECT_EQ(f.commission, 30);
  EXPECT_EQ(f.security_id, security());
  EXPECT_EQ(ledger::load_transaction(db_, *txn)->memo, "Bought 3 MESZ5 6012.25" + kDot + "09:31:05 ET");
  EXPECT_EQ(count("SELECT COUNT(*) FROM imported_ids WHERE transaction_id = '" + *txn + "'"), 3);
}

TEST_F(FillsTest, MergeGroupsOnlyFillsWithATimeInTheirMemo) {
  // Two fills booked by hand (no order ids), equal in date, contract, side and price; their memo
  // decides whether they are one order. A fill with a second cash posting is rewritten even alone.
  struct Row {
    const char* name;
    std::optional<std::string> memo;
    bool split_cash;         // the first fill carries its cash in two postings
    std::uint64_t before;    // fills in the groups merged
    std::uint64_t after;     // entries those groups became
    std::int64_t entries;    // entries left in the register
  };
  const std::vector<Row> rows = {
      {"time at the end", "Bought 1 MESZ5 6012.25" + kDot + "09:31:05 ET", false, 2, 1, 1},
      {"no time", std::string("Bought 1 MESZ5 6012.25"), false, 0, 0, 2},
      {"no memo", std::nullopt, false, 0, 0, 2},
      {"a time without ET", "Bought 1 MESZ5 6012.25" + kDot + "09:31:05", false, 0, 0, 2},
      {"an hour past 29", "Bought 1 MESZ5 6012.25" + kDot + "39:31:05 ET", false, 0, 0, 2},
      {"the time not at the end", "Bought 1 MESZ5 09:31:05 ET 6012.25", false, 0, 0, 2},
      {"no time, two cash postings", std::string("Bought 1 MESZ5 6012.25"), true, 1, 1, 2},
      {"no memo, two cash postings", std::nullopt, true, 1, 1, 2},
  };
  auto security = invest::ensure_security(db_, "MESZ5", std::nullopt, std::string("Future"));
  ASSERT_TRUE(security.ok());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(db_.exec_batch("DELETE FROM postings; DELETE FROM transactions;").ok());
    std::vector<std::string> fills;
    for (int i = 0; i < 2; ++i) {
      auto postings = futures_fill_postings(db_, broker_, security->id, 100000000, 6012250000, 50, 0,
                                            ledger::ClearedStatus::None, ledger::ClearedStatus::None);
      ASSERT_TRUE(postings.ok());
      ledger::TransactionRecord t;
      t.date = day(2024, 11, 3);
      t.memo = r.memo;
      t.source = "ibkr";
      t.postings = *postings;
      fills.push_back(insert(t));
    }
    if (r.split_cash) {
      ASSERT_TRUE(db_.execute("UPDATE postings SET amount = 20 WHERE transaction_id = ?1 AND account_id = ?2 AND "
                              "quantity_e8 IS NULL",
                              fills[0], broker_)
                      .ok());
      ASSERT_TRUE(db_.execute("INSERT INTO postings (id, transaction_id, account_id, seq, date, amount, status) "
                              "VALUES ('extra', ?1, ?2, 9, '2024-11-03', 30, '')",
                              fills[0], broker_)
                      .ok());
    }
    auto report = merge_fills(db_, broker_, true);
    ASSERT_TRUE(report.ok()) << report.error().display();
    EXPECT_EQ(report->fills_before, r.before);
    EXPECT_EQ(report->orders_after, r.after);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), r.entries);
    // Whatever was merged or rewritten keeps the contracts and the cash of its fills.
    EXPECT_EQ(count("SELECT COALESCE(SUM(quantity_e8), 0) FROM postings WHERE account_id = '" + broker_ + "'"),
              200000000);
    EXPECT_EQ(count("SELECT COALESCE(SUM(amount), 0) FROM postings WHERE account_id = '" + broker_ + "'"), 100);
    if (r.before > 0 && !r.split_cash) {
      auto merged = db_.query_one("SELECT id FROM transactions", db::read_text0);
      ASSERT_TRUE(merged.ok());
      EXPECT_EQ(read(*merged).quantity_e8, 200000000);
      EXPECT_EQ(ledger::load_transaction(db_, *merged)->memo, "Bought 2 MESZ5 6012.25" + kDot + "09:31:05 ET");
    }
    if (r.split_cash) {
      // The rewritten fill has one cash posting again and its memo as it was.
      EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE id = '" + fills[0] + "'"), 0);
      auto rewritten = db_.query_one("SELECT id FROM transactions WHERE id <> ?1", db::read_text0, fills[1]);
      ASSERT_TRUE(rewritten.ok());
      EXPECT_EQ(read(*rewritten).cash_postings, 1u);
      EXPECT_EQ(ledger::load_transaction(db_, *rewritten)->memo, r.memo);
    }
  }
}

TEST_F(FillsTest, FillMatchingByShares) {
  auto acme = invest::ensure_security(db_, "Acme", std::string("ACM"), std::nullopt);
  ASSERT_TRUE(acme.ok());
  // A typed buy of 10 shares on 2024-03-05 (status given per case).
  auto typed = [&](std::int64_t shares, const std::string& date, const std::string& status = "") {
    ledger::TransactionRecord t;
    t.date = *ledger::parse_date(date);
    ledger::PostingRecord q;
    q.account_id = broker_;
    q.amount = 0;
    q.security_id = acme->id;
    q.quantity_e8 = shares;
    ledger::PostingRecord cash = leg(broker_, 0);
    t.postings = {q, cash};
    const std::string txn = insert(t);
    if (!status.empty()) {
      EXPECT_TRUE(db_.execute("UPDATE postings SET status = ?2 WHERE transaction_id = ?1", txn, status).ok());
    }
    return posting_id(txn, 0);
  };
  struct Row {
    const char* name;
    std::string action;
    std::string security;
    std::int64_t row_shares;
    std::int64_t booked_shares;
    std::string date;
    std::string status;
    std::string state;
    std::optional<std::string> note;
    bool cleared;
  };
  const std::vector<Row> rows = {
      {"same day", "Buy", "Acme", 1000000000, 1000000000, "2024-03-05", "", "matched", "same shares in the register", false},
      {"within 1 %", "Buy", "acme", 1000000000, 1010000000, "2024-03-07", "c", "matched",
       "same shares in the register, 2 day(s) apart", true},
      {"beyond 1 %", "Buy", "Acme", 1000000000, 1010000001, "2024-03-05", "", "new", std::nullopt, false},
      {"wrong direction", "Sell", "Acme", -1000000000, 1000000000, "2024-03-05", "", "new", std::nullopt, false},
      {"by symbol", "Buy", "ACME CORP", 1000000000, 1000000000, "2024-03-05", "", "matched",
       "same shares in the register", false},
      {"6 days", "Buy", "Acme", 1000000000, 1000000000, "2024-03-11", "", "unsure", "same shares 6 days apart", false},
      {"11 days", "Buy", "Acme", 1000000000, 1000000000, "2024-03-16", "", "new", std::nullopt, false},
      {"unknown security", "Buy", "Nothing", 1000000000, 1000000000, "2024-03-05", "", "new", std::nullopt, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(db_.exec_batch("DELETE FROM pending_txns; DELETE FROM postings; DELETE FROM transactions;").ok());
    const std::string p = typed(r.booked_shares, r.date, r.status);
    PendingTxn row;
    row.id = "row";
    row.account_id = broker_;
    row.action = r.action;
    row.security = r.security;
    row.symbol = r.security == "ACME CORP" ? std::optional<std::string>("acm") : std::nullopt;
    row.quantity_e8 = r.row_shares;
    auto m = match_investment_fills(db_, row, day(2024, 3, 5));
    ASSERT_TRUE(m.ok()) << m.error().display();
    EXPECT_EQ(m->state, r.state);
    EXPECT_EQ(m->note, r.note);
    EXPECT_EQ(m->cleared, r.cleared);
    EXPECT_EQ(m->posting_id, r.state == "new" ? std::nullopt : std::optional<std::string>(p));
  }
  // A downloaded entry is never proposed as a fill.
  ASSERT_TRUE(db_.exec_batch("DELETE FROM postings; DELETE FROM transactions;").ok());
  const std::string p = typed(1000000000, "2024-03-05");
  auto txn = db_.query_one("SELECT transaction_id FROM postings WHERE id = ?1", db::read_text0, p);
  ASSERT_TRUE(record_imported_id(db_, "ibkr", "d1", *txn).ok());
  PendingTxn row;
  row.account_id = broker_;
  row.action = "Buy";
  row.security = "Acme";
  row.quantity_e8 = 1000000000;
  EXPECT_EQ(match_investment_fills(db_, row, day(2024, 3, 5))->state, "new");
}

}  // namespace
}  // namespace tessary::connect
