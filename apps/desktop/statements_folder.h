// Which folder the statement commands use: the ledger's "statements.folder", else the default
// folder under the user's home, relocated beside the ledger file when it does not exist here.
#pragma once

#include <filesystem>

#include "apps/desktop/app_state.h"
#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::desktop {

// USERPROFILE, else HOME, else "." (a set but empty variable counts as set), then
// Documents/Tessary/Statements. Never fails.
std::filesystem::path default_statements_folder();

// The statements folder in use. REQUIRES: the caller holds the ledger connection `db`; the
// ledger-path slot is taken here only to copy the path. Db: the setting cannot be read; Invalid:
// the poisoned-lock text.
Result<std::filesystem::path> statements_folder(AppState& state, db::LedgerDb& db);

}  // namespace tessary::desktop
