#include "core/mirror/working_copy.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>

#include "core/db/connection.h"
#include "core/ledger_sync/locks.h"
#include "core/base/platform.h"
#include "tests/support/temp_dir.h"

namespace tessary::mirror {
namespace {

namespace fs = std::filesystem;
using Kind = SyncedCopyOutcome::Kind;
using ledger_sync::with_suffix;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Writes (or updates) a small database with a ledger's meta table: its close stamp and a marker
// that tells the copies apart.
void write_ledger(const fs::path& p, const std::optional<std::string>& stamp, const std::string& marker) {
  fs::create_directories(p.parent_path());
  auto conn = db::open_raw(p.string());
  ASSERT_TRUE(conn.ok()) << conn.error().display();
  ASSERT_TRUE(conn->exec_batch("PRAGMA journal_mode = WAL; "
                               "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)")
                  .ok());
  ASSERT_TRUE(conn->execute("INSERT OR REPLACE INTO meta VALUES ('marker', ?1)", marker).ok());
  ASSERT_TRUE(conn->execute("DELETE FROM meta WHERE key = 'sync.closed_stamp'").ok());
  if (stamp) {
    ASSERT_TRUE(conn->execute("INSERT INTO meta VALUES ('sync.closed_stamp', ?1)", *stamp).ok());
  }
}

// The marker of a database, or "(none)" when it cannot be read.
std::string marker_of(const fs::path& p) {
  auto conn = db::open_raw(p.string(), SQLITE_OPEN_READONLY);
  if (!conn.ok()) return "(none)";
  auto v = conn->query_opt("SELECT value FROM meta WHERE key = 'marker'", db::read_text0);
  return v.ok() && v->has_value() ? **v : "(none)";
}

// Leaves a database with data that is only in its "-wal", as a program stopped before its last
// checkpoint would.
void leave_log_behind(const fs::path& p, const std::string& stamp, const std::string& marker) {
  const fs::path scratch = with_suffix(p, ".scratch");
  fs::copy_file(p, scratch);
  auto writer = db::open_raw(scratch.string());
  ASSERT_TRUE(writer->exec_batch("PRAGMA wal_autocheckpoint = 0").ok());
  ASSERT_TRUE(writer->execute("UPDATE meta SET value = ?1 WHERE key = 'sync.closed_stamp'", stamp).ok());
  ASSERT_TRUE(writer->execute("UPDATE meta SET value = ?1 WHERE key = 'marker'", marker).ok());
  fs::copy_file(scratch, p, fs::copy_options::overwrite_existing);
  fs::copy_file(with_suffix(scratch, "-wal"), with_suffix(p, "-wal"), fs::copy_options::overwrite_existing);
}

// The marker of a database read as the engine opens it, its log included, from a scratch copy
// (the file itself stays untouched); `alone`: the file by itself, as a kept copy must open.
std::string marker_read(const fs::path& p, bool alone) {
  testing::TempDir scratch;
  const fs::path copy = scratch.path() / "copy.db";
  std::error_code ec;
  if (!fs::copy_file(p, copy, ec)) return "(none)";
  if (!alone && fs::exists(with_suffix(p, "-wal"))) {
    fs::copy_file(with_suffix(p, "-wal"), with_suffix(copy, "-wal"), ec);
  }
  auto conn = db::open_raw(copy.string());
  if (!conn.ok()) return "(none)";
  auto ok = conn->query_one("PRAGMA integrity_check", db::read_text0);
  if (!ok.ok() || *ok != "ok") return "(damaged)";
  auto v = conn->query_opt("SELECT value FROM meta WHERE key = 'marker'", db::read_text0);
  return v.ok() && v->has_value() ? **v : "(none)";
}

// The ".db" files of a folder; each must stand alone, with no log or shared memory beside it.
std::vector<fs::path> kept_copies(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".db") out.push_back(it->path());
    EXPECT_FALSE(it->path().string().ends_with("-wal") || it->path().string().ends_with("-shm")) << it->path();
  }
  std::sort(out.begin(), out.end());
  return out;
}

