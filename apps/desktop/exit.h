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
// ledger and working paths, then, holding the ledger connection, closes the ledger with the hold.
// A poisoned path or connection lock skips the close, and the hold is then let go by its own
// release (its lock record is removed if it still carries this computer's token); a poisoned
// hold lock leaves the hold where it is. Window thread; waits for a command that holds the
// connection, not for other running tasks.
void on_run_event(CommandContext& context, RunEvent event);

// Closes the ledger behind `db`: optimises it, truncates its write-ahead log and puts an empty
// in-memory connection in its place, then lets the hold go. Problems are reported as lines on
// standard error and never stop the exit.
void close_ledger(db::LedgerDb& db, const std::string& ledger_path, const std::string& working_path,
                  std::optional<ledger_sync::LedgerLock> hold);

}  // namespace tessary::desktop
