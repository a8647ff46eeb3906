// Computers on one synced ledger (two, a third where a test needs one): each is a home folder of
// its own (its data folder, working copy and backups) and a computer name, taking turns in this
// process. What one computer writes must reach the synced folder, or stay where the user sees it,
// whichever closes first.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "apps/desktop/commands/ledger.h"
#include "apps/desktop/ledger/lock_watcher.h"
#include "apps/desktop/ledger/open.h"
#include "apps/desktop/startup.h"
#include "core/db/connection.h"
#include "core/mirror/working_copy.h"
#include "tests/desktop/support/startup_fixture.h"

namespace tessary::desktop {
namespace {

using testing_support::StartupTest;
namespace fs = std::filesystem;

// One computer: its home folder, its name and the program running on it.
struct Computer {
  std::string name;
  fs::path home;
  AppState state;
  Runtime runtime{1, 2};
  std::vector<std::string> said;

  LineSink sink() {
    return [this](const std::string& line) { said.push_back(line); };
  }
};

class TwoComputersTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    a_.name = "PC-A";
    a_.home = dir_.path() / "home-a";
    b_.name = "PC-B";
    b_.home = dir_.path() / "home-b";
    c_.name = "PC-C";
    c_.home = dir_.path() / "home-c";
    { ASSERT_TRUE(db::open_file(synced_ledger().string()).ok()); }  // the ledger both share
  }
  void TearDown() override {
    for (Computer* c : {&a_, &b_, &c_}) {
      be(*c);
      c->state.open_time_jobs.wait_idle();
    }
    StartupTest::TearDown();
  }

  // Makes `c` the computer this process plays from now on.
  void be(Computer& c) {
    env_.set("HOME", c.home.string());
    platform::TEST_set_computer_name(c.name);
  }

  // Starts the program on `c` with the synced ledger; it may come up blocked.
  void start(Computer& c) {
    be(c);
    ASSERT_TRUE(start_up(c.state, synced_ledger(), {"tessary"}, c.sink()).ok());
    c.state.open_time_jobs.wait_idle();
  }

  std::optional<std::string> blocked_kind(Computer& c) {
    be(c);
    auto info = current_ledger_info(c.state);
    EXPECT_TRUE(info.ok());
    return info.ok() ? info->blocked_kind : std::nullopt;
  }

  // Whether `c` is told that the ledger is open on `holder`.
  bool told_open_on(Computer& c, const std::string& holder) {
    be(c);
    auto info = current_ledger_info(c.state);
    EXPECT_TRUE(info.ok());
    if (!info.ok() || !info->blocked) return false;
    EXPECT_EQ(info->blocked_kind, "in_use");
    return info->blocked->rfind("This ledger is open on " + holder + " (since ", 0) == 0;
  }

  // The lock watcher's first look at a new claim on `c`; the ledger must stay open.
  void settle(Computer& c) {
    be(c);
    LockWatcher(c.state, WatcherTimings{}, [](std::chrono::milliseconds) { return false; }).settle();
    EXPECT_EQ(blocked_kind(c), std::nullopt);
    auto lock = c.state.ledger_lock.lock();
    ASSERT_TRUE(lock.ok());
    EXPECT_TRUE((**lock).has_value());
  }

  void take_over(Computer& c) {
    be(c);
    auto taken = reopen_ledger(c.state, c.runtime, /*take_over=*/true);
    ASSERT_TRUE(taken.ok()) << taken.error().display();
    ASSERT_FALSE(taken->blocked.has_value()) << *taken->blocked;
    c.state.open_time_jobs.wait_idle();
  }

  // An account named `name` entered on `c`.
  void enter(Computer& c, const std::string& name) {
    be(c);
    auto db = c.state.ledger_db.lock();
    ASSERT_TRUE(db.ok());
    auto added = (**db).execute("INSERT INTO accounts (id, name, kind, currency, created_at, modified_at) "
                                "VALUES (?1, ?1, 'checking', 'USD', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
                                name);
    ASSERT_TRUE(added.ok()) << added.error().display();
  }

  // The program on `c` ends, as its exit does; the snapshot's failure, if any.
  std::optional<std::string> close(Computer& c) {
    be(c);
    c.state.open_time_jobs.wait_idle();
    std::optional<ledger_sync::LedgerLock> lock = std::exchange(**c.state.ledger_lock.lock(), std::nullopt);
    const std::string ledger = **c.state.ledger_path.lock();
    const std::string working = **c.state.working_path.lock();
    auto db = c.state.ledger_db.lock();
    return close_ledger(**db, ledger, working, std::move(lock), &c.state.worker_connections, c.sink());
  }

