// Proposing a column mapping for a CSV file that has none remembered: columns found by their
// header names (or, without a header row, by what their cells look like), and the values of an
// account or category column paired with the ledger's accounts by name.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/connect/csvfile/mapping.h"
#include "core/connect/csvfile/reader.h"
#include "core/db/connection.h"

namespace tessary::connect::csvfile {

// The guess for a table: date, amount or debit and credit, payee, check, memo and flip at most.
Mapping guess_mapping(const CsvTable& table);
// The column whose header (trimmed, lower-cased) equals a synonym, earlier synonyms first, else
// the first that contains one; columns in `taken` are passed over.
std::optional<Column> find_column(const std::vector<std::string>& headers, const std::vector<std::string_view>& synonyms,
                                  const std::set<Column>& taken);
// A name's letters and digits, lower-cased: "Everyday Checking ...1234" -> "everydaychecking1234".
std::string name_key(std::string_view text);
// Pairs each of the 60 most frequent values of the account column, not paired yet, with the one
// open balance-sheet account whose name has the same key. Nothing without an account column. Db.
Result<void> list_target_accounts(db::LedgerDb& db, const CsvTable& table, Mapping& mapping);
// The same for the category column with the 80 most frequent values and the income and expense
// categories (closed ones too), compared by their own names. Db.
Result<void> list_category_accounts(db::LedgerDb& db, const CsvTable& table, Mapping& mapping);

}  // namespace tessary::connect::csvfile
