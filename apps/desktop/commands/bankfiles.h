// The bank-file import commands: OFX and QFX statements and CSV exports into the review queue,
// with the CSV dialog's look at a file, its preview and the remembered mappings. The logic lives
// in core/connect/ofx and core/connect/csvfile.
#pragma once

#include <string>
#include <vector>

#include "apps/desktop/app_state.h"
#include "apps/desktop/dispatch.h"
#include "apps/desktop/payloads/bankfiles.h"
#include "core/connect/csvfile/reader.h"
#include "core/connect/ofx/import.h"

namespace tessary::desktop {

// Imports the file at `path` on `worker` and closes the connection; a failure comes back as its
// display text, as Invalid.
Result<std::vector<connect::ofx::OfxAccountResult>> run_ofx_import_job(std::string path, WorkerConnection worker);

// Argument `path`; OfxImportResult. Runs on a connection of its own on the blocking pool, so the
// ledger stays free meanwhile; records no undo step.
Result<std::string> cmd_ofx_import(Call& call);

// The decimal places of the account's currency (2 when the currency has no row). Invalid "Query
// returned no rows" for an account that does not exist; Db.
Result<std::uint32_t> account_minor_units(db::LedgerDb& db, const std::string& account_id);
// What csv_look shows for the table and the account: the remembered or guessed mapping with the
// ledger's pairings added, the columns with samples and values. Db.
Result<payloads::CsvLook> choose_csv_mapping(db::LedgerDb& db, const std::string& account_id,
                                             const connect::csvfile::CsvTable& table);

// Arguments `path`, `accountId`; CsvLook. The file is read before the ledger is held.
Result<std::string> cmd_csv_look(Call& call);
// Arguments `path`, `accountId`, `mapping`, `limit`; CsvPreview with at most `limit` (at least 1)
// entries and problems. Stores nothing.
Result<std::string> cmd_csv_preview(Call& call);
// Arguments `path`, `accountId`, `mapping`, `again`; CsvImportResult. The rows and the remembered
// mapping are written together or not at all.
Result<std::string> cmd_csv_import(Call& call);
// Arguments `accountId`, `signature`; null. Forgets one remembered mapping.
Result<std::string> cmd_csv_forget_mapping(Call& call);

}  // namespace tessary::desktop
