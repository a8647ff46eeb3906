// The end of a run: closing the ledger once the window's event loop has ended.
#pragma once

#include <string>

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

// The events of the shell's run loop that the program hears about.
enum class RunEvent {
  Ready,  // the window (or page server) is up
  Exit,   // the loop has ended; the last call
};

// Ignores every event but Exit. On Exit: marks the state as exiting (later ledger commands fail
// instead of writing into the stand-in ledger), takes the LedgerLock out, copies the ledger and
// working paths, then, holding the ledger connection, closes the ledger (ledger_open.h). A
// poisoned path or connection lock skips the close and lets the LedgerLock end, which deletes
// its record. Window thread; does not wait for running tasks other than through the connection
// lock.
void on_run_event(CommandContext& context, RunEvent event);

}  // namespace tessary::desktop
