// A value behind its own blocking lock that is poisoned for the rest of the run when a thread
// fails (throws) while holding it.
//
// Every slot of AppState is one Locked<T>. A command takes a slot with lock(): a poisoned slot
// answers "poisoned lock: another task failed inside" and stays that way until the program
// starts again, because whatever the failing thread left behind cannot be trusted. Locks are
// not fair and not reentrant. Thread-safe.
#pragma once

#include <cassert>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "core/base/error.h"

namespace tessary::desktop {

// The failure text of a poisoned lock, exactly as the page shows it.
inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

template <typename T>
class Locked {
 public:
  // Holds the lock while alive. Leaving its scope by an exception poisons the lock.
  class Guard {
   public:
    Guard(Guard&& o) noexcept
        : owner_(std::exchange(o.owner_, nullptr)), hold_(std::move(o.hold_)),
          exceptions_at_entry_(o.exceptions_at_entry_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_entry_) {
        owner_->poisoned_ = true;
      }
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Locked;
    Guard(Locked* owner, std::unique_lock<std::mutex> hold)
        : owner_(owner), hold_(std::move(hold)), exceptions_at_entry_(std::uncaught_exceptions()) {}
    Locked* owner_;
    std::unique_lock<std::mutex> hold_;
    int exceptions_at_entry_;  // a higher count at destruction means the holder is failing
  };

  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  // Waits for the lock. Ok: the held value. Invalid "poisoned lock: another task failed
  // inside" when a thread failed while holding it (the lock is let go again at once).
  Result<Guard> lock() {
    std::unique_lock<std::mutex> hold(mutex_);
    if (poisoned_) return CoreError::invalid(kPoisonedLockText);
    return Guard(this, std::move(hold));
  }

  // Takes the lock only when it is free. Ok: the held value, or nothing while another thread
  // holds it. Invalid as lock() when poisoned.
  Result<std::optional<Guard>> try_lock() {
    std::unique_lock<std::mutex> hold(mutex_, std::try_to_lock);
    if (!hold.owns_lock()) return std::optional<Guard>();
    if (poisoned_) return CoreError::invalid(kPoisonedLockText);
    return std::optional<Guard>(Guard(this, std::move(hold)));
  }

  // Whether a failing thread has poisoned the lock. Takes the lock for the moment of reading.
  bool poisoned() {
    std::lock_guard<std::mutex> hold(mutex_);
    return poisoned_;
  }

 private:
  std::mutex mutex_;
  T value_{};            // guarded by mutex_
  bool poisoned_ = false;  // guarded by mutex_; never cleared
};

}  // namespace tessary::desktop
