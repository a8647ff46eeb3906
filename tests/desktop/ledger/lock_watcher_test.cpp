// The lock watcher: settling a newly opened synced ledger, giving it up to another holder, and
// the lock checks with their three tries. The clock is the test's: every sleep returns at once
// after running the test's step for it.
#include <gtest/gtest.h>

#include <thread>

#include "apps/desktop/ledger/open.h"
#include "apps/desktop/ledger/lock_watcher.h"
#include "apps/desktop/startup.h"
#include "tests/desktop/support/startup_fixture.h"

namespace tessary::desktop {
namespace {

using testing_support::StartupTest;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

class WatcherTest : public StartupTest {
 protected:
  void start(const fs::path& ledger) {
    if (ledger == synced_ledger()) {
      ASSERT_TRUE(db::open_file(ledger.string()).ok());
    }
    ASSERT_TRUE(start_up(state_, ledger, {"tessary"}, [](const std::string&) {}).ok());
    (*state_.undo_stacks.undo.lock())->push_back(UndoEntry{"Undo edit", {}});
    (*state_.undo_stacks.redo.lock())->push_back(UndoEntry{"Redo edit", {}});
  }

  LockWatcher watcher() {
    return LockWatcher(state_, WatcherTimings{milliseconds(6), milliseconds(60), milliseconds(2)},
                       [this](milliseconds) {
                         ++sleeps_;
                         if (between_tries_) between_tries_();
                         return true;
                       });
  }

