// CSV files with a remembered column mapping. So far: the Mapping record and carrying a saved
// mapping over to a file whose header row is laid out differently.
//
// A mapping names columns by their position in the row, 0 for the first. The import remembers one
// per account and header signature (the header cells trimmed, lower-cased, inner white space
// collapsed, joined with "|"); a file whose header has no mapping of its own may take one saved
// for another header, when every column that mapping uses can be found again by its header text.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessary::connect::csvfile {

// How day and month are ordered in the date column.
enum class DateOrder {
  Auto,        // decided from the file's dates
  DayFirst,    // 31/12/2024
  MonthFirst,  // 12/31/2024
};

// A column position: 0 for the first cell of a row.
using Column = std::uint64_t;

// How a CSV file's columns are read. Every column field is absent when the file has no such column.
struct Mapping {
  std::optional<Column> date;                       // the date
  std::optional<Column> amount;                     // a signed amount
  std::optional<Column> amount_alt;                 // a second amount column
  std::optional<Column> debit;                      // debits
  std::optional<Column> credit;                     // credits
  std::optional<Column> payee;                      // payees
  std::optional<Column> memo;                       // memos
  std::optional<Column> check;                      // cheque numbers
  std::vector<Column> extras;                       // further columns kept with each row
  std::map<std::string, std::string> extra_labels;  // a further column's position as decimal text
                                                    //   -> its label
  std::optional<Column> category_col;               // category names
  std::map<std::string, std::string> categories;    // category cell text -> category id
  std::optional<Column> account_col;                // account names
  std::map<std::string, std::string> accounts;      // account cell text -> account id
  bool flip = false;                                // reverse the sign of amounts
  DateOrder dates = DateOrder::Auto;                // day and month order of the dates
};

// `saved`, carried over from the header cells it was made for to `new_cells`: every column it
// uses must appear exactly once among the new cells under the same text (compared byte for byte)
// and takes that position; the value maps, `flip` and `dates` are copied. None when a single used
// column is missing, ambiguous, beyond the saved cells, or an extra_labels key is not a column
// position ("+" allowed, digits only). `saved` itself is left as it is.
std::optional<Mapping> rebase_mapping(const Mapping& saved, const std::vector<std::string>& saved_cells,
                                      const std::vector<std::string>& new_cells);

}  // namespace tessary::connect::csvfile
