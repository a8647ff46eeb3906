#include "core/db/backup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace tessary::db {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const Date kToday{std::chrono::year(2026), std::chrono::month(3), std::chrono::day(3)};

void touch(const fs::path& p, fs::file_time_type written) {
  std::ofstream(p, std::ios::binary) << "x";
  fs::last_write_time(p, written);
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// An open ledger file with one thing in it that a backup must carry.
struct OpenLedger {
  explicit OpenLedger(const fs::path& p) : path(p) {
    auto opened = open_file(p.string());
    EXPECT_TRUE(opened.ok()) << opened.error().display();
    db = std::move(*opened);
    EXPECT_TRUE(meta_set(db, "marker", "backed up").ok());
  }
  fs::path path;
  LedgerDb db;
};

std::string marker_of(const fs::path& backup) {
  auto conn = open_raw(backup.string());
  if (!conn.ok()) return "(unreadable)";
  auto v = meta_get(*conn, "marker");
  return v.ok() && v->has_value() ? **v : "(none)";
}

TEST(BackupNames, StemAndOwnBackupForms) {
  struct StemRow {
    const char* ledger;
    const char* stem;
  } stems[] = {
      {"/d/home.db", "home"}, {"/d/a.b.db", "a.b"}, {"/d/.hidden", ".hidden"},
      {"/d/noext", "noext"},  {"/d/", "tessary"},   {"", "tessary"},
  };
  for (const auto& row : stems) {
    SCOPED_TRACE(row.ledger);
    EXPECT_EQ(backup_stem(row.ledger), row.stem);
  }
  struct NameRow {
    const char* name;
    bool own;
  } names[] = {
      {"home-2026-03-03.db", true},
      {"home-2026-03-03-before-merge.db", true},
      {"home-2026-03-03.db.db", true},
      {"home-old-2026-03-03.db", false},  // another ledger's backup
      {"home-2026-03-03.DB", false},
      {"home-2026-03-03.db-wal", false},
      {"home-2026-03-03.bak", false},
      {"home-notes.db", false},
      {"home-2026-3-03.db", false},
      {"Home-2026-03-03.db", false},
      {"home2026-03-03.db", false},
      {"home-.db", false},
      // The safety copies: their label comes before the date.
      {"home-before-undo-2026-03-03-101500.db", true},
      {"home-before-import-2026-03-03-101500-2.db", true},
      {"home-replaced-2026-03-03-101500.db", true},
      {"home-unsent-2026-03-03-101500.db", true},
      {"home-replaced-notes.db", false},
      {"home-before-2026-03-03.db", false},  // the daily backup of a ledger named "home-before"
      {"home-unsent-2026-03-03.DB", false},
  };
  for (const auto& row : names) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(is_own_backup_name(row.name, "home"), row.own);
  }
}

TEST(BackupFolder, SyncedLedgersBackUpLocallyOthersBesideTheLedger) {
  struct Row {
    const char* ledger;
    std::optional<fs::path> local;
    const char* folder;
  } rows[] = {
      {"/home/a/Dropbox/money.db", fs::path("/L"), "/L/backups"},
      {"/home/a/Dropbox/money.db", std::nullopt, "/home/a/Dropbox/backups"},
      {"/home/a/Documents/money.db", fs::path("/L"), "/home/a/Documents/backups"},
      {"money.db", std::nullopt, "./backups"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ledger);
    EXPECT_EQ(backups_folder(row.ledger, row.local), fs::path(row.folder));
  }
}

TEST(DailyBackup, FirstOpenOfTheDayWritesAndTheSecondWritesNothing) {
  testing::TempDir dir;
  OpenLedger ledger(dir.path() / "home.db");
  const fs::path folder = dir.path() / "backups" / "nested";
  auto first = write_backup(ledger.db, folder, ledger.path, 14, kToday);
  ASSERT_TRUE(first.ok()) << first.error().display();
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ(**first, folder / "home-2026-03-03.db");
  EXPECT_EQ(marker_of(**first), "backed up");

  const auto before = names_in(folder);
  ASSERT_TRUE(meta_set(ledger.db, "marker", "changed later").ok());
  auto second = write_backup(ledger.db, folder, ledger.path, 14, kToday);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->has_value());
  EXPECT_EQ(names_in(folder), before);
  EXPECT_EQ(marker_of(folder / "home-2026-03-03.db"), "backed up");
}

