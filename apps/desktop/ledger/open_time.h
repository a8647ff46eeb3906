// The slow work that follows the opening of a ledger, done in the background so that the page is
// served and `ledger_info` answered at once: the daily backup, copied on a connection of its own,
// and the filling of the ledger connection's memo of posting sums and the day tables of long
// registers.
//
// Design notes.
//  1. The backup copies with "VACUUM INTO" on a second connection: one read of the ledger as it
//     was when the copy began, while the ledger connection goes on answering and writing. The
//     copy is written under a ".part" name and renamed into place only when complete, so a copy
//     cut short (a crash, a kill) never leaves a partial file under a backup's name, and
//     the older backups are pruned only after a new one is in place.
//  2. A close or a switch of ledger stops the jobs first (AppState::open_time_jobs) and waits for
//     them, before it takes the ledger connection: the memo job ends at its next step, while the
//     backup, queued or copying, is made whole, so that every day a ledger was opened has its
//     copy even when the program is quit at once.
//  3. The memo job reads the account list's sums and the investment accounts' trades side by
//     side on connections of their own, the sums split into key ranges read in parallel when
//     the machine has idle cores, the trades into ranges of the transactions table read in
//     parallel (invest/lots.h, "trade rows read in parts"), and hands them to the ledger
//     connection's memos when nothing changed meanwhile (else they are read there after all);
//     the day tables of long
//     registers follow the same way (ledger/warmup.h). The `accounts` command waits for them
//     (OpenTimeJobs::wait_memos) rather than reading every posting a second time; the ledger
//     connection itself is taken for the hand-overs and the account list's remaining reads.
//  4. `ledger_info` does not wait behind a step: while the ledger connection is busy it reads
//     the same figures on a connection of its own (commands/ledger.cpp).
#pragma once

#include <filesystem>

#include "apps/desktop/app_state.h"
#include "apps/desktop/runtime.h"
#include "apps/desktop/ledger/repairs.h"

namespace tessary::desktop {

// Starts the open-time backup of `ledger` and the memo job for the ledger now in `state`, on the
// blocking pool, and returns at once. A failed backup is reported through `say` as
// "backup failed: {}" when given (start-up), and ignored otherwise (a switch or a reopening).
void start_open_time_work(AppState& state, Runtime& runtime, const std::filesystem::path& ledger,
                          const LineSink* say);

// Stops the memo job, lets the backup finish, and waits for both (design note 2). REQUIRES: the
// caller does not hold ledger_db. Later starts are allowed again once it returns.
void stop_open_time_work(AppState& state);

}  // namespace tessary::desktop
