// Exit handling: the last act of the program on its ledger.
#include "apps/desktop/exit.h"

#include <cstdio>

namespace tessary::desktop {

namespace {

void report(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());  // a failed write is ignored on purpose
}

std::optional<std::string> copy_path(Locked<std::string>& slot) {
  auto held = slot.lock();
  if (!held) return std::nullopt;  // poisoned: no path
  return **held;
}

}  // namespace

void close_ledger(db::LedgerDb& db, const std::string& ledger_path, const std::string& working_path,
                  std::optional<ledger_sync::LedgerLock> hold) {
  (void)working_path;  // the same file as ledger_path until synced ledgers open working copies
  if (db.is_open()) {
    if (auto r = db.exec_batch("PRAGMA optimize; PRAGMA wal_checkpoint(TRUNCATE);"); !r) {
      report("closing " + ledger_path + ": " + r.error().display());
    }
    if (auto r = db::open_bare_in_memory(db); !r) {
      report("closing " + ledger_path + ": " + r.error().display());
    }
  }
  // Without a close stamp the hold is not marked closed: dropping it removes this computer's
  // lock record, so that no other start waits for a run that has ended.
  hold.reset();
}

void on_run_event(CommandContext& context, RunEvent event) {
  if (event != RunEvent::Exit) return;
  AppState& state = context.state;
  state.exiting.store(true);
  std::optional<ledger_sync::LedgerLock> hold;
  if (auto slot = state.ledger_lock.lock()) hold = std::exchange(**slot, std::nullopt);
  std::optional<std::string> ledger_path = copy_path(state.ledger_path);
  std::optional<std::string> working_path = copy_path(state.working_path);
  auto db = state.ledger_db.lock();  // waits for a command that is still writing
  if (!db || !ledger_path || !working_path) return;  // `hold` lets go of its record by itself
  close_ledger(**db, *ledger_path, *working_path, std::move(hold));
}

}  // namespace tessary::desktop
