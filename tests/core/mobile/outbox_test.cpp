// The phone's outbox in a temporary synced folder: which files count, their order, where each
// ends, the moves that never replace, and the revaluation of phone entries.
#include "core/mobile/outbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/connect/accept.h"
#include "core/mobile/entry.h"
#include "tests/core/connect/queue_fixture.h"
#include "tests/core/support/ledger_fixture.h"
#include "tests/support/temp_dir.h"

namespace tessary::mobile {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The names in a folder, sorted; none when it does not exist.
std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    out.push_back(it->path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

class OutboxTest : public connect::testing::QueueTest {
 protected:
  fs::path outbox() const { return dir_.path() / "outbox"; }
  // A transaction entry for Checking named `file`, with the id `id`.
  void entry(const std::string& file, const std::string& id) {
    write(outbox() / file, R"({"id": ")" + id + R"(", "account_id": ")" + checking_ +
                               R"(", "date": "2024-03-05", "amount": -1250})");
  }
  void withdrawal(const std::string& file, const std::string& id) {
    write(outbox() / file, R"({"id": ")" + id + R"(", "kind": "withdraw"})");
  }
  OutboxReport process() { return process_outbox(db_, dir_.path()); }

  testing::TempDir dir_;
};

TEST_F(OutboxTest, NoOutboxIsNothingToDo) {
  EXPECT_EQ(process(), OutboxReport{});
  EXPECT_FALSE(fs::exists(outbox()));
}

TEST_F(OutboxTest, AnOutboxThatCannotBeListedIsReportedUnread) {
  write(outbox(), "a file where the folder belongs");
  OutboxReport want;
  want.not_read = "io error: Not a directory (os error 20)";
  EXPECT_EQ(process(), want);
}

TEST_F(OutboxTest, TakesOnlyJsonFilesInByteOrderOfTheirNames) {
  // Broken entries, so that the failures list shows the order in which they were read.
  for (const char* name : {"b.json", "A.json", "a.json", "c.JSON", "..json"}) write(outbox() / name, "{");
  write(outbox() / "notes.txt", "{");
  write(outbox() / ".json", "{");
  write(outbox() / "deeper" / "d.json", "{");
  fs::create_directories(outbox() / "x.json");
  write(dir_.path() / "elsewhere.txt", "{");
  fs::create_symlink(dir_.path() / "elsewhere.txt", outbox() / "linked.json");
  fs::create_symlink(dir_.path() / "missing.txt", outbox() / "dangling.json");

  const OutboxReport report = process();
  std::vector<std::string> order;
  for (const std::string& failure : report.failures) order.push_back(failure.substr(0, failure.find(':')));
  EXPECT_EQ(order, (std::vector<std::string>{"..json", "A.json", "a.json", "b.json", "c.JSON", "linked.json"}));
  EXPECT_EQ(names(outbox() / "failed"),
            (std::vector<std::string>{"..json", "A.json", "a.json", "b.json", "c.JSON", "linked.json"}));
  EXPECT_EQ(names(outbox()), (std::vector<std::string>{".json", "dangling.json", "deeper", "failed", "notes.txt",
                                                        "x.json"}));
  EXPECT_EQ(read(dir_.path() / "elsewhere.txt"), "{");  // the link moved, not what it points to
}

TEST_F(OutboxTest, EveryOutcomeIsCountedAndMoved) {
  entry("1-new.json", "new");
  withdrawal("2-withdraw-unseen.json", "unseen");
  entry("3-queued.json", "queued");
  ASSERT_EQ(process().taken, 2u);
  auto accepted = connect::accept_pending(
      db_, *db_.query_one("SELECT id FROM pending_txns WHERE native_id = 'new'", db::read_text0));
  ASSERT_TRUE(accepted.ok()) << accepted.error().display();

  withdrawal("4-withdraw-accepted.json", "new");
  withdrawal("5-withdraw-queued.json", "queued");
  withdrawal("6-withdraw-again.json", "unseen");
  entry("7-again.json", "queued");
  write(outbox() / "8-broken.json", R"({"id": "e", "kind": "Withdraw"})");
  const OutboxReport report = process();

  OutboxReport expected;
  expected.failures = {"8-broken.json: unknown kind Withdraw"};
  expected.left_in_register = {"4-withdraw-accepted.json"};
  expected.already = 2;
  expected.deleted = 1;
  EXPECT_EQ(report, expected);
  EXPECT_EQ(names(outbox() / "done"),
            (std::vector<std::string>{"1-new.json", "2-withdraw-unseen.json", "3-queued.json",
                                      "4-withdraw-accepted.json", "5-withdraw-queued.json", "6-withdraw-again.json",
                                      "7-again.json"}));
  EXPECT_EQ(names(outbox() / "failed"), (std::vector<std::string>{"8-broken.json"}));
}

