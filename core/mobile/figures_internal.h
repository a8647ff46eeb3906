// Pieces the figure sections of the phone pack share: the date a year back, spent and earned from
// category totals, and an overflow-checked sum. Internal to core/mobile; figures.h is the public
// part.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"
#include "core/reports/totals.h"

namespace tessary::mobile::internal {

// The same month and day one year before `day`; 29 February becomes 28 February. `day` itself
// when the year before is outside the calendar type's range.
Date year_earlier(Date day);
// The first and the last day of the month of `day`.
Date month_start(Date day);
Date month_end(Date day);

// Spending and earning of a period, home-currency minor units, both counting positive.
struct SpentEarned {
  std::int64_t spent = 0;   // sum of the expense rows
  std::int64_t earned = 0;  // minus the sum of the income rows
};
// Over category totals as reports::category_totals gives them; rows of other kinds add nothing.
// Db "integer overflow" when a sum leaves the 64-bit range.
Result<SpentEarned> spent_and_earned(const std::vector<reports::CategoryTotal>& totals);
// spent_and_earned of reports::category_totals over `from`..`to` (both included), nothing else
// narrowed. The errors of category_totals; Db "integer overflow".
Result<SpentEarned> earned_and_spent(db::LedgerDb& db, Date from, Date to);

// a + b. Db "integer overflow" when it leaves the 64-bit range.
Result<std::int64_t> add_checked(std::int64_t a, std::int64_t b);

}  // namespace tessary::mobile::internal
