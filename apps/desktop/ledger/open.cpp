// Claiming, opening and closing a ledger.
//
// Invariants:
//   1. Nothing is opened before the claim has accepted; a refused ledger is never touched.
//   2. A LedgerLock that ends without being released deletes its record only while the record
//      still carries its token, so a close can never remove another holder's record.
//   3. The side files of the working file are removed only after a truncating checkpoint, while
//      no other connection of this process has the file open, and only while no other process
//      holds the ledger: removing "-shm" under a live connection corrupts what it reads.
#include "apps/desktop/ledger/open.h"

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "apps/desktop/data_folders.h"
#include "core/ledger_sync/takeovers.h"
#include "core/mirror/working_copy.h"
#include "core/base/platform.h"

namespace tessary::desktop {

namespace fs = std::filesystem;

// ---- claiming ----

namespace {

// Where this computer remembers what its take-overs ended: its own local data folder, which no
// other computer reads. Nothing without a local data folder.
std::optional<fs::path> take_overs_file() {
  const auto local = data_folder(true);
  if (!local) return std::nullopt;
  return *local / "takeovers.json";
}

std::vector<ledger_sync::TakenOverRecord> taken_over_before(const fs::path& ledger) {
  const auto file = take_overs_file();
  return file ? ledger_sync::read_taken_over(*file, ledger) : std::vector<ledger_sync::TakenOverRecord>{};
}

}  // namespace

ClaimResult claim_ledger(const fs::path& ledger, bool take_over) {
  ClaimResult result;
  std::error_code ec;
  // A folder that cannot be made shows up below as a lock record that cannot be written.
  if (ledger.has_parent_path()) fs::create_directories(ledger.parent_path(), ec);
  const std::vector<ledger_sync::TakenOverRecord> taken_before = taken_over_before(ledger);
  if (!take_over) {
    if (auto holder = ledger_sync::other_holder(ledger, "", taken_before)) {
      result.refused = OpenProblem{"in_use", ledger_sync::in_use_message(*holder)};
      return result;
    }
    const auto local = data_folder(true);
    // A working copy an earlier build kept under this spelling's own key is this ledger's: it
    // moves to the one place every spelling uses before its stamps are read. Should it not move,
    // it stays where it was, whole, and the open below goes on from the synced file.
    mirror::take_up_spelt_working_copy(ledger, local).ignore_error();
    const fs::path working = mirror::mirror_folder(ledger, local);
    auto stale = ledger_sync::stale_copy_message(ledger, mirror::sent_stamps(working),
                                                 mirror::read_state_summary(working));
    if (stale) {
      result.refused = OpenProblem{"syncing", *stale};
      return result;
    }
  }
  auto taken = ledger_sync::acquire_lock(ledger, take_over, taken_before);
  if (taken) {
    if (const auto file = take_overs_file(); file && take_over) {
      // Not remembered, the take-over still holds for this session; a later one here is then
      // told of the old holder again and can take the ledger over again.
      ledger_sync::remember_taken_over(*file, ledger, taken->taken_over).ignore_error();
    }
    result.lock = std::move(*taken);
    return result;
  }
  // A holder that came between the check and the claim still holds the ledger: opening it now
  // would put two writers on one file. Only a record that cannot be written lets us go on.
  if (!take_over) {
    if (auto holder = ledger_sync::other_holder(ledger, "", taken_before)) {
      result.refused = OpenProblem{"in_use", ledger_sync::in_use_message(*holder)};
    }
  }
  return result;
}

// ---- opening for work ----

bool uses_working_copy(const fs::path& ledger, const fs::path& working) { return !same_path(working, ledger); }

namespace {

std::string refresh_line(const mirror::SyncedCopyOutcome& outcome) {
  using Kind = mirror::SyncedCopyOutcome::Kind;
  switch (outcome.kind) {
    case Kind::Replaced: {
      std::string kept = outcome.kept ? " (kept as " + platform::path_text(*outcome.kept) + ")" : "";
      return "ledger: the synced file was newer and replaced the local copy" + kept;
    }
    case Kind::SameFile: return "ledger: local copy Direct";
    case Kind::Created: return "ledger: local copy Fresh";
    case Kind::Unchanged: return "ledger: local copy Kept";
    case Kind::NoAnswer: return "ledger: local copy Unreachable";
  }
  return "ledger: local copy Kept";
}

}  // namespace

Result<OpenedLedger> open_working_ledger(const fs::path& ledger, const LineSink& say, Refresh refresh) {
  OpenedLedger opened;
  opened.working_path = mirror::mirror_folder(ledger, data_folder(true));
  if (refresh == Refresh::IfNewer && uses_working_copy(ledger, opened.working_path)) {
    ASSIGN_OR_RETURN(auto outcome,
                     mirror::adopt_newer_synced_copy(ledger, opened.working_path, backups_folder(ledger)));
    say(refresh_line(outcome));
  }
  ASSIGN_OR_RETURN(opened.db, db::open_file(opened.working_path.string()));
  run_startup_repairs(RepairRun{opened.db, ledger, opened.working_path, say});
  return opened;
}

// ---- the phone pack ----

namespace {

struct PhonePackThreads {
  std::mutex mutex;
  PhonePackWriter writer;                                // guarded by mutex
  std::vector<std::pair<fs::path, std::thread>> running; // guarded by mutex; joined at close

