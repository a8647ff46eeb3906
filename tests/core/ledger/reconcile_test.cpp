// Reconciliation: the list, the totals, finishing and the latest record.
#include "core/ledger/reconcile.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/ledger/transactions.h"
#include "tests/core/support/ledger_txn_fixture.h"
#include "tests/support/temp_dir.h"

namespace tessary::ledger {
namespace {

using testing::day;

class ReconcileTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    checking_ = account("Checking", AccountKind::Checking);
    broker_ = account("Broker", AccountKind::Brokerage);
    food_ = account("Food", AccountKind::Expense);
    ASSERT_TRUE(db_.execute("INSERT INTO securities(id, name, symbol, created_at, modified_at) "
                            "VALUES ('s', 'Fund', 'F', 'x', 'x')")
                    .ok());
  }

  // A posting of `amount` in checking with the given status.
  std::string entry(const Date& date, std::int64_t amount, ClearedStatus status,
                    std::optional<std::string> memo = std::nullopt) {
    const std::string txn = insert(record(date, {leg(checking_, amount), leg(food_, -amount)}, std::nullopt, memo));
    EXPECT_TRUE(set_posting_status(db_, posting_id(txn, 0), status).ok());
    return txn;
  }

  std::string status_of(const std::string& txn, std::int64_t seq) {
    auto s = db_.query_one("SELECT status FROM postings WHERE transaction_id = ?1 AND seq = ?2",
                           db::read_text0, txn, seq);
    EXPECT_TRUE(s.ok());
    return s.ok() ? *s : "?";
  }

  // Compares reconcile_items of the broker account with its reference form, in both modes.
  void compare_with_reference();

  std::string checking_, broker_, food_;
};

TEST_F(ReconcileTest, DifferenceMustBeZero) {
  entry(day(2024, 1, 1), 10000, ClearedStatus::Reconciled);
  entry(day(2024, 1, 31), 2500, ClearedStatus::Cleared);
  const std::string late = entry(day(2024, 2, 1), 700, ClearedStatus::Cleared);
  struct Row {
    const char* name;
    std::int64_t ending;
    const char* error;
  } rows[] = {
      {"statement below the cleared balance", 12000,
       "cleared balance differs from the statement by -500 minor units"},
      {"statement above it", 13000, "cleared balance differs from the statement by 500 minor units"},
      {"one minor unit below", 12499, "cleared balance differs from the statement by -1 minor units"},
      {"one minor unit above", 12501, "cleared balance differs from the statement by 1 minor units"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto done = finish_reconcile(db_, checking_, day(2024, 1, 31), row.ending, false);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().display(), row.error);
  }
  auto none = last_reconciliation(db_, checking_);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, std::nullopt);

  auto done = finish_reconcile(db_, checking_, day(2024, 1, 31), 12500, false);
  ASSERT_TRUE(done.ok()) << done.error().display();
  EXPECT_EQ(*done, 1);
  EXPECT_EQ(status_of(late, 0), "c");  // dated after the statement: offered again next time
  auto cash = reconciled_cash(db_, checking_);
  ASSERT_TRUE(cash.ok());
  EXPECT_EQ(*cash, 12500);
  auto items = reconcile_items(db_, checking_, false);
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].transaction_id, late);
  auto last = last_reconciliation(db_, checking_);
  ASSERT_TRUE(last.ok() && last->has_value());
  EXPECT_EQ((*last)->statement_date, day(2024, 1, 31));
  EXPECT_EQ((*last)->ending_balance, 12500);
  EXPECT_EQ((*last)->items, 1);
}

TEST_F(ReconcileTest, EmptyAccountAndLatestOfEqualDates) {
  auto items = reconcile_items(db_, checking_, false);
  ASSERT_TRUE(items.ok());
  EXPECT_TRUE(items->empty());
  auto zero = finish_reconcile(db_, checking_, day(2024, 1, 31), 0, false);
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(*zero, 0);
  EXPECT_EQ(finish_reconcile(db_, checking_, day(2024, 1, 31), 5, false).error().display(),
            "cleared balance differs from the statement by 5 minor units");
  ASSERT_TRUE(db_.execute("UPDATE reconciliations SET created_at = '2000-01-01T00:00:00.000Z'").ok());
  ASSERT_TRUE(finish_reconcile(db_, checking_, day(2024, 1, 31), 0, false).ok());
  ASSERT_TRUE(finish_reconcile(db_, checking_, day(2023, 12, 31), 0, false).ok());
  auto latest = db_.query_one("SELECT id FROM reconciliations WHERE created_at > '2001'"
                              " AND statement_date = '2024-01-31'", db::read_text0);
  ASSERT_TRUE(latest.ok());
  auto last = last_reconciliation(db_, checking_);
  ASSERT_TRUE(last.ok() && last->has_value());
  EXPECT_EQ((*last)->id, *latest);
}

