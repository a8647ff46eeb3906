// The commands that change which ledger the shell works on, report its status and back it up:
// open_ledger, take_over_ledger, retry_ledger, release_for_update, ledger_info, backup_now and
// set_backups_folder.
#pragma once

#include <filesystem>
#include <string>

#include "apps/desktop/dispatch.h"
#include "apps/desktop/ledger/info.h"
#include "apps/desktop/runtime.h"

namespace tessary::desktop {

// Switches to the ledger at `path`, or reopens the open one on a fresh connection when it is the
// same file however spelt (same_path), keeping the spelling it was opened with; a reopened synced
// ledger keeps its working copy as it is (never refreshed under its own connection), so nothing of
// the session goes out of sight. A path of a ledger the shell is blocked from is claimed like any
// other switch.
// Ok: the status of the new ledger (blocked empty, lock_lost false, settled true as built).
// Invalid: the holder's "in_use" or the "syncing" message (nothing changed); the poisoned-lock
// text; the file system's text when config.json could not be written (the switch is done).
// Io/Db: the ledger could not be opened (nothing changed). The open-time work of the ledger it
// leaves is stopped first; that of the new one starts on `runtime` (ledger/open_time.h).
Result<LedgerInfo> open_ledger(AppState& state, Runtime& runtime, const std::filesystem::path& path, bool remember);

// Claims the ledger again (taking it over when `take_over`) and opens it in place of the
// in-memory ledger, or, taken over while it is still open here (after its lock was lost), in place
// of its own connection, its working copy then kept as it is. Ok: the status; while it is still refused, with the new refusal in
// blocked/blocked_kind (and in open_problem). Io/Db: it could not be opened (nothing changed).
// Invalid: the poisoned-lock text. The open-time work starts on `runtime` as for open_ledger.
Result<LedgerInfo> reopen_ledger(AppState& state, Runtime& runtime, bool take_over);

// Closes the ledger for an update: the shell then runs on an empty in-memory ledger.
// Invalid: the poisoned-lock text.
Result<void> release_for_update(AppState& state);

// The status with AppState's fields. While another command or an open-time step holds the ledger
// connection, the figures are read on a connection of their own rather than waiting for it.
// Invalid: the poisoned-lock text. Db: see ledger_status.
Result<LedgerInfo> current_ledger_info(AppState& state);

// Command bodies.
Result<std::string> cmd_open_ledger(Call& call);
Result<std::string> cmd_take_over_ledger(Call& call);
Result<std::string> cmd_retry_ledger(Call& call);
Result<std::string> cmd_release_for_update(Call& call);
Result<std::string> cmd_ledger_info(Call& call);
Result<std::string> cmd_backup_now(Call& call);
Result<std::string> cmd_set_backups_folder(Call& call);

}  // namespace tessary::desktop