TEST_F(OutboxTest, FilesAlreadyDealtWithAreCountedAndMoved) {
  entry("a.json", "a");
  ASSERT_EQ(process().taken, 1u);
  entry("a.json", "a");
  entry("b.json", "a");
  const OutboxReport report = process();
  EXPECT_EQ(report, (OutboxReport{{}, {}, 0, 2, 0}));
  EXPECT_EQ(names(outbox()), (std::vector<std::string>{"done"}));
  EXPECT_EQ(names(outbox() / "done"), (std::vector<std::string>{"a.json", "a.json.2", "b.json"}));
}

TEST_F(OutboxTest, AnOversizedFileFailsUnread) {
  write(outbox() / "big.json", std::string(kEntryFileLimit + 1, ' '));
  entry("good.json", "good");
  const OutboxReport report = process();
  EXPECT_EQ(report.taken, 1u);
  EXPECT_EQ(report.failures,
            (std::vector<std::string>{"big.json: big.json is too large (2 MiB; the limit is 1 MiB)"}));
  EXPECT_EQ(names(outbox() / "failed"), (std::vector<std::string>{"big.json"}));
}

TEST_F(OutboxTest, AFileThatCannotBeMovedStaysAndIsAlreadyDoneNextTime) {
  write(outbox() / "done", "not a folder");
  entry("a.json", "a");
  EXPECT_EQ(process().taken, 1u);
  EXPECT_EQ(read(outbox() / "done"), "not a folder");
  EXPECT_TRUE(fs::exists(outbox() / "a.json"));
  fs::remove(outbox() / "done");
  const OutboxReport again = process();
  EXPECT_EQ(again.already, 1u);
  EXPECT_EQ(names(outbox() / "done"), (std::vector<std::string>{"a.json"}));
}

// ---------------------------------------------------------------- moving

TEST(MoveEntryFile, TakesTheNextCounterAndNeverReplaces) {
  testing::TempDir dir;
  const fs::path done = dir.path() / "outbox" / "done";
  for (int round = 1; round <= 3; ++round) {
    write(dir.path() / "x.json", "round " + std::to_string(round));
    ASSERT_TRUE(move_entry_file(dir.path() / "x.json", done).ok());
  }
  EXPECT_EQ(names(done), (std::vector<std::string>{"x.json", "x.json.2", "x.json.3"}));
  EXPECT_EQ(read(done / "x.json"), "round 1");
  EXPECT_EQ(read(done / "x.json.2"), "round 2");
  EXPECT_EQ(read(done / "x.json.3"), "round 3");

  // A name taken by a link to nothing is taken all the same.
  fs::create_symlink(dir.path() / "nowhere", done / "y.json");
  write(dir.path() / "y.json", "y");
  ASSERT_TRUE(move_entry_file(dir.path() / "y.json", done).ok());
  EXPECT_EQ(read(done / "y.json.2"), "y");
  EXPECT_TRUE(fs::is_symlink(done / "y.json"));
}

TEST(MoveEntryFile, AFolderThatCannotBeMadeLeavesTheFile) {
  testing::TempDir dir;
  write(dir.path() / "blocker", "a file");
  write(dir.path() / "x.json", "x");
  auto moved = move_entry_file(dir.path() / "x.json", dir.path() / "blocker" / "done");
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().kind(), CoreError::Kind::Io);
  EXPECT_EQ(read(dir.path() / "x.json"), "x");
}

// ---------------------------------------------------------------- revaluation

class RevaluePhoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = testing::open_ledger();
    euro_ = testing::add_account(db_, "Euro", ledger::AccountKind::Checking, "EUR");
    food_ = testing::add_account(db_, "Food", ledger::AccountKind::Expense);
    testing::add_rate(db_, "USD", "EUR", "2024-03-01", 920000000);  // 10000 euro cents are 10870 dollar cents
  }
  // A euro spending booked at `home` dollar cents, from `source`.
  std::string spent(std::int64_t home, const std::optional<std::string>& source) {
    const std::string txn = testing::add_transaction(
        db_, "2024-03-05", {testing::priced(euro_, -10000, -home, "lookup"), testing::posting(food_, home)});
    EXPECT_TRUE(db_.execute("UPDATE transactions SET source = ?2 WHERE id = ?1", txn, source).ok());
    return txn;
  }
  std::int64_t home_of(const std::string& txn) {
    auto home = db_.query_one("SELECT home_amount FROM postings WHERE transaction_id = ?1 AND account_id = ?2",
                              db::read_int0, txn, euro_);
    EXPECT_TRUE(home.ok());
    return home.ok() ? *home : 0;
  }

  db::LedgerDb db_;
  std::string euro_, food_;
};

TEST_F(RevaluePhoneTest, CountsOnlyPhoneEntriesThatChanged) {
  spent(10870, "phone");
  const std::string stale = spent(10000, "phone");
  spent(10870, "phone");
  const std::string other = spent(10000, std::string("manual"));
  auto revalued = revalue_phone_entries(db_);
  ASSERT_TRUE(revalued.ok()) << revalued.error().display();
  EXPECT_EQ(*revalued, 1u);
  EXPECT_EQ(home_of(stale), -10870);
  EXPECT_EQ(home_of(other), -10000);  // not from the phone: left alone

  auto again = revalue_phone_entries(db_);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, 0u);
}

}  // namespace
}  // namespace tessary::mobile