  // The program on `c` is killed: nothing is closed and its lock record stays as it was.
  void kill(Computer& c) {
    be(c);
    c.state.open_time_jobs.wait_idle();
    auto lock = c.state.ledger_lock.lock();
    ASSERT_TRUE(lock.ok() && (**lock).has_value());
    (**lock)->closed = true;  // its record is left on disk, as a crash leaves it
  }

  // The names of the accounts entered by the tests in a ledger file.
  static std::set<std::string> entered_in(const fs::path& file) {
    auto db = db::open_raw(file.string(), 0x1 | 0x40);  // read-only, URI
    EXPECT_TRUE(db.ok()) << file;
    if (!db.ok()) return {};
    auto names = db->query_all("SELECT name FROM accounts WHERE name LIKE 'on %'", db::read_text0);
    EXPECT_TRUE(names.ok()) << file;
    return names.ok() ? std::set<std::string>(names->begin(), names->end()) : std::set<std::string>{};
  }

  fs::path from_file(const Computer& c) const { return ledger_sync::with_suffix(synced_ledger(), ".from-" + c.name); }

  static bool sent_nothing(const Computer& c) {
    return std::none_of(c.said.begin(), c.said.end(), [](const std::string& line) {
      return line.rfind("ledger: could not send the snapshot", 0) == 0;
    });
  }

  // Both running: B takes over while A keeps writing, then both close, `b_first` saying who
  // closes first.
  void both_running_then_close(bool b_first) {
    start(a_);
    start(b_);
    take_over(b_);
    enter(a_, "on A");
    enter(b_, "on B");
    Computer& first = b_first ? b_ : a_;
    Computer& second = b_first ? a_ : b_;

    EXPECT_EQ(close(first), std::nullopt);
    EXPECT_TRUE(sent_nothing(first));
    const std::optional<std::string> problem = close(second);
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->rfind("another computer closed this ledger while yours was working from its local copy", 0),
              0u)
        << *problem;
    EXPECT_NE(problem->find("This session was written beside it as " + from_file(second).string() + "."),
              std::string::npos)
        << *problem;

    // Nothing is lost: each session is in one of the two files.
    const std::string first_entry = b_first ? "on B" : "on A";
    const std::string second_entry = b_first ? "on A" : "on B";
    EXPECT_EQ(entered_in(synced_ledger()), std::set<std::string>{first_entry});
    EXPECT_EQ(entered_in(from_file(second)), std::set<std::string>{second_entry});
    EXPECT_FALSE(fs::exists(from_file(first)));
  }

  Computer a_, b_, c_;
};

TEST_F(TwoComputersTest, ATakeOverFromAComputerThatWasSwitchedOffReachesTheSyncedFolder) {
  start(a_);
  enter(a_, "on A");
  kill(a_);

  start(b_);
  EXPECT_EQ(blocked_kind(b_), "in_use");
  take_over(b_);
  enter(b_, "on B");
  EXPECT_EQ(close(b_), std::nullopt);
  EXPECT_TRUE(sent_nothing(b_));
  EXPECT_EQ(entered_in(synced_ledger()), (std::set<std::string>{"on B"}));

  // Every later start of B finds the ledger free: the take-over ended A's hold for B, though
  // B's plain records have long replaced its take-over record.
  std::set<std::string> entered{"on B"};
  for (int session = 1; session <= 3; ++session) {
    SCOPED_TRACE(session);
    Computer again;
    again.name = "PC-B";
    again.home = b_.home;
    start(again);
    EXPECT_EQ(blocked_kind(again), std::nullopt);
    settle(again);
    const std::string name = "on B later " + std::to_string(session);
    enter(again, name);
    entered.insert(name);
    EXPECT_EQ(close(again), std::nullopt);
    EXPECT_TRUE(sent_nothing(again));
    EXPECT_EQ(entered_in(synced_ledger()), entered);
  }

  // C took nothing over: it is told of A, and can take the ledger over in its turn.
  start(c_);
  EXPECT_TRUE(told_open_on(c_, "PC-A"));
  take_over(c_);
  enter(c_, "on C");
  EXPECT_EQ(close(c_), std::nullopt);
  entered.insert("on C");
  EXPECT_EQ(entered_in(synced_ledger()), entered);
}

