// The bank-file commands of commands/bankfiles.h.
#include "apps/desktop/commands/bankfiles.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "apps/desktop/payloads/bankfiles.h"
#include "core/base/user_file.h"
#include "core/connect/csvfile/convert.h"
#include "core/connect/csvfile/guess.h"
#include "core/connect/csvfile/import.h"
#include "core/connect/csvfile/store.h"

namespace tessary::desktop {

namespace csv = connect::csvfile;

namespace {

// The picked file as a table; a file that cannot be opened is named by the path as given. A file
// of only a header line reads as a table, but there is nothing in it to look at or take in.
Result<csv::CsvTable> read_csv(const std::string& path) {
  auto bytes = user_file::read_user_file(path, user_file::kCsvLimit);
  if (!bytes.ok()) {
    if (bytes.error().is_io()) return CoreError::invalid(path + ": " + bytes.error().text());
    return std::move(bytes).error();
  }
  ASSIGN_OR_RETURN(csv::CsvTable table, csv::read_file(*bytes));
  if (table.rows.empty()) return CoreError::invalid("that file has no rows");
  return table;
}

}  // namespace

Result<std::uint32_t> account_minor_units(db::LedgerDb& db, const std::string& account_id) {
  ASSIGN_OR_RETURN(auto units, csv::account_minor_units(db, account_id));
  if (!units) return CoreError::invalid("Query returned no rows");
  return *units;
}

Result<payloads::CsvLook> choose_csv_mapping(db::LedgerDb& db, const std::string& account_id,
                                             const csv::CsvTable& table) {
  payloads::CsvLook look;
  look.signature = csv::header_signature(table);
  ASSIGN_OR_RETURN(auto saved, csv::load_mapping(db, account_id, look.signature));
  look.mapping = saved ? saved->mapping : csv::guess_mapping(table);
  TRY(csv::list_target_accounts(db, table, look.mapping));
  TRY(csv::list_category_accounts(db, table, look.mapping));
  look.dates_ambiguous = look.mapping.date && csv::dates_ambiguous(table, *look.mapping.date);
  for (std::size_t c = 0; c < table.headers.size(); ++c) {
    payloads::CsvColumn column;
    column.name = table.headers[c];
    column.sample = csv::column_values(table, c, 3);
    auto values = csv::distinct_column_values(table, c, 31);
    // 31 are asked for so that a column of more than 30 texts can be told from one of 30.
    if (values.size() <= 30) {
      for (auto& [value, rows] : values) column.values.push_back({std::move(value), rows});
    }
    look.columns.push_back(std::move(column));
  }
  look.rows = table.rows.size();
  look.delimiter = std::string(1, table.delimiter);
  look.had_header = table.had_header;
  look.remembered = saved.has_value();
  look.from_elsewhere = saved && !saved->own;
  return look;
}

Result<std::string> cmd_csv_look(Call& call) {
  ASSIGN_OR_RETURN(std::string path, call.args.text("path"));
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(csv::CsvTable table, read_csv(path));
  payloads::CsvLook look;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(look, choose_csv_mapping(*db, account_id, table));
  }
  return payloads::write(look);
}

Result<std::string> cmd_csv_preview(Call& call) {
  ASSIGN_OR_RETURN(std::string path, call.args.text("path"));
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(csv::Mapping mapping, call.args.record<csv::Mapping>("mapping"));
  ASSIGN_OR_RETURN(std::uint64_t limit, call.args.usize("limit"));
  ASSIGN_OR_RETURN(csv::CsvTable table, read_csv(path));
  std::uint32_t units = 2;
  std::map<std::string, std::uint32_t> by_account;
  csv::CsvConversion converted;
  csv::TakenIn taken;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(units, account_minor_units(*db, account_id));
    for (const auto& [value, id] : mapping.accounts) {
      (void)value;
      auto routed = account_minor_units(*db, id);
      // An account deleted since the pairing was made reads in the command account's places.
      by_account[id] = routed.ok() ? *routed : units;
    }
    converted = csv::row_to_pending(table, mapping, units, by_account);
    ASSIGN_OR_RETURN(taken, csv::count_taken_in(*db, account_id, converted.entries));
  }
  const std::size_t keep = static_cast<std::size_t>(std::max<std::uint64_t>(limit, 1));
  payloads::CsvPreview preview;
  preview.total = converted.entries.size();
  preview.already = taken.recorded;
  preview.entered = taken.entered;
  preview.entries = std::move(converted.entries);
  preview.problems = std::move(converted.problems);
  if (preview.entries.size() > keep) preview.entries.resize(keep);
  if (preview.problems.size() > keep) preview.problems.resize(keep);
  return payloads::write(preview);
}

Result<std::string> cmd_csv_import(Call& call) {
  ASSIGN_OR_RETURN(std::string path, call.args.text("path"));
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(csv::Mapping mapping, call.args.record<csv::Mapping>("mapping"));
  ASSIGN_OR_RETURN(bool again, call.args.boolean("again"));
  ASSIGN_OR_RETURN(csv::CsvTable table, read_csv(path));
  csv::CsvImportResult result;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(account_minor_units(*db, account_id));
    ASSIGN_OR_RETURN(result, csv::import_and_remember(*db, account_id, table, csv::header_signature(table), mapping,
                                                      again));
  }
  return payloads::write(result);
}

Result<std::string> cmd_csv_forget_mapping(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(std::string signature, call.args.text("signature"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(csv::forget_mapping(*db, account_id, signature));
  }
  return payloads::write_null();
}

Result<std::vector<connect::ofx::OfxAccountResult>> run_ofx_import_job(std::string path, WorkerConnection worker) {
  // Moved into a local so the connection closes here, before the job reports, also on failure.
  WorkerConnection connection(std::move(worker));
  auto results = connect::ofx::import_file(connection, path);
  if (!results.ok()) return CoreError::invalid(results.error().display());
  return connect::ofx::in_file_order(std::move(*results));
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
  return payloads::write(result);
}

}  // namespace tessary::desktop