// One computer's view of a synced ledger: the ledger in a "Dropbox" folder, the local data
// folder with its working copy and backups. Clock, time zone and names are pinned.
class MirrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    platform::TEST_set_computer_name("DESKTOP-7QK2");
    platform::TEST_set_process_id(100);
    platform::TEST_set_liveness_probe([](std::uint32_t pid) { return pid == 100; });
    platform::TEST_set_clock([] { return *ledger_sync::parse_instant("2025-03-07T14:05:09Z"); });
    ledger_ = dir_.path() / "Dropbox" / "money.db";
    fs::create_directories(ledger_.parent_path());
    local_ = dir_.path() / "local";
    working_ = mirror_folder(ledger_, local_);
    keep_ = local_ / "backups";
  }
  void TearDown() override {
    platform::TEST_set_computer_name(std::nullopt);
    platform::TEST_set_process_id(std::nullopt);
    platform::TEST_set_liveness_probe({});
    platform::TEST_set_clock({});
    TEST_set_stamp_reader({});
    TEST_set_stamp_timeout(std::nullopt);
    platform::TEST_set_file_step_hook({});
  }
  MirrorState state(std::optional<std::string> last, std::vector<std::string> sent) {
    return MirrorState{ledger_.string(), std::move(last), std::move(sent)};
  }
  fs::path kept_copy(const char* kind) const { return keep_ / (std::string("money-") + kind + "-2025-03-07-140509.db"); }

  testing::TempDir dir_;
  fs::path ledger_, local_, working_, keep_;
};

// ---------------------------------------------------------------- paths and state

TEST(WorkingPath, KeyIsTheFnvHashOfTheLowerCasedPath) {
  EXPECT_EQ(mirror_folder("/home/ann/Dropbox/money.db", fs::path("/L")), fs::path("/L/mirror/e182d96da0ca/money.db"));
  EXPECT_EQ(mirror_folder("/HOME/ANN/DROPBOX/MONEY.DB", fs::path("/L")), fs::path("/L/mirror/e182d96da0ca/MONEY.DB"));
  EXPECT_EQ(mirror_folder("/home/ann/Documents/money.db", fs::path("/L")), fs::path("/home/ann/Documents/money.db"));
  EXPECT_EQ(mirror_folder("/home/ann/Dropbox/money.db", std::nullopt), fs::path("/home/ann/Dropbox/money.db"));
  EXPECT_EQ(mirror_folder("/home/ann/Dropbox/", fs::path("/L")).filename(), fs::path("ledger.db"));
}

// Every spelling of one synced ledger has the one working copy, on disk or not yet.
TEST(WorkingPath, EverySpellingOfTheLedgerHasTheSameWorkingCopy) {
  testing::TempDir dir;
  const fs::path real = dir.path() / "Dropbox" / "money.db";
  fs::create_directories(real.parent_path());
  fs::create_directories(dir.path() / "alias");
  fs::create_directory_symlink(dir.path() / "Dropbox", dir.path() / "alias" / "Dropbox");
  const fs::path local = dir.path() / "local";
  const std::string root = dir.path().string();
  for (bool on_disk : {false, true}) {
    SCOPED_TRACE(on_disk ? "the ledger exists" : "the ledger does not exist yet");
    if (on_disk) std::ofstream(real) << "x";
    const fs::path expected = mirror_folder(real, local);
    EXPECT_NE(expected, real);
    for (const std::string& spelling : {root + "//Dropbox/money.db", root + "/./Dropbox/money.db",
                                        root + "/Dropbox/x/../money.db", root + "/alias/Dropbox/money.db"}) {
      SCOPED_TRACE(spelling);
      EXPECT_EQ(mirror_folder(spelling, local), expected);
    }
  }
  fs::create_symlink(real, dir.path() / "Dropbox" / "link.db");
  EXPECT_EQ(mirror_folder(dir.path() / "Dropbox" / "link.db", local), mirror_folder(real, local));
}