  AppState state_;
  int sleeps_ = 0;
  std::function<void()> between_tries_;
};

TEST_F(WatcherTest, ASyncedLedgerWithoutAnotherHolderSettlesAtTheFirstWake) {
  start(synced_ledger());
  ASSERT_FALSE(state_.settled.load());
  LockWatcher w = watcher();
  w.wake();
  EXPECT_TRUE(state_.settled.load());
  EXPECT_TRUE((**state_.ledger_lock.lock()).has_value());
  EXPECT_FALSE((**state_.open_problem.lock()).has_value());
  EXPECT_EQ((*state_.undo_stacks.undo.lock())->size(), 1u);
}

TEST_F(WatcherTest, AHolderThatArrivedAfterTheOpeningMakesTheWatcherGiveTheLedgerUp) {
  start(synced_ledger());
  place_other(synced_ledger(), "Office PC");
  LockWatcher w = watcher();
  w.wake();
  EXPECT_TRUE(state_.settled.load());
  EXPECT_EQ((*state_.ledger_db.lock())->file_name(), "");
  auto problem = **state_.open_problem.lock();
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(problem->kind, "in_use");
  EXPECT_NE(problem->message.find("Office PC"), std::string::npos);
  EXPECT_FALSE((**state_.ledger_lock.lock()).has_value());
  EXPECT_FALSE(own_record(synced_ledger()).has_value());
  EXPECT_TRUE((*state_.undo_stacks.undo.lock())->empty());
  EXPECT_TRUE((*state_.undo_stacks.redo.lock())->empty());
  // Given up: jobs may not start on the file any more.
  EXPECT_FALSE(open_worker_connection(state_).ok());
}

TEST_F(WatcherTest, TheWatcherNeverDiscardsALedgerInstalledWhileItWaited) {
  start(synced_ledger());
  place_other(synced_ledger(), "Office PC");
  // Hold the connection as a switching command does, so the watcher stops before it.
  auto db = state_.ledger_db.lock();
  std::thread settling([this] { watcher().settle(); });
  std::this_thread::sleep_for(milliseconds(200));  // the watcher has found the holder and waits
  auto other = db::open_file((dir_.path() / "books" / "other.db").string());
  ASSERT_TRUE(other.ok());
  {
    auto lock = state_.ledger_lock.lock();
    **db = std::move(*other);
    state_.generation.fetch_add(1);
    **lock = std::nullopt;
  }
  { auto released = std::move(db); }
  settling.join();
  EXPECT_EQ((*state_.ledger_db.lock())->file_name(), (dir_.path() / "books" / "other.db").string());
  EXPECT_FALSE((**state_.open_problem.lock()).has_value());
}

// The situation on the disk at one try of a lock check.
enum class Try {
  Held,    // our record stands and nobody else holds the ledger
  Taken,   // another computer holds the ledger
  Broken,  // our record is gone and cannot be written again: the check fails
};

TEST_F(WatcherTest, LockLostNeedsThreeFindingsInARow) {
  struct Row {
    const char* name;
    std::vector<Try> tries;  // the situation before each try
    bool lock_lost;
  } rows[] = {
      {"held", {Try::Held}, false},
      {"taken three times", {Try::Taken, Try::Taken, Try::Taken}, true},
      {"taken, taken, back", {Try::Taken, Try::Taken, Try::Held}, false},
      {"taken, then an error", {Try::Taken, Try::Broken}, false},
  };
  start(plain_ledger());
  const fs::path ledger = plain_ledger();
  const fs::path blocker = ledger_sync::with_suffix(ledger_sync::lock_file_path(ledger, ledger_sync::computer_name()), ".tmp");
  auto arrange = [&](Try t) {
    fs::remove(ledger_sync::lock_file_path(ledger, "Office PC"));
    fs::remove(blocker);
    if (t == Try::Taken) place_other(ledger, "Office PC");
    if (t == Try::Broken) {
      fs::remove(ledger_sync::lock_file_path(ledger, ledger_sync::computer_name()));
      fs::create_directories(blocker);
    }
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    state_.lock_lost.store(!row.lock_lost);
    std::size_t next = 0;
    arrange(row.tries[next++]);
    between_tries_ = [&] { if (next < row.tries.size()) arrange(row.tries[next++]); };
    watcher().check_lock();
    EXPECT_EQ(state_.lock_lost.load(), row.lock_lost);
    EXPECT_EQ(next, row.tries.size());
    arrange(Try::Held);
    auto held = state_.ledger_lock.lock();
    ASSERT_TRUE(ledger_sync::check_lock_kept(***held).ok());  // our record is written again
  }
}

TEST_F(WatcherTest, ASettledLedgerIsCheckedEveryTenthWakeAndClearsByItself) {
  start(plain_ledger());
  ASSERT_TRUE(state_.settled.load());
  place_other(plain_ledger(), "Office PC");
  LockWatcher w = watcher();
  for (int i = 0; i < 9; ++i) w.wake();
  EXPECT_FALSE(state_.lock_lost.load());
  EXPECT_EQ(sleeps_, 0);  // no check has run yet
  w.wake();
  EXPECT_TRUE(state_.lock_lost.load());
  EXPECT_EQ((*state_.ledger_db.lock())->file_name(), plain_ledger().string());  // still open and usable

  fs::remove(ledger_sync::lock_file_path(plain_ledger(), "Office PC"));
  for (int i = 0; i < 10; ++i) w.wake();
  EXPECT_FALSE(state_.lock_lost.load());
}

TEST_F(WatcherTest, WithoutALockRecordTheChecksKeepLockLostFalse) {
  place_other(plain_ledger(), "Office PC");
  start(plain_ledger());  // refused: nothing of ours to check
  state_.lock_lost.store(true);
  watcher().check_lock();
  EXPECT_FALSE(state_.lock_lost.load());
}

TEST(WatcherTimingsTest, TheEnvironmentShortensTheClockOnlyWhenSet) {
  testing_support::EnvGuard env;
  unsetenv("TESSARY_LOCK_WAKE_MS");
  setenv("TESSARY_LOCK_CHECK_MS", "250", 1);
  setenv("TESSARY_LOCK_RETRY_MS", "soon", 1);
  WatcherTimings t = WatcherTimings::from_environment();
  EXPECT_EQ(t.wake, milliseconds(6000));
  EXPECT_EQ(t.check_every, milliseconds(250));
  EXPECT_EQ(t.retry_gap, milliseconds(2000));
  unsetenv("TESSARY_LOCK_CHECK_MS");
  unsetenv("TESSARY_LOCK_RETRY_MS");
}

TEST(WatcherThreadTest, TheThreadEndsWhenItsHandleGoes) {
  AppState state;
  std::jthread watcher = start_lock_watcher(state);
  watcher = std::jthread();  // stops at once, not after a six-second sleep
  SUCCEED();
}

}  // namespace
}  // namespace tessary::desktop
