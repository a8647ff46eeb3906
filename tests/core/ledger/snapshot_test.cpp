// Snapshots for undo and their restore.
#include "core/ledger/snapshot.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/ledger/transactions.h"
#include "tests/core/support/ledger_txn_fixture.h"

namespace tessary::ledger {
namespace {

using testing::day;

class SnapshotTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    checking_ = account("Checking", AccountKind::Checking);
    euro_ = account("Euro", AccountKind::Brokerage, "EUR");
    food_ = account("Food", AccountKind::Expense);
    ASSERT_TRUE(db_.execute("INSERT INTO securities(id, name, symbol, created_at, modified_at) "
                            "VALUES ('sec', 'Index Fund', 'IDX', 'x', 'x')")
                    .ok());
    PostingRecord shares = leg(euro_, -5000);
    shares.home_amount = -5400;
    shares.security_id = "sec";
    shares.quantity_e8 = 250000000;
    shares.price_e6 = 20000000;
    shares.memo = "lot";
    shares.class_ = "invest";
    shares.status = ClearedStatus::Cleared;
    PostingRecord entered = leg(food_, 5400);
    entered.entered_amount = 5000;
    entered.entered_currency = "EUR";
    TransactionRecord t = record(day(2024, 4, 1), {shares, entered, leg(checking_, 0)}, "Broker", "buy");
    t.num = "7";
    t.action = "Buy";
    t.source = "qif";
    t.external_id = "ext-1";
    id_ = insert(t);
    ASSERT_TRUE(set_posting_fingerprint(db_, posting_id(id_, 0), "fp").ok());
    ASSERT_TRUE(set_flagged(db_, {id_}, true).ok());
  }

  // Everything a restore must bring back, as one comparable text per row.
  std::vector<std::string> stored_content() {
    auto rows = db_.query_all(
        "SELECT t.created_at || '|' || t.date || '|' || COALESCE(t.num, '~') || '|' || "
        "COALESCE(py.name, '~') || '|' || COALESCE(t.memo, '~') || '|' || COALESCE(t.action, '~') "
        "|| '|' || COALESCE(t.source, '~') || '|' || COALESCE(t.external_id, '~') || '|' || t.flagged "
        "FROM transactions t LEFT JOIN payees py ON py.id = t.payee_id WHERE t.id = ?1 "
        "UNION ALL SELECT printf('%d|%s|%d|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s', seq, account_id, "
        "amount, home_amount, rate_kind, memo, status, class, fingerprint, security_id, quantity_e8, "
        "price_e6, entered_amount, entered_currency, date) FROM postings WHERE transaction_id = ?1",
        db::read_text0, id_);
    EXPECT_TRUE(rows.ok()) << rows.error().display();
    return rows.ok() ? *rows : std::vector<std::string>{};
  }

  std::string checking_, euro_, food_, id_;
};

TEST_F(SnapshotTest, RestoreAfterDeleteOrEditBringsEverythingBack) {
  const std::vector<std::string> before = stored_content();
  auto snap = snapshot_transaction(db_, id_);
  ASSERT_TRUE(snap.ok()) << snap.error().display();
  const std::string old_posting = posting_id(id_, 0);

  struct Row {
    const char* name;
    std::function<void()> change;
  } rows[] = {
      {"after a delete", [&] { ASSERT_TRUE(delete_transaction(db_, id_).ok()); }},
      {"after an edit to two postings",
       [&] {
         ASSERT_TRUE(update_transaction(db_, id_, record(day(2025, 1, 1), {leg(checking_, -1), leg(food_, 1)}, "Other"))
                         .ok());
       }},
      {"after a rename of its payee",
       [&] { ASSERT_TRUE(db_.execute("UPDATE payees SET name = 'Renamed' WHERE name = 'Broker'").ok()); }},
      {"with nothing changed", [] {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.change();
    ASSERT_TRUE(restore_transaction(db_, *snap).ok());
    EXPECT_EQ(stored_content(), before);
    EXPECT_NE(posting_id(id_, 0), old_posting);
  }
}

TEST_F(SnapshotTest, FailedRestoreLeavesTheLedger) {
  auto snap = snapshot_transaction(db_, id_);
  ASSERT_TRUE(snap.ok());
  TransactionSnapshot broken = *snap;
  broken.postings[2].account_id = "deleted-account";
  ASSERT_TRUE(update_transaction(db_, id_, record(day(2025, 1, 1), {leg(checking_, -1), leg(food_, 1)})).ok());
  const std::vector<std::string> edited = stored_content();
  auto restored = restore_transaction(db_, broken);
  ASSERT_FALSE(restored.ok());
  EXPECT_TRUE(restored.error().is_db());
  EXPECT_EQ(stored_content(), edited);
}

TEST_F(SnapshotTest, SnapshotErrors) {
  EXPECT_EQ(snapshot_transaction(db_, "nope").error().display(), "not found: transaction nope");
  ASSERT_TRUE(db_.execute("UPDATE transactions SET date = '24-1-1' WHERE id = ?1", id_).ok());
  EXPECT_EQ(snapshot_transaction(db_, id_).error().display(), "invalid date '24-1-1'");
}

TEST_F(SnapshotTest, TransactionWithoutPostingsRestoresItsRowAlone) {
  ASSERT_TRUE(db_.execute("DELETE FROM postings WHERE transaction_id = ?1", id_).ok());
  auto snap = snapshot_transaction(db_, id_);
  ASSERT_TRUE(snap.ok());
  EXPECT_TRUE(snap->postings.empty());
  ASSERT_TRUE(delete_transaction(db_, id_).ok());
  ASSERT_TRUE(restore_transaction(db_, *snap).ok());
  auto count = count_transactions(db_);
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(*count, 1);
}

}  // namespace
}  // namespace tessary::ledger
