// Claiming, opening and closing a ledger: the three stages that start-up and the switching
// commands compose.
//
//   claim_ledger          lock records beside the ledger -> refused (OpenProblem) or accepted
//                         (with this process's LedgerLock, or without one when it cannot be
//                         written)
//   open_working_ledger   the file to work on (the ledger, or the local working copy of a synced
//                         ledger, refreshed first), the connection, the start-up repairs
//   start_phone_pack_at_open  the phone pack of a synced ledger, on a thread of its own
//   close_ledger          close stamp, optimise, swap in an in-memory ledger, tidy the file,
//                         snapshot back to the synced folder, the lock record marked closed
//
// None of these takes a lock of AppState; callers hold what they need (closing: ledger_db).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "apps/desktop/app_state.h"
#include "apps/desktop/ledger/repairs.h"
#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/ledger_sync/locks.h"
#include "core/money/amounts.h"

namespace tessary::desktop {

// The outcome of a claim.
struct ClaimResult {
  std::optional<OpenProblem> refused;             // set: the ledger must not be opened
  std::optional<ledger_sync::LedgerLock> lock;    // accepted with this process's lock record;
                                                  // empty when refused or when it could not be
                                                  // written
};

// A ledger opened for work.
struct OpenedLedger {
  db::LedgerDb db;                     // the configured connection, schema and repairs done
  std::filesystem::path working_path;  // the file `db` has open
};

// Claims the ledger (never fails):
//   refused "in_use": a live lock record of another computer or process (unless `take_over`),
//     also when such a holder appears between the check and the writing of our record;
//   refused "syncing": the ledger file is older than the newest close recorded by another
//     computer (unless `take_over`);
//   accepted with a LedgerLock (marked took_over when taking over);
//   accepted without one when our record cannot be written.
// A record that an earlier take-over of this computer ended (remembered in "takeovers.json" in
// the local data folder) refuses nothing here while it stays as it was; a take-over remembers
// the records it ends there, in place of what the last one remembered for this ledger.
// Creates the ledger's folder when missing (a failure is ignored).
ClaimResult claim_ledger(const std::filesystem::path& ledger, bool take_over);

// Whether opening for work may refresh the working copy from the synced file.
enum class Refresh {
  IfNewer,  // the working copy is closed: the synced file replaces it when it carries a newer close
  Never,    // the working copy is open here already (this ledger is open again on a fresh
            // connection): it holds this session, which a refresh would put out of sight; the
            // close sends it, or writes it beside a synced file another computer closed meanwhile
};

// Finds the working path, refreshes the working copy of a synced ledger ("ledger: ..." line)
// unless `refresh` is Never, opens and configures the connection and runs the start-up repairs
// (their lines). Ok: the connection and working path. Io/Db: the refresh or the open failed (the
// display text is what the user sees).
Result<OpenedLedger> open_working_ledger(const std::filesystem::path& ledger, const LineSink& say,
                                         Refresh refresh = Refresh::IfNewer);

// Whether the ledger is worked on through a local working copy.
bool uses_working_copy(const std::filesystem::path& ledger, const std::filesystem::path& working);

// Writes the phone pack of a ledger: the connection, the ledger's folder, this computer's name
// and today's date. The phone subsystem registers it; without one no pack is written.
using PhonePackWriter = std::function<Result<void>(db::LedgerDb& db, const std::filesystem::path& folder,
                                                   const std::string& computer, Date today)>;
void set_phone_pack_writer(PhonePackWriter writer);

// For a ledger worked on through a working copy: starts a thread that writes the phone pack on
// a connection of its own ("phone: pack not written at open: {}" on failure). Returns at once.
void start_phone_pack_at_open(const std::filesystem::path& ledger, const std::filesystem::path& working,
                              const LineSink& say);
// Waits for the phone-pack threads started for `working`.
void join_phone_pack(const std::filesystem::path& working);
// Waits for every phone-pack thread still running (at the end of the process, and of a test that
// opened a synced ledger without closing it).
void join_all_phone_packs();

// How long a close waits for blocking jobs to let go of their connections on the file before it
// leaves the side files to the database engine.
inline constexpr std::chrono::seconds kWorkerDrainLimit{30};

// Closes the ledger behind `slot` (never fails; problems are lines for `say`, and the snapshot's
// failure is also returned so that a caller with a page can show it):
//   with `lock`: stamps meta "sync.closed_stamp" with a new identifier and writes the phone pack
//     of a synced ledger;
//   always: "PRAGMA optimize; PRAGMA wal_checkpoint(TRUNCATE);", then an empty in-memory ledger
//     takes the slot (the old connection is closed; when the in-memory one cannot be opened the
//     old one stays);
//   with `lock`: once the phone-pack thread and the worker connections have let go, and only
//     while the lock record is still ours and no other process holds the ledger, the file is
//     checkpointed and its "-wal"/"-shm" removed; a stamped close sends the snapshot (synced
//     ledger) and rewrites the record as closed; an unstamped close, or a failed snapshot,
//     deletes the record instead.
// `workers` may be nullptr (no blocking jobs to wait for).
// Returns the reason the snapshot did not reach the synced ledger (its error's display text, the
// same as in the line), or nothing when it was sent, not needed or not attempted.
std::optional<std::string> close_ledger(db::LedgerDb& slot, const std::filesystem::path& ledger, const std::filesystem::path& working,
                  std::optional<ledger_sync::LedgerLock> lock, WorkerConnections* workers, const LineSink& say);

// The close stamp a close writes (for tests): a new random identifier.
Result<std::string> new_close_stamp();

}  // namespace tessary::desktop
