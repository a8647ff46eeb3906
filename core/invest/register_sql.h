// The investment register's SQL: the register relation of an account (one row per transaction,
// with its sums, security, price, combined status and running cash balance), the page's columns
// over it, and which form of the relation a sort and filter need. The filter's WHERE clause and
// the sort's ORDER BY list are register_filter_clause and register_sort_clause (invest/register.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/invest/register.h"

namespace tessary::invest::internal {

// Which transactions of the account a relation holds: all, the days from ?8 to ?9 with the
// running balance starting from ?10, the cash of every earlier day (design note 6), or those whose
// rowids the JSON array ?2 lists (the kept rows' patches, whose balances are not read).
enum class Scope { All, Window, Noted };

// The register relation for a sort key: the price column is worked out in the database only
// when the rows are sorted by it.
std::string register_relation(std::string_view sort, Scope scope = Scope::All, bool lean = false);

// The page's columns; the count of every row the filter keeps rides along on each row, so that
// one evaluation of the relation gives both the page and the total.
inline constexpr const char* kPageColumns =
    "SELECT tid, pid, date, action, memo, payee, cash, share_value, qty, sec_name, price, status, "
    "cash_balance, share_postings, sec_symbol, contracts, flagged, shares_before, COUNT(*) OVER () FROM reg ";

// The condition a status word adds to the WHERE clause; empty for none or an unknown word.
std::string status_condition(const std::optional<std::string>& status);

// Whether the filter keeps rows by their dates alone, so that the index answers for it.
bool dates_only(const InvestFilterClause& c, const InvestFilter& filter);

// Whether a relation without the combined status serves the sort and filter (kGroupedLean).
bool status_unused(std::string_view sort, const InvestFilter& filter);

}  // namespace tessary::invest::internal