TEST(DailyBackup, PrunesTheOldestByLastWriteTimeNotByName) {
  testing::TempDir dir;
  OpenLedger ledger(dir.path() / "home.db");
  const fs::path folder = dir.path() / "backups";
  fs::create_directories(folder);
  // Day 1 of the names is the newest file on disk, day 15 the oldest.
  const auto newest = fs::file_time_type::clock::now() - 1h;
  for (int day = 1; day <= 15; ++day) {
    char name[32];
    std::snprintf(name, sizeof name, "home-2026-01-%02d.db", day);
    touch(folder / name, newest - std::chrono::hours(24 * day));
  }
  auto written = write_backup(ledger.db, folder, ledger.path, 14, kToday);
  ASSERT_TRUE(written.ok()) << written.error().display();
  const auto left = names_in(folder);
  EXPECT_EQ(left.size(), 14u);
  EXPECT_FALSE(left.count("home-2026-01-15.db"));
  EXPECT_FALSE(left.count("home-2026-01-14.db"));
  EXPECT_TRUE(left.count("home-2026-01-13.db"));
  EXPECT_TRUE(left.count("home-2026-03-03.db"));
}

TEST(DailyBackup, NeverPrunesFilesThatAreNotThisLedgersBackups) {
  testing::TempDir dir;
  OpenLedger ledger(dir.path() / "home.db");
  const fs::path folder = dir.path() / "backups";
  fs::create_directories(folder);
  const auto old = fs::file_time_type::clock::now() - 24h * 365;
  const std::set<std::string> foreign = {
      "home-old-2026-01-01.db", "home-2026-01-01.DB", "home-2026-01-01.db-wal", "home-2026-01-01.bak",
      "home-notes.db",          "other-2026-01-01.db", "home-replaced-notes.db",
  };
  for (const auto& name : foreign) touch(folder / name, old);
  touch(folder / "home-2026-01-01.db", old);
  touch(folder / "home-2026-01-02-before-merge.db", old + 1h);

  auto written = write_backup(ledger.db, folder, ledger.path, 1, kToday);
  ASSERT_TRUE(written.ok()) << written.error().display();
  std::set<std::string> expected = foreign;
  expected.insert("home-2026-03-03.db");
  // Pruned but for its log, which holds data: the pair stays together.
  expected.insert("home-2026-01-01.db");
  EXPECT_EQ(names_in(folder), expected);
}

TEST(DailyBackup, KeepsAtMostTheNewestCopiesOfEveryKindAndLeavesAnotherLedgersAlone) {
  testing::TempDir dir;
  OpenLedger ledger(dir.path() / "home.db");
  const fs::path folder = dir.path() / "backups";
  fs::create_directories(folder);
  // Twenty copies of "home", one of every kind in turn, the first the oldest; and as many of
  // "work", older still, which home's pruning must never touch.
  const char* forms[] = {"home-2026-01-%02d.db", "home-before-undo-2026-01-%02d-101500.db",
                         "home-before-import-2026-01-%02d-101500.db", "home-replaced-2026-01-%02d-101500.db",
                         "home-unsent-2026-01-%02d-101500.db", "home-2026-01-%02d-1015-before-category-merge.db"};
  const auto start = fs::file_time_type::clock::now() - 24h * 100;
  std::vector<std::string> home;
  std::set<std::string> work;
  for (int i = 0; i < 20; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, forms[i % 6], i + 1);
    home.push_back(name);
    touch(folder / name, start + std::chrono::hours(24 * i));
    std::snprintf(name, sizeof name, "work-unsent-2026-01-%02d-101500.db", i + 1);
    work.insert(name);
    touch(folder / name, start - std::chrono::hours(24 * (i + 1)));
  }
  auto written = write_backup(ledger.db, folder, ledger.path, 14, kToday);
  ASSERT_TRUE(written.ok()) << written.error().display();
  // Today's copy and the newest 13 of the twenty stay; the oldest seven go, whatever their kind.
  std::set<std::string> expected = work;
  expected.insert("home-2026-03-03.db");
  expected.insert(home.begin() + 7, home.end());
  EXPECT_EQ(names_in(folder), expected);
}

