// Demo files: the new file's name, which names count as earlier demo files and whose side files
// they are, and the clean-up of a real folder holding demo ledgers, an open demo ledger and a
// user's own ledgers.
#include "core/demo/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/demo/marker.h"
#include "tests/support/temp_dir.h"

namespace tessary::demo {
namespace {

namespace fs = std::filesystem;

TEST(DemoFiles, NewFileNameCarriesTheLocalStamp) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 9;
  t.tm_hour = 7;
  t.tm_min = 5;
  t.tm_sec = 3;
  EXPECT_EQ(demo_file_name(t), "demo-20261209-070503.db");
  EXPECT_TRUE(is_dated_demo_name(demo_file_name(t)));
}

TEST(DemoFiles, NamesAreSortedByTheirShape) {
  struct Row {
    const char* name;
    bool dated;       // is_dated_demo_name
    bool demo_like;   // looks_like_demo_file
    const char* owner;  // side_file_owner
  };
  const std::vector<Row> rows = {
      {"demo-20261209-070503.db", true, true, "demo-20261209-070503.db"},
      {"demo-20261209-070503.db-wal", false, true, "demo-20261209-070503.db"},
      {"demo-20261209-070503.db-shm", false, true, "demo-20261209-070503.db"},
      {"demo-20261209-070503.db.keys", false, true, "demo-20261209-070503.db"},
      {"demo-20261209-070503.db.pc1.lock", false, true, "demo-20261209-070503.db"},
      {"demo-20261209-070503.db.lock", false, true, "demo-20261209-070503.db"},
      {"demo-2026120-0705033.db", false, true, "demo-2026120-0705033.db"},
      {"demo-2026120x-070503.db", false, true, "demo-2026120x-070503.db"},
      {"demo-budget.db", false, true, "demo-budget.db"},
      {"demo-A.db.pc1.lock", false, true, "demo-A.db"},
      {"demo.lock", false, true, ""},
      {"demo.dbx", false, true, ""},
      {"demo-x.db.bak", false, true, ""},
      {"demo", false, false, ""},
      {"demonstration.txt", false, false, ""},
      {"demo-notes.txt", false, false, ""},
      {"Demo-B.db", false, false, "Demo-B.db"},
      {"my-demo.db", false, false, "my-demo.db"},
      {"tessary.db", false, false, "tessary.db"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(is_dated_demo_name(row.name), row.dated);
    EXPECT_EQ(looks_like_demo_file(row.name), row.demo_like);
    EXPECT_EQ(side_file_owner(row.name), row.owner);
  }
}

class DemoCleanupTest : public ::testing::Test {
 protected:
  void touch(const std::string& name) { std::ofstream(dir_.file(name)) << "x"; }
  // A real ledger file, marked as a demo or not.
  void ledger(const std::string& name, bool demo) {
    auto db = db::open_file(dir_.file(name));
    ASSERT_TRUE(db.ok()) << db.error().display();
    if (demo) {
      ASSERT_TRUE(db->exec_batch("INSERT INTO meta(key, value) VALUES ('demo', '1')").ok());
    }
  }
  std::vector<std::string> left() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir dir_;
};

TEST_F(DemoCleanupTest, RemovesDemoFilesAndKeepsTheOpenLedgerAndTheUsersOwn) {
  ledger("demo-A.db", true);  // an earlier demo under another name: its mark tells
  for (const char* side : {"demo-A.db-wal", "demo-A.db-shm", "demo-A.db.pc1.lock"}) touch(side);
  for (const char* other : {"demo", "demo.lock", "demo.dbx", "demo-x.db.bak", "Demo-B.db", "my-demo.db", "demonstration.txt",
                            "tessary.db", "tessary.db.pc1.lock"}) {
    touch(other);
  }
  fs::create_directory(dir_.path() / "demo-folder.db");
  ledger("demo-budget.db", false);  // the user's own ledger of a demo-like name
  for (const char* side : {"demo-budget.db-wal", "demo-budget.db.keys", "demo-budget.db.pc1.lock"}) touch(side);
  touch("demo-20250101-000000.db");  // an earlier build that failed before its mark was written
  touch("demo-20250101-000000.db-shm");
  touch("demo-20240101-000000.db-wal");  // left behind by a ledger that is gone

  // The demo ledger this process has open, with its lock record.
  auto open = db::open_file(dir_.file("demo-20261218-101010.db"));
  ASSERT_TRUE(open.ok());
  ASSERT_TRUE(open->exec_batch("INSERT INTO meta(key, value) VALUES ('demo', '1')").ok());
  touch("demo-20261218-101010.db.pc1.lock");
  const bool wal_exists = fs::exists(dir_.file("demo-20261218-101010.db-wal"));

  std::vector<std::string> removed = clear_old_demo_files(dir_.path(), {dir_.path() / "demo-20261218-101010.db"});
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{"demo-20240101-000000.db-wal", "demo-20250101-000000.db",
                                               "demo-20250101-000000.db-shm", "demo-A.db", "demo-A.db-shm",
                                               "demo-A.db-wal", "demo-A.db.pc1.lock", "demo-x.db.bak", "demo.dbx",
                                               "demo.lock"}));
  std::vector<std::string> kept = {"Demo-B.db",
                                   "demo",
                                   "demo-20261218-101010.db",
                                   "demo-20261218-101010.db.pc1.lock",
                                   "demo-budget.db",
                                   "demo-budget.db-wal",
                                   "demo-budget.db.keys",
                                   "demo-budget.db.pc1.lock",
                                   "demo-folder.db",
                                   "demonstration.txt",
                                   "my-demo.db",
                                   "tessary.db",
                                   "tessary.db.pc1.lock"};
  if (wal_exists) kept.push_back("demo-20261218-101010.db-wal");
  if (fs::exists(dir_.file("demo-20261218-101010.db-shm"))) kept.push_back("demo-20261218-101010.db-shm");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left(), kept);
  // The open ledger still works, and the user's ledger was only looked at.
  EXPECT_TRUE(is_demo(*open));
  EXPECT_FALSE(file_carries_demo_mark(dir_.path() / "demo-budget.db"));
  EXPECT_FALSE(fs::exists(dir_.path() / "demo-budget.db-shm"));
}

