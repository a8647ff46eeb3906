// Reading a bank's CSV export: the bytes become a table of trimmed text cells with one name per
// column. The encoding, the delimiter and whether the first line names the columns are settled
// without asking. Beside it: reading one cell as a date or an amount, and the column-wide tests
// on dates. Nothing here touches the file system or the ledger, and only read_file fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/connect/csvfile/mapping.h"
#include "core/money/amounts.h"

namespace tessary::connect::csvfile {

// A CSV file as read. Every row has exactly as many cells as `headers`.
struct CsvTable {
  std::vector<std::string> headers;             // the header row's cells, or "Column 1" ... "Column W"
  std::vector<std::vector<std::string>> rows;   // data rows in file order; cells trimmed, may be empty
  char delimiter = ',';                         // ',', ';', '\t' or '|'
  bool had_header = false;                      // whether the first line named the columns
  bool operator==(const CsvTable&) const = default;
};

// ---- the table ----

// The table of a file's bytes. Outcomes: the table; Invalid "that file is empty" when the text is
// blank; Invalid "that file has no rows" when every line is blank in all its cells.
Result<CsvTable> read_file(std::string_view bytes);
// The rows of decoded text split at `delimiter`: double quotes enclose cells (a doubled quote
// inside stands for one), CR is dropped outside quotes, every cell is trimmed.
std::vector<std::vector<std::string>> split_records(std::string_view text, char delimiter);
// The key a mapping is remembered under: the header names trimmed, lower-cased, inner white space
// made one blank, joined with "|"; "headerless:{columns}:{delimiter}" without a header row.
std::string header_signature(const CsvTable& table);
// Up to `limit` non-blank cells of a column, in row order.
std::vector<std::string> column_values(const CsvTable& table, std::size_t column, std::size_t limit);
// The `limit` most frequent non-blank cells of a column with their counts: by count, then by the
// lower-cased text, then by the text.
std::vector<std::pair<std::string, std::uint64_t>> distinct_column_values(const CsvTable& table, std::size_t column,
                                                                         std::size_t limit);

// ---- cells ----

// A cell as a date: ISO and named-month forms first, then three numbers read in `order` (a
// two-digit year is 20xx; `Auto` reads month first unless the first number is above 12). A time
// after a "T" or a blank is ignored. None when it does not read or names no calendar day.
std::optional<Date> parse_import_date(std::string_view text, DateOrder order);
// DayFirst when some numeric date of the column starts with a number above 12, else MonthFirst.
DateOrder detect_date_order(const CsvTable& table, std::size_t column);
// Whether the column has numeric dates and every one of them could be read either way.
bool dates_ambiguous(const CsvTable& table, std::size_t column);
// An amount cell reduced to sign, digits, "," and ".": parentheses and a leading minus sign
// (hyphen or U+2212) make it negative; a comma before one or two final digits with no full stop
// is the decimal point ("12,50" gives "12.50").
std::string clean_amount_text(std::string_view text);
// A cleaned cell in minor units with `decimals` places; none when it does not read.
std::optional<std::int64_t> parse_amount_cell(std::string_view text, std::uint32_t decimals);

}  // namespace tessary::connect::csvfile