// A working copy an earlier build kept under a spelling's own key moves to the one place, with
// its log folded in; one of another ledger, or a place already taken, is left alone.
TEST(WorkingPath, AWorkingCopyKeptUnderASpellingsOldKeyMovesToTheOnePlace) {
  testing::TempDir dir;
  const fs::path local = dir.path() / "local";
  const fs::path spelt = "/no-such-root/Dropbox//money.db";
  // Where an earlier build put it (the key of the path as written) and where it belongs now.
  const fs::path old_copy = local / "mirror" / "5ef9aefe87b1" / "money.db";
  const fs::path working = mirror_folder(spelt, local);
  ASSERT_EQ(working, local / "mirror" / "3c730112a44d" / "money.db");

  write_ledger(old_copy, "S", "base");
  leave_log_behind(old_copy, "S", "unsent session");
  ASSERT_TRUE(write_state(old_copy, MirrorState{spelt.string(), "S", {"S"}}).ok());
  ASSERT_TRUE(take_up_spelt_working_copy(spelt, local).ok());
  EXPECT_FALSE(fs::exists(old_copy));
  EXPECT_FALSE(fs::exists(with_suffix(old_copy, "-wal")));
  EXPECT_EQ(marker_read(working, /*alone=*/true), "unsent session");
  EXPECT_EQ(read_state(working), (MirrorState{spelt.string(), "S", {"S"}}));

  // Nothing moves over a working copy that is there, nor a copy of another ledger.
  write_ledger(old_copy, "S", "second");
  ASSERT_TRUE(take_up_spelt_working_copy(spelt, local).ok());
  EXPECT_EQ(marker_of(old_copy), "second");
  EXPECT_EQ(marker_of(working), "unsent session");
  fs::remove(working);
  ASSERT_TRUE(write_state(old_copy, MirrorState{"/no-such-root/Dropbox/other.db", "S", {"S"}}).ok());
  ASSERT_TRUE(take_up_spelt_working_copy(spelt, local).ok());
  EXPECT_EQ(marker_of(old_copy), "second");
  EXPECT_FALSE(fs::exists(working));
}

TEST(MirrorStateFile, MatchesTheGoldenFileAndReadsBack) {
  testing::TempDir dir;
  const fs::path working = dir.path() / "money.db";
  const MirrorState st{"/home/ann/Dropbox/money.db", "7c9e6679-7425-40de-944b-e07fc1f90ae7",
                       {"0f8fad5b-d9cb-469f-a165-70867728950e", "7c9e6679-7425-40de-944b-e07fc1f90ae7"}};
  const std::string golden = read_file(TESSARY_SOURCE_DIR "/tests/core/golden/mirror_state.json");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(serialize_state(st), golden);
  ASSERT_TRUE(write_state(working, st).ok());
  EXPECT_EQ(read_file(state_path(working)), golden);
  EXPECT_EQ(read_state(working), st);
  EXPECT_EQ(read_file(state_path(working)), golden);

  const MirrorState empty{"x", std::nullopt, {}};
  EXPECT_EQ(serialize_state(empty), "{\n  \"source\": \"x\",\n  \"last_snapshot\": null,\n  \"sent\": []\n}");
}

