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

void close_ledger(db::LedgerDb& db, const std::string& ledger_path, const std::string& working_path) {
  (void)working_path;
  if (!db.is_open()) return;
  if (auto r = db.exec_batch("PRAGMA optimize; PRAGMA wal_checkpoint(TRUNCATE);"); !r) {
    report("closing " + ledger_path + ": " + r.error().display());
  }
  if (auto r = db::open_bare_in_memory(db); !r) {
    report("closing " + ledger_path + ": " + r.error().display());
  }
}

void on_run_event(CommandContext& context, RunEvent event) {
  if (event != RunEvent::Exit) return;
  AppState& state = context.state;
  state.exiting.store(true);
  std::optional<std::string> ledger_path = copy_path(state.ledger_path);
  std::optional<std::string> working_path = copy_path(state.working_path);
  auto db = state.ledger_db.lock();  // waits for a command that is still writing
  if (!db || !ledger_path || !working_path) return;
  close_ledger(**db, *ledger_path, *working_path);
}

}  // namespace tessary::desktop
