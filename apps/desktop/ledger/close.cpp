// Exit handling: the last act of the program on its ledger.
#include "apps/desktop/ledger/close.h"

#include <utility>

#include "apps/desktop/ledger/open.h"
#include "apps/desktop/ledger/open_time.h"

namespace tessary::desktop {

namespace {

std::optional<std::string> copy_path(Locked<std::string>& slot) {
  auto held = slot.lock();
  if (!held) return std::nullopt;  // poisoned: no path
  return **held;
}

}  // namespace

void on_run_event(CommandContext& context, RunEvent event) {
  if (event != RunEvent::Exit) return;
  AppState& state = context.state;
  state.exiting.store(true);
  std::optional<ledger_sync::LedgerLock> lock;
  if (auto held = state.ledger_lock.lock()) lock = std::exchange(**held, std::nullopt);
  std::optional<std::string> ledger_path = copy_path(state.ledger_path);
  std::optional<std::string> working_path = copy_path(state.working_path);
  stop_open_time_work(state);  // the day's backup is finished first; the memo job ends
  auto db = state.ledger_db.lock();  // waits for a command that is still writing
  if (!db || !ledger_path || !working_path) return;
  close_ledger(**db, *ledger_path, *working_path, std::move(lock), &state.worker_connections, write_stderr_line);
}

}  // namespace tessary::desktop