TEST_F(ReconcileTest, ListOrdersFillsByTheirTimeOfDay) {
  const std::string late_fill = entry(day(2024, 3, 1), 1, ClearedStatus::None, "fill at 09:31:05 ET");
  const std::string early_fill = entry(day(2024, 3, 1), 2, ClearedStatus::None, "fill at 09:30:59 ET");
  const std::string plain = entry(day(2024, 3, 1), 3, ClearedStatus::Cleared, "no time");
  const std::string split = insert(record(day(2024, 3, 2), {leg(checking_, -1), leg(checking_, -2), leg(food_, 3)}));
  auto items = reconcile_items(db_, checking_, false);
  ASSERT_TRUE(items.ok());
  std::vector<std::string> order;
  for (const RegisterRow& r : *items) order.push_back(r.posting_id);
  EXPECT_EQ(order, (std::vector<std::string>{posting_id(plain, 0), posting_id(early_fill, 0),
                                             posting_id(late_fill, 0), posting_id(split, 0),
                                             posting_id(split, 1)}));
  EXPECT_EQ((*items)[0].status, ClearedStatus::Cleared);
  EXPECT_EQ((*items)[3].other, SplitKind::split(2));
}

TEST_F(ReconcileTest, CashOnlyLeavesSharesToFollowTheirCash) {
  PostingRecord shares = leg(broker_, 1000);
  shares.security_id = "s";
  shares.quantity_e8 = 500000000;
  const std::string buy = insert(record(day(2024, 1, 5), {leg(broker_, -1000), shares}));
  PostingRecord moved_in = leg(broker_, 400);
  moved_in.security_id = "s";
  moved_in.quantity_e8 = 100000000;
  const std::string share_move = insert(record(day(2024, 1, 6), {moved_in, leg(food_, -400)}));
  const std::string deposit = insert(record(day(2024, 1, 2), {leg(broker_, 5000), leg(food_, -5000)}));

  auto cash_items = reconcile_items(db_, broker_, true);
  ASSERT_TRUE(cash_items.ok());
  std::vector<std::string> listed;
  for (const RegisterRow& r : *cash_items) listed.push_back(r.posting_id);
  EXPECT_EQ(listed, (std::vector<std::string>{posting_id(deposit, 0), posting_id(buy, 0), posting_id(share_move, 0)}));
  EXPECT_EQ((*cash_items)[1].security, "Fund");
  EXPECT_EQ((*cash_items)[1].quantity_e8, 500000000);
  auto all_items = reconcile_items(db_, broker_, false);
  ASSERT_TRUE(all_items.ok());
  EXPECT_EQ(all_items->size(), 4u);

  for (const std::string& p : listed) ASSERT_TRUE(set_posting_status(db_, p, ClearedStatus::Cleared).ok());
  // Cash only: 5000 - 1000; the share transfer's 400 does not count.
  auto done = finish_reconcile(db_, broker_, day(2024, 1, 31), 4000, true);
  ASSERT_TRUE(done.ok()) << done.error().display();
  EXPECT_EQ(*done, 3);
  EXPECT_EQ(status_of(buy, 1), "R");  // followed its cash
  EXPECT_EQ(status_of(share_move, 0), "R");
  auto cash = reconciled_cash(db_, broker_);
  ASSERT_TRUE(cash.ok());
  EXPECT_EQ(*cash, 4000);
}

