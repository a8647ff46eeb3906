// A bank's CSV export into the review queue under the source "csv". Every item gets a stable id
// computed from its contents, so importing the same file twice, or an export that overlaps an
// earlier one, adds only the rows not seen before. Items are proposed, matched and checked for
// transfers like every other download.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/connect/csvfile/convert.h"
#include "core/connect/csvfile/mapping.h"
#include "core/connect/csvfile/reader.h"
#include "core/db/connection.h"

namespace tessary::connect::csvfile {

// What an import did.
struct CsvImportResult {
  std::vector<ImportProblem> problems;  // rows that did not read, in row order
  std::uint64_t added = 0;              // items written to the queue
  std::uint64_t already = 0;            // items whose id was recorded already
  std::uint64_t replaced = 0;           // recorded but never entered items written afresh (`again`);
                                        //   counted in `added` too
  std::uint64_t entered = 0;            // of `already`, those entered into the register
  bool operator==(const CsvImportResult&) const = default;
};

// The decimal places of an account's currency, 2 when the currency has no row; none when there
// is no such account. Db.
Result<std::optional<std::uint32_t>> account_minor_units(db::LedgerDb& db, std::string_view account_id);

// The first 32 hex digits of the SHA-256 of the row's account, date, amount, texts and its index
// among the earlier rows of the file with the same account, date, amount and payee.
std::string native_id(std::string_view account_id, const CsvEntry& entry, std::uint64_t index);

// Imports the table's rows into the queue for `account_id`, inside the caller's savepoint.
// `again` offers again the rows imported before but never entered. Outcomes: the result;
// Invalid "say which column holds the date and which holds the amount" for a mapping without a
// date or an amount, debit or credit column; Invalid "{value} is mapped to {id}, which is not an
// account" (or "... not a category") for a pairing that names no fitting account; the
// amount-range refusal; Db.
Result<CsvImportResult> import_file(db::LedgerDb& db, std::string_view account_id, const CsvTable& table,
                                    const Mapping& mapping, std::uint32_t minor_units, bool again);

// What an import of `entries` (converted for `account_id`) would find taken in before.
struct TakenIn {
  std::uint64_t recorded = 0;  // rows imported before: skipped, unless read again and never entered
  std::uint64_t entered = 0;   // of those, the rows entered in a register: skipped even when read again
};

// Counts the rows of `entries` that an import would find recorded, by the same ids import_file
// gives them. Outcomes: the counts; Db.
Result<TakenIn> count_taken_in(db::LedgerDb& db, std::string_view account_id, const std::vector<CsvEntry>& entries);

// The whole import as the command runs it: the account's decimal places, import_file, and the
// mapping remembered under `signature`, all in one savepoint, so that a failure leaves nothing.
// NotFound "account {id}" for a missing account; otherwise as import_file.
Result<CsvImportResult> import_and_remember(db::LedgerDb& db, std::string_view account_id, const CsvTable& table,
                                            std::string_view signature, const Mapping& mapping, bool again);

}  // namespace tessary::connect::csvfile
