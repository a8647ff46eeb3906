// Backups made by the shell: the open-time daily copy, the copy on request, moving the backups
// to another folder, and how the status line names the newest backup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "apps/desktop/ledger/backups.h"
#include "apps/desktop/config.h"
#include "apps/desktop/ledger/info.h"
#include "core/db/backup.h"
#include "tests/desktop/support/startup_fixture.h"

namespace tessary::desktop {
namespace {

using testing_support::names_in;
using testing_support::read_file;
using testing_support::StartupTest;
using testing_support::write_file;
namespace fs = std::filesystem;

class BackupsTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    auto opened = db::open_file(plain_ledger().string());
    ASSERT_TRUE(opened.ok());
    db_ = std::move(*opened);
  }
  fs::path default_folder() const { return plain_ledger().parent_path() / "backups"; }
  std::string today() const { return ledger::format_date(ledger::today_local()); }
  // A file with `bytes` and a last-write time `age` ago.
  void place(const fs::path& file, std::string_view bytes, std::chrono::hours age = std::chrono::hours(0)) {
    write_file(file, bytes);
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
  }

  db::LedgerDb db_;
};

TEST_F(BackupsTest, TheDailyCopyIsMadeOnceADay) {
  ASSERT_TRUE(backup_at_open(db_, plain_ledger()).ok());
  ASSERT_TRUE(backup_at_open(db_, plain_ledger()).ok());
  EXPECT_EQ(names_in(default_folder()), std::vector<std::string>{"family-" + today() + ".db"});
}

TEST_F(BackupsTest, TheDailyCopyKeepsTheFourteenNewest) {
  for (int day = 1; day <= 20; ++day) {
    char name[32];
    std::snprintf(name, sizeof name, "family-2025-01-%02d.db", day);
    place(default_folder() / name, "old", std::chrono::hours(24 * (40 - day)));
  }
  place(default_folder() / "other-2025-01-01.db", "another ledger's", std::chrono::hours(24 * 60));
  ASSERT_TRUE(backup_at_open(db_, plain_ledger()).ok());
  auto names = names_in(default_folder());
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("family-", 0) == 0; }), 14);
  EXPECT_TRUE(fs::exists(default_folder() / ("family-" + today() + ".db")));
  EXPECT_FALSE(fs::exists(default_folder() / "family-2025-01-07.db"));  // the oldest went first
  EXPECT_TRUE(fs::exists(default_folder() / "family-2025-01-08.db"));
  EXPECT_TRUE(fs::exists(default_folder() / "other-2025-01-01.db"));
}

TEST_F(BackupsTest, WithAChosenFolderTheDefaultKeepsOnlyTheNewestDailyCopy) {
  const fs::path chosen = dir_.path() / "chosen";
  ASSERT_TRUE(write_config("backups_folder", chosen.string()).ok());
  place(default_folder() / "family-2025-01-01.db", "old daily", std::chrono::hours(48));
  place(default_folder() / "family-2025-01-01-0930.db", "by hand", std::chrono::hours(48));
  place(default_folder() / "family-before-undo-2025-01-01-093000.db", "safety", std::chrono::hours(48));
  place(default_folder() / "family-old-2025-01-01.db", "another ledger's");
  place(default_folder() / "notes.txt", "not a copy");
  ASSERT_TRUE(backup_at_open(db_, plain_ledger()).ok());
  const std::string daily = "family-" + today() + ".db";
  EXPECT_EQ(names_in(chosen), std::vector<std::string>{daily});
  EXPECT_EQ(names_in(default_folder()), (std::vector<std::string>{daily, "family-old-2025-01-01.db", "notes.txt"}));
}

TEST_F(BackupsTest, ACopyOnRequestIsNamedByTheMinuteAndKeepsItsTwin) {
  auto first = backup_now(db_, plain_ledger());
  ASSERT_TRUE(first.ok()) << first.error().display();
  EXPECT_TRUE(std::regex_match(first->filename().string(), std::regex(R"(family-\d{4}-\d\d-\d\d-\d{4}\.db)")));
  EXPECT_EQ(first->parent_path(), default_folder());
  const std::string first_bytes = read_file(*first);
  ASSERT_TRUE(db::meta_set(db_, "marker", "after the first copy").ok());
  auto second = backup_now(db_, plain_ledger());
  ASSERT_TRUE(second.ok());
  // Within one minute the second copy takes the minute's name with "-2"; the first stays.
  const std::string first_name = first->filename().string();
  const std::string twin = first_name.substr(0, first_name.size() - 3) + "-2.db";
  EXPECT_TRUE(second->filename() == twin ||
              std::regex_match(second->filename().string(), std::regex(R"(family-\d{4}-\d\d-\d\d-\d{4}\.db)")))
      << *second;
  EXPECT_NE(*second, *first);
  EXPECT_EQ(names_in(default_folder()).size(), 2u);
  EXPECT_EQ(read_file(*first), first_bytes);
}

