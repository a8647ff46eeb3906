// The time of day of a broker fill, which imports write at the end of a transaction's memo as
// "HH:MM:SS ET". The lists that order a day's transactions by it (the reconcile list, the
// investment register, the trade rows) find it in SQL with fill_time_sql or in memory with
// fill_time_of, and the two must agree on every memo, or the same day would come out in two orders.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessary::ledger {

// A memo matching this GLOB pattern ends in a fill time: hours 00 to 29, minutes and seconds 00
// to 59, then " ET". The time is the first 8 of those last 11 characters.
inline constexpr std::string_view kFillTimeGlob = "*[0-2][0-9]:[0-5][0-9]:[0-5][0-9] ET";

// The SQL expression (in parentheses) giving the fill time "HH:MM:SS" of the memo column or
// expression `memo`, NULL when it has none.
std::string fill_time_sql(std::string_view memo);

// The fill time at the end of `memo`, exactly as fill_time_sql finds it in the same text: the
// engine reads a text only up to its first NUL, so the memo ends there.
std::optional<std::string_view> fill_time_of(std::string_view memo);

}  // namespace tessary::ledger
