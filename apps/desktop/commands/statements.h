// The statement commands: statements_list, default_statements_dir, statements_inspect,
// statements_file, statements_tidy, statements_fetch, move_statements_folder,
// set_statements_folder, preview_statement, list_pdfs, statements_to_reconcile, statements_remove
// and statement_opened. Each reads its
// arguments, takes the ledger lock for its core calls (core/connect/statements and core/connect/stmtfile) and answers JSON after
// letting go. PDFs are read and recognised before the lock is taken, so that the window never
// waits on a PDF; the tidy and the download from the bank run as blocking jobs on connections of
// their own, so that Plaid is never called while the ledger is locked.
#pragma once

#include <map>
#include <string>

#include "apps/desktop/app_state.h"
#include "apps/desktop/dispatch.h"
#include "core/connect/plaid/client.h"
#include "core/connect/statements/fetch.h"
#include "core/connect/statements/tidy.h"

namespace tessary::desktop {

// No arguments. The StatementList of the folder in use.
Result<std::string> cmd_statements_list(Call& call);
// No arguments. The default folder's full path (neither the chosen one nor relocated).
Result<std::string> cmd_default_statements_dir(Call& call);
// files: list of StatementFile. One InspectedStatement per file, in order.
Result<std::string> cmd_statements_inspect(Call& call);
// files: list of FilingRequest. One FilingOutcome per request, in order.
Result<std::string> cmd_statements_file(Call& call);
// No arguments. The TidyReport.
Result<std::string> cmd_statements_tidy(Call& call);
// force (boolean). The StatementFetchReport of the Plaid links' statements; an empty report on a
// demo ledger. Fails before any work when the bank links belong to another ledger, without Plaid
// keys, or with "No Plaid bank links found".
Result<std::string> cmd_statements_fetch(Call& call);
// folder: text (trimmed; blank: the default folder). Moves the statements folder's files there,
// records it, and answers the StatementList of the new folder.
Result<std::string> cmd_move_statements_folder(Call& call);
// folder: text, stored exactly as given; nothing is moved. null.
Result<std::string> cmd_set_statements_folder(Call& call);
// file: StatementFile. Opens the file at its path, or a private preview copy of its data, with
// the desktop's viewer. null.
Result<std::string> cmd_preview_statement(Call& call);
// dir: text. The PDF files below the folder (eight levels down), sorted by bytes; never fails.
Result<std::string> cmd_list_pdfs(Call& call);
// No arguments. One PeriodsToReconcile per open account with filed months waiting, by id.
Result<std::string> cmd_statements_to_reconcile(Call& call);
// statementId. The moved file's new full path, or null.
Result<std::string> cmd_statements_remove(Call& call);
// statementId. null.
Result<std::string> cmd_statement_opened(Call& call);

// The tidy job on its own connection: the same-text merge runs while the ledger lacks the
// "statements.same_text_merged" key, which a successful merge then writes.
Result<connect::statements::TidyReport> run_statements_tidy_job(db::LedgerDb& db, const std::filesystem::path& folder);

// The download job on its own connection: fetch_statements with the clock of now.
Result<connect::statements::StatementFetchReport> run_statements_fetch_job(db::LedgerDb& db,
                                                                  const connect::plaid::PlaidClient& client,
                                                                  const std::map<std::string, std::string>& tokens,
                                                                  const std::filesystem::path& folder,
                                                                  const std::map<std::string, std::string>& accounts,
                                                                  bool force);

}  // namespace tessary::desktop