TEST(MirrorStateFile, ReadingToleratesAbsentKeysAndRejectsBrokenFiles) {
  testing::TempDir dir;
  const fs::path working = dir.path() / "money.db";
  struct Row {
    const char* name;
    const char* json;
    std::optional<MirrorState> expected;
  } rows[] = {
      {"source only", R"({"source": "s"})", MirrorState{"s", std::nullopt, {}}},
      {"unknown keys", R"({"source": "s", "last_snapshot": "a", "sent": ["a"], "x": 2})", MirrorState{"s", "a", {"a"}}},
      {"no source", R"({"last_snapshot": "a"})", std::nullopt},
      {"sent not a list", R"({"source": "s", "sent": "a"})", std::nullopt},
      {"truncated", R"({"source": "s", "sent": [)", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(state_path(working), row.json);
    EXPECT_EQ(read_state(working), row.expected);
  }
  fs::remove(state_path(working));
  EXPECT_EQ(read_state(working), std::nullopt);
  EXPECT_TRUE(sent_stamps(working).empty());
  EXPECT_EQ(read_state_summary(working), std::nullopt);
}

TEST(MirrorStateFile, SentStampsIncludeTheLastSnapshot) {
  testing::TempDir dir;
  const fs::path working = dir.path() / "money.db";
  ASSERT_TRUE(write_state(working, MirrorState{"s", "c", {"a", "b"}}).ok());
  EXPECT_EQ(sent_stamps(working), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(read_state_summary(working), "c");
}

TEST(RecordSentStamp, MovesTheStampToTheEndAndKeepsTheLastTwenty) {
  struct Row {
    const char* name;
    MirrorState before;
    const char* stamp;
    std::vector<std::string> sent_after;
  } rows[] = {
      {"first stamp", {"s", std::nullopt, {}}, "a", {"a"}},
      {"last snapshot joins the list", {"s", "x", {"a"}}, "b", {"a", "x", "b"}},
      {"a stamp sent again moves to the end", {"s", "b", {"a", "b", "c"}}, "a", {"b", "c", "a"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MirrorState st = row.before;
    record_sent_stamp(st, row.stamp);
    EXPECT_EQ(st.sent, row.sent_after);
    EXPECT_EQ(st.last_snapshot, row.stamp);
  }
  MirrorState st{"s", std::nullopt, {}};
  for (int i = 1; i <= 25; ++i) record_sent_stamp(st, "s" + std::to_string(i));
  ASSERT_EQ(st.sent.size(), kMaxSentStamps);
  EXPECT_EQ(st.sent.front(), "s6");
  EXPECT_EQ(st.sent.back(), "s25");
}

// ---------------------------------------------------------------- copying and the stamp thread

TEST(CopyIntoPlace, CarriesALogThatHoldsDataAndDropsTheTargetsOldSideFiles) {
  testing::TempDir dir;
  const fs::path source = dir.path() / "src" / "money.db";
  const fs::path target = dir.path() / "new" / "deeper" / "money.db";
  write_ledger(source, "s1", "base");
  leave_log_behind(source, "s2", "logged");
  fs::create_directories(target.parent_path());
  write_file(with_suffix(target, "-shm"), "stale");
  ASSERT_TRUE(copy_into_place(source, target).ok());
  EXPECT_EQ(marker_of(target), "logged");
  EXPECT_FALSE(fs::exists(with_suffix(target, ".part")));
  EXPECT_FALSE(read_file(with_suffix(target, "-shm")) == "stale");

  auto missing = copy_into_place(dir.path() / "nothing.db", target);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is_io());
  EXPECT_EQ(marker_of(target), "logged");  // the previous copy still stands, its log included
}

TEST(StampWithTimeout, AnswersWithTheStampOrNoStamp) {
  testing::TempDir dir;
  write_ledger(dir.path() / "a.db", "s1", "m");
  EXPECT_EQ(closed_stamp_with_timeout(dir.path() / "a.db", kStampTimeout), StampAnswer(std::string("s1")));
  write_file(dir.path() / "b.db", "not a database, only some text to fill the header of a file");
  EXPECT_EQ(closed_stamp_with_timeout(dir.path() / "b.db", kStampTimeout), StampAnswer(std::optional<std::string>()));
}

TEST(StampWithTimeout, ASlowReaderGivesNoAnswer) {
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  TEST_set_stamp_reader([released](const fs::path&) -> std::optional<std::string> {
    released.wait();
    return "late";
  });
  EXPECT_EQ(closed_stamp_with_timeout("/nowhere.db", std::chrono::milliseconds(10)), std::nullopt);
  release->set_value();
  TEST_set_stamp_reader({});
}

// ---------------------------------------------------------------- refreshing at open

TEST_F(MirrorTest, OutsideASyncedFolderNothingIsTouched) {
  const fs::path plain = dir_.path() / "Documents" / "money.db";
  write_ledger(plain, "s1", "plain");
  const fs::path working = mirror_folder(plain, local_);
  EXPECT_EQ(working, plain);
  auto outcome = adopt_newer_synced_copy(plain, working, keep_);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->kind, Kind::SameFile);
  EXPECT_TRUE(send_snapshot(working, plain, "s2").ok());
  EXPECT_FALSE(fs::exists(state_path(plain)));
  EXPECT_FALSE(fs::exists(local_));
  EXPECT_EQ(*ledger_sync::read_closed_stamp(plain), "s1");
}

TEST_F(MirrorTest, AdoptingANewerSyncedCopyCoversEveryOutcome) {
  const std::string other_ledger = (dir_.path() / "Dropbox" / "other.db").string();
  const std::string same_file_spelt_otherwise = (dir_.path() / "Dropbox" / "." / "money.db").string();
  struct Row {
    const char* name;
    std::optional<std::optional<std::string>> synced;  // nothing: no synced file; else its stamp
    bool working;                                       // a working copy ("work") exists
    std::optional<MirrorState> state;
    Kind kind;
    const char* working_marker;
    std::optional<std::string> last_after;
    std::vector<std::string> sent_after;
    const char* kept_marker;  // the kept copy of the old working copy, or nullptr for none
  } rows[] = {
      {"first open copies the synced file", std::optional<std::string>("S"), false, std::nullopt, Kind::Created,
       "synced", "S", {"S"}, nullptr},
      {"first open before the synced file exists", std::nullopt, false, std::nullopt, Kind::Created, "(none)",
       std::nullopt, {}, nullptr},
      {"synced file carries our last snapshot", std::optional<std::string>("S"), true, state("S", {"S"}),
       Kind::Unchanged, "work", "S", {"S"}, nullptr},
      {"synced file carries an earlier stamp of ours", std::optional<std::string>("A"), true, state("S", {"A", "S"}),
       Kind::Unchanged, "work", "S", {"A", "S"}, nullptr},
      {"another computer closed it since", std::optional<std::string>("T"), true, state("S", {"S"}), Kind::Replaced,
       "synced", "T", {"S", "T"}, "work"},
      {"synced file lost its stamp", std::optional<std::string>(), true, state("S", {"S"}), Kind::Replaced, "synced",
       "S", {"S"}, "work"},
      {"neither carries a stamp", std::optional<std::string>(), true, state(std::nullopt, {}), Kind::Unchanged,
       "work", std::nullopt, {}, nullptr},
      {"synced file is gone", std::nullopt, true, state("S", {"S"}), Kind::Unchanged, "work", "S", {"S"}, nullptr},
      {"working copy without a state", std::optional<std::string>("S"), true, std::nullopt, Kind::Replaced, "synced",
       "S", {"S"}, "work"},
      {"state spells the same file otherwise", std::optional<std::string>("S"), true,
       MirrorState{same_file_spelt_otherwise, "S", {"S"}}, Kind::Unchanged, "work", "S", {"S"}, nullptr},
      {"working copy of another ledger", std::optional<std::string>("S"), true, MirrorState{other_ledger, "S", {"S"}},
       Kind::Created, "synced", "S", {"S"}, "work"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(local_);
    fs::remove(ledger_);
    if (row.synced) write_ledger(ledger_, *row.synced, "synced");
    if (row.working) {
      write_ledger(working_, "W", "work");
      if (row.state) {
        ASSERT_TRUE(write_state(working_, *row.state).ok());
      }
    }

    auto outcome = adopt_newer_synced_copy(ledger_, working_, keep_);
    ASSERT_TRUE(outcome.ok()) << outcome.error().display();
    EXPECT_EQ(outcome->kind, row.kind);
    EXPECT_EQ(marker_of(working_), row.working_marker);
    EXPECT_TRUE(fs::is_directory(working_.parent_path()));
    const auto after = read_state(working_);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->source, ledger_.string());
    EXPECT_EQ(after->last_snapshot, row.last_after);
    EXPECT_EQ(after->sent, row.sent_after);
    if (row.kept_marker) {
      ASSERT_TRUE(outcome->kept.has_value());
      EXPECT_EQ(*outcome->kept, kept_copy("replaced"));
      EXPECT_EQ(marker_read(*outcome->kept, /*alone=*/true), row.kept_marker);
      EXPECT_EQ(kept_copies(keep_), std::vector<fs::path>{*outcome->kept});
    } else {
      EXPECT_FALSE(outcome->kept.has_value());
    }
    if (row.synced) {
      EXPECT_EQ(marker_of(ledger_), "synced");  // never changed by the refresh
    }
  }
}

TEST_F(MirrorTest, NoAnswerFromTheSyncedFileLeavesEverythingAlone) {
  write_ledger(ledger_, "T", "synced");
  write_ledger(working_, "W", "work");
  ASSERT_TRUE(write_state(working_, state("S", {"S"})).ok());
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  TEST_set_stamp_reader([released](const fs::path&) -> std::optional<std::string> {
    released.wait();
    return std::nullopt;
  });
  TEST_set_stamp_timeout(std::chrono::milliseconds(10));

  auto outcome = adopt_newer_synced_copy(ledger_, working_, keep_);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->kind, Kind::NoAnswer);
  EXPECT_EQ(marker_of(working_), "work");

  write_ledger(working_, "N", "work");
  auto sent = send_snapshot(working_, ledger_, "N");
  ASSERT_FALSE(sent.ok());
  EXPECT_TRUE(sent.error().is_invalid());
  EXPECT_EQ(marker_of(ledger_), "synced");
  EXPECT_EQ(read_state(working_), state("S", {"S"}));
  release->set_value();
}

TEST_F(MirrorTest, RefreshThatCannotKeepTheOldWorkingCopyStops) {
  write_ledger(ledger_, "T", "synced");
  write_ledger(working_, "W", "work");
  ASSERT_TRUE(write_state(working_, state("S", {"S"})).ok());
  fs::create_directories(local_);
  write_file(keep_, "a file where the keep folder should be");
  auto outcome = adopt_newer_synced_copy(ledger_, working_, keep_);
  ASSERT_FALSE(outcome.ok());
  EXPECT_TRUE(outcome.error().is_io());
  EXPECT_EQ(marker_of(working_), "work");
  EXPECT_EQ(read_state(working_), state("S", {"S"}));
}

// A working copy left by a crash has its session in its log only; the kept copy holds it alone.
TEST_F(MirrorTest, TheKeptCopyOfACrashedSessionOpensAlone) {
  write_ledger(ledger_, "T", "synced");
  write_ledger(working_, "S", "work");
  leave_log_behind(working_, "S", "unsent session");
  ASSERT_TRUE(write_state(working_, state("S", {"S"})).ok());
  auto outcome = adopt_newer_synced_copy(ledger_, working_, keep_);
  ASSERT_TRUE(outcome.ok()) << outcome.error().display();
  ASSERT_EQ(outcome->kind, Kind::Replaced);
  ASSERT_TRUE(outcome->kept.has_value());
  EXPECT_EQ(marker_read(*outcome->kept, /*alone=*/true), "unsent session");
  EXPECT_EQ(kept_copies(keep_), std::vector<fs::path>{*outcome->kept});
  EXPECT_EQ(marker_of(working_), "synced");
}

// Two refreshes within one second (a start cut short, then the next one): each keeps its own
// copy, and the first stays as it was.
TEST_F(MirrorTest, TwoRefreshesInOneSecondKeepTwoCopies) {
  write_ledger(ledger_, "T1", "synced 1");
  write_ledger(working_, "S", "first session");
  ASSERT_TRUE(write_state(working_, state("S", {"S"})).ok());
  auto first = adopt_newer_synced_copy(ledger_, working_, keep_);
  ASSERT_TRUE(first.ok() && first->kept) << (first.ok() ? "no copy" : first.error().display());

  write_ledger(ledger_, "T2", "synced 2");
  write_ledger(working_, "S", "second session");
  ASSERT_TRUE(write_state(working_, state("S", {"S"})).ok());  // as if the first had not finished
  auto second = adopt_newer_synced_copy(ledger_, working_, keep_);
  ASSERT_TRUE(second.ok() && second->kept) << (second.ok() ? "no copy" : second.error().display());

  EXPECT_EQ(*first->kept, kept_copy("replaced"));
  EXPECT_EQ(*second->kept, keep_ / "money-replaced-2025-03-07-140509-2.db");
  EXPECT_EQ(marker_read(*first->kept, /*alone=*/true), "first session");
  EXPECT_EQ(marker_read(*second->kept, /*alone=*/true), "second session");
}

// A refresh stopped before any one of its file steps, by a failure there or by the end of the
// process, and the next start after it (in the same second): the unsent session of the old
// working copy stands whole in the working copy or in a kept copy read alone, every kept copy
// opens alone, and the next start ends with the synced file in the working copy and the session
// kept.
TEST_F(MirrorTest, ARefreshStoppedAtAnyStepNeverCostsTheSession) {
  auto arrange = [&] {
    fs::remove_all(local_);
    write_ledger(ledger_, "T", "synced");
    write_ledger(working_, "S", "work");
    leave_log_behind(working_, "S", "unsent session");
    ASSERT_TRUE(write_state(working_, state("S", {"S"})).ok());
  };
  // The steps, as a whole refresh passes them.
  std::vector<std::string> steps;
  arrange();
  platform::TEST_set_file_step_hook([&](std::string_view step) -> Result<void> {
    steps.emplace_back(step);
    return Ok();
  });
  ASSERT_TRUE(adopt_newer_synced_copy(ledger_, working_, keep_).ok());
  platform::TEST_set_file_step_hook({});
  ASSERT_GE(steps.size(), 6u);

  auto session_kept = [&](bool working_counts) {
    if (working_counts && marker_read(working_, /*alone=*/false) == "unsent session") return true;
    for (const fs::path& copy : kept_copies(keep_)) {
      if (marker_read(copy, /*alone=*/true) == "unsent session") return true;
    }
    return false;
  };
  for (bool killed : {false, true}) {
    for (std::size_t at = 0; at < steps.size(); ++at) {
      SCOPED_TRACE(std::string(killed ? "killed before " : "failed at ") + steps[at] + " (step " +
                   std::to_string(at) + ")");
      arrange();
      std::size_t reached = 0;
      platform::TEST_set_file_step_hook([&](std::string_view step) -> Result<void> {
        if (reached++ != at) return Ok();
        if (killed) ::raise(SIGKILL);
        return CoreError::io_message("stopped before " + std::string(step));
      });
      if (killed) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          adopt_newer_synced_copy(ledger_, working_, keep_).ignore_error();  // never comes back
          ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      } else {
        auto stopped = adopt_newer_synced_copy(ledger_, working_, keep_);
        EXPECT_FALSE(stopped.ok());
      }
      platform::TEST_set_file_step_hook({});
      EXPECT_TRUE(session_kept(/*working_counts=*/true));

      auto next = adopt_newer_synced_copy(ledger_, working_, keep_);
      ASSERT_TRUE(next.ok()) << next.error().display();
      EXPECT_EQ(marker_of(working_), "synced");
      EXPECT_EQ(read_state(working_)->last_snapshot, "T");
      EXPECT_TRUE(session_kept(/*working_counts=*/false));
    }
  }
}

