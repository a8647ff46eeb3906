#include "core/ledger_sync/locks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>

#include "core/db/connection.h"
#include "core/base/platform.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tessary::ledger_sync {
namespace {

namespace fs = std::filesystem;

Instant at(std::string_view text) {
  auto t = parse_instant(text);
  EXPECT_TRUE(t.has_value()) << text;
  return t.value_or(Instant{});
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A small database with the meta table a ledger has; `stamp` is its close stamp.
void write_ledger(const fs::path& p, const std::optional<std::string>& stamp) {
  auto conn = db::open_raw(p.string());
  ASSERT_TRUE(conn.ok()) << conn.error().display();
  ASSERT_TRUE(conn->exec_batch("PRAGMA journal_mode = WAL; "
                               "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)")
                  .ok());
  ASSERT_TRUE(conn->execute("DELETE FROM meta WHERE key = 'sync.closed_stamp'").ok());
  if (stamp) {
    ASSERT_TRUE(conn->execute("INSERT INTO meta VALUES ('sync.closed_stamp', ?1)", *stamp).ok());
  }
}

// Simulates computers and processes: the computer's name, this process's id, the processes
// that run, the clock and the local time zone are all pinned for the test.
class LockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    be("Home PC", 100);
    running_ = {100};
    platform::TEST_set_liveness_probe([this](std::uint32_t pid) { return running_.count(pid) > 0; });
    platform::TEST_set_clock([this] { return now_; });
    ledger_ = dir_.path() / "money.db";
  }
  void TearDown() override {
    platform::TEST_set_computer_name(std::nullopt);
    platform::TEST_set_process_id(std::nullopt);
    platform::TEST_set_liveness_probe({});
    platform::TEST_set_clock({});
  }
  // Acts as process `pid` of computer `name` from here on.
  void be(const std::string& name, std::uint32_t pid) {
    platform::TEST_set_computer_name(name);
    platform::TEST_set_process_id(pid);
  }
  LockInfo record(std::string computer, std::uint32_t pid, std::string token, std::string_view opened,
                  bool took_over = false) {
    LockInfo r;
    r.computer = std::move(computer);
    r.pid = pid;
    r.token = std::move(token);
    r.opened_at = at(opened);
    r.heartbeat = r.opened_at;
    r.took_over = took_over;
    return r;
  }
  // Writes a record into the computer's lock file as that computer would.
  void place(const LockInfo& r) { ASSERT_TRUE(write_via_tmp(lock_file_path(ledger_, r.computer), serialize_lock(r)).ok()); }

  testing::TempDir dir_;
  fs::path ledger_;
  std::set<std::uint32_t> running_;
  Instant now_ = at("2025-03-07T14:05:09Z");
};

// ---------------------------------------------------------------- names and the record format

