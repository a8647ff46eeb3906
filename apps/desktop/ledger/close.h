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

// Ignores every event but Exit. On Exit, in this order: marks the state as exiting (later ledger
// commands fail instead of writing into the stand-in ledger), takes the lock hold out, copies the
// ledger and working paths, then, holding the ledger connection, closes the ledger with the hold
// (close_ledger in ledger/open.h: close stamp, snapshot, the record marked closed). A poisoned
// path or connection lock skips the close, and the hold is then let go by its own release (its
// lock record is removed if it still carries this process's token); a poisoned hold lock leaves
// the hold where it is. Window thread; waits for a command that holds the connection, not for
// other running tasks.
void on_run_event(CommandContext& context, RunEvent event);

}  // namespace tessary::desktop

