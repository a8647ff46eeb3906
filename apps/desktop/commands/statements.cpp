// The statement commands; see commands/statements.h.
#include "apps/desktop/commands/statements.h"

#include <exception>

#include "apps/desktop/bank_links.h"
#include "apps/desktop/payloads/statements.h"
#include "apps/desktop/statement_file.h"
#include "apps/desktop/statements_folder.h"
#include "core/base/platform.h"
#include "core/connect/link/secrets.h"
#include "core/demo/marker.h"
#include "core/money/amounts.h"
#include "apps/desktop/commands/system.h"
#include "core/connect/statements/move.h"
#include "core/connect/stmtfile/preview.h"
#include "core/connect/stmtfile/recognise.h"

namespace tessary::desktop {

namespace {

// A file's record before matching: its read failure alone, or what recognition found. Recognition
// of a hostile file's text must not take the command down: a failure inside it becomes a note.
connect::stmtfile::StatementInspection inspect_one(const StatementFile& file) {
  auto bytes = read_statement_file_bytes(file);
  if (!bytes) {
    connect::stmtfile::StatementInspection r;
    r.name = file.name;
    r.notes.push_back(bytes.error().display());
    return r;
  }
  try {
    return connect::stmtfile::inspect_text(file.name, *bytes);
  } catch (...) {  // whatever went wrong inside, the file gets its note and the others go on
    return connect::stmtfile::unreadable_inspection(file.name, *bytes);
  }
}

}  // namespace

Result<std::string> cmd_statements_list(Call& call) {
  connect::statements::StatementList list;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(auto folder, statements_folder(call.context.state, *db));
    list.folder = platform::path_text(folder);
    ASSIGN_OR_RETURN(list.statements, connect::statements::list_statement_files(*db, folder));
  }
  return payloads::write(list);
}

Result<std::string> cmd_default_statements_dir(Call&) {
  return payloads::write(payloads::Json(platform::path_text(default_statements_folder())));
}

Result<std::string> cmd_statements_inspect(Call& call) {
  ASSIGN_OR_RETURN(auto files, call.args.get<std::vector<StatementFile>>("files"));
  std::vector<connect::stmtfile::StatementInspection> read;
  read.reserve(files.size());
  for (const StatementFile& file : files) read.push_back(inspect_one(file));
  std::vector<connect::stmtfile::InspectedStatement> result;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(auto folder, statements_folder(call.context.state, *db));
    for (const auto& inspection : read) {
      ASSIGN_OR_RETURN(auto matched, connect::stmtfile::match_account(*db, inspection, folder));
      result.push_back(std::move(matched));
    }
  }
  return payloads::write(result);
}

Result<std::string> cmd_statements_file(Call& call) {
  ASSIGN_OR_RETURN(auto requests, call.args.get<std::vector<payloads::FilingRequestArg>>("files"));
  std::vector<connect::stmtfile::FilingOutcome> outcomes;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(auto folder, statements_folder(call.context.state, *db));
    for (const auto& request : requests) {
      auto bytes = read_statement_file_bytes(payloads::file_of(request));
      if (!bytes) {
        outcomes.push_back({request.name, false, std::nullopt, bytes.error().display()});
        continue;
      }
      ASSIGN_OR_RETURN(auto outcome, connect::stmtfile::file_statement(*db, folder, payloads::request_of(request), *bytes));
      outcomes.push_back(std::move(outcome));
    }
  }
  return payloads::write(outcomes);
}

Result<connect::statements::TidyReport> run_statements_tidy_job(db::LedgerDb& db, const std::filesystem::path& folder) {
  ASSIGN_OR_RETURN(auto merged, db::meta_get(db, connect::statements::kSameTextMergedKey));
  // A ledger without statements has nothing to merge: it is not marked, so that its first start
  // writes nothing (a write from this connection would empty the window's read memos).
  ASSIGN_OR_RETURN(std::int64_t any, db.query_one("SELECT EXISTS (SELECT 1 FROM statements)", db::read_int0));
  ASSIGN_OR_RETURN(auto report, connect::statements::tidy_statements(db, folder, !merged.has_value()));
  if (!merged && any != 0) TRY(db::meta_set(db, connect::statements::kSameTextMergedKey, ledger::now_stamp()));
  return report;
}

Result<std::string> cmd_statements_tidy(Call& call) {
  std::filesystem::path folder;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(folder, statements_folder(call.context.state, *db));
  }
  ASSIGN_OR_RETURN(auto worker, open_worker_connection(call.context.state));
  auto shared = std::make_shared<WorkerConnection>(std::move(worker));
  ASSIGN_OR_RETURN(auto report, call.context.runtime.run_blocking<connect::statements::TidyReport>(
                                    [shared, folder]() { return run_statements_tidy_job(*shared, folder); }));
  return payloads::write(report);
}