TEST(LockNames, SlugKeepsAsciiLettersAndDigitsJoinedByHyphens) {
  struct Row {
    const char* name;
    const char* slug;
  } rows[] = {
      {"DESKTOP-7QK2", "desktop-7qk2"},
      {"  My PC (2)  ", "my-pc-2"},
      {"Zo\xC3\xAB's laptop", "zo-s-laptop"},
      {"---", "computer"},
      {"", "computer"},
      {"a--b__c", "a-b-c"},
      {"-lead and trail-", "lead-and-trail"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(computer_slug(row.name), row.slug);
  }
}

TEST(LockNames, LockFilesAppendToTheWholeLedgerPath) {
  EXPECT_EQ(lock_file_path("/d/money.db", "Home PC"), fs::path("/d/money.db.home-pc.lock"));
  EXPECT_EQ(shared_lock_file_path("/d/money.db"), fs::path("/d/money.db.lock"));
}

// The environment's names, first one set and not blank; without any, lock records fall back on
// the system's host name while the phone pack says "another computer".
TEST(LockNames, TheEnvironmentNamesTheComputerAndLocksFallBackOnTheHostName) {
  platform::TEST_set_computer_name(std::nullopt);
  const std::string host = platform::host_name().value_or("another computer");
  struct Row {
    const char* name;
    std::optional<std::string> computername, hostname, host_var;
    std::string locks;  // computer_name()
    std::string shown;  // shown_computer_name()
  };
  const std::vector<Row> rows = {
      {"COMPUTERNAME first", "Desk", "box", "shell", "Desk", "Desk"},
      {"HOSTNAME when COMPUTERNAME is blank", " \t", " Laptop ", "shell", "Laptop", "Laptop"},
      {"HOST last", std::nullopt, std::nullopt, "Den PC", "Den PC", "Den PC"},
      {"none set", std::nullopt, std::nullopt, std::nullopt, host, "another computer"},
      {"all blank", "", " ", "\t", host, "another computer"},
      {"not UTF-8", "\xFF", std::nullopt, std::nullopt, host, "another computer"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ::tessary::testing::ScopedEnv a("COMPUTERNAME", r.computername), b("HOSTNAME", r.hostname), c("HOST", r.host_var);
    EXPECT_EQ(computer_name(), r.locks);
    EXPECT_EQ(shown_computer_name(), r.shown);
  }
}

TEST(LockNames, ComputerWithoutAnyNameIsAnotherComputer) {
  platform::TEST_set_computer_name("");
  EXPECT_EQ(computer_name(), "another computer");
  EXPECT_EQ(computer_slug(computer_name()), "another-computer");
  platform::TEST_set_computer_name(std::nullopt);
}

TEST(LockFormat, InstantsUseTheFewestFractionDigitsThatHoldTheValue) {
  using std::chrono::nanoseconds;
  const Instant base = at("2025-03-07T14:05:09Z");
  struct Row {
    long long ns;
    const char* text;
  } rows[] = {
      {0, "2025-03-07T14:05:09Z"},
      {123000000, "2025-03-07T14:05:09.123Z"},
      {100000000, "2025-03-07T14:05:09.100Z"},
      {123456000, "2025-03-07T14:05:09.123456Z"},
      {123456700, "2025-03-07T14:05:09.123456700Z"},
      {1, "2025-03-07T14:05:09.000000001Z"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const Instant t = base + nanoseconds(row.ns);
    EXPECT_EQ(format_instant(t), row.text);
    EXPECT_EQ(parse_instant(row.text), t);
  }
}

TEST(LockFormat, ParsesOffsetsToUtcAndRejectsOtherTexts) {
  EXPECT_EQ(parse_instant("2025-03-07T16:05:09+02:00"), at("2025-03-07T14:05:09Z"));
  EXPECT_EQ(format_instant(*parse_instant("2261-12-31T23:59:59Z")), "2261-12-31T23:59:59Z");
  EXPECT_EQ(parse_instant("2025-03-07T09:35:09.5-04:30"), at("2025-03-07T14:05:09.500Z"));
  for (const char* bad : {"2025-03-07 14:05:09Z", "2025-02-30T00:00:00Z", "2025-03-07T24:00:00Z",
                          "2025-03-07T14:05:09", "2025-03-07T14:05:09.Z", "2025-03-07T14:05:09Zjunk", "",
                          // Years whose nanoseconds since 1970 do not fit in 64 bits.
                          "7541-12-31T23:59:59Z", "2262-04-12T00:00:00Z", "1677-01-01T00:00:00Z"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_instant(bad).has_value());
  }
}

TEST_F(LockTest, RecordMatchesTheGoldenFileAndReadsBack) {
  LockInfo r = record("Home PC", 4242, "0f8fad5b-d9cb-469f-a165-70867728950e", "2025-03-07T14:05:09.1234567Z", true);
  r.heartbeat = at("2025-03-07T18:00:00Z");
  r.closed_at = r.heartbeat;
  r.stamp = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  const std::string golden = read_file(TESSARY_SOURCE_DIR "/tests/core/golden/lock_record.json");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(serialize_lock(r), golden);
  EXPECT_EQ(parse_lock(golden), r);
}

TEST_F(LockTest, OpenRecordLeavesOutUnsetKeys) {
  const LockInfo r = record("Home PC", 7, "t", "2025-03-07T14:05:09Z");
  const std::string bytes = serialize_lock(r);
  EXPECT_EQ(bytes,
            "{\n  \"computer\": \"Home PC\",\n  \"pid\": 7,\n  \"token\": \"t\",\n"
            "  \"opened_at\": \"2025-03-07T14:05:09Z\",\n  \"heartbeat\": \"2025-03-07T14:05:09Z\"\n}");
  const auto back = parse_lock(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(back->closed_at.has_value());
  EXPECT_FALSE(back->stamp.has_value());
  EXPECT_FALSE(back->took_over);
}

TEST(LockFormat, IncompleteOrWrongRecordsAreUnreadable) {
  const std::string head = R"("computer": "pc", "token": "t", "opened_at": "2025-03-07T14:05:09Z", )"
                           R"("heartbeat": "2025-03-07T14:05:09Z")";
  struct Row {
    const char* name;
    std::string json;
    bool readable;
  } rows[] = {
      {"complete", "{" + head + R"(, "pid": 5})", true},
      {"nulls and unknown keys", "{" + head + R"(, "pid": 5, "closed_at": null, "stamp": null, "x": 1})", true},
      {"largest pid", "{" + head + R"(, "pid": 4294967295})", true},
      {"only computer and pid", R"({"computer": "pc", "pid": 5})", false},
      {"pid too large", "{" + head + R"(, "pid": 4294967296})", false},
      {"negative pid", "{" + head + R"(, "pid": -1})", false},
      {"fractional pid", "{" + head + R"(, "pid": 1.5})", false},
      {"pid as text", "{" + head + R"(, "pid": "5"})", false},
      {"bad closed_at", "{" + head + R"(, "pid": 5, "closed_at": "yesterday"})", false},
      {"took_over as text", "{" + head + R"(, "pid": 5, "took_over": "yes"})", false},
      {"not an object", "[1, 2]", false},
      {"not JSON", "{\"computer\": ", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parse_lock(row.json).has_value(), row.readable);
  }
}

// ---------------------------------------------------------------- scanning and liveness

TEST_F(LockTest, ScanReadsOnlyThisLedgersLockFiles) {
  const std::string bytes = serialize_lock(record("Home PC", 100, "t", "2025-03-07T14:05:09Z"));
  for (const char* name : {"money.db.home-pc.lock", "money.db.lock", "money.db.home-pc.lock.tmp",
                           "money.db.lock.old.lock", "money.db.home-pc (Conflicted copy).lock",
                           "other.db.home-pc.lock", "money.db.broken.lock"}) {
    write_file(dir_.path() / name, std::string(name) == "money.db.broken.lock" ? "{" : bytes);
  }
  EXPECT_EQ(scan_lock_files(ledger_).size(), 2u);
  EXPECT_TRUE(scan_lock_files(dir_.path() / "missing-folder" / "money.db").empty());
}

TEST_F(LockTest, LivenessDependsOnComputerProcessAndClose) {
  struct Row {
    const char* name;
    const char* computer;
    std::uint32_t pid;
    bool closed;
    bool live;
  } rows[] = {
      {"this computer, running process", "Home PC", 100, false, true},
      {"this computer, ended process", "Home PC", 555, false, false},
      {"other computer, pid unknown here", "Laptop", 555, false, true},
      {"this computer, closed", "Home PC", 100, true, false},
      {"other computer, closed", "Laptop", 555, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LockInfo r = record(row.computer, row.pid, "t", "2025-03-07T14:05:09Z");
    if (row.closed) r.closed_at = r.opened_at;
    EXPECT_EQ(is_live(r), row.live);
  }
}

TEST(ProcessProbe, RealProbeSeesRunningEndedAndInvalidPids) {
  EXPECT_TRUE(platform::process_running(static_cast<std::uint32_t>(getpid())));
  EXPECT_TRUE(platform::process_running(1));  // init runs, whoever may signal it
  EXPECT_FALSE(platform::process_running(0));
  EXPECT_FALSE(platform::process_running(0xFFFFFFFFu));
  EXPECT_FALSE(platform::process_running(0x80000000u));
  // A child that has exited but is not yet reaped is a zombie: it no longer runs.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  bool zombie_seen = false;
  for (int i = 0; i < 30000 && !zombie_seen; ++i) {  // up to 30 s on a busy machine
    zombie_seen = !platform::process_running(static_cast<std::uint32_t>(child));
    if (!zombie_seen) usleep(1000);
  }
  EXPECT_TRUE(zombie_seen);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_FALSE(platform::process_running(static_cast<std::uint32_t>(child)));
}

TEST_F(LockTest, OutrankingFavoursOlderHoldersAndNewerTakeOvers) {
  struct Row {
    const char* name;
    bool hold_took_over;
    const char* other_opened;
    bool other_took_over;
    bool outranks;
  } rows[] = {
      {"older plain holder beats a newer plain open", false, "2025-03-07T14:00:00Z", false, true},
      {"newer plain open does not beat the holder", false, "2025-03-07T15:00:00Z", false, false},
      {"newer take-over beats the holder", false, "2025-03-07T15:00:00Z", true, true},
      {"older holder does not beat a take-over", true, "2025-03-07T14:00:00Z", false, false},
      {"older take-over does not beat a newer take-over", true, "2025-03-07T14:00:00Z", true, false},
      {"same opened_at never outranks", false, "2025-03-07T14:05:09Z", true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(lock_file_path(ledger_, "Laptop"));
    place(record("Laptop", 7, "theirs", row.other_opened, row.other_took_over));
    LedgerLock hold(ledger_, "mine", "Home PC", at("2025-03-07T14:05:09Z"), row.hold_took_over);
    EXPECT_EQ(other_live_holder(hold).has_value(), row.outranks);
    hold.closed = true;  // the test owns no files to drop
  }
}

TEST_F(LockTest, OwnProcessNeverOutranksItself) {
  place(record("Home PC", 100, "older-token-of-this-process", "2025-03-07T14:00:00Z"));
  LedgerLock hold(ledger_, "mine", "Home PC", at("2025-03-07T14:05:09Z"), false);
  EXPECT_FALSE(other_live_holder(hold).has_value());
  hold.closed = true;
}

// ---------------------------------------------------------------- take, keep, close, drop

TEST_F(LockTest, TakingWritesBothFilesWithHeartbeatAtOpen) {
  auto hold = take_lock(ledger_, false, now_, "Home PC");
  ASSERT_TRUE(hold.ok()) << hold.error().display();
  const auto own = read_lock_file(lock_file_path(ledger_, "Home PC"));
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->token, hold->token);
  EXPECT_EQ(own->pid, 100u);
  EXPECT_EQ(own->heartbeat, own->opened_at);
  EXPECT_EQ(own->opened_at, now_);
  EXPECT_EQ(read_lock_file(shared_lock_file_path(ledger_)), own);
  EXPECT_EQ(hold->token.size(), 36u);
  EXPECT_EQ(hold->token[14], '4');
  EXPECT_FALSE(fs::exists(with_suffix(lock_file_path(ledger_, "Home PC"), ".tmp")));
}

TEST_F(LockTest, PlainOpenIsRefusedWhileAnotherComputerHoldsTheLedger) {
  place(record("Laptop", 7, "theirs", "2025-03-07T13:00:00Z"));
  auto refused = take_lock(ledger_, false, now_, "Home PC");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().is_invalid());
  EXPECT_EQ(refused.error().display(),
            "This ledger is open on Laptop (since 3/7 1:00 PM). Close Tessary there, or take it over here.");
  EXPECT_FALSE(fs::exists(lock_file_path(ledger_, "Home PC")));
}

TEST_F(LockTest, InUseMessageWritesTwelveHourLocalTime) {
  struct Row {
    const char* opened;
    const char* since;
  } rows[] = {
      {"2025-03-07T00:05:00Z", "3/7 12:05 AM"},
      {"2025-12-31T12:00:59Z", "12/31 12:00 PM"},
      {"2025-01-02T23:59:00Z", "1/2 11:59 PM"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.opened);
    EXPECT_EQ(in_use_message(record("X", 1, "t", row.opened)),
              std::string("This ledger is open on X (since ") + row.since +
                  "). Close Tessary there, or take it over here.");
  }
}

TEST_F(LockTest, TakeOverFromAnotherComputerMakesTheOldHolderLoseIt) {
  auto home = take_lock(ledger_, false, now_, "Home PC");
  ASSERT_TRUE(home.ok());

  be("Laptop", 200);
  EXPECT_TRUE(other_holder(ledger_, "").has_value());
  auto laptop = take_lock(ledger_, true, now_ + std::chrono::minutes(5), "Laptop");
  ASSERT_TRUE(laptop.ok()) << laptop.error().display();
  EXPECT_TRUE(read_lock_file(lock_file_path(ledger_, "Laptop"))->took_over);
  auto laptop_kept = check_lock_kept(*laptop);
  ASSERT_TRUE(laptop_kept.ok());
  EXPECT_TRUE(*laptop_kept);

  be("Home PC", 100);
  auto home_kept = check_lock_kept(*home);
  ASSERT_TRUE(home_kept.ok());
  EXPECT_FALSE(*home_kept);
}

// A computer switched off while it held the ledger leaves its record open for ever. The computer
// that took the ledger over from it knows that record no more, in every later hold of its own;
// every other computer is still told of it.
TEST_F(LockTest, ATakeOverEndsTheOldHoldForTheTakerAlone) {
  place(record("Office PC", 300, "office", "2025-03-07T09:00:00Z"));
  be("Laptop", 200);
  ASSERT_EQ(other_holder(ledger_, "")->computer, "Office PC");
  auto laptop = take_lock(ledger_, true, now_, "Laptop");
  ASSERT_TRUE(laptop.ok()) << laptop.error().display();
  const std::vector<TakenOverRecord> taken = laptop->taken_over;
  EXPECT_EQ(taken, (std::vector<TakenOverRecord>{{"Office PC", "2025-03-07T09:00:00Z"}}));

  be("Home PC", 100);
  std::set<std::string> holders;
  for (const auto& r : live_locks(ledger_)) holders.insert(r.computer);
  EXPECT_EQ(holders, (std::set<std::string>{"Office PC", "Laptop"}));  // the open take-over holds it too

  be("Laptop", 200);
  ASSERT_TRUE(release_lock(std::move(*laptop), "stamp").ok());
  EXPECT_FALSE(other_holder(ledger_, "", taken).has_value());
  // Each plain hold writes over the take-over's record; none is refused or outranked.
  for (int open = 1; open <= 3; ++open) {
    SCOPED_TRACE(open);
    auto again = take_lock(ledger_, false, now_ + std::chrono::minutes(open), "Laptop", taken);
    ASSERT_TRUE(again.ok()) << again.error().display();
    EXPECT_EQ(again->taken_over, taken);
    EXPECT_FALSE(other_live_holder(*again).has_value());
    auto kept = check_lock_kept(*again);
    ASSERT_TRUE(kept.ok());
    EXPECT_TRUE(*kept);
    ASSERT_TRUE(release_lock(std::move(*again), "stamp").ok());
  }

  // Home PC took nothing over: Office PC's record holds the ledger for it until Office PC closes.
  be("Home PC", 100);
  ASSERT_TRUE(other_holder(ledger_, "").has_value());
  EXPECT_EQ(other_holder(ledger_, "")->token, "office");
  EXPECT_FALSE(take_lock(ledger_, false, now_ + std::chrono::minutes(10), "Home PC").ok());

  // Office PC opens again: a new record, which holds the ledger for the taker too.
  place(record("Office PC", 300, "office-again", "2025-03-07T15:00:00Z"));
  be("Laptop", 200);
  ASSERT_TRUE(other_holder(ledger_, "", taken).has_value());
  EXPECT_EQ(other_holder(ledger_, "", taken)->token, "office-again");
}

// A taken-over record is known by its computer and its opened_at as stored; any other record
// holds the ledger, however its time compares with the take-over's (the clocks of two computers
// may be minutes apart).
TEST_F(LockTest, ATakenOverRecordIsKnownByItsComputerAndStoredOpenedAtAlone) {
  const std::vector<TakenOverRecord> taken{{"Office PC", "2025-03-07T09:00:00Z"}};
  struct Row {
    const char* name;
    const char* computer;
    const char* opened;
    bool holds;
  } rows[] = {
      {"the record taken over", "Office PC", "2025-03-07T09:00:00Z", false},
      {"opened again after the take-over", "Office PC", "2025-03-07T16:00:00Z", true},
      {"opened again, its clock behind the taker's", "Office PC", "2025-03-07T08:58:00Z", true},
      {"the same instant written otherwise", "Office PC", "2025-03-07T10:00:00+01:00", true},
      {"another computer opened at that time", "Desk PC", "2025-03-07T09:00:00Z", true},
  };
  be("Laptop", 200);
  // The taker's own closed take-over is beside them, as it is after its close.
  LockInfo closed_take_over = record("Laptop", 200, "laptop", "2025-03-07T14:00:00Z", true);
  closed_take_over.closed_at = at("2025-03-07T14:30:00Z");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    place(closed_take_over);
    write_file(lock_file_path(ledger_, row.computer),
               std::string(R"({"computer": ")") + row.computer + R"(", "pid": 300, "token": "t", "opened_at": ")" +
                   row.opened + R"(", "heartbeat": ")" + row.opened + R"("})");
    EXPECT_EQ(other_holder(ledger_, "", taken).has_value(), row.holds);
    be("Home PC", 100);  // took nothing over
    EXPECT_TRUE(other_holder(ledger_, "").has_value());
    be("Laptop", 200);
  }
}

// A take-over ends the open records of other computers as they stand, each once (the shared file
// repeats the last one written), and forgets what an earlier one ended that is no longer there.
TEST_F(LockTest, ATakeOverEndsEveryOpenRecordOfAnotherComputer) {
  const LockInfo office = record("Office PC", 300, "office", "2025-03-07T09:00:00Z");
  place(office);
  ASSERT_TRUE(write_via_tmp(shared_lock_file_path(ledger_), serialize_lock(office)).ok());
  place(record("Desk PC", 400, "desk", "2025-03-07T11:00:00.5Z"));
  LockInfo closed = record("Old PC", 500, "old", "2025-03-07T08:00:00Z");
  closed.closed_at = at("2025-03-07T08:30:00Z");
  place(closed);
  place(record("Home PC", 555, "home-before", "2025-03-07T07:00:00Z"));  // this computer's, written over
  const std::vector<TakenOverRecord> before{{"Gone PC", "2025-03-01T00:00:00Z"}, {"Office PC", "2025-03-07T09:00:00Z"}};

  auto plain = take_lock(ledger_, false, now_, "Home PC", before);
  ASSERT_FALSE(plain.ok());  // Desk PC holds it
  auto hold = take_lock(ledger_, true, now_, "Home PC", before);
  ASSERT_TRUE(hold.ok()) << hold.error().display();
  std::vector<TakenOverRecord> ended = hold->taken_over;
  std::sort(ended.begin(), ended.end(), [](const auto& a, const auto& b) { return a.computer < b.computer; });
  EXPECT_EQ(ended, (std::vector<TakenOverRecord>{{"Desk PC", "2025-03-07T11:00:00.500Z"},
                                                 {"Office PC", "2025-03-07T09:00:00Z"}}));
}

TEST_F(LockTest, SecondProcessOfThisComputerWaitsForTheFirstThenSupersedesIt) {
  auto first = take_lock(ledger_, false, now_, "Home PC");
  ASSERT_TRUE(first.ok());

  be("Home PC", 101);
  running_.insert(101);
  EXPECT_FALSE(take_lock(ledger_, false, now_ + std::chrono::seconds(1), "Home PC").ok());

  running_.erase(100);  // the first process ended without closing
  auto second = take_lock(ledger_, false, now_ + std::chrono::seconds(2), "Home PC");
  ASSERT_TRUE(second.ok()) << second.error().display();
  const std::string second_token = second->token;

  // The first hold finds its token gone and leaves the second's files alone when dropped.
  EXPECT_FALSE(lock_still_ours(*first));
  drop_lock(*first);
  EXPECT_EQ(read_lock_file(lock_file_path(ledger_, "Home PC"))->token, second_token);
  EXPECT_EQ(read_lock_file(shared_lock_file_path(ledger_))->token, second_token);
}

TEST_F(LockTest, ANewerProcessOfThisComputerWinsTheWatcherCheck) {
  auto first = take_lock(ledger_, false, now_, "Home PC");
  ASSERT_TRUE(first.ok());
  running_.insert(101);
  place(record("Home PC", 101, "newer", "2025-03-07T15:00:00Z"));
  auto kept = check_lock_kept(*first);
  ASSERT_TRUE(kept.ok());
  EXPECT_FALSE(*kept);

  running_.erase(101);  // once that process is gone, the first takes its file back
  kept = check_lock_kept(*first);
  ASSERT_TRUE(kept.ok());
  EXPECT_TRUE(*kept);
  EXPECT_TRUE(lock_still_ours(*first));
}

TEST_F(LockTest, WatcherRewritesALockFileDeletedByHand) {
  auto hold = take_lock(ledger_, false, now_, "Home PC");
  ASSERT_TRUE(hold.ok());
  fs::remove(lock_file_path(ledger_, "Home PC"));
  now_ += std::chrono::hours(1);
  auto kept = check_lock_kept(*hold);
  ASSERT_TRUE(kept.ok());
  EXPECT_TRUE(*kept);
  const auto again = read_lock_file(lock_file_path(ledger_, "Home PC"));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->token, hold->token);
  EXPECT_EQ(again->heartbeat, hold->opened_at);
}

TEST_F(LockTest, CloseLeavesAClosedRecordWithItsStamp) {
  auto hold = take_lock(ledger_, false, now_, "Home PC");
  ASSERT_TRUE(hold.ok());
  const Instant closed_at = now_ + std::chrono::hours(2);
  ASSERT_TRUE(mark_lock_closed(std::move(*hold), "stamp-1", closed_at).ok());
  for (const fs::path& file : {lock_file_path(ledger_, "Home PC"), shared_lock_file_path(ledger_)}) {
    SCOPED_TRACE(file.string());
    const auto r = read_lock_file(file);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->closed_at, closed_at);
    EXPECT_EQ(r->heartbeat, closed_at);
    EXPECT_EQ(r->stamp, "stamp-1");
    EXPECT_EQ(r->opened_at, now_);
  }
  EXPECT_TRUE(live_locks(ledger_).empty());
}