// ---------------------------------------------------------------- sending at close

class SendTest : public MirrorTest {
 protected:
  // A synced ledger with stamp S and a working copy of ours that a close just stamped N.
  void SetUp() override {
    MirrorTest::SetUp();
    write_ledger(ledger_, "S", "synced");
    write_ledger(working_, "N", "work");
    ASSERT_TRUE(write_state(working_, state("S", {"S"})).ok());
  }
  void expect_synced_untouched() {
    EXPECT_EQ(marker_of(ledger_), "synced");
    EXPECT_EQ(*ledger_sync::read_closed_stamp(ledger_), "S");
    EXPECT_FALSE(fs::exists(with_suffix(ledger_, ".part")));
  }
};

TEST_F(SendTest, SendsTheSnapshotOverTheSyncedLedger) {
  write_file(with_suffix(ledger_, "-shm"), "stale side file");
  ASSERT_TRUE(send_snapshot(working_, ledger_, "N").ok());
  EXPECT_FALSE(fs::exists(with_suffix(ledger_, ".part")));
  EXPECT_FALSE(fs::exists(with_suffix(ledger_, "-shm")));
  EXPECT_EQ(marker_of(ledger_), "work");
  EXPECT_EQ(*ledger_sync::read_closed_stamp(ledger_), "N");
  EXPECT_EQ(read_state(working_), state("N", {"S", "N"}));
}