Result<connect::statements::StatementFetchReport> run_statements_fetch_job(db::LedgerDb& db,
                                                                  const connect::plaid::PlaidClient& client,
                                                                  const std::map<std::string, std::string>& tokens,
                                                                  const std::filesystem::path& folder,
                                                                  const std::map<std::string, std::string>& accounts,
                                                                  bool force) {
  return connect::statements::fetch_statements(db, client, tokens, folder, accounts, force);
}

Result<std::string> cmd_statements_fetch(Call& call) {
  ASSIGN_OR_RETURN(bool force, call.args.boolean("force"));
  // The store is read before the lock: it may wait for the keyring to be unlocked.
  const bool has_links = computer_has_links();
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(bool elsewhere, links_belong_elsewhere(*db, has_links));
    if (elsewhere) return CoreError::invalid(kLinksElsewhereText);
    if (demo::is_demo(*db)) return payloads::write(connect::statements::StatementFetchReport{});
  }
  const std::map<std::string, std::string> accounts = connect::link::load_korvo_config().accounts;
  ASSIGN_OR_RETURN(auto client, plaid_client_settings());
  const connect::link::TokenMap tokens = connect::link::load_plaid_access_tokens();
  if (tokens.empty()) return CoreError::invalid("No Plaid bank links found");
  std::filesystem::path folder;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(folder, statements_folder(call.context.state, *db));
  }
  ASSIGN_OR_RETURN(auto worker, open_worker_connection(call.context.state));
  auto shared = std::make_shared<WorkerConnection>(std::move(worker));
  ASSIGN_OR_RETURN(auto report, call.context.runtime.run_blocking<connect::statements::StatementFetchReport>(
                                    [shared, client, tokens, folder, accounts, force]() {
                                      return run_statements_fetch_job(*shared, client, tokens, folder, accounts,
                                                                      force);
                                    }));
  return payloads::write(report);
}

Result<std::string> cmd_move_statements_folder(Call& call) {
  ASSIGN_OR_RETURN(std::string text, call.args.text("folder"));
  const std::string_view trimmed = ledger::trim_text(text);
  const std::filesystem::path target = trimmed.empty() ? default_statements_folder() : std::filesystem::path(trimmed);
  connect::statements::StatementList list;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(auto old_folder, statements_folder(call.context.state, *db));
    TRY(connect::statements::move_folder(*db, old_folder, target));
    list.folder = platform::path_text(target);
    ASSIGN_OR_RETURN(list.statements, connect::statements::list_statement_files(*db, target));
  }
  return payloads::write(list);
}

Result<std::string> cmd_set_statements_folder(Call& call) {
  ASSIGN_OR_RETURN(std::string text, call.args.text("folder"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(connect::statements::save_folder_setting(*db, std::filesystem::path(text)));
  }
  return payloads::write_null();
}

Result<std::string> cmd_preview_statement(Call& call) {
  ASSIGN_OR_RETURN(auto file, call.args.get<StatementFile>("file"));
  if (file.path) {
    TRY(open_in_explorer(*file.path));
    return payloads::write_null();
  }
  ASSIGN_OR_RETURN(auto bytes, read_statement_file_bytes(file));
  ASSIGN_OR_RETURN(auto folder, connect::stmtfile::preview_folder());
  ASSIGN_OR_RETURN(auto preview, connect::stmtfile::write_preview(folder, file.name, bytes));
  TRY(open_in_explorer(preview.string()));
  return payloads::write_null();
}

Result<std::string> cmd_list_pdfs(Call& call) {
  ASSIGN_OR_RETURN(std::string dir, call.args.text("dir"));
  return payloads::write(payloads::Json(connect::stmtfile::list_pdfs(std::filesystem::path(dir))));
}

Result<std::string> cmd_statements_to_reconcile(Call& call) {
  std::vector<connect::statements::PeriodsToReconcile> result;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(result, connect::statements::to_reconcile(*db));
  }
  return payloads::write(result);
}

Result<std::string> cmd_statements_remove(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("statementId"));
  std::optional<std::filesystem::path> moved;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(auto folder, statements_folder(call.context.state, *db));
    ASSIGN_OR_RETURN(moved, connect::statements::remove_statement(*db, folder, id));
  }
  if (!moved) return payloads::write_null();
  return payloads::write(payloads::Json(platform::path_text(*moved)));
}

Result<std::string> cmd_statement_opened(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("statementId"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(connect::statements::mark_opened(*db, id));
  }
  return payloads::write_null();
}

}  // namespace tessary::desktop
