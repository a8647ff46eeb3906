// A write that meets a full disk: the engine's SQLITE_FULL comes back as a clear error, the ledger
// is exactly as it was before the write, and once there is room again the same write goes
// through. The full disk is a ledger file capped with PRAGMA max_page_count at its size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sqlite3.h>

#include "core/db/connection.h"
#include "core/ledger/accounts.h"
#include "core/ledger/transactions.h"
#include "tests/support/temp_dir.h"

namespace tessary {
namespace {

using ledger::PostingRecord;
using ledger::TransactionRecord;

// Every row of every table, as the engine quotes them, table by table in name order.
std::string contents(db::LedgerDb& db) {
  auto tables = db.query_all(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
      db::read_text0);
  EXPECT_TRUE(tables.ok());
  std::string all;
  for (const std::string& table : *tables) {
    auto columns = db.query_all("SELECT name FROM pragma_table_info(?1) ORDER BY cid", db::read_text0, table);
    EXPECT_TRUE(columns.ok());
    std::string row = "''";
    for (const std::string& column : *columns) row += " || ',' || quote(\"" + column + "\")";
    auto rows = db.query_all("SELECT " + row + " FROM \"" + table + "\" ORDER BY 1", db::read_text0);
    EXPECT_TRUE(rows.ok()) << table;
    all += table + ":\n";
    for (const std::string& line : *rows) all += line + "\n";
  }
  return all;
}

class DiskFullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::open_file(dir_.file("ledger.db"));
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db_ = std::move(*opened);
    checking_ = make_account("Checking", ledger::AccountKind::Checking);
    food_ = make_account("Food", ledger::AccountKind::Expense);
    auto id = ledger::save_transaction(db_, std::nullopt, entry(-1200, "lunch"));
    ASSERT_TRUE(id.ok()) << id.error().display();
    existing_ = *id;
  }

  std::string make_account(const std::string& name, ledger::AccountKind kind) {
    ledger::NewAccount in;
    in.name = name;
    in.kind = kind;
    in.currency = "USD";
    auto made = ledger::create_account(db_, in);
    EXPECT_TRUE(made.ok()) << made.error().display();
    return made.ok() ? made->id : std::string();
  }

  TransactionRecord entry(std::int64_t amount, std::string memo) const {
    TransactionRecord t;
    t.date = Date{std::chrono::year{2025}, std::chrono::month{3}, std::chrono::day{14}};
    t.payee = "Corner Shop";
    t.memo = std::move(memo);
    PostingRecord out;
    out.account_id = checking_;
    out.amount = amount;
    PostingRecord in;
    in.account_id = food_;
    in.amount = -amount;
    t.postings = {out, in};
    return t;
  }

  // Caps the file at its present size: the next page the engine asks for is refused.
  void fill_the_disk() {
    auto pages = db_.query_one("PRAGMA page_count", db::read_int0);
    ASSERT_TRUE(pages.ok());
    ASSERT_TRUE(db_.query_one("PRAGMA max_page_count = " + std::to_string(*pages), db::read_int0).ok());
  }

  void make_room() { ASSERT_TRUE(db_.query_one("PRAGMA max_page_count = 1000000000", db::read_int0).ok()); }

  testing::TempDir dir_;
  db::LedgerDb db_;
  std::string checking_;
  std::string food_;
  std::string existing_;
};

TEST_F(DiskFullTest, AFailedWriteLeavesTheLedgerAsItWasAndWorksOnceThereIsRoom) {
  // Memos long enough that the write needs pages the file does not have.
  const std::string long_memo(64 * 1024, 'm');
  struct Row {
    const char* name;
    std::optional<std::string> id;  // the transaction replaced; none for a new one
  };
  const std::vector<Row> rows = {{"a new transaction", std::nullopt}, {"a changed transaction", existing_}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string before = contents(db_);
    fill_the_disk();
    auto refused = ledger::save_transaction(db_, row.id, entry(-4500, long_memo));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().is_db());
    EXPECT_EQ(refused.error().code() & 0xff, SQLITE_FULL);
    EXPECT_EQ(refused.error().display(), "database error: database or disk is full");
    EXPECT_EQ(contents(db_), before);
    auto integrity = db_.query_one("PRAGMA integrity_check", db::read_text0);
    ASSERT_TRUE(integrity.ok());
    EXPECT_EQ(*integrity, "ok");

    make_room();
    auto saved = ledger::save_transaction(db_, row.id, entry(-4500, long_memo));
    ASSERT_TRUE(saved.ok()) << saved.error().display();
    EXPECT_NE(contents(db_), before);
  }
}

}  // namespace
}  // namespace tessary