// The list reads securities, share counts and other sides for all its lines at once; it must
// equal the reference, which looks each up per line, in both modes on a mixed generated account.
TEST_F(ReconcileTest, ListMatchesTheReferenceOnAGeneratedAccount) {
  ASSERT_TRUE(db_.execute("INSERT INTO securities(id, name, symbol, created_at, modified_at) "
                          "VALUES ('t', 'Bond Fund', NULL, 'x', 'x')")
                  .ok());
  const std::string salary = account("Salary", AccountKind::Income);
  const std::string groceries = account("Groceries", AccountKind::Expense, "USD", food_);
  const std::string opening = account("Opening", AccountKind::Equity);
  std::uint64_t seed = 99;
  auto next = [&](std::uint64_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (seed >> 33) % n;
  };
  auto share_leg = [](const std::string& account, std::int64_t amount, const char* security,
                      std::int64_t quantity) {
    PostingRecord p = leg(account, amount);
    p.security_id = security;
    p.quantity_e8 = quantity;
    return p;
  };
  for (int i = 0; i < 260; ++i) {
    const Date date = day(2024, 1 + static_cast<unsigned>(next(2)), 1 + static_cast<unsigned>(next(9)));
    const std::int64_t amount = static_cast<std::int64_t>(next(5000)) + 1;
    const char* security = next(2) ? "s" : "t";
    const std::optional<std::string> memo =
        next(3) == 0 ? std::optional<std::string>("fill 09:3" + std::to_string(next(10)) + ":05 ET") : std::nullopt;
    TransactionRecord t;
    switch (next(10)) {
      case 0: t = record(date, {leg(broker_, -amount), share_leg(broker_, amount, security, amount * 1000)}); break;
      case 1: t = record(date, {share_leg(broker_, amount, security, 100000000), leg(food_, -amount)}); break;
      case 2:
        t = record(date, {leg(broker_, -amount), share_leg(broker_, amount / 2, security, 7),
                          share_leg(broker_, amount - amount / 2, security, 9)});
        break;
      case 3: t = record(date, {leg(checking_, amount), leg(broker_, -amount)}); break;
      case 4: t = record(date, {leg(broker_, amount), leg(food_, -amount / 3), leg(salary, amount / 3 - amount)}); break;
      // Splits opened by another real account or by a sub-category, seen from a later line.
      case 5:
        t = record(date, {leg(checking_, -amount), leg(broker_, amount / 2), leg(groceries, amount - amount / 2)});
        break;
      case 6: t = record(date, {leg(groceries, -amount), leg(broker_, amount / 3), leg(food_, amount - amount / 3)}); break;
      case 7: t = record(date, {leg(broker_, amount), leg(next(2) ? opening : groceries, -amount)}); break;
      // A line's own security is shown even where an earlier posting names another.
      case 8:
        t = record(date, {leg(broker_, -amount), share_leg(broker_, amount / 2, "s", 3),
                          share_leg(broker_, amount - amount / 2, "t", 4)});
        break;
      default: t = record(date, {leg(broker_, amount), leg(salary, -amount)}); break;
    }
    t.memo = memo;
    // A few payees shared by many lines, and lines with none.
    if (const std::uint64_t payee = next(4); payee != 0) t.payee = "Payee " + std::to_string(payee);
    const std::string txn = insert(t);
    if (next(4) == 0) {
      ASSERT_TRUE(set_posting_status(db_, posting_id(txn, 0), static_cast<ClearedStatus>(next(3))).ok());
    }
    // Postings whose seq runs against their storage order, as edits can leave them.
    if (next(5) == 0) {
      ASSERT_TRUE(db_.execute("UPDATE postings SET seq = 10 - seq WHERE transaction_id = ?1", txn).ok());
    }
    // A number and an action read once for all the transaction's lines; a line memo of its own
    // beside the transaction's.
    if (next(3) == 0) {
      ASSERT_TRUE(db_.execute("UPDATE transactions SET num = ?2, action = 'Buy' WHERE id = ?1", txn,
                              std::to_string(next(100))).ok());
    }
    if (next(3) == 0) {
      ASSERT_TRUE(db_.execute("UPDATE postings SET memo = 'own' WHERE transaction_id = ?1 AND seq = "
                              "(SELECT MIN(seq) FROM postings WHERE transaction_id = ?1)", txn).ok());
    }
    // A transaction dated apart from its postings (written by another program): not on its
    // lines' day.
    if (next(8) == 0) {
      ASSERT_TRUE(db_.execute("UPDATE transactions SET date = '2023-12-31' WHERE id = ?1", txn).ok());
    }
  }
  compare_with_reference();
  // The lines' days crowded with other accounts' transactions: looked up by id instead.
  for (int i = 0; i < 1200; ++i) {
    insert(record(day(2024, 1 + static_cast<unsigned>(i % 2), 1 + static_cast<unsigned>(i % 9)),
                  {leg(checking_, 1), leg(salary, -1)}));
  }
  compare_with_reference();
}

