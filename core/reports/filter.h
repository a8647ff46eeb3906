// The report filter: one record that every report starts from (a period, the balance-sheet
// accounts whose money is looked at, the categories reported, optional narrowing by payee, memo,
// amount, status and security), and its translation into the shared tail of a report query.
//
// The one surprising rule: the rows of a report are category postings (postings to an income or
// expense account) of transactions that touch a selected balance-sheet account. Transfers between
// balance-sheet accounts and equity postings are never rows. Amounts compared are home amounts,
// `COALESCE(home_amount, amount)`.
//
// Filter values never enter the SQL text: the tail joins only fixed clauses and "?" marks, and
// every value travels in the bind list.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/error.h"
#include "core/base/id_table.h"
#include "core/db/connection.h"
#include "core/ledger/accounts.h"
#include "core/money/amounts.h"

namespace tessary::reports {

// What a report looks at. Lists that are empty narrow nothing, except `account_ids` (see below).
struct ReportFilter {
  std::optional<Date> from;                       // first posting date included; none: no bound
  std::optional<Date> to;                         // last posting date included; none: no bound
  std::vector<std::string> account_ids;           // balance-sheet accounts; empty: all but separate ones
  std::vector<std::string> category_ids;          // categories reported; empty: every category
  bool exact_categories = false;                  // true: the listed ids only, no subcategories
  std::vector<std::string> exclude_category_ids;  // left out, always with their subcategories
  std::optional<std::string> payee;               // the payee's name contains it (LIKE, ASCII case)
  bool include_separate = false;                  // with empty `account_ids`: separate ones count too
  std::vector<std::string> payees;                // payee name is one of these; "" = no payee
  std::optional<std::string> memo;                // the posting's or transaction's memo contains it
  std::optional<std::int64_t> amount_min;         // smallest |home amount|, home minor units
  std::optional<std::int64_t> amount_max;         // largest |home amount|
  std::vector<std::string> statuses;              // "", "c", "R": a selected account's posting has one
  std::vector<std::string> security_ids;          // the transaction moves one of these securities
};

// The transactions with a posting to a selected account within the filter's period, read once
// when the tail is made. The tail tests each category posting's transaction against it in memory:
// a set the engine builds from a subquery costs a tree insert per id and a tree search per
// posting, several times the whole scan on a year of a large ledger.
// Each member also has its place: 0, 1, ... in the order first added, so that a reader can keep
// what belongs to each transaction in a list beside the set.
using TransactionSet = IdTable;

// The transactions with a posting to one of `accounts` (ids) dated within the bounds of
// `date_bounds`, read once from the accounts' postings by date. Db.
Result<std::shared_ptr<const TransactionSet>> read_transaction_set(db::LedgerDb& db,
                                                                   const std::vector<std::string>& accounts,
                                                                   const std::string& from_text,
                                                                   const std::string& to_text);

// One value bound to a "?" of a report query.
using SqlValue = std::variant<std::string, std::int64_t, std::shared_ptr<const TransactionSet>>;

// The shared tail of a report query and its values, in the order of its "?" marks. The tail
// begins "FROM postings po" and names po (the category posting), c (its category), t (its
// transaction) and py (its payee, may be absent) when they are joined; q and s are postings of
// subqueries. The selected accounts' transactions are one bound value, a TransactionSet, which
// only the tail's own test function reads.
struct FilterSql {
  std::string tail;
  std::vector<SqlValue> binds;
};

// Whether the query reads the transaction or the payee of a row (t, py), or only the posting and
// its category (po, c). Reading neither spares a look-up per row; the tail still joins them when
// the filter itself tests the payee or the memo.
enum class TailJoins { Transaction, PostingOnly };

// The tail and binds of the filter, with the selected accounts' transactions of the period read.
// Db: the accounts or their postings could not be read.
Result<FilterSql> filter_sql(db::LedgerDb& db, const ReportFilter& filter,
                             TailJoins joins = TailJoins::Transaction);
// The same, taking the transactions from `like`, a tail of the same filter made just before, so
// that a call needing two tails reads them once. Db.
Result<FilterSql> filter_sql(db::LedgerDb& db, const ReportFilter& filter, TailJoins joins, const FilterSql& like);

// The balance-sheet accounts the filter selects, in account-list order: those named in
// `account_ids` (separate or not), else all but the separate ones, else (with
// `include_separate`) all. Ids naming nothing or naming a category are ignored. Db.
Result<std::vector<ledger::LedgerAccount>> filter_accounts(db::LedgerDb& db, const ReportFilter& filter);

// True for the kinds whose money a report looks at: every kind but income, expense and equity.
bool is_balance_sheet(ledger::AccountKind kind);

// The period bounds as text: "YYYY-MM-DD", or "0000-00-00" / "9999-99-99" when absent, so that
// they compare with the stored posting dates as text.
std::pair<std::string, std::string> date_bounds(const std::optional<Date>& from, const std::optional<Date>& to);

// The named periods around the day `day` (both ends included):
//   "ytd"        1 January of its year .. the day itself
//   "year"       1 January .. 31 December of its year
//   "month"      the 1st .. the last day of its month
//   "lastyear"   the whole year before
//   "lastmonth"  the whole month before
// None for any other name, or when a date would fall outside the calendar type's range.
std::optional<std::pair<Date, Date>> period_range(std::string_view name, Date day);

// Binds `values` in order to the statement's parameters from `first` on; returns the next
// parameter number.
int bind_values(db::Statement& st, const std::vector<SqlValue>& values, int first = 1);

}  // namespace tessary::reports