TEST_F(SendTest, FoldsTheWorkingCopysLogInBeforeSending) {
  leave_log_behind(working_, "N2", "logged work");
  ASSERT_TRUE(send_snapshot(working_, ledger_, "N2").ok());
  EXPECT_EQ(marker_of(ledger_), "logged work");
  EXPECT_EQ(fs::exists(with_suffix(working_, "-wal")) ? fs::file_size(with_suffix(working_, "-wal")) : 0u, 0u);
}

TEST_F(SendTest, RefusesASnapshotWithoutThisClosesStamp) {
  auto sent = send_snapshot(working_, ledger_, "OTHER");
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().display(),
            "the snapshot does not carry this close's stamp (it has N); the synced ledger was left as it was");
  expect_synced_untouched();

  write_ledger(working_, std::nullopt, "work");
  sent = send_snapshot(working_, ledger_, "N");
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().display(),
            "the snapshot does not carry this close's stamp (it has none); the synced ledger was left as it was");
  expect_synced_untouched();
}

TEST_F(SendTest, RefusesWhenTheSnapshotCannotBeMade) {
  fs::remove(working_);
  write_file(working_, "not a database, only some text to fill the header of a file");
  auto sent = send_snapshot(working_, ledger_, "N");
  ASSERT_FALSE(sent.ok());
  EXPECT_TRUE(sent.error().is_invalid());
  EXPECT_EQ(sent.error().display().rfind("the snapshot could not be made (database error: ", 0), 0u);
  EXPECT_TRUE(sent.error().display().ends_with("); the synced ledger was left as it was"));
  expect_synced_untouched();
}

