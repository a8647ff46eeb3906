// AppState: what the desktop layer keeps for the life of the process, each slot behind its own
// lock (Locked<T>), and the two flags the lock watcher shares with the commands.
//
// Lock order: a command that needs two slots takes ledger_db first and the other while it holds
// ledger_db; it never waits for ledger_db while it holds another slot. The open ledger is in one
// of two states:
//   opened:  open_problem empty; ledger_db is the ledger (or its working copy); ledger_lock
//            usually holds this process's lock record.
//   refused: open_problem set; ledger_db is an empty in-memory ledger; ledger_lock empty.
// Start-up enters one of them (startup.cpp); open_ledger, take_over_ledger and retry_ledger
// move between them (commands/ledger.cpp); the lock watcher can give an opened ledger up
// (ledger/lock_watcher.cpp); the exit closes whatever is open (ledger/open.cpp).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/locked.h"
#include "apps/desktop/undo.h"
#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/encrypt/protection.h"
#include "core/ledger_sync/locks.h"
#include "core/reports/side_reads.h"
#include "core/base/update.h"

namespace tessary::desktop {

// Why the chosen ledger is not open.
struct OpenProblem {
  std::string kind;     // "in_use": another live holder; "syncing": the local copy is stale
  std::string message;  // the sentence shown to the user

  bool operator==(const OpenProblem&) const = default;
};

// Counts the second connections that blocking jobs hold on the working file, so that the close
// can wait for them before it removes the file's side files: removing "-shm" under a live
// connection would let two connections disagree about the log.
class WorkerConnections {
 public:
  // Registers one more connection. false while a close is tidying the file (the job must not
  // open it now).
  bool enter();
  // A registered connection was closed.
  void leave();
  // Stops new connections and waits at most `limit` for the open ones to close.
  // true: none is open (the caller tidies, then calls reopen()); false: some are still open.
  bool drain(std::chrono::milliseconds limit);
  // Lets connections open again after drain().
  void reopen();

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int open_ = 0;          // guarded by mutex_
  bool draining_ = false; // guarded by mutex_
};

// A second connection on the working file for one blocking job; usable as the LedgerDb it is.
// Its end is counted in AppState's worker_connections.
class WorkerConnection : public db::LedgerDb {
 public:
  WorkerConnection(db::LedgerDb db, WorkerConnections* owner) : db::LedgerDb(std::move(db)), owner_(owner) {}
  WorkerConnection(WorkerConnection&& o) noexcept
      : db::LedgerDb(std::move(o)), owner_(std::exchange(o.owner_, nullptr)) {}
  WorkerConnection& operator=(WorkerConnection&&) = delete;
  ~WorkerConnection();