TEST(DailyBackup, NamesWithQuotesAndLedgersWithoutAFileName) {
  testing::TempDir dir;
  OpenLedger quoted(dir.path() / "O'Brien's money.db");
  auto written = write_backup(quoted.db, dir.path() / "b'ups", quoted.path, 14, kToday);
  ASSERT_TRUE(written.ok()) << written.error().display();
  EXPECT_EQ(**written, dir.path() / "b'ups" / "O'Brien's money-2026-03-03.db");
  EXPECT_EQ(marker_of(**written), "backed up");

  written = write_backup(quoted.db, dir.path() / "bare", dir.path() / "", 14, kToday);
  ASSERT_TRUE(written.ok()) << written.error().display();
  EXPECT_EQ(**written, dir.path() / "bare" / "tessary-2026-03-03.db");
}

// ---- kept copies ----

// A database in the middle of a session, as a crash leaves it: its last change is in its log only.
// The writer is closed without folding the log in (the engine would fold it at the last close).
void leave_session_in_log(const fs::path& p, const std::string& marker) {
  {
    auto opened = open_file(p.string());
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    ASSERT_TRUE(meta_set(*opened, "marker", "before the session").ok());
  }
  const fs::path scratch = p.string() + ".scratch";
  for (const char* side : {"", "-wal", "-shm"}) fs::remove(scratch.string() + side);
  fs::copy_file(p, scratch);
  auto writer = open_raw(scratch.string());
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE(writer->exec_batch("PRAGMA wal_autocheckpoint = 0").ok());
  ASSERT_TRUE(meta_set(*writer, "marker", marker).ok());
  fs::copy_file(scratch, p, fs::copy_options::overwrite_existing);
  fs::copy_file(scratch.string() + "-wal", p.string() + "-wal", fs::copy_options::overwrite_existing);
  ASSERT_GT(fs::file_size(p.string() + "-wal"), 0u);
}

// The marker of a kept copy opened alone, from a folder of its own, after an integrity check.
std::string marker_alone(const fs::path& copy) {
  testing::TempDir scratch;
  const fs::path alone = scratch.path() / "alone.db";
  fs::copy_file(copy, alone);
  auto conn = open_raw(alone.string());
  if (!conn.ok()) return "(unreadable)";
  auto ok = conn->query_one("PRAGMA integrity_check", read_text0);
  if (!ok.ok() || *ok != "ok") return "(damaged)";
  auto v = meta_get(*conn, "marker");
  return v.ok() && v->has_value() ? **v : "(none)";
}

