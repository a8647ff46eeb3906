// The fixed orders of feature lists: statement files, category lists, allocation lines,
// holdings, saved reports, report grid rows, budget lines, a CSV column's distinct values and the
// planner's income sources. The subsystems that own the lists build them and sort them here.
//
// Each rule answers only "does the first sort strictly before the second". Lists are sorted with
// std::stable_sort, so elements a rule finds equal keep the order in which the list was built.
// No rule reports an error or changes its elements. The element types belong to their owners, so
// a rule takes the few fields it compares (a *Key view), which the caller fills from its element:
//
//   std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
//     return ordering::allocation_lines({a.total, a.name}, {b.total, b.name});
//   });
//
// Text is compared in one of two ways, and each rule says which:
//   lower-cased  full Unicode default lower-casing (no language rules; a final capital sigma
//                becomes the final small sigma), then UTF-8 byte order, shorter prefix first
//   exact        UTF-8 byte order of the texts as they stand; letter case counts
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/db/connection.h"
#include "core/ledger/types.h"
#include "core/money/amounts.h"

namespace tessary::ordering {

// ---- text ----

// `text` under full Unicode lower-casing (ill-formed UTF-8 becomes U+FFFD). A caller sorting a
// long list may compute it once per element and compare the results with `<`.
std::string lowercase_key(std::string_view text);
// Lower-cased comparison, ascending: category paths, the accounts of a QIF currency-plan group.
bool by_lowercase_text(std::string_view a, std::string_view b);

// ---- statement files ----

// A file's sort key: whether its final name component differs from the expected name (exactly,
// byte for byte; a path without a final name differs), and the path itself.
struct StatementFileKey {
  bool differs = true;  // false only when the file is already named as expected
  std::string path;     // the path as given
};
StatementFileKey statement_file_key(std::string_view expected_name, std::string_view path);
// Files already named `expected_name` (the period text and ".pdf") first; then path order, in which
// "\" and "/" both separate and paths compare component by component.
bool statement_files(std::string_view expected_name, std::string_view a, std::string_view b);

// ---- lists of other subsystems ----

struct AllocationLineKey {
  std::int64_t total = 0;  // the line's summed amount
  std::string_view name;   // the line's name
};
// Total, largest first (a negative total after zero); then name lower-cased.
bool allocation_lines(const AllocationLineKey& a, const AllocationLineKey& b);

struct HoldingKey {
  std::int64_t quantity_e8 = 0;  // shares times 10^8 over the holding's lots
  std::string_view name;         // the holding's name
};
// Holdings that still have shares first (only zero against non-zero counts); then name lower-cased.
bool holdings(const HoldingKey& a, const HoldingKey& b);

// Report id -> index in the stored order ("report_order" list "saved").
using SavedPositions = std::unordered_map<std::string, std::int64_t>;
// The map from the stored list; an id listed twice keeps its later index. An empty list gives an
// empty map, and the caller then leaves the reports unsorted.
SavedPositions saved_positions(const std::vector<std::string>& saved);
// By stored position; reports missing from the map sort first and stay in their read order.
bool by_saved_position(const SavedPositions& positions, std::string_view a, std::string_view b);

struct GridRowKey {
  ledger::AccountKind kind = ledger::AccountKind::Expense;  // the row's account kind
  std::string_view name;                                    // the row's name
};
// Income rows first; then name lower-cased.
bool grid_rows(const GridRowKey& a, const GridRowKey& b);

// Budget lines by their category's path ("Food:Groceries"), lower-cased, built afresh from the
// category id. A path that cannot be built (a deleted category, a failing database) counts as the
// empty text and sorts first; that failure is not reported.
bool by_category_path(db::LedgerDb& db, std::string_view category_a, std::string_view category_b);

struct DistinctValueKey {
  std::uint64_t count = 0;  // rows holding the value
  std::string_view value;   // the column's value
};
// Count, largest first; then value lower-cased.
bool distinct_values(const DistinctValueKey& a, const DistinctValueKey& b);

struct IncomeSourceKey {
  std::string_view source_kind;  // "account" or "stream", as stored in income_points
  std::string_view name;         // the source's name
  std::string_view part;         // "" for a single benefit, "own", "spousal", ...
  Date earliest;                 // the date of its earliest reading
};
// "account" sources first, among them the earliest reading first; then the name without its
// trailing " spousal" endings (exact); then the part: "" before "own" before any other.
bool income_sources(const IncomeSourceKey& a, const IncomeSourceKey& b);

}  // namespace tessary::ordering
