// A broker file the user picked: a Flex statement saved as XML goes through the Flex reader and
// the activity import; the web site's transaction history (CSV) is read here, each row mapped to
// an enabled "ibkr" link's ledger account and queued for review. Nothing is booked.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/connect/ibkr/import.h"
#include "core/db/connection.h"

namespace tessary::connect::ibkr {

// Reads the file (a regular file of at most 100 MiB, UTF-8) and imports it by its kind.
// Errors: Invalid "{folder} is a folder: pick the Flex statement saved as XML, or the transaction
// history saved as CSV, inside it"; Invalid "{name} is not a file" (another kind of path) /
// "{name} is too large (...)"; Io for a missing path, a
// failed read or text that is not UTF-8; Invalid "{name} is neither a Flex statement nor a transaction history:
// save a Flex query as XML, or the web site's transactions as CSV"; the readers' and imports'.
Result<ActivityImportCounts> import_file(db::LedgerDb& db, const std::filesystem::path& path);

// Imports a transaction history. Invalid "no Transaction History section in that file", "the
// file has no Date column" (Description, Transaction Type); Db; NotFound; the amount-range refusal.
// Rows written before a failure stay, and count as already there next time.
Result<ActivityImportCounts> import_activity_csv(db::LedgerDb& db, std::string_view text);

// The fields of one CSV line, each trimmed; an empty line gives one empty field.
std::vector<std::string> split_csv_line(std::string_view line);
// "-1,234.56" -> -1234.56; "12.5 (USD)" -> 12.5; "", "-" and "(12.50)" -> none.
std::optional<double> parse_csv_number(std::string_view cell);

}  // namespace tessary::connect::ibkr
