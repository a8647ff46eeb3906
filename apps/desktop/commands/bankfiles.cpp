// The bank-file commands of commands/bankfiles.h.
#include "apps/desktop/commands/bankfiles.h"

#include <memory>
#include <optional>

#include "apps/desktop/payloads/bankfiles.h"

namespace tessary::desktop {

Result<std::vector<connect::ofx::OfxAccountResult>> run_ofx_import_job(std::string path, WorkerConnection worker) {
  // Moved into a local so the connection closes here, before the job reports, also on failure.
  WorkerConnection connection(std::move(worker));
  auto results = connect::ofx::import_file(connection, path);
  if (!results.ok()) return CoreError::invalid(results.error().display());
  return results;
}

Result<std::string> cmd_ofx_import(Call& call) {
  ASSIGN_OR_RETURN(std::string path, call.args.text("path"));
  ASSIGN_OR_RETURN(WorkerConnection worker, open_worker_connection(call.context.state));
  // A job must be copyable to queue; the connection is not, so the job shares a holder of it.
  auto holder = std::make_shared<std::optional<WorkerConnection>>(std::move(worker));
  payloads::OfxImportResult result;
  ASSIGN_OR_RETURN(result.accounts, call.context.runtime.run_blocking<std::vector<connect::ofx::OfxAccountResult>>(
                                        [holder, path]() -> Result<std::vector<connect::ofx::OfxAccountResult>> {
                                          WorkerConnection connection(std::move(**holder));
                                          holder->reset();
                                          return run_ofx_import_job(path, std::move(connection));
                                        }));
  return payloads::write(payloads::write_record(result));
}

}  // namespace tessary::desktop
