// The QIF import commands: argument reading, the ledger lock, the core calls, the JSON.
#include "apps/desktop/commands/qif.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "apps/desktop/commands/files.h"
#include "apps/desktop/data_folders.h"
#include "apps/desktop/payloads/qif.h"
#include "apps/desktop/undo.h"
#include "core/base/user_file.h"
#include "core/category_tree/tree.h"
#include "core/db/backup.h"
#include "core/ledger/amount_range.h"
#include "core/qif/export.h"
#include "core/qif/request.h"
#include "core/rates/exchange.h"

namespace tessary::desktop {

namespace fs = std::filesystem;

namespace {

// The picked file, parsed. A file that cannot be opened or read answers with the system's own
// message, without the "io error: " of the import, since these are the first looks at the file.
Result<qif::QifFile> read_qif(const std::string& path) {
  auto bytes = user_file::read_user_file(path, user_file::kQifLimit);
  if (!bytes.ok()) {
    if (bytes.error().is_io()) return CoreError::invalid(bytes.error().text());
    return std::move(bytes).error();
  }
  return qif::parse_qif(qif::decode_text(*bytes), false);
}

qif::QifRequest import_plan(const payloads::ImportRequest& req) {
  qif::QifRequest plan;
  plan.paths = req.paths;
  plan.options.source = "qif";
  plan.options.default_account = req.default_account;
  plan.options.duplicate_window_days = 7;
  plan.options.decimal_separator = '.';
  plan.options.day_first = false;
  plan.options.skip_duplicates = req.skip_duplicates;
  plan.options.detect_bank_file = true;
  plan.currencies = req.currencies;
  return plan;
}

std::string undo_label(std::size_t files, std::uint64_t rows) {
  return "import of " + std::to_string(files) + " file" + (files == 1 ? "" : "s") + " (" + std::to_string(rows) +
         " new row" + (rows == 1 ? "" : "s") + ")";
}

}  // namespace

Result<std::string> cmd_qif_peek(Call& call) {
  ASSIGN_OR_RETURN(std::string path, call.args.text("path"));
  ASSIGN_OR_RETURN(qif::QifFile file, read_qif(path));
  payloads::QifPeek peek;
  for (const qif::QifAccount& a : file.accounts) {
    const std::size_t records = a.transactions.size() + a.invest_transactions.size();
    peek.transactions += records;
    if (a.name) {
      peek.accounts.push_back(*a.name);
    } else if (records > 0) {
      peek.named = false;
    }
  }
  return payloads::write(peek);
}

Result<std::string> cmd_qif_currency_plan(Call& call) {
  ASSIGN_OR_RETURN(std::vector<std::string> paths, call.args.texts("paths"));
  std::vector<qif::QifFile> files;
  for (const std::string& path : paths) {
    ASSIGN_OR_RETURN(qif::QifFile file, read_qif(path));
    files.push_back(std::move(file));
  }
  qif::CurrencyPlan plan;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(plan, qif::currency_plan(*db, files, '.', 7));
  }
  return payloads::write(plan);
}

Result<std::string> cmd_import_qif(Call& call) {
  ASSIGN_OR_RETURN(payloads::ImportRequest req, call.args.record<payloads::ImportRequest>("req"));
  AppState& state = call.context.state;
  fs::path copy;
  std::vector<qif::QifImportResult> results;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(state));
    std::string ledger_path;
    {
      ASSIGN_OR_RETURN(auto path, state.ledger_path.lock());
      ledger_path = *path;
    }
    // Files that cannot be read are refused before anything is written.
    for (const std::string& path : req.paths) TRY(user_file::check_user_file(path, user_file::kQifLimit));
    const std::string name = db::backup_stem(fs::path(ledger_path)) + "-before-import-" +
                             db::local_time_text("%Y-%m-%d-%H%M%S", std::chrono::system_clock::now());
    ASSIGN_OR_RETURN(copy, db::keep_copy(*db, backups_folder(fs::path(ledger_path)), name));
    ASSIGN_OR_RETURN(results, qif::import_request(*db, import_plan(req)));
    TRY(db->exec_batch("PRAGMA optimize; PRAGMA wal_checkpoint(TRUNCATE);"));
  }
  // A request whose every file failed, without currency answers, changed nothing to undo. A request
  // of no files has its step all the same, so that the undo list shows it ran.
  const bool changed = req.paths.empty() || !req.currencies.empty() ||
                       std::any_of(results.begin(), results.end(), [](const auto& r) { return !r.error; });
  if (!changed) return payloads::write(results);
  std::uint64_t rows = 0;
  for (const auto& r : results) rows += r.transactions_added;
  record_undo(state, undo_label(req.paths.size(), rows), UndoStep{RestoreFile{copy.string()}});
  return payloads::write(results);
}

namespace {

// Whether two paths name one file: the same file on disk, or the same place when either is missing.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec) && !ec) return true;
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec) && !ec;
}

}  // namespace

Result<std::string> cmd_export_qif(Call& call) {
  ASSIGN_OR_RETURN(std::string path_text, call.args.text("path"));
  ASSIGN_OR_RETURN(std::optional<std::string> account_id, call.args.opt_text("accountId"));
  AppState& state = call.context.state;
  const fs::path path(path_text);
  std::size_t bytes = 0;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(state));
    // Writing over the ledger (or the working copy it is open from) would replace it with QIF.
    for (Locked<std::string>* open : {&state.ledger_path, &state.working_path}) {
      ASSIGN_OR_RETURN(auto open_path, open->lock());
      if (!open_path->empty() && same_file(path, *open_path)) {
        return CoreError::invalid("That is the open ledger; choose another file");
      }
    }
    constexpr std::string_view kDateFormat = "%m/%d/%Y";
    ASSIGN_OR_RETURN(std::string text, account_id ? qif::export_account(*db, *account_id, kDateFormat)
                                                  : qif::export_all(*db, kDateFormat));
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    // As every export: a file the user may not write is refused, one that was there keeps its
    // owner and permissions, and a link the file it names.
    TRY(write_export_file(path, crlf));
    bytes = crlf.size();
  }
  return payloads::write(payloads::Json(static_cast<std::uint64_t>(bytes)));
}

}  // namespace tessary::desktop
