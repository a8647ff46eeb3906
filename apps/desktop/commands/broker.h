// The broker commands: a one-off download of a Flex query, and the import of a broker file the
// user picked. Both answer a SyncItemResult whose `error` carries the service's or the file's
// failure; the logic lives in core/connect/ibkr.
#pragma once

#include <string>

#include "apps/desktop/app_state.h"
#include "apps/desktop/dispatch.h"
#include "core/connect/sync_result.h"

namespace tessary::desktop {

// The jobs, on a connection of their own that they close before they report.
connect::SyncItemResult run_ibkr_backfill_job(std::string token, std::string query_id, WorkerConnection worker);
connect::SyncItemResult run_ibkr_import_job(std::string path, WorkerConnection worker);

// queryId: downloads that query with the stored token. Refusals: the links-elsewhere text,
// "Set up the IBKR Flex query first", "Which query id should I download?".
Result<std::string> cmd_ibkr_backfill(Call& call);
// path: a Flex statement (XML) or transaction history (CSV) into the review queue.
Result<std::string> cmd_ibkr_import(Call& call);

}  // namespace tessary::desktop
