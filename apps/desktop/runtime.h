// The asynchronous runtime of the command road: a pool of worker threads for command tasks and a
// separate pool for blocking jobs (web fetches, long imports), so that a slow job never takes a
// worker away from the page's other calls.
//
// Nothing keeps a task's handle: a spawned task runs to its end. A command task that hands work
// to a blocking job waits for it with run_blocking(), holding no lock while it waits.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "apps/desktop/payloads/json.h"
#include "core/base/error.h"

namespace tessary::desktop {

class Runtime {
 public:
  // `workers` threads for command tasks, `blocking` threads for blocking jobs.
  Runtime(std::size_t workers, std::size_t blocking) : tasks_(workers), jobs_(blocking) {}
  ~Runtime() { shut_down(); }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts `task` on a worker thread and returns at once.
  void spawn(std::function<void()> task) { asio::post(tasks_, std::move(task)); }

  // Starts `job` on the blocking pool and returns at once; `job` reports its own failures.
  void spawn_blocking(std::function<void()> job) { asio::post(jobs_, std::move(job)); }

  // Runs `job` on the blocking pool and waits for it. Ok: the job's value. Otherwise the job's
  // own failure, or the join failure: "task {n} panicked with message \"{what}\"" when it threw
  // an exception with a text, "task {n} panicked" for any other throw, "task {n} was cancelled"
  // when the pool stopped before it ran. REQUIRES: the caller holds no lock.
  template <typename T>
  Result<T> run_blocking(std::function<Result<T>()> job) {
    const std::uint64_t id = next_job_.fetch_add(1) + 1;
    auto promise = std::make_shared<std::promise<Result<T>>>();
    std::future<Result<T>> done = promise->get_future();
    asio::post(jobs_, [promise, job = std::move(job)]() mutable {
      try {
        promise->set_value(job());
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    try {
      return done.get();
    } catch (const std::future_error&) {
      return CoreError::invalid("task " + std::to_string(id) + " was cancelled");
    } catch (const std::exception& e) {
      return CoreError::invalid("task " + std::to_string(id) + " panicked with message " +
                                payloads::quote_debug(e.what()));
    } catch (...) {
      return CoreError::invalid("task " + std::to_string(id) + " panicked");
    }
  }

  // Finishes the queued work and stops both pools. Idempotent.
  void shut_down() {
    jobs_.join();
    tasks_.join();
  }

 private:
  asio::thread_pool tasks_;
  asio::thread_pool jobs_;
  std::atomic<std::uint64_t> next_job_{0};
};

}  // namespace tessary::desktop