// ---- choosing another folder ----

TEST_F(BackupsTest, MovingTakesEveryDbFileAlongButTheNewestDaily) {
  place(default_folder() / "family-2025-01-01.db", "older daily", std::chrono::hours(72));
  place(default_folder() / "family-2025-01-02.db", "newest daily", std::chrono::hours(24));
  place(default_folder() / "family-2025-01-01-0930.db", "by hand!", std::chrono::hours(48));
  place(default_folder() / "tessary-2025-01-01.db", "default ledger's");
  place(default_folder() / "notes.txt", "stays");
  place(default_folder() / "stranger.db", "not a copy of ours");
  const fs::path target = dir_.path() / "new backups";
  auto moved = set_backups_folder(plain_ledger(), "  " + target.string() + " ", {plain_ledger(), fs::path("/x/tessary.db")});
  ASSERT_TRUE(moved.ok()) << moved.error().display();
  EXPECT_EQ(moved->folder, target.string());
  EXPECT_EQ(moved->moved, 4u);
  EXPECT_EQ(moved->bytes, std::string("older daily").size() + std::string("by hand!").size() +
                              std::string("default ledger's").size() + std::string("not a copy of ours").size());
  EXPECT_EQ(names_in(target), (std::vector<std::string>{"family-2025-01-01-0930.db", "family-2025-01-01.db",
                                                        "stranger.db", "tessary-2025-01-01.db"}));
  EXPECT_EQ(names_in(default_folder()), (std::vector<std::string>{"family-2025-01-02.db", "notes.txt"}));
  EXPECT_EQ(read_config()["backups_folder"], target.string());  // saved trimmed
}

TEST_F(BackupsTest, AFileAlreadyInTheTargetIsKept) {
  const fs::path target = dir_.path() / "target";
  place(default_folder() / "family-2025-01-01-0930.db", "same");
  place(target / "family-2025-01-01-0930.db", "same");
  place(default_folder() / "family-2025-01-02-0930.db", "mine");
  place(target / "family-2025-01-02-0930.db", "theirs");
  auto moved = set_backups_folder(plain_ledger(), target.string(), {plain_ledger()});
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(moved->moved, 0u);
  // The identical copy left behind is gone; the different one stays where it was.
  EXPECT_EQ(names_in(default_folder()), std::vector<std::string>{"family-2025-01-02-0930.db"});
  EXPECT_EQ(read_file(target / "family-2025-01-02-0930.db"), "theirs");
}

TEST_F(BackupsTest, LedgersAndFilesInUseNeverMove) {
  // The user had chosen the ledgers' own folder for backups.
  const fs::path books = plain_ledger().parent_path();
  ASSERT_TRUE(write_config("backups_folder", books.string()).ok());
  place(books / "family-2025-01-01-0930.db", "a copy whose database is open");
  place(books / "family-2025-01-01-0930.db-wal", "log");
  place(books / "family-2025-01-02-0930.db", "a plain copy");
  const fs::path target = dir_.path() / "target";
  auto moved = set_backups_folder(plain_ledger(), target.string(), {plain_ledger()});
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(names_in(target), std::vector<std::string>{"family-2025-01-02-0930.db"});
  EXPECT_TRUE(fs::exists(plain_ledger()));
  EXPECT_TRUE(fs::exists(books / "family-2025-01-01-0930.db"));
}

TEST_F(BackupsTest, ARelativeFolderIsRefusedBeforeAnythingIsMade) {
  auto moved = set_backups_folder(plain_ledger(), "relative/backups", {plain_ledger()});
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().display(), "choose a full path");
  EXPECT_FALSE(fs::exists("relative"));
  EXPECT_FALSE(fs::exists(data() / "config.json"));
}

TEST_F(BackupsTest, AFolderThatCannotBeMadeNamesTheReason) {
  place(dir_.path() / "file", "x");
  const std::string wanted = (dir_.path() / "file" / "sub").string();
  auto moved = set_backups_folder(plain_ledger(), wanted, {plain_ledger()});
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().display(), "cannot use " + wanted + ": Not a directory (os error 20)");
}