// A keeps running while B takes the ledger over and closes: A's record still holds the ledger for
// every other computer until A closes, and A's close goes beside the synced ledger.
TEST_F(TwoComputersTest, AHolderStillRunningAfterTheTakerClosedHoldsTheLedgerForTheOthers) {
  start(a_);
  start(b_);
  take_over(b_);
  enter(b_, "on B");
  EXPECT_EQ(close(b_), std::nullopt);
  enter(a_, "on A");

  start(c_);
  EXPECT_TRUE(told_open_on(c_, "PC-A"));

  const std::optional<std::string> problem = close(a_);
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("This session was written beside it as " + from_file(a_).string() + "."), std::string::npos)
      << *problem;
  EXPECT_EQ(entered_in(from_file(a_)), std::set<std::string>{"on A"});

  be(c_);
  auto retried = reopen_ledger(c_.state, c_.runtime, /*take_over=*/false);
  ASSERT_TRUE(retried.ok()) << retried.error().display();
  EXPECT_EQ(retried->blocked, std::nullopt);
  c_.state.open_time_jobs.wait_idle();
  settle(c_);
  enter(c_, "on C");
  EXPECT_EQ(close(c_), std::nullopt);
  EXPECT_EQ(entered_in(synced_ledger()), (std::set<std::string>{"on B", "on C"}));
}

// Whichever closes first is sent; the second finds a stamp it does not know and is written
// beside the synced ledger, and says so.
TEST_F(TwoComputersTest, WithBothRunningTheTakerClosingFirstIsSentAndTheOtherWrittenBeside) {
  both_running_then_close(/*b_first=*/true);
}

TEST_F(TwoComputersTest, WithBothRunningTheOldHolderClosingFirstIsSentAndTheTakerWrittenBeside) {
  both_running_then_close(/*b_first=*/false);
}

// The page learns of a close that was written beside the synced ledger from the switch's answer
// and from every status after it, until the next switch.
TEST_F(TwoComputersTest, ASwitchWhoseCloseWasNotSentSaysWhyInTheStatus) {
  start(a_);
  start(b_);
  take_over(b_);
  enter(a_, "on A");
  EXPECT_EQ(close(b_), std::nullopt);

  be(a_);
  const fs::path other = dir_.path() / "books" / "other.db";
  auto switched = open_ledger(a_.state, a_.runtime, other, /*remember=*/false);
  ASSERT_TRUE(switched.ok()) << switched.error().display();
  a_.state.open_time_jobs.wait_idle();
  ASSERT_TRUE(switched->close_problem.has_value());
  EXPECT_NE(switched->close_problem->find(from_file(a_).string()), std::string::npos) << *switched->close_problem;
  auto status = current_ledger_info(a_.state);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->close_problem, switched->close_problem);
  EXPECT_EQ(entered_in(from_file(a_)), std::set<std::string>{"on A"});

  auto back = open_ledger(a_.state, a_.runtime, dir_.path() / "books" / "third.db", /*remember=*/false);
  ASSERT_TRUE(back.ok()) << back.error().display();
  a_.state.open_time_jobs.wait_idle();
  EXPECT_EQ(back->close_problem, std::nullopt);
  EXPECT_EQ(current_ledger_info(a_.state)->close_problem, std::nullopt);
}

// A picks its open ledger once more after B took it over, entered and closed: A's session stays
// in view, and A's close writes it beside the synced ledger, which keeps B's.
TEST_F(TwoComputersTest, OpeningTheOpenLedgerAgainKeepsTheSessionInView) {
  start(a_);
  settle(a_);
  enter(a_, "on A1");
  start(b_);
  take_over(b_);
  enter(b_, "on B1");
  EXPECT_EQ(close(b_), std::nullopt);

  be(a_);
  auto reopened = open_ledger(a_.state, a_.runtime, synced_ledger(), /*remember=*/false);
  ASSERT_TRUE(reopened.ok()) << reopened.error().display();
  a_.state.open_time_jobs.wait_idle();
  {
    auto db = a_.state.ledger_db.lock();
    ASSERT_TRUE(db.ok());
    auto names = (**db).query_all("SELECT name FROM accounts WHERE name LIKE 'on %'", db::read_text0);
    ASSERT_TRUE(names.ok()) << names.error().display();
    EXPECT_EQ(std::set<std::string>(names->begin(), names->end()), std::set<std::string>{"on A1"});
  }
  const std::optional<std::string> problem = close(a_);
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("This session was written beside it as " + from_file(a_).string() + "."), std::string::npos)
      << *problem;
  EXPECT_EQ(entered_in(from_file(a_)), std::set<std::string>{"on A1"});
  EXPECT_EQ(entered_in(synced_ledger()), std::set<std::string>{"on B1"});
}

}  // namespace
}  // namespace tessary::desktop