TEST_F(SendTest, WritesBesideALedgerThatAnotherComputerClosedMeanwhile) {
  write_ledger(ledger_, "T", "synced");
  auto sent = send_snapshot(working_, ledger_, "N");
  ASSERT_FALSE(sent.ok());
  const fs::path beside = with_suffix(ledger_, ".from-DESKTOP-7QK2");
  EXPECT_EQ(sent.error().display(),
            "another computer closed this ledger while yours was working from its local copy, so its work is in the "
            "synced file and yours is not." +
                std::string(22, ' ') + "Nothing was overwritten. This session was written beside it as " +
                beside.string() + ". Open that copy to take what you need from it.");
  EXPECT_EQ(marker_of(beside), "work");
  EXPECT_EQ(marker_of(ledger_), "synced");
  EXPECT_EQ(*ledger_sync::read_closed_stamp(ledger_), "T");
  EXPECT_EQ(read_state(working_), state("S", {"S"}));
}

// Lock records play no part in sending: of two computers working at once the first to close is
// sent, and the other then finds a stamp it does not know.
TEST_F(SendTest, SendsWhileAnotherComputersTakeOverIsStillOpen) {
  ledger_sync::LockInfo theirs;
  theirs.computer = "Laptop";
  theirs.pid = 7;
  theirs.token = "theirs";
  theirs.opened_at = platform::now();
  theirs.heartbeat = theirs.opened_at;
  theirs.took_over = true;
  ASSERT_TRUE(ledger_sync::write_via_tmp(ledger_sync::lock_file_path(ledger_, "Laptop"),
                                         ledger_sync::serialize_lock(theirs))
                  .ok());
  ASSERT_TRUE(send_snapshot(working_, ledger_, "N").ok());
  EXPECT_EQ(marker_of(ledger_), "work");
  EXPECT_EQ(*ledger_sync::read_closed_stamp(ledger_), "N");
}

