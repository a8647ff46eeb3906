// The calendar of a schedule: its frequencies, the step from one occurrence to the next, and
// the rule that says whether a schedule is due on a given day. Pure functions, safe on any thread;
// the schedule records and their store are in schedule/records.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/error.h"
#include "core/money/amounts.h"

namespace tessary::schedule {

// How often a schedule repeats; stored and sent as its word ("once" ... "yearly").
enum class Frequency {
  Once,        // one occurrence, then the series ends
  Weekly,      // every 7 days
  Biweekly,    // every 14 days
  Fourweekly,  // every 28 days
  Monthly,     // every month, on the anchor day
  Bimonthly,   // every 2 months, on the anchor day
  Quarterly,   // every 3 months, on the anchor day
  Halfyearly,  // every 6 months, on the anchor day
  Yearly,      // every 12 months, on the anchor day
};

// The stored word of a frequency: "once", "weekly", "biweekly", "fourweekly", "monthly",
// "bimonthly", "quarterly", "halfyearly", "yearly".
std::string_view frequency_name(Frequency f);

// The frequency of exactly one of the nine words (case-sensitive).
// Invalid "unknown frequency '{word}'" for any other text.
Result<Frequency> parse_frequency(std::string_view word);

// The first and last dates a schedule can hold: the years that "YYYY-MM-DD" writes and reads.
inline constexpr Date kFirstDate{std::chrono::year{0}, std::chrono::January, std::chrono::day{1}};
inline constexpr Date kLastDate{std::chrono::year{9999}, std::chrono::December, std::chrono::day{31}};

// The occurrence after `from`, or none when the series has no next date.
//   Once                        none
//   Weekly, Biweekly, Fourweekly `from` plus 7, 14 or 28 days; the anchor plays no part
//   month steps (1, 2, 3, 6, 12) the month `step` months after `from`'s, on `anchor_day`
//                                (0 counts as 1) clamped to that month's length; `from`'s own
//                                day plays no part, so a series on the 31st returns to the 31st
//                                after a short month
// A step that would land outside kFirstDate..kLastDate gives none.
// REQUIRES: from.ok().
std::optional<Date> next_date(const Date& from, Frequency frequency, std::uint32_t anchor_day);

// Whether a schedule with this next date is due on `today`:
//   auto_enter   next date strictly before today (its own day is entered at start-up, so it only
//                shows when an occurrence was left behind)
//   otherwise    next date on or before today plus `lead_days` (a negative count counts as 0)
// REQUIRES: next.ok() and today.ok().
bool is_due(const Date& next, bool auto_enter, std::int64_t lead_days, const Date& today);

}  // namespace tessary::schedule
