// The lock watcher: one background thread that keeps an eye on this process's claim on the open
// ledger for the life of the program.
//
//   settling  right after a ledger in a synced folder was opened (settled false), the next wake
//             looks once more for another live holder: none settles the ledger; one makes the
//             watcher give the ledger up (an empty in-memory ledger in its place, our lock record
//             let go, the problem "in_use", both undo stacks emptied).
//   watching  once settled, a lock check every 60 seconds: three tries 2 seconds apart that all
//             find another holder set lock_lost; the first check that finds none clears it.
//
// The watcher takes one AppState lock at a time and sleeps holding none. It never discards a
// ledger that a command installed meanwhile: AppState's generation, read with the lock record,
// must be unchanged when it swaps the connection out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "apps/desktop/app_state.h"

namespace tessary::desktop {

// The watcher's clock. The defaults are the program's; tests and the end-to-end test shorten
// them (see from_environment).
struct WatcherTimings {
  std::chrono::milliseconds wake{6000};        // sleep between wakes
  std::chrono::milliseconds check_every{60000};// time between lock checks once settled
  std::chrono::milliseconds retry_gap{2000};   // sleep between the tries of one lock check

  // The defaults, each replaced by the environment variable TESSARY_LOCK_WAKE_MS,
  // TESSARY_LOCK_CHECK_MS or TESSARY_LOCK_RETRY_MS when it is set to a whole number of
  // milliseconds above 0.
  static WatcherTimings from_environment();
};

class LockWatcher {
 public:
  // `sleep` waits the given time; it answers false when the watcher is to stop.
  using Sleep = std::function<bool(std::chrono::milliseconds)>;

  // REQUIRES: `state` outlives the watcher.
  LockWatcher(AppState& state, WatcherTimings timings, Sleep sleep);

  // One wake (after its sleep): the settling step while not settled; otherwise, once enough
  // time has gone by, a lock check.
  void wake();
  // Sleeps and wakes until `sleep` answers false.
  void run();

  // The two steps, public for tests.
  void settle();
  void check_lock();

 private:
  AppState& state_;
  WatcherTimings timings_;
  Sleep sleep_;
  std::chrono::milliseconds since_check_{0};  // time since the last lock check
};

// Starts the watcher on its own thread with WatcherTimings::from_environment(). The thread ends
// when the returned handle is destroyed (its stop is requested and it is joined).
// REQUIRES: `state` outlives the returned thread.
std::jthread start_lock_watcher(AppState& state);

}  // namespace tessary::desktop
