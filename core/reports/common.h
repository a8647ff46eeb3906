// Reports: the pieces that several reports share (which categories count as investment income
// and expense, a category list widened to its subcategories, SQL placeholder lists) and the
// transaction a register opened from a report lands on.
//
// Every function that reads takes the caller's open connection, only reads, and keeps nothing
// between calls. Account lists are read once per call and walked in memory, so the cost is linear
// in the number of accounts, never a statement per category.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/ledger/accounts.h"
#include "core/money/amounts.h"

namespace tessary::reports {

// Every account of a listing by id. The pointers borrow the rows of that listing.
using AccountsById = std::unordered_map<std::string, const ledger::LedgerAccount*>;

// ---- investment categories ----

// True when `account` is an income or expense category that holds investment income or cost:
// its own name begins with "_", or its path lower-cased (full Unicode; names joined root first
// with ":") contains one of the investment words ("interest", "dividend", "capital gain", ...).
// The words are a plain substring test, so "Mortgage Interest" counts too. Any other kind is never
// one. Parents are followed through `by_id` until a top-level row, a parent missing from the map,
// or a parent link that loops back (the walk then stops at the repeat).
bool is_investment_category(const ledger::LedgerAccount& account, const AccountsById& by_id);

// The ids of every investment category with every account below them, in account-list order
// (each category followed by its subtree). Db: the accounts could not be listed.
Result<std::vector<std::string>> investment_category_ids(db::LedgerDb& db);

// ---- lists for SQL ----

// `ids` with every account below each of them through parent links, at any depth and of any kind;
// each id once, in the order of a depth-first walk from the given ids. Ids that name no account
// stay in the result; a loop of parent links ends the walk. An empty list gives an empty result
// without reading the ledger. Db: the accounts could not be listed.
Result<std::vector<std::string>> with_subcategories(db::LedgerDb& db, const std::vector<std::string>& ids);
// The same over an account listing already read (`rows`, as ledger::list_accounts gives it).
std::vector<std::string> with_subcategories_of(const std::vector<ledger::LedgerAccount>& rows,
                                               const std::vector<std::string>& ids);

// `n` question marks joined by "," ("?,?,?"); "" for 0. Where a list may be empty, callers write
// the SQL literal "''" instead, which matches no id.
std::string placeholders(std::size_t n);

// ---- landing transaction ----

// The transaction to open when the register of `account_id` is opened from a report for the days
// `from` to `to` (both included):
//   (a) of the account's postings in the range whose transaction also reaches another account that
//       is not an investment category, the one of largest absolute amount (in the account's own
//       currency); on equal amounts the earlier date;
//   (b) failing that, the account's first posting in the range, by date, then by storage order;
//   (c) none when the account has no posting in the range (also for `from` after `to`, or an id
//       that names no account).
// Db: the accounts could not be listed or a query failed.
Result<std::optional<std::string>> landing_transaction(db::LedgerDb& db, std::string_view account_id, Date from,
                                                       Date to);

}  // namespace tessary::reports
