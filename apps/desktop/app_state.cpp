// Opening a ledger straight into the state, the lock helpers of AppState and the count of
// worker connections.
#include "apps/desktop/app_state.h"

#include <memory>
#include <utility>

namespace tessary::desktop {

// ---- WorkerConnections ----

bool WorkerConnections::enter() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (draining_) return false;
  ++open_;
  return true;
}

void WorkerConnections::leave() {
  std::lock_guard<std::mutex> hold(mutex_);
  --open_;
  if (open_ == 0) idle_.notify_all();
}

bool WorkerConnections::drain(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(mutex_);
  draining_ = true;
  return idle_.wait_for(hold, limit, [this] { return open_ == 0; });
}

void WorkerConnections::reopen() {
  std::lock_guard<std::mutex> hold(mutex_);
  draining_ = false;
}

WorkerConnection::~WorkerConnection() {
  if (owner_ == nullptr) return;
  // Close the connection before it is counted as gone.
  static_cast<db::LedgerDb&>(*this) = db::LedgerDb();
  owner_->leave();
}

// ---- OpenTimeJobs ----

bool OpenTimeJobs::begin() {
  std::lock_guard hold(mutex_);
  if (stopping_) return false;
  ++running_;
  return true;
}

void OpenTimeJobs::end() {
  std::lock_guard hold(mutex_);
  --running_;
  idle_.notify_all();
}

bool OpenTimeJobs::stopping() {
  std::lock_guard hold(mutex_);
  return stopping_;
}

void OpenTimeJobs::stop() {
  std::unique_lock hold(mutex_);
  stopping_ = true;
  // The day's backup is not cut short: a ledger opened and closed within a second still gets
  // its copy, and the copy is short beside the rest of a close.
  idle_.wait(hold, [&] { return running_ == 0; });
}

void OpenTimeJobs::wait_idle() {
  std::unique_lock hold(mutex_);
  idle_.wait(hold, [&] { return running_ == 0; });
}

void OpenTimeJobs::begin_memos() {
  std::lock_guard hold(mutex_);
  ++memos_pending_;
}

void OpenTimeJobs::end_memos() {
  std::lock_guard hold(mutex_);
  --memos_pending_;
  idle_.notify_all();
}

void OpenTimeJobs::wait_memos() {
  std::unique_lock hold(mutex_);
  idle_.wait(hold, [&] { return memos_pending_ == 0; });
}

void OpenTimeJobs::resume() {
  std::lock_guard hold(mutex_);
  stopping_ = false;
}

// ---- AppState helpers ----

Result<void> open_initial_ledger(AppState& state, const std::optional<std::string>& db_path) {
  db::LedgerDb opened;
  if (db_path) {
    ASSIGN_OR_RETURN(opened, db::open_file(*db_path));
  } else {
    ASSIGN_OR_RETURN(opened, db::open_in_memory());
  }
  {
    ASSIGN_OR_RETURN(auto db, state.ledger_db.lock());
    *db = std::move(opened);
    state.generation.fetch_add(1);
  }
  {
    ASSIGN_OR_RETURN(auto path, state.ledger_path.lock());
    *path = db_path.value_or("");
  }
  ASSIGN_OR_RETURN(auto working, state.working_path.lock());
  *working = db_path.value_or("");
  return Ok();
}

Result<Locked<db::LedgerDb>::Guard> lock_ledger(AppState& state) {
  ASSIGN_OR_RETURN(auto db, state.ledger_db.lock());
  // Checked after the wait: a command that queued behind the close must not run on what the
  // close left in place.
  if (state.exiting.load()) return CoreError::invalid(kExitingText);
  return db;
}

Result<WorkerConnection> open_worker_connection(AppState& state) {
  {
    ASSIGN_OR_RETURN(auto problem, state.open_problem.lock());
    if (*problem) return CoreError::invalid((*problem)->message);
  }
  std::string path;
  {
    ASSIGN_OR_RETURN(auto working, state.working_path.lock());
    path = *working;
  }  // never held while the file opens
  if (path.empty()) return CoreError::invalid("no ledger file is open");
  std::optional<encrypt::SecureBytes> key;
  {
    ASSIGN_OR_RETURN(auto held, state.ledger_key.lock());
    if (*held && (*held)->generation == state.generation.load()) key = (*held)->key;
  }
  if (!state.worker_connections.enter()) return CoreError::invalid("the ledger is being closed");
  // Without the key an encrypted file reads as no database at all.
  auto open_keyed = [&]() -> Result<db::LedgerDb> {
    ASSIGN_OR_RETURN(db::LedgerDb raw, encrypt::open_with_key(path, *key));
    return db::configure_connection(std::move(raw));
  };
  auto opened = key ? open_keyed() : db::open_file(path);
  if (!opened) {
    state.worker_connections.leave();
    return std::move(opened).error();
  }
  return WorkerConnection(std::move(*opened), &state.worker_connections);
}

// 8 MiB, given in KiB so that it holds whatever the page size: more than the interior pages of the
// largest b-tree of a ledger of decades (some two thousand of 4 KiB for four million rows). It took
// the retirement resources series from about 0.53 to 0.37 s at a million transactions.
constexpr const char* kSideReaderCache = "PRAGMA cache_size = -8192";

Result<WorkerConnection> open_side_reader(AppState& state) {
  ASSIGN_OR_RETURN(WorkerConnection worker, open_worker_connection(state));
  TRY(worker.exec_batch(kSideReaderCache));
  return worker;
}

reports::SideReaders side_readers(AppState& state, std::size_t parts) {
  return reports::SideReaders{[&state]() -> Result<std::shared_ptr<db::LedgerDb>> {
                                ASSIGN_OR_RETURN(WorkerConnection worker, open_side_reader(state));
                                return std::shared_ptr<db::LedgerDb>(std::make_shared<WorkerConnection>(std::move(worker)));
                              },
                              parts};
}

}  // namespace tessary::desktop