  // A ledger never closed still has its thread waited for when the process ends: a thread left
  // joinable would abort the process.
  ~PhonePackThreads() {
    for (auto& [working, thread] : running) {
      if (thread.joinable()) thread.join();
    }
  }
};

PhonePackThreads& phone_packs() {
  static PhonePackThreads threads;
  return threads;
}

}  // namespace

void set_phone_pack_writer(PhonePackWriter writer) {
  std::lock_guard<std::mutex> hold(phone_packs().mutex);
  phone_packs().writer = std::move(writer);
}

void start_phone_pack_at_open(const fs::path& ledger, const fs::path& working, const LineSink& say) {
  if (!uses_working_copy(ledger, working) || !ledger.has_parent_path()) return;
  PhonePackThreads& packs = phone_packs();
  std::lock_guard<std::mutex> hold(packs.mutex);
  if (!packs.writer) return;
  PhonePackWriter writer = packs.writer;
  fs::path folder = ledger.parent_path();
  packs.running.emplace_back(working, std::thread([writer, working, folder, say]() {
    auto conn = db::open_file(working.string());
    Result<void> written = conn ? writer(*conn, folder, ledger_sync::shown_computer_name(), ledger::today_local())
                                : Result<void>(conn.error());
    if (!written) say("phone: pack not written at open: " + written.error().display());
  }));
}

void join_phone_pack(const fs::path& working) {
  std::vector<std::thread> to_join;
  {
    PhonePackThreads& packs = phone_packs();
    std::lock_guard<std::mutex> hold(packs.mutex);
    for (auto it = packs.running.begin(); it != packs.running.end();) {
      if (same_path(it->first, working)) {
        to_join.push_back(std::move(it->second));
        it = packs.running.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (std::thread& t : to_join) t.join();
}

void join_all_phone_packs() {
  std::vector<std::thread> to_join;
  {
    PhonePackThreads& packs = phone_packs();
    std::lock_guard<std::mutex> hold(packs.mutex);
    for (auto& [working, thread] : packs.running) to_join.push_back(std::move(thread));
    packs.running.clear();
  }
  for (std::thread& t : to_join) {
    if (t.joinable()) t.join();
  }
}

// ---- closing ----

Result<std::string> new_close_stamp() { return ledger::new_id(); }

namespace {

// Whether this process alone holds the ledger: its record still carries our token and no
// other live holder is beside it.
bool held_alone(const ledger_sync::LedgerLock& lock) {
  return ledger_sync::lock_still_ours(lock) && !ledger_sync::other_live_holder(lock).has_value();
}

void tidy_working_file(const fs::path& working, const ledger_sync::LedgerLock& lock, WorkerConnections* workers) {
  join_phone_pack(working);
  if (workers != nullptr && !workers->drain(kWorkerDrainLimit)) {
    workers->reopen();
    return;  // a job still reads the file: the engine removes the side files when it is done
  }
  if (held_alone(lock)) ledger_sync::checkpoint_and_tidy_wal(working);
  if (workers != nullptr) workers->reopen();
}

}  // namespace

std::optional<std::string> close_ledger(db::LedgerDb& slot, const fs::path& ledger, const fs::path& working,
                                        std::optional<ledger_sync::LedgerLock> lock, WorkerConnections* workers,
                                        const LineSink& say) {
  std::optional<std::string> stamp;
  if (lock && slot.is_open()) {
    auto made = new_close_stamp();
    if (made && db::meta_set(slot, "sync.closed_stamp", *made)) stamp = *made;
    if (stamp && uses_working_copy(ledger, working) && ledger.has_parent_path()) {
      PhonePackWriter writer;
      {
        std::lock_guard<std::mutex> hold(phone_packs().mutex);
        writer = phone_packs().writer;
      }
      if (writer) {
        // A pack the open-time thread is still writing is older than this one: let it land first.
        join_phone_pack(working);
        auto written = writer(slot, ledger.parent_path(), ledger_sync::shown_computer_name(), ledger::today_local());
        if (!written) say("phone: pack not written: " + written.error().display());
      }
    }
  }
  if (slot.is_open()) {
    slot.exec_batch("PRAGMA optimize; PRAGMA wal_checkpoint(TRUNCATE);").ignore_error();  // best effort
  }
  bool swapped = false;
  if (auto memory = db::open_in_memory()) {
    slot = std::move(*memory);  // closes the ledger's connection
    swapped = true;
  }
  if (!lock) return std::nullopt;
  // With our own connection still open the side files are in use: leave them to the engine.
  if (swapped) tidy_working_file(working, *lock, workers);
  if (!stamp) return std::nullopt;  // the LedgerLock ends here and deletes its still-current record
  auto sent = mirror::send_snapshot(working, ledger, *stamp);
  if (!sent) {
    say("ledger: could not send the snapshot to " + platform::path_text(ledger) + ": " + sent.error().display());
    return sent.error().display();
  }
  ledger_sync::release_lock(std::move(*lock), *stamp).ignore_error();  // the record keeps its state
  return std::nullopt;
}

}  // namespace tessary::desktop