// The time of day that orders a day's fills is matched in a text memo by the list itself: memos
// near the pattern, memos with a NUL or stored as another type must order as the reference does.
TEST_F(ReconcileTest, ListOrdersMemoTimesAsTheReference) {
  // '|' stands for a NUL, which a text binding refuses.
  const std::vector<std::string> memos = {
      "fill 09:31:05 ET", "09:30:59 ET", "9:30:59 ET", "fill 29:59:59 ET", "fill 30:00:00 ET",
      "fill 12:60:00 ET", "fill 12:00:60 ET", "fill 12:00:00 et", "fill 12:00:00 ET ", "12:00:00ET",
      "caf\xc3\xa9 08:00:00 ET", "", "ET", "fill 07:00:00 ET|tail", "fill| 06:00:00 ET", "fill 05:0a:00 ET"};
  for (std::size_t i = 0; i < memos.size(); ++i) {
    SCOPED_TRACE(memos[i]);
    const std::int64_t amount = static_cast<std::int64_t>(i) + 1;
    const std::string txn = insert(record(day(2024, 4, 1), {leg(broker_, amount), leg(food_, -amount)}));
    ASSERT_TRUE(db_.execute("UPDATE transactions SET memo = replace(?2, '|', char(0)) WHERE id = ?1", txn, memos[i]).ok());
  }
  // Memos stored as a number and as a blob, under lines with memos of their own.
  for (const char* memo : {"93105", "CAST('no time' AS BLOB)"}) {
    SCOPED_TRACE(memo);
    const std::string txn = insert(record(day(2024, 4, 1), {leg(broker_, 100), leg(food_, -100)}));
    ASSERT_TRUE(db_.execute("UPDATE transactions SET memo = " + std::string(memo) + " WHERE id = ?1", txn).ok());
    ASSERT_TRUE(db_.execute("UPDATE postings SET memo = 'own' WHERE transaction_id = ?1", txn).ok());
  }
  compare_with_reference();
}

// Payee names come from one read of the payees table when it is small beside the lines, else from
// a look-up per payee; both must name the same payees.
TEST_F(ReconcileTest, ListNamesPayeesAsTheReferenceAmongFewOrManyPayees) {
  for (int i = 0; i < 6; ++i) {
    insert(record(day(2024, 5, 1 + static_cast<unsigned>(i)), {leg(broker_, i + 1), leg(food_, -(i + 1))},
                  i % 3 == 0 ? std::nullopt : std::optional<std::string>("Payee " + std::to_string(i % 3))));
  }
  // A transaction naming a payee id without a row shows no payee.
  const std::string orphan = insert(record(day(2024, 5, 9), {leg(broker_, 9), leg(food_, -9)}));
  ASSERT_TRUE(db_.execute("PRAGMA foreign_keys = OFF").ok());
  ASSERT_TRUE(db_.execute("UPDATE transactions SET payee_id = 'gone' WHERE id = ?1", orphan).ok());
  ASSERT_TRUE(db_.execute("PRAGMA foreign_keys = ON").ok());
  compare_with_reference();
  ASSERT_TRUE(db_.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                          "INSERT INTO payees(id, name, created_at, modified_at) "
                          "SELECT 'unused-' || i, 'Unused ' || i, 'x', 'x' FROM n")
                  .ok());
  compare_with_reference();
}

