#include "apps/desktop/commands/broker.h"

#include <memory>
#include <optional>

#include "apps/desktop/bank_links.h"
#include "apps/desktop/payloads/banklinks.h"
#include "core/connect/ibkr/activity.h"
#include "core/connect/ibkr/sync.h"
#include "core/connect/link/secrets.h"
#include "core/money/amounts.h"

namespace tessary::desktop {

connect::SyncItemResult run_ibkr_backfill_job(std::string token, std::string query_id, WorkerConnection worker) {
  // Moved into a local so the connection closes here, before the job reports.
  WorkerConnection connection(std::move(worker));
  return connect::ibkr::backfill_flex_query(connection, token, query_id);
}

connect::SyncItemResult run_ibkr_import_job(std::string path, WorkerConnection worker) {
  WorkerConnection connection(std::move(worker));
  connect::SyncItemResult result;
  result.label = "ibkr file";
  auto counts = connect::ibkr::import_file(connection, path);
  if (!counts.ok()) {
    result.error = counts.error().display();
    return result;
  }
  result.added = counts->added;
  result.already = counts->already;
  result.unmapped = counts->unmapped;
  return result;
}

Result<std::string> cmd_ibkr_backfill(Call& call) {
  ASSIGN_OR_RETURN(std::string query_arg, call.args.text("queryId"));
  // The store is read before the lock: it may wait for an unlock prompt.
  const bool has_links = computer_has_links();
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(const bool elsewhere, links_belong_elsewhere(*db, has_links));
    if (elsewhere) return CoreError::invalid(kLinksElsewhereText);
  }
  const auto credentials = connect::link::load_flex_credentials();
  if (!credentials) return CoreError::invalid("Set up the IBKR Flex query first");
  const std::string query_id(ledger::trim_text(query_arg));
  if (query_id.empty()) return CoreError::invalid("Which query id should I download?");
  const std::string token = credentials->second;
  ASSIGN_OR_RETURN(WorkerConnection worker, open_worker_connection(call.context.state));
  // A job must be copyable to queue; the connection is not, so the job shares a holder of it.
  auto holder = std::make_shared<std::optional<WorkerConnection>>(std::move(worker));
  ASSIGN_OR_RETURN(connect::SyncItemResult result,
                   call.context.runtime.run_blocking<connect::SyncItemResult>(
                       [holder, token, query_id]() -> Result<connect::SyncItemResult> {
                         WorkerConnection connection(std::move(**holder));
                         holder->reset();
                         return run_ibkr_backfill_job(token, query_id, std::move(connection));
                       }));
  return payloads::write_sync_results(result);
}

Result<std::string> cmd_ibkr_import(Call& call) {
  ASSIGN_OR_RETURN(std::string path, call.args.text("path"));
  ASSIGN_OR_RETURN(WorkerConnection worker, open_worker_connection(call.context.state));
  auto holder = std::make_shared<std::optional<WorkerConnection>>(std::move(worker));
  ASSIGN_OR_RETURN(connect::SyncItemResult result,
                   call.context.runtime.run_blocking<connect::SyncItemResult>(
                       [holder, path]() -> Result<connect::SyncItemResult> {
                         WorkerConnection connection(std::move(**holder));
                         holder->reset();
                         return run_ibkr_import_job(path, std::move(connection));
                       }));
  return payloads::write_sync_results(result);
}

}  // namespace tessary::desktop
