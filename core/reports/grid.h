// The report grid: home-currency sums of the postings a filter selects, one row per category,
// payee, account or security and one column per month, quarter or year (or one total column).
// Realized gains of sold securities join category and security grids as income.
//
// Sign: every amount is the negated home amount, so income comes out positive and spending
// negative; realized gains keep their own sign (a gain positive).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/ledger/types.h"
#include "core/money/amounts.h"
#include "core/reports/filter.h"

namespace tessary::reports {

// What a row stands for.
enum class GridRows { Category, Payee, Account, Security };
// What a column stands for.
enum class GridColumns { Total, Month, Quarter, Year };

// One column of the grid.
struct GridColumn {
  std::string key;          // "" (total), "YYYY-MM", "YYYY-Qn" or "YYYY"
  std::optional<Date> from;  // first day covered (clipped to the filter); none in a total column
                             //   of a filter without `from`
  std::optional<Date> to;    // last day covered, likewise
  bool operator==(const GridColumn&) const = default;
};

// One row of the grid.
struct GridRow {
  std::string key;    // category id, payee name, account id or security id; "" when the
                      //   transaction has none; "realized-gain" for the realized-gain row
  std::string label;  // what the page shows
  std::optional<ledger::AccountKind> kind;  // category rows: the category's kind (the realized-
                                            //   gain row: income); none for other rows
  std::vector<std::int64_t> cells;  // one sum per column
  std::int64_t total = 0;           // sum of the cells
  std::int64_t count = 0;           // postings summed, plus one per realized-gain item
};

// The whole grid.
struct ReportGrid {
  std::vector<GridColumn> columns;          // oldest first
  std::vector<GridRow> rows;                // income rows first, then by lower-cased label
  std::vector<std::int64_t> column_totals;  // one per column
  std::int64_t total = 0;                   // sum of all cells
};

// The grid of the filter. `subcategories` false folds every category row into its top-level
// category (category grids only). Columns span the filter's dates, else the dates of what was
// found, each clipped to the filter's dates. Db; the errors of realized_gain_rows and of
// filter_sql. No partial grid.
Result<ReportGrid> grid(db::LedgerDb& db, const ReportFilter& filter, GridRows rows, GridColumns columns,
                        bool subcategories);

// The key of the column holding `date`: "" for total, "YYYY-MM", "YYYY-Qn" (n = (month + 2) / 3),
// "YYYY".
std::string column_key(const Date& date, GridColumns columns);

// "(no security)" for the empty id (nothing read); else the security's name, or the id itself
// when no row or no name. Db.
Result<std::string> security_name(db::LedgerDb& db, std::string_view security_id);

}  // namespace tessary::reports