// Both ways of keeping a copy, each twice under one name: the first copy is "<base>.db", the
// second "<base>-2.db", the first untouched by the second; each opens alone, and nothing but the
// copies is left in the folder (no log, no shared memory, no part file).
TEST(KeptCopies, EachIsOneWholeFileUnderANameOfItsOwn) {
  struct Row {
    const char* name;
    bool from_file;  // keep_file_copy of a closed database with its session in its log
  } rows[] = {{"from the open connection", false}, {"from a file whose session is in its log", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TempDir dir;
    const fs::path source = dir.path() / "home.db";
    const fs::path folder = dir.path() / "kept" / "deeper";
    std::optional<OpenLedger> open;
    auto keep = [&](const std::string& marker) -> Result<fs::path> {
      if (row.from_file) {
        fs::remove(source.string() + "-wal");
        fs::remove(source.string() + "-shm");
        leave_session_in_log(source, marker);
        return keep_file_copy(source, folder, "home-replaced-2026-03-03-101500");
      }
      if (!open) open.emplace(source);
      TRY(meta_set(open->db, "marker", marker));
      return keep_copy(open->db, folder, "home-replaced-2026-03-03-101500");
    };
    auto first = keep("first session");
    ASSERT_TRUE(first.ok()) << first.error().display();
    auto second = keep("second session");
    ASSERT_TRUE(second.ok()) << second.error().display();
    EXPECT_EQ(*first, folder / "home-replaced-2026-03-03-101500.db");
    EXPECT_EQ(*second, folder / "home-replaced-2026-03-03-101500-2.db");
    EXPECT_EQ(marker_alone(*first), "first session");
    EXPECT_EQ(marker_alone(*second), "second session");
    EXPECT_EQ(names_in(folder),
              (std::set<std::string>{"home-replaced-2026-03-03-101500.db", "home-replaced-2026-03-03-101500-2.db"}));
  }
}

// A name taken by anything (a file that is no copy, a folder) is passed over and left as it was.
TEST(KeptCopies, ATakenNameIsNeverReplaced) {
  testing::TempDir dir;
  OpenLedger ledger(dir.path() / "home.db");
  const fs::path folder = dir.path() / "kept";
  fs::create_directories(folder / "home-2026-03-03-1015-2.db");
  std::ofstream(folder / "home-2026-03-03-1015.db") << "the user's own file";
  auto kept = keep_copy(ledger.db, folder, "home-2026-03-03-1015");
  ASSERT_TRUE(kept.ok()) << kept.error().display();
  EXPECT_EQ(*kept, folder / "home-2026-03-03-1015-3.db");
  EXPECT_EQ(marker_alone(*kept), "backed up");
  std::ifstream own(folder / "home-2026-03-03-1015.db");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(own), {}), "the user's own file");
  EXPECT_TRUE(fs::is_directory(folder / "home-2026-03-03-1015-2.db"));
}

// A copy goes with its side files; one whose log holds data stays, log and all.
TEST(KeptCopies, RemovingACopyTakesItsSideFilesAndNeverLeavesALogAlone) {
  testing::TempDir dir;
  const fs::path whole = dir.path() / "home-2026-01-01.db";
  std::ofstream(whole) << "x";
  std::ofstream(whole.string() + "-wal");  // empty: a log folded in
  std::ofstream(whole.string() + "-shm") << "index";
  EXPECT_TRUE(remove_copy(whole));
  EXPECT_TRUE(names_in(dir.path()).empty());

  const fs::path logged = dir.path() / "home-replaced-2026-01-01-101500.db";
  leave_session_in_log(logged, "only in the log");
  EXPECT_FALSE(remove_copy(logged));
  EXPECT_TRUE(fs::exists(logged));
  EXPECT_GT(fs::file_size(logged.string() + "-wal"), 0u);
}

TEST(PlainCopy, ReplacesTheTargetOnlyWithACompleteCopy) {
  testing::TempDir dir;
  OpenLedger ledger(dir.path() / "home.db");
  const fs::path target = dir.path() / "copies" / "home-2026-03-03-manual.db";
  ASSERT_TRUE(vacuum_into(ledger.db, target).ok());
  EXPECT_EQ(marker_of(target), "backed up");

  ASSERT_TRUE(meta_set(ledger.db, "marker", "second copy").ok());
  ASSERT_TRUE(vacuum_into(ledger.db, target).ok());
  EXPECT_EQ(marker_of(target), "second copy");
  EXPECT_FALSE(fs::exists(target.string() + ".part"));

  // A copy that cannot be made leaves the previous one in place.
  fs::create_directories(target.string() + ".part/blocker");
  ASSERT_TRUE(meta_set(ledger.db, "marker", "third copy").ok());
  auto failed = vacuum_into(ledger.db, target);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().is_io());
  EXPECT_EQ(marker_of(target), "second copy");
}

TEST(PlainCopy, FolderThatCannotBeMadeIsAnIoError) {
  testing::TempDir dir;
  OpenLedger ledger(dir.path() / "home.db");
  std::ofstream(dir.path() / "file") << "x";
  auto failed = vacuum_into(ledger.db, dir.path() / "file" / "copy.db");
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().is_io());
  auto daily = write_backup(ledger.db, dir.path() / "file" / "backups", ledger.path, 14, kToday);
  ASSERT_FALSE(daily.ok());
  EXPECT_TRUE(daily.error().is_io());
}

}  // namespace
}  // namespace tessary::db