// Category paths come from one read of the accounts; a broken chain of parents, or an account
// row that does not read, must fail the list as the reference's look-ups fail it.
TEST_F(ReconcileTest, ListLabelsCategoryPathsAsTheReference) {
  const std::string groceries = account("Groceries", AccountKind::Expense, "USD", food_);
  const std::string fruit = account("Fruit", AccountKind::Expense, "USD", groceries);
  insert(record(day(2024, 6, 1), {leg(broker_, 5), leg(fruit, -5)}));
  insert(record(day(2024, 6, 2), {leg(broker_, 6), leg(food_, -6)}));
  compare_with_reference();
  const std::string loose = account("Loose", AccountKind::Expense);
  insert(record(day(2024, 6, 3), {leg(broker_, 7), leg(loose, -7)}));
  struct Case {
    const char* what;
    std::string sql;  // breaks the ledger; ?1 is the category `loose`
  };
  const std::vector<Case> cases = {
      {"a parent without a row", "UPDATE accounts SET parent_id = 'gone' WHERE id = ?1"},
      {"a loop of parents", "UPDATE accounts SET parent_id = ?1 WHERE id = ?1"},
      {"a row that does not read", "UPDATE accounts SET sort_order = 'x', parent_id = NULL WHERE id = ?1"},
  };
  ASSERT_TRUE(db_.execute("PRAGMA foreign_keys = OFF").ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(db_.execute(c.sql, loose).ok());
    auto want = reconcile_items_reference(db_, broker_, false);
    auto got = reconcile_items(db_, broker_, false);
    ASSERT_FALSE(want.ok());
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().display(), want.error().display());
    ASSERT_TRUE(db_.execute("UPDATE accounts SET parent_id = NULL, sort_order = 0 WHERE id = ?1", loose).ok());
  }
  ASSERT_TRUE(db_.execute("PRAGMA foreign_keys = ON").ok());
  compare_with_reference();
}

void ReconcileTest::compare_with_reference() {
  for (bool cash_only : {false, true}) {
    SCOPED_TRACE(cash_only ? "cash only" : "all postings");
    auto want = reconcile_items_reference(db_, broker_, cash_only);
    auto got = reconcile_items(db_, broker_, cash_only);
    ASSERT_TRUE(want.ok()) << want.error().display();
    ASSERT_TRUE(got.ok()) << got.error().display();
    ASSERT_EQ(got->size(), want->size());
    for (std::size_t i = 0; i < got->size(); ++i) {
      SCOPED_TRACE("line " + std::to_string(i));
      const RegisterRow& g = (*got)[i];
      const RegisterRow& w = (*want)[i];
      EXPECT_EQ(g.transaction_id, w.transaction_id);
      EXPECT_EQ(g.posting_id, w.posting_id);
      EXPECT_EQ(g.date, w.date);
      EXPECT_EQ(g.num, w.num);
      EXPECT_EQ(g.payee, w.payee);
      EXPECT_EQ(g.memo, w.memo);
      EXPECT_EQ(g.amount, w.amount);
      EXPECT_EQ(g.balance, w.balance);
      EXPECT_EQ(g.status, w.status);
      EXPECT_EQ(g.other, w.other);
      EXPECT_EQ(g.flagged, w.flagged);
      EXPECT_EQ(g.security, w.security);
      EXPECT_EQ(g.symbol, w.symbol);
      EXPECT_EQ(g.action, w.action);
      EXPECT_EQ(g.quantity_e8, w.quantity_e8);
    }
  }
}

// The list only reads: it must answer while another connection on the file (a download job's)
// holds the write lock, instead of waiting for it and failing as "database is locked".
TEST(ReconcileList, AnswersWhileAnotherConnectionWrites) {
  tessary::testing::TempDir dir;
  auto window = db::open_file(dir.file("ledger.db"));
  auto job = db::open_file(dir.file("ledger.db"));
  ASSERT_TRUE(window.ok() && job.ok());
  NewAccount checking;
  checking.name = "Checking";
  checking.kind = AccountKind::Checking;
  checking.currency = "USD";
  auto made = create_account(*window, checking);
  ASSERT_TRUE(made.ok()) << made.error().display();
  TransactionRecord t;
  t.date = day(2024, 1, 2);
  t.postings = {PostingRecord{}, PostingRecord{}};
  t.postings[0].account_id = made->id;
  t.postings[0].amount = 500;
  t.postings[1].account_id = made->id;
  t.postings[1].amount = -500;
  ASSERT_TRUE(insert_transaction(*window, t).ok());

  sqlite3_busy_timeout(window->raw(), 0);  // a wait for the lock fails at once
  ASSERT_TRUE(job->exec_batch("BEGIN IMMEDIATE").ok());
  ASSERT_TRUE(db::meta_set(*job, "writing", "yes").ok());
  auto items = reconcile_items(*window, made->id, false);
  ASSERT_TRUE(items.ok()) << items.error().display();
  EXPECT_EQ(items->size(), 2u);
  ASSERT_TRUE(job->exec_batch("ROLLBACK").ok());
}

}  // namespace
}  // namespace tessary::ledger
