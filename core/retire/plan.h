// The retirement plan: gathers the settings, the accounts as the planner counts them, the
// streams in the home currency and the spending recorded in the ledger, hands them to the
// projection (retire/projection.h), and searches for the earliest workable retirement age when
// pay from work is entered. Nothing is stored; each call computes afresh.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"
#include "core/reports/totals.h"
#include "core/retire/projection.h"

namespace tessary::retire {

// The plan as of `today`. NotFound "currency {code}" for an account's, a stream's or the home
// currency without a `currencies` row; Db; Date of a stored rate. No exchange rate at all for a
// pension or stream currency counts it 1:1 with a warning.
Result<RetirementPlan> project_plan(db::LedgerDb& db, const Date& today);

// The same with the ledger's monthly totals given: `months` as reports::monthly_totals gives them
// over a span that holds the three years to `today` (from the first of today's month three years
// back), for a caller that reads a longer span itself; the plan then reads no totals. Errors as
// project_plan, less those of the totals.
Result<RetirementPlan> project_plan(db::LedgerDb& db, const Date& today, const std::vector<reports::MonthTotal>& months);

// Every stream with `monthly_home` set: converted at today's rate of home -> stream currency,
// or, with no stored rate, unchanged and the warning "No {code} rate for {name}; it counts 1:1"
// appended to `warnings`. NotFound "currency {code}"; Db.
Result<std::vector<Stream>> load_plan_streams(db::LedgerDb& db, const std::string& home, const Date& today,
                                              std::uint32_t home_digits, std::vector<std::string>& warnings);

// The average monthly expense over the months of the three years to `today` (from the first of
// today's month three years back) that hold any income or expense, and their number; 0 and 0
// with none. Db.
Result<std::pair<std::int64_t, std::uint32_t>> ledger_spending(db::LedgerDb& db, const Date& today);

// The same over given monthly totals: the months of `months` from `day`'s month three years back
// to `day`'s month (both included) that hold any income or expense.
std::pair<std::int64_t, std::uint32_t> three_year_spending(const std::vector<reports::MonthTotal>& months, const Date& day);

}  // namespace tessary::retire