TEST_F(BackupsTest, TheSameFolderMovesNothingButStillSavesTheChoice) {
  place(default_folder() / "family-2025-01-01-0930.db", "x");
  auto back = set_backups_folder(plain_ledger(), "   ", {plain_ledger()});  // blank: the default
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->moved, 0u);
  EXPECT_EQ(back->folder, default_folder().string());
  EXPECT_EQ(read_config().count("backups_folder"), 0u);
  auto same = set_backups_folder(plain_ledger(), default_folder().string(), {plain_ledger()});
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->moved, 0u);
  EXPECT_EQ(read_config()["backups_folder"], default_folder().string());
}

// The default folder chosen under another spelling is still the default folder: nothing moves,
// and each day's first open writes its copy there once, without copying it onto itself.
TEST_F(BackupsTest, TheDefaultFolderSpeltAnotherWayIsTheDefaultFolder) {
  const std::string books = plain_ledger().parent_path().string();
  const std::string spellings[] = {books + "/backups/", books + "/./backups", books + "//backups",
                                   books + "/../books/backups/."};
  for (const std::string& spelt : spellings) {
    SCOPED_TRACE(spelt);
    fs::remove_all(default_folder());
    place(default_folder() / "family-2025-01-01-0930.db", "by hand");
    auto chosen = set_backups_folder(plain_ledger(), spelt, {plain_ledger()});
    ASSERT_TRUE(chosen.ok()) << chosen.error().display();
    EXPECT_EQ(chosen->moved, 0u);
    auto opened = backup_at_open(db_, plain_ledger());
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    EXPECT_EQ(names_in(default_folder()),
              (std::vector<std::string>{"family-2025-01-01-0930.db", "family-" + today() + ".db"}));
  }
}

// ---- the newest backup in the status ----

TEST(BackupLabels, TheMiddleOfTheNameGivesTheLabel) {
  struct Row {
    const char* middle;
    const char* label;
  } rows[] = {
      {"2025-03-01", "daily"},
      {"2025-03-01-1730", "by hand"},
      {"20250301", "by hand"},
      {"replaced-2025-03-01-171500", "before the synced copy replaced it"},
      {"before-import-2025-03-01-171500", "before import"},
      {"archive-2025", "archive"},
      {"old-2025-03-01", "old"},
      {"2025-3-01", "by hand"},
      {"caf\xC3\xA9-2025", "caf\xC3\xA9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.middle);
    EXPECT_EQ(backup_label(row.middle), row.label);
  }
}

TEST_F(BackupsTest, TheNewestBackupWinsAndTiesGoToTheLastName) {
  EXPECT_EQ(newest_backup(default_folder(), plain_ledger()), std::nullopt);  // no folder
  place(default_folder() / "other-2025-03-01.db", "not ours");
  EXPECT_EQ(newest_backup(default_folder(), plain_ledger()), std::nullopt);
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(1);
  place(default_folder() / "family-2025-03-01.db", "a");
  place(default_folder() / "family-2025-03-01-1730.db", "b");
  fs::last_write_time(default_folder() / "family-2025-03-01.db", when);
  fs::last_write_time(default_folder() / "family-2025-03-01-1730.db", when);
  auto newest = newest_backup(default_folder(), plain_ledger());
  ASSERT_TRUE(newest.has_value());
  // Same time: "family-2025-03-01.db" sorts after "family-2025-03-01-1730.db" ('.' > '-').
  EXPECT_TRUE(std::regex_match(*newest, std::regex(R"(daily, \d{4}-\d\d-\d\d \d\d:\d\d)"))) << *newest;
  place(default_folder() / "family-before-import-2025-03-02-120000.db", "c");
  EXPECT_EQ(newest_backup(default_folder(), plain_ledger())->rfind("before import, ", 0), 0u);
}

TEST(BuiltTime, WrittenInUtcWithTheFewestFractionDigits) {
  struct Row {
    long long ns;
    const char* text;
  } rows[] = {
      {0, "2025-03-01T17:15:00+00:00"},
      {250000000, "2025-03-01T17:15:00.250+00:00"},
      {123456000, "2025-03-01T17:15:00.123456+00:00"},
      {1, "2025-03-01T17:15:00.000000001+00:00"},
  };
  const auto base = ledger_sync::parse_instant("2025-03-01T17:15:00Z");
  ASSERT_TRUE(base.has_value());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(format_built(*base + std::chrono::nanoseconds(row.ns)), row.text);
  }
}

}  // namespace
}  // namespace tessary::desktop