 private:
  WorkerConnections* owner_;  // nullptr once moved from
};

// The jobs that follow the opening of a ledger in the background (the daily backup on a
// connection of its own, the filling of the ledger connection's memos), so that a close or a
// switch of ledger can stop them and wait for them first. Thread-safe.
//
// REQUIRES of stop(): the caller does not hold ledger_db, which the memo job takes step by step.
class OpenTimeJobs {
 public:
  // Registers one more job. false while a stop is under way (the job must not start).
  bool begin();
  // A registered job has ended.
  void end();
  // Whether a stop is under way (the memo job ends at its next step; the backup runs to its end).
  bool stopping();
  // Asks the jobs to stop and waits for every registered job to end: the memo job stops early, a
  // daily backup already registered is made whole first. Jobs may start again after resume().
  void stop();
  void resume();
  // Waits for every registered job to end, without stopping them.
  void wait_idle();
  // The memo job is queued or running (begin_memos), has ended (end_memos); wait_memos waits
  // for its end. REQUIRES of wait_memos: the caller does not hold ledger_db.
  void begin_memos();
  void end_memos();
  void wait_memos();

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;            // guarded by mutex_
  bool stopping_ = false;      // guarded by mutex_
  int memos_pending_ = 0;      // guarded by mutex_; memo jobs queued or running
};

// The raw key the shared connection was opened with, so that a worker connection on the same
// (encrypted) file can be keyed too. Tied to the ledger it belongs to by its generation.
struct LedgerKey {
  std::uint64_t generation = 0;  // AppState::generation of the ledger this key opens
  encrypt::SecureBytes key;      // the raw ledger key; wiped when released
};

struct AppState {
  Locked<std::optional<std::string>> opened_file;  // a .qif/.qfx/.ofx handed to the program, not
                                                   // yet collected by the page
  UndoStacks undo_stacks;                          // the undo and redo stacks, a lock each
  Locked<db::LedgerDb> ledger_db;                  // the shared connection every command uses
  Locked<std::optional<OpenProblem>> open_problem; // set while the chosen ledger is refused
  Locked<std::string> ledger_path;                 // the ledger file the user chose (also when
                                                   // refused); "" only before start-up
  Locked<std::string> working_path;                // the file ledger_db has open: the ledger, its
                                                   // working copy, or ledger_path when refused
  Locked<std::optional<ledger_sync::LedgerLock>> ledger_lock;  // this process's lock record
  Locked<std::optional<std::string>> close_problem;  // why the ledger closed by the last switch
                                                     // did not reach its synced folder; empty
                                                     // when it did or none was closed
  std::atomic<bool> lock_lost{false};  // another holder was found on three lock checks running
  std::atomic<bool> settled{true};     // the lock situation of the open ledger is settled
  std::atomic<bool> exiting{false};    // the exit handling has begun; no command may use the
                                       // ledger any more
  std::atomic<std::uint64_t> generation{0};  // counts the ledgers installed into ledger_db;
                                             // changed only while ledger_db is held
  Locked<std::optional<LedgerKey>> ledger_key;  // set while ledger_db was opened with a key
  WorkerConnections worker_connections;      // second connections of blocking jobs
  OpenTimeJobs open_time_jobs;               // the background work after an opening
  update::PendingUpdate updates;             // the offered update and its verified package
  std::vector<std::string> program_args;     // the command line after the program's path, handed
                                             // to an installer; set before the page runs
  std::string program;                       // the running program's executable, whose
                                             // installation an update replaces; set before the
                                             // page runs; empty when not known
};

// The text a ledger command answers once the program has begun to close its ledger.
inline constexpr const char* kExitingText = "Tessary is closing: the ledger is no longer open";

// Opens a ledger straight into the state, without claim or repairs: the file at `db_path`
// (created when missing), or an empty in-memory ledger. For tests and tools.
// Io/Db: the file could not be opened or brought to the current schema.
Result<void> open_initial_ledger(AppState& state, const std::optional<std::string>& db_path);

// Takes the ledger connection for a command. Ok: the held connection. Invalid: the poisoned-lock
// text, or kExitingText once the exit handling has begun (so that a late command cannot write
// into the stand-in ledger the close leaves behind).
Result<Locked<db::LedgerDb>::Guard> lock_ledger(AppState& state);

// A second connection on the file that working_path names, for one blocking job.
// Ok: the connection. Invalid: the poisoned-lock text; the open problem's message while the
// ledger is refused (a job must not start on a ledger this process does not hold); "no ledger
// file is open" for an in-memory ledger; "the ledger is being closed" while a close tidies the
// file. Io/Db: the open failed. A ledger opened with a key (ledger_key of this generation) is
// opened with the same key; Invalid "that password does not open this ledger" when it does not fit.
Result<WorkerConnection> open_worker_connection(AppState& state);

// A worker connection for reading side by side, with a page cache of 8 MiB instead of the ledger
// connection's tens of megabytes. Such a read passes over its pages once (the interior pages of a
// b-tree are what a second visit finds), and a large cache filled afresh on every reader costs
// more than the read: every new page is memory the process has to map, and readers side by side
// queue for the process's one memory map to do it. The errors of open_worker_connection; Db when
// the cache cannot be set.
Result<WorkerConnection> open_side_reader(AppState& state);

// The side connections of a read in at most `parts` parts, each opened by open_side_reader.
// REQUIRES: `state` outlives every use of the answer.
reports::SideReaders side_readers(AppState& state, std::size_t parts);

}  // namespace tessary::desktop
