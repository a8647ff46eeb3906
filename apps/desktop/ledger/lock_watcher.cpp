// The lock watcher's loop, settling step and lock check.
//
// States (AppState fields in brackets):
//   not settled   [settled false]            -> settle(): settled, or given up
//   settled       [settled true, lock held]  -> check_lock(): lock_lost true after three
//                                               findings of another holder, false otherwise
//   given up      [in-memory ledger, no lock record, open_problem "in_use", settled true]
//                                            -> left only by take_over_ledger, retry_ledger or
//                                               open_ledger
#include "apps/desktop/ledger/lock_watcher.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

namespace tessary::desktop {

namespace {

std::chrono::milliseconds from_variable(const char* name, std::chrono::milliseconds fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  char* end = nullptr;
  long long n = std::strtoll(value, &end, 10);
  if (*end != '\0' || n <= 0) return fallback;
  return std::chrono::milliseconds(n);
}

}  // namespace

WatcherTimings WatcherTimings::from_environment() {
  WatcherTimings t;
  t.wake = from_variable("TESSARY_LOCK_WAKE_MS", t.wake);
  t.check_every = from_variable("TESSARY_LOCK_CHECK_MS", t.check_every);
  t.retry_gap = from_variable("TESSARY_LOCK_RETRY_MS", t.retry_gap);
  return t;
}

LockWatcher::LockWatcher(AppState& state, WatcherTimings timings, Sleep sleep)
    : state_(state), timings_(timings), sleep_(std::move(sleep)) {}

void LockWatcher::run() {
  while (sleep_(timings_.wake)) wake();
}

void LockWatcher::wake() {
  since_check_ += timings_.wake;
  if (!state_.settled.load()) {
    settle();
    return;
  }
  if (since_check_ < timings_.check_every) return;
  check_lock();
  since_check_ = std::chrono::milliseconds(0);
}

void LockWatcher::check_lock() {
  std::uint64_t generation = 0;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (attempt > 1 && !sleep_(timings_.retry_gap)) return;
    Result<bool> kept = true;
    {
      auto lock = state_.ledger_lock.lock();
      if (!lock || !**lock) {
        state_.lock_lost.store(false);
        return;
      }
      // A ledger installed between two tries is a different claim: its findings start afresh.
      if (attempt == 1) generation = state_.generation.load();
      if (state_.generation.load() != generation) return;
      kept = ledger_sync::check_lock_kept(***lock);
    }
    if (kept && !*kept) continue;  // another live holder: try again, or conclude after three
    state_.lock_lost.store(false);  // kept, or an error that says nothing about a holder
    return;
  }
  state_.lock_lost.store(true);
}

void LockWatcher::settle() {
  std::optional<ledger_sync::LockInfo> holder;
  std::uint64_t generation = 0;
  {
    auto lock = state_.ledger_lock.lock();
    if (!lock || !**lock) {
      state_.settled.store(true);
      return;
    }
    generation = state_.generation.load();
    holder = ledger_sync::other_live_holder(***lock);
  }
  if (!holder) {
    state_.settled.store(true);
    return;
  }
  // Give the ledger up, one lock at a time.
  if (auto db = state_.ledger_db.lock()) {
    if (state_.generation.load() != generation) return;  // a command installed another ledger
    if (auto memory = db::open_in_memory()) {
      (*db)->exec_batch("PRAGMA optimize; PRAGMA wal_checkpoint(TRUNCATE);").ignore_error();  // best effort
      **db = std::move(*memory);
      state_.generation.fetch_add(1);
      generation = state_.generation.load();
    }
  }
  if (auto lock = state_.ledger_lock.lock()) {
    if (state_.generation.load() != generation) return;
    if (**lock) {
      ledger_sync::drop_lock(***lock);  // deletes our record while it still carries our token
      **lock = std::nullopt;
    }
  }
  if (auto problem = state_.open_problem.lock()) {
    **problem = OpenProblem{"in_use", ledger_sync::in_use_message(*holder)};
  }
  clear_undo_stacks(state_);
  state_.settled.store(true);
}

std::jthread start_lock_watcher(AppState& state) {
  return std::jthread([&state](std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any woken;
    LockWatcher watcher(state, WatcherTimings::from_environment(), [&](std::chrono::milliseconds d) {
      std::unique_lock<std::mutex> hold(m);
      woken.wait_for(hold, stop, d, [] { return false; });
      return !stop.stop_requested();
    });
    watcher.run();
  });
}

}  // namespace tessary::desktop