TEST_F(SendTest, RefusesToSendAnotherLedgersWorkingCopy) {
  ASSERT_TRUE(write_state(working_, MirrorState{"/elsewhere/Dropbox/money.db", "S", {"S"}}).ok());
  auto sent = send_snapshot(working_, ledger_, "N");
  ASSERT_FALSE(sent.ok());
  EXPECT_TRUE(sent.error().is_invalid());
  expect_synced_untouched();
}

TEST_F(SendTest, TwentyFiveClosesKeepTheLastTwentyStamps) {
  for (int i = 1; i <= 25; ++i) {
    const std::string stamp = "close-" + std::to_string(i);
    write_ledger(working_, stamp, "work");
    auto sent = send_snapshot(working_, ledger_, stamp);
    ASSERT_TRUE(sent.ok()) << i << ": " << sent.error().display();
  }
  const auto st = read_state(working_);
  ASSERT_TRUE(st.has_value());
  ASSERT_EQ(st->sent.size(), 20u);
  EXPECT_EQ(st->sent.front(), "close-6");
  EXPECT_EQ(st->sent.back(), "close-25");
  EXPECT_EQ(st->last_snapshot, "close-25");
}

// ---------------------------------------------------------------- two computers take turns

TEST(TwoComputers, EachOpenPicksUpTheOtherComputersClose) {
  testing::TempDir dir;
  setenv("TZ", "UTC", 1);
  tzset();
  platform::TEST_set_process_id(100);
  platform::TEST_set_liveness_probe([](std::uint32_t) { return true; });
  const fs::path ledger = dir.path() / "Dropbox" / "money.db";
  fs::create_directories(ledger.parent_path());

  // Opens on `computer`, writes `marker` as the session's work, closes with `stamp`.
  auto session = [&](const std::string& computer, const std::string& marker, const std::string& stamp,
                     Kind expected_refresh) {
    SCOPED_TRACE(computer + " " + marker);
    platform::TEST_set_computer_name(computer);
    const fs::path local = dir.path() / computer;
    const fs::path working = mirror_folder(ledger, local);
    EXPECT_FALSE(ledger_sync::other_holder(ledger, "").has_value());
    EXPECT_FALSE(ledger_sync::stale_copy_message(ledger, sent_stamps(working), read_state_summary(working)));
    auto hold = ledger_sync::acquire_lock(ledger, false);
    ASSERT_TRUE(hold.ok()) << hold.error().display();
    auto refreshed = adopt_newer_synced_copy(ledger, working, local / "backups");
    ASSERT_TRUE(refreshed.ok()) << refreshed.error().display();
    EXPECT_EQ(refreshed->kind, expected_refresh);
    write_ledger(working, stamp, marker);
    ledger_sync::checkpoint_and_tidy_wal(working);
    ASSERT_TRUE(send_snapshot(working, ledger, stamp).ok());
    ASSERT_TRUE(ledger_sync::release_lock(std::move(*hold), stamp).ok());
    EXPECT_EQ(marker_of(ledger), marker);
  };
  session("Home", "home 1", "stamp-1", Kind::Created);
  session("Laptop", "laptop 1", "stamp-2", Kind::Created);
  session("Home", "home 2", "stamp-3", Kind::Replaced);
  session("Home", "home 3", "stamp-4", Kind::Unchanged);
  session("Laptop", "laptop 2", "stamp-5", Kind::Replaced);

  platform::TEST_set_computer_name(std::nullopt);
  platform::TEST_set_process_id(std::nullopt);
  platform::TEST_set_liveness_probe({});
}

}  // namespace
}  // namespace tessary::mirror
