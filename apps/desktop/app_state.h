// AppState: what the desktop layer keeps for the life of the process, each slot behind its own
// lock (Locked<T>), and the opening of the ledger it starts with.
//
// Lock order: a command that needs two slots takes ledger_db first and the other while it holds
// ledger_db; it never waits for ledger_db while it holds another slot. Start-up proper (data
// folders, lock records, the lock watcher) extends this record; the commands only need the
// slots below.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "apps/desktop/locked.h"
#include "apps/desktop/undo.h"
#include "core/db.h"
#include "core/error.h"
#include "core/ledger_sync.h"

namespace tessary::desktop {

struct AppState {
  Locked<db::LedgerDb> ledger_db;                 // the shared connection every command uses
  Locked<std::string> ledger_path;                // the ledger file the user opened; "" in memory
  Locked<std::string> working_path;               // the file ledger_db has open; "" in memory
  Locked<std::optional<std::string>> opened_file; // a .qif/.qfx/.ofx handed to the program, not
                                                  // yet collected by the page
  Locked<std::optional<ledger_sync::LedgerLock>> ledger_lock;  // this computer's hold on the
                                                  // ledger's lock record; absent without one
  UndoStacks undo_stacks;                         // the undo and redo stacks, a lock each
  std::atomic<bool> settled{true};    // the ledger is no longer being checked for a conflict
  std::atomic<bool> lock_lost{false}; // another computer took the ledger over
  std::atomic<bool> exiting{false};   // the exit handling has begun; no command may use the
                                      // ledger any more
};

// The text a ledger command answers once the program has begun to close its ledger.
inline constexpr const char* kExitingText = "Tessary is closing: the ledger is no longer open";

// Opens the process's ledger: the file that TESSARY_DB names (created when missing), or an empty
// in-memory ledger when the variable is unset or empty.
// Ok: the filled AppState. Io/Db: the file could not be opened or brought to the current schema.
Result<void> open_initial_ledger(AppState& state, const std::optional<std::string>& db_path);

// Takes the ledger connection for a command. Ok: the held connection. Invalid: the poisoned-lock
// text, or kExitingText once the exit handling has begun (so that a late command cannot write
// into the stand-in ledger the close leaves behind).
Result<Locked<db::LedgerDb>::Guard> lock_ledger(AppState& state);

// A second connection on the file that working_path names, for one blocking job.
// Ok: the connection. Invalid: the poisoned-lock text or "no ledger file is open" for an
// in-memory ledger. Io/Db: the open failed (its display text is the command's answer).
Result<db::LedgerDb> open_worker_connection(AppState& state);

// The ledger path from the environment: TESSARY_DB when it is set and not empty.
std::optional<std::string> ledger_path_from_env();

}  // namespace tessary::desktop
