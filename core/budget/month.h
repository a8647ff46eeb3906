// What the budget screens show: a month (one line per category with its budget in force, what
// earlier months carried over, what was spent, where a usual month stands by today, a suggested
// amount learned from the twelve months before, the year so far and a status) and a year (each
// category's budget and spending in each of its months), and applying a month's suggestions.
//
// Both computations are pure reads: they load the budget store (budget/store.h) once, take the
// spending of the whole window month by month (one grouped query over the months the
// connection's memo lacks), and derive every figure from hash maps.
// Spending is in minor units of the home currency (a posting's home amount, else its amount);
// income is counted with its sign reversed, so income received is positive; a category's
// spending includes its descendants'. Only postings of transactions that also touch a
// balance-sheet account kept in the budget count, so transfers and separate entries do not.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/error.h"
#include "core/budget/store.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"

namespace tessary::budget {

// ---- records ----

// One category's spending in one month, its descendants' included.
struct CategoryMonth {
  std::int64_t total = 0;                  // the month's total
  std::array<std::int64_t, 32> by_day{};  // totals by day of month (index 1 to 31; 0 unused)
};
// A month's spending: category id -> its figures; absent categories spent 0.
using MonthSpending = std::unordered_map<std::string, CategoryMonth>;

// Spending per category, rolled up to every ancestor, month by month. Absent keys count as 0.
struct Spending {
  // month text "YYYY-MM" -> that month's spending (shared with the connection's memo)
  std::map<std::string, std::shared_ptr<const MonthSpending>> by_month;
};

// One category's line of a month. Amounts are home-currency minor units.
struct BudgetLine {
  std::string category_id;
  std::string name;                      // own name
  std::string path;                      // "Food:Groceries"
  std::optional<std::string> parent_id;  // absent at the top
  std::string kind;                      // "income" or "expense"
  std::uint32_t depth = 0;               // 0 at the top
  std::optional<std::int64_t> set;       // own amount in force; none without one
  std::int64_t budget = 0;               // budget in force (own, else the children's sum)
  std::int64_t carried = 0;              // left over from earlier months (negative: overspent);
                                         //   0 unless an expense category that rolls over
  std::int64_t spent = 0;                // the month's spending (income: received)
  std::int64_t pace = 0;                 // current month: the budget a usual month has used by
                                         //   today; past month: the budget; future: 0
  std::int64_t suggested = 0;            // suggested monthly amount; 0 for none
  bool yearly = false;                   // spent in a few months of the year only
  std::vector<std::uint32_t> usual_months;  // months 1-12 with spending, ascending; empty unless yearly
  bool rollover = false;
  bool excluded = false;
  std::int64_t ytd_spent = 0;   // January through the month
  std::int64_t ytd_budget = 0;  // the budgets in force of those months
  std::string status;           // "none", "ok", "short", "over" or "ahead"
};

// Sums over the top-level lines that are not excluded.
struct BudgetTotals {
  std::int64_t budget = 0;         // expense lines' budgets
  std::int64_t spent = 0;          // expense lines' spending
  std::int64_t unbudgeted = 0;     // spending of expense lines whose budget is 0
  std::int64_t income_budget = 0;  // income lines' budgets
  std::int64_t income = 0;         // income received
};

struct BudgetMonth {
  std::string month;                  // "YYYY-MM"
  std::uint32_t day = 0;              // current month: today's day; past: its days; future: 0
  std::uint32_t days_in_month = 0;
  std::vector<BudgetLine> lines;      // by category path, lower-cased
  BudgetTotals totals;
  bool has_budget = false;            // any budget row at all is stored
};

struct BudgetYearLine {
  std::string category_id;
  std::string path;
  std::string kind;   // "income" or "expense"
  std::uint32_t depth = 0;
  std::array<std::int64_t, 12> budget{};  // budget in force, January first
  std::array<std::int64_t, 12> spent{};   // spending, January first
};

struct BudgetYear {
  std::int32_t year = 0;
  std::uint32_t months = 0;  // months begun: 12 for a past year, today's month now, 0 later
  std::vector<BudgetYearLine> lines;
};

// ---- computations ----

// Spending of the loaded categories in the months `first` to `last` (both included). Months
// read before are taken from the connection's memo while nothing they were read from has
// changed; the others are read in one grouped query. Db.
Result<Spending> month_spending(db::LedgerDb& db, const Month& first, const Month& last,
                                const std::unordered_map<std::string, BudgetCategory>& categories);
// The reference form of month_spending: no memo, and each category posting's transaction looked
// up for a leg in a budget account. Tests compare the two.
Result<Spending> month_spending_reference(db::LedgerDb& db, const Month& first, const Month& last,
                                          const std::unordered_map<std::string, BudgetCategory>& categories);
// The by_month total, or 0.
std::int64_t spent_in_month(const Spending& spending, const std::string& category_id, const std::string& month);

// The month `month_text` as of `today`. Invalid "not a month: {text}"; Invalid with the month
// text for dates outside the calendar; Db; the NotFound of a category path that cannot be built.
Result<BudgetMonth> budget_month(db::LedgerDb& db, std::string_view month_text, const Date& today);
// The year `year` as of `today`. Invalid with the year's digits outside the calendar; Db; the
// NotFound of a path.
Result<BudgetYear> budget_year(db::LedgerDb& db, std::int32_t year, const Date& today);

// Sets each top-level line of the month that has no budget, is not excluded and has a suggestion
// above 0 to its suggestion from that month on, all in one savepoint: on any failure nothing is
// set and the error is returned. Ok: how many budgets were set.
Result<std::uint64_t> use_suggestions(db::LedgerDb& db, std::string_view month_text, const Date& today);

// ---- the pure rules, for tests ----

struct Suggestion {
  std::int64_t amount = 0;
  bool yearly = false;
  std::vector<std::uint32_t> usual_months;  // ascending; empty unless yearly
};
// The suggestion from the totals of the twelve months before the reference month, `totals[0]`
// the most recent, `months[i]` the month number of totals[i].
Suggestion suggest(const std::array<std::int64_t, 12>& totals, const std::array<std::uint32_t, 12>& months);

}  // namespace tessary::budget