TEST_F(DemoCleanupTest, OpenFilesElsewhereProtectNothingHere) {
  touch("demo-20250101-000000.db");
  testing::TempDir other;
  const std::vector<std::string> removed =
      clear_old_demo_files(dir_.path(), {other.path() / "demo-20250101-000000.db"});
  EXPECT_EQ(removed, std::vector<std::string>{"demo-20250101-000000.db"});
}

TEST_F(DemoCleanupTest, MissingFolderIsNoError) {
  EXPECT_TRUE(clear_old_demo_files(dir_.path() / "missing", {}).empty());
}

TEST_F(DemoCleanupTest, NewFileIsNeverAnExistingOne) {
  const fs::path path = dir_.path() / "demo-20261218-101010.db";
  ASSERT_TRUE(create_new_file(path).ok());
  EXPECT_EQ(fs::file_size(path), 0u);
  auto again = create_new_file(path);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().code(), EEXIST);
}

TEST_F(DemoCleanupTest, MarkIsReadFromFilesOnly) {
  ledger("demo-marked.db", true);
  ledger("demo-plain.db", false);
  touch("demo-text.db");
  EXPECT_TRUE(file_carries_demo_mark(dir_.path() / "demo-marked.db"));
  EXPECT_FALSE(file_carries_demo_mark(dir_.path() / "demo-plain.db"));
  EXPECT_FALSE(file_carries_demo_mark(dir_.path() / "demo-text.db"));
  EXPECT_FALSE(file_carries_demo_mark(dir_.path() / "demo-missing.db"));
  for (const char* made : {"demo-missing.db", "demo-plain.db-shm", "demo-plain.db-wal", "demo-marked.db-shm"}) {
    EXPECT_FALSE(fs::exists(dir_.path() / made)) << made << ": looking creates nothing";
  }
  // A log beside the file is left as it is.
  touch("demo-plain.db-wal");
  EXPECT_FALSE(file_carries_demo_mark(dir_.path() / "demo-plain.db"));
  EXPECT_FALSE(fs::exists(dir_.path() / "demo-plain.db-shm"));
  EXPECT_EQ(fs::file_size(dir_.path() / "demo-plain.db-wal"), 1u);
}

}  // namespace
}  // namespace tessary::demo
