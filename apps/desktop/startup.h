// The start-up path of desktop::run: which ledger to work on, its claim and opening (or the
// empty in-memory ledger and the reason when it is held elsewhere), the open-time backup, and
// AppState filled before any window or page server exists.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "apps/desktop/app_state.h"
#include "apps/desktop/ledger/repairs.h"
#include "apps/desktop/runtime.h"
#include "core/base/error.h"

namespace tessary::desktop {

// The ledger path: TESSARY_DB when it is set to valid UTF-8 that is not empty; else config.json's
// "ledger" when it is text; else default_ledger_path().
std::filesystem::path resolve_ledger_path();

// Registers the writer of the phone pack (mobile::write_pack with the pack's JSON form) that the
// open-time thread and the close of a synced ledger call. start_up() calls it; so may tests.
void install_phone_pack_writer();

// Fills `state` for the run: claims and opens the ledger at `ledger` (repairs and phone pack
// included; the open-time backup and memos follow in start_background_work), or, when the claim is
// refused, an empty in-memory ledger with the refusal in open_problem; sets `settled` and takes
// the first import file of `args` (after the program's own name) into opened_file.
// Invalid: "cannot open ledger {path}: {error}", or "in-memory ledger: {error}" when even the
// in-memory ledger cannot be opened; the caller reports it and ends with a failure status. The
// lock record taken for a ledger that then fails to open is deleted again.
Result<void> start_up(AppState& state, const std::filesystem::path& ledger, const std::vector<std::string>& args,
                      const LineSink& say);

// Once the page is served: starts the open-time backup and memos of the ledger that start_up
// opened, on the blocking pool ("backup failed: {}" through `say` when the backup fails; see
// ledger/open_time.h). Nothing when the ledger was refused.
void start_background_work(AppState& state, Runtime& runtime, const LineSink& say);

}  // namespace tessary::desktop
