// The bank-file import commands: OFX and QFX statements into the review queue. The logic lives in
// core/connect/ofx.
#pragma once

#include <string>
#include <vector>

#include "apps/desktop/app_state.h"
#include "apps/desktop/dispatch.h"
#include "core/connect/ofx/import.h"

namespace tessary::desktop {

// Imports the file at `path` on `worker` and closes the connection; a failure comes back as its
// display text, as Invalid.
Result<std::vector<connect::ofx::OfxAccountResult>> run_ofx_import_job(std::string path, WorkerConnection worker);

// Argument `path`; OfxImportResult. Runs on a connection of its own on the blocking pool, so the
// ledger stays free meanwhile; records no undo step.
Result<std::string> cmd_ofx_import(Call& call);

}  // namespace tessary::desktop