TEST_F(LockTest, CloseOfASupersededHoldWritesNothing) {
  auto hold = take_lock(ledger_, false, now_, "Home PC");
  ASSERT_TRUE(hold.ok());
  place(record("Home PC", 101, "newer", "2025-03-07T15:00:00Z"));
  ASSERT_TRUE(release_lock(std::move(*hold), "stamp-1").ok());
  const auto r = read_lock_file(lock_file_path(ledger_, "Home PC"));
  EXPECT_EQ(r->token, "newer");
  EXPECT_FALSE(r->closed_at.has_value());
}

TEST_F(LockTest, DropWithoutCloseRemovesOnlyFilesCarryingTheHoldsToken) {
  {
    auto hold = take_lock(ledger_, false, now_, "Home PC");
    ASSERT_TRUE(hold.ok());
  }  // dropped here
  EXPECT_FALSE(fs::exists(lock_file_path(ledger_, "Home PC")));
  EXPECT_FALSE(fs::exists(shared_lock_file_path(ledger_)));

  auto hold = take_lock(ledger_, false, now_, "Home PC");
  ASSERT_TRUE(hold.ok());
  write_file(shared_lock_file_path(ledger_), serialize_lock(record("Laptop", 7, "theirs", "2025-03-07T14:00:00Z")));
  drop_lock(*hold);
  EXPECT_FALSE(fs::exists(lock_file_path(ledger_, "Home PC")));
  EXPECT_EQ(read_lock_file(shared_lock_file_path(ledger_))->token, "theirs");
}

