// The budget store: a monthly amount per category, kept once from the month on which it starts
// and holding for every later month until the category's next row, plus two options per category
// (roll what is left into the next month; leave the category out of the budget). The month and
// year computations that read it are in budget/month.h.
//
// The one surprising rule: a row without an amount ends a budget, and a parent category without
// an amount of its own in force has the sum of its children's. Month texts are stored as
// "YYYY-MM" (four-digit year, two-digit month) because months are compared as texts: "2026-3"
// would sort after "2026-10". Amounts are minor units of the home currency, never negative.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/ledger/types.h"

namespace tessary::budget {

// ---- records ----

// A year and a month, as parsed from a month text.
struct Month {
  std::int32_t year = 0;   // the calendar year
  std::uint32_t month = 0;  // 1 to 12
};

// One income or expense category as the budget sees it.
struct BudgetCategory {
  std::string name;                      // the category's own name (not its path)
  std::optional<std::string> parent_id;  // the parent category; absent at the top
  ledger::AccountKind kind = ledger::AccountKind::Expense;  // Income or Expense
};

// The budget as loaded for one computation.
struct BudgetData {
  std::unordered_map<std::string, BudgetCategory> categories;  // every income and expense account,
                                                               //   closed and hidden ones included
  std::unordered_map<std::string, std::vector<std::string>> children;  // parent id -> child ids
  // category id -> its rows (from_month, amount or none), ascending by from_month
  std::unordered_map<std::string, std::vector<std::pair<std::string, std::optional<std::int64_t>>>> amounts;
};

// A category's two options; both off without a stored row.
struct BudgetOptions {
  bool rollover = false;  // the month's remainder (or overspend) carries into the next month
  bool excluded = false;  // left out of the budget, its totals and the suggestions
};

using OptionsMap = std::unordered_map<std::string, BudgetOptions>;

// ---- month texts ----

// Reads "YYYY-MM": the part before the first "-" as a signed 32-bit year, the part after as an
// unsigned month 1 to 12; each may start with one "+", no blanks. "2026-3" and "+2026-03" read;
// "-2026-03" does not. Invalid "not a month: {text}" otherwise.
Result<Month> parse_month(std::string_view text);
// "YYYY-MM" with a four-digit year and a two-digit month.
std::string format_month(const Month& m);
// The month `delta` months after `m` (negative: before).
Month add_months(const Month& m, int delta);

// ---- changing ----

// Sets the category's budget from `from_month` on: its rows from that month on are replaced by
// one row holding `amount`, or, when `amount` is none, by a row without amount when a budget was
// in force before that month (and by nothing when none was). The month is stored as given.
// Checks, in order, each before anything is written:
//   Invalid "not a month: {text}"
//   NotFound "account {id}"                     no such account
//   Invalid "{name} is not a category"          a balance-sheet or equity account
//   Invalid "a budget is not negative"
//   the amount-range refusal (ledger/amount_range.h)  beyond ±ledger::kMaxBalance
// Db: a statement failed; the category's rows are then as before the call (one savepoint).
Result<void> set_budget(db::LedgerDb& db, const std::string& category_id, std::string_view from_month,
                        std::optional<std::int64_t> amount);

// Stores the category's two options (insert or overwrite). Db, also for an id that names no
// account (the table's reference refuses it).
Result<void> set_options(db::LedgerDb& db, const std::string& category_id, bool rollover, bool excluded);

// ---- loading and the rules that read the loaded data ----

// Every income and expense category and every budget row, one statement each. Db.
Result<BudgetData> load_budget_data(db::LedgerDb& db);
// Every stored options row. Db.
Result<OptionsMap> load_options(db::LedgerDb& db);

// The category's own amount in force for `month` ("YYYY-MM"): the amount of its last row not
// after the month; none when there is no such row or that row has no amount.
std::optional<std::int64_t> own_amount_in_force(const BudgetData& data, const std::string& category_id,
                                                std::string_view month);
// The budget in force: the own amount when there is one (0 included), else the sum of the
// children's budgets in force; 0 for a category without either.
std::int64_t budget_in_force(const BudgetData& data, const std::string& category_id, std::string_view month);
// Parent links from the category up to one without a parent; a parent id that is not among the
// categories counts as one more link and ends the walk. 0 for an unknown id.
std::uint32_t category_depth(const BudgetData& data, const std::string& category_id);

}  // namespace tessary::budget
