// A read CSV table turned into entries for the review queue by a column mapping: a date, an amount
// in minor units and the optional texts of each row, or a problem line for a row whose date or
// amount does not read. Pure: no file, no database.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/connect/csvfile/mapping.h"
#include "core/connect/csvfile/reader.h"
#include "core/money/amounts.h"

namespace tessary::connect::csvfile {

// One converted row.
struct CsvEntry {
  Date date;                                 // the row's date
  std::int64_t amount = 0;                   // minor units, register sign, flip applied
  std::optional<std::string> payee;          // the payee cell; none when empty or unmapped
  std::optional<std::string> memo;           // memo cell and extras joined with " · "
  std::optional<std::string> check;          // the check-number cell
  std::optional<std::string> category;       // category id paired with the category cell
  std::optional<std::string> account;        // account id paired with the account cell
  std::optional<std::string> account_said;   // the account cell as written, paired or not
  bool operator==(const CsvEntry&) const = default;
};

// One row that did not read.
struct ImportProblem {
  std::uint64_t row = 0;   // 1 for the first data row
  std::string column;      // the column's header; empty when the index lies beyond the table
  std::string value;       // the trimmed cell
  std::string what;        // "not a date I can read" or "not an amount I can read"
  bool operator==(const ImportProblem&) const = default;
};

struct CsvConversion {
  std::vector<CsvEntry> entries;        // in row order
  std::vector<ImportProblem> problems;  // in row order
};

// The rows of `table` through `mapping`. Amounts use `minor_units`, or for a row routed to an
// account in `account_minor_units` that account's. Without a date column: nothing.
CsvConversion row_to_pending(const CsvTable& table, const Mapping& mapping, std::uint32_t minor_units,
                             const std::map<std::string, std::uint32_t>& account_minor_units);

}  // namespace tessary::connect::csvfile