TEST_F(LockTest, FailedLockWriteIsAnIoErrorAndLeavesNothing) {
  const fs::path ledger = dir_.path() / "no-such-folder" / "money.db";
  auto hold = take_lock(ledger, false, now_, "Home PC");
  ASSERT_FALSE(hold.ok());
  EXPECT_TRUE(hold.error().is_io());
  EXPECT_EQ(hold.error().display().rfind("io error: ", 0), 0u);
}

// ---------------------------------------------------------------- synced folders

TEST(SyncedFolders, RecognisesSyncServiceFolderNames) {
  struct Row {
    const char* path;
    bool synced;
  } rows[] = {
      {"/home/a/Dropbox (Family)/money.db", true},
      {"/mnt/OneDrive - Example/money.db", true},
      {"/home/a/iCloud Drive/money.db", true},
      {"/media/Google Drive/x/money.db", true},
      {"/home/a/Library/Mobile Documents/money.db", true},
      {"/home/a/DROPBOX/money.db", true},
      {"/home/a/docs/Dropbox", true},
      {"relative/OneDrive/money.db", true},
      {"/home/a/MyDropbox/money.db", false},
      {"/home/a/Documents/money.db", false},
      {"/home/a/Dropbox-old/money.db", false},
      {"/home/a/dropbox.db", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(is_cloud_synced_path(row.path), row.synced);
  }
}

TEST(SyncedFolders, ConflictedCopiesAreListedAndLockCopiesDeleted) {
  testing::TempDir dir;
  for (const char* name : {"money.db", "money (conflicted copy 2024-05-01).db", "money.db.pc (Conflicted Copy).lock",
                           "other (Conflicted Copy).db", "notes.txt"}) {
    write_file(dir.path() / name, "x");
  }
  fs::create_directory(dir.path() / "folder (conflicted copy)");
  const auto copies = find_conflicted_copies(dir.path() / "money.db");
  EXPECT_EQ(copies, (std::vector<std::string>{"money (conflicted copy 2024-05-01).db", "other (Conflicted Copy).db"}));
  EXPECT_FALSE(fs::exists(dir.path() / "money.db.pc (Conflicted Copy).lock"));
  EXPECT_TRUE(fs::exists(dir.path() / "money.db"));
}

TEST(CloseStamp, ReadsFromFilesWithUriCharactersInTheirNames) {
  testing::TempDir dir;
  for (const char* name : {"plain.db", "a#b.db", "what?.db", "100%.db", "it's.db"}) {
    SCOPED_TRACE(name);
    const fs::path p = dir.path() / name;
    write_ledger(p, std::string("stamp of ") + name);
    auto stamp = read_closed_stamp(p);
    ASSERT_TRUE(stamp.ok()) << stamp.error().display();
    EXPECT_EQ(*stamp, std::string("stamp of ") + name);
  }
}

TEST(CloseStamp, ReadsARelativePathFromTheCurrentFolder) {
  testing::TempDir dir;
  write_ledger(dir.path() / "money.db", "s1");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  auto stamp = read_closed_stamp("money.db");
  fs::current_path(before);
  ASSERT_TRUE(stamp.ok()) << stamp.error().display();
  EXPECT_EQ(*stamp, "s1");
}

TEST(CloseStamp, SeesAStampThatIsStillOnlyInTheLog) {
  testing::TempDir dir;
  const fs::path p = dir.path() / "money.db";
  write_ledger(p, "old");
  auto holder = db::open_raw(p.string());  // keeps the log from being folded in at close
  ASSERT_TRUE(holder.ok());
  ASSERT_TRUE(holder->exec_batch("PRAGMA wal_autocheckpoint = 0").ok());
  ASSERT_TRUE(holder->execute("UPDATE meta SET value = 'new' WHERE key = 'sync.closed_stamp'").ok());
  ASSERT_GT(fs::file_size(with_suffix(p, "-wal")), 0u);
  auto stamp = read_closed_stamp(p);
  ASSERT_TRUE(stamp.ok()) << stamp.error().display();
  EXPECT_EQ(*stamp, "new");
}

TEST(CloseStamp, MissingStampMissingTableAndNonDatabases) {
  testing::TempDir dir;
  write_ledger(dir.path() / "none.db", std::nullopt);
  EXPECT_EQ(*read_closed_stamp(dir.path() / "none.db"), std::nullopt);

  ASSERT_TRUE(db::open_raw(dir.file("empty.db"))->exec_batch("CREATE TABLE t (x)").ok());
  write_file(dir.path() / "text.db", "this is not a database at all, just some text to fill a page");
  for (const char* name : {"empty.db", "text.db", "missing.db"}) {
    SCOPED_TRACE(name);
    auto stamp = read_closed_stamp(dir.path() / name);
    ASSERT_FALSE(stamp.ok());
    EXPECT_TRUE(stamp.error().is_db());
  }
}

TEST_F(LockTest, StaleCopyMessageComparesTheFileWithTheNewestClose) {
  LockInfo closed = record("Laptop", 7, "theirs", "2025-03-07T13:00:00Z");
  closed.closed_at = at("2025-03-07T14:05:00Z");
  closed.stamp = "S";
  LockInfo older = record("Home PC", 100, "mine", "2025-03-01T10:00:00Z");
  older.closed_at = at("2025-03-01T11:00:00Z");
  older.stamp = "OLD";
  place(closed);
  place(older);
  const std::string message =
      "This ledger was last closed on Laptop at 3/7 2:05 PM, and the copy on this computer is older: "
      "Dropbox has not finished bringing the newer one.";
  struct Row {
    const char* name;
    std::optional<std::string> file_stamp;
    std::vector<std::string> sent;
    std::optional<std::string> last_sent;
    bool stale;
  } rows[] = {
      {"file carries the newest close", "S", {}, std::nullopt, false},
      {"file carries an unknown close", "T", {}, std::nullopt, true},
      {"file carries a close this computer sent", "T", {"A", "T"}, std::nullopt, false},
      {"file carries this computer's last close", "T", {}, "T", false},
      {"file carries the older recorded close", "OLD", {}, std::nullopt, true},
      {"file carries no stamp", std::nullopt, {"A"}, "A", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    write_ledger(ledger_, row.file_stamp);
    const auto got = stale_copy_message(ledger_, row.sent, row.last_sent);
    EXPECT_EQ(got, row.stale ? std::optional<std::string>(message) : std::nullopt);
  }
}

TEST_F(LockTest, StaleCopyTestNeedsAClosedRecordAndAReadableFile) {
  write_ledger(ledger_, "T");
  EXPECT_FALSE(stale_copy_message(ledger_, {}, std::nullopt).has_value());  // no record

  LockInfo closed = record("Laptop", 7, "theirs", "2025-03-07T13:00:00Z");
  closed.closed_at = at("2025-03-07T14:05:00Z");
  place(closed);
  EXPECT_FALSE(stale_copy_message(ledger_, {}, std::nullopt).has_value());  // record without stamp

  closed.stamp = "S";
  place(closed);
  EXPECT_TRUE(stale_copy_message(ledger_, {}, std::nullopt).has_value());
  fs::remove(ledger_);
  EXPECT_FALSE(stale_copy_message(ledger_, {}, std::nullopt).has_value());  // missing file
  write_file(ledger_, "not a database, only text that fills the header and then some more");
  EXPECT_FALSE(stale_copy_message(ledger_, {}, std::nullopt).has_value());  // unreadable file
}

TEST(FinalCheckpoint, FoldsALeftoverLogInAndRemovesTheSideFiles) {
  testing::TempDir dir;
  const fs::path live = dir.path() / "live.db";
  const fs::path closed = dir.path() / "closed.db";
  write_ledger(live, "old");
  {
    auto writer = db::open_raw(live.string());
    ASSERT_TRUE(writer->exec_batch("PRAGMA wal_autocheckpoint = 0").ok());
    ASSERT_TRUE(writer->execute("UPDATE meta SET value = 'new' WHERE key = 'sync.closed_stamp'").ok());
    // A copy taken now looks like a ledger whose program stopped before its last checkpoint.
    fs::copy_file(live, closed);
    fs::copy_file(with_suffix(live, "-wal"), with_suffix(closed, "-wal"));
    fs::copy_file(with_suffix(live, "-shm"), with_suffix(closed, "-shm"));
  }
  checkpoint_and_tidy_wal(closed);
  EXPECT_FALSE(fs::exists(with_suffix(closed, "-wal")));
  EXPECT_FALSE(fs::exists(with_suffix(closed, "-shm")));
  EXPECT_EQ(*read_closed_stamp(closed), "new");  // read without the log: the data is in the file

  checkpoint_and_tidy_wal(dir.path() / "missing.db");  // nothing to do, nothing created
  EXPECT_FALSE(fs::exists(dir.path() / "missing.db"));
}

}  // namespace
}  // namespace tessary::ledger_sync

namespace tessary::ledger_sync {
namespace {

TEST(LockFiles, AFolderInALockFilesPlaceReadsAsNoRecord) {
  testing::TempDir dir;
  const fs::path ledger = dir.path() / "home.db";
  std::filesystem::create_directories(lock_file_path(ledger, "Home PC"));
  std::filesystem::create_directories(shared_lock_file_path(ledger));
  EXPECT_FALSE(read_lock_file(lock_file_path(ledger, "Home PC")).has_value());
  EXPECT_FALSE(read_lock_file(shared_lock_file_path(ledger)).has_value());
}

}  // namespace
}  // namespace tessary::ledger_sync
