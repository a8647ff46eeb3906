// Exact decimal amounts and their texts, calendar dates, time stamps and identifiers.
// Amounts are signed 64-bit minor units; conversion between currencies is in rates.h.
// Everything here is pure (no database, no state) and safe on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tessary {

// A calendar date ("YYYY-MM-DD" in the ledger).
using Date = std::chrono::year_month_day;

namespace money {

// ---- writing amounts ----

// "-123.45" for -12345 with 2 decimals; no grouping. REQUIRES: decimals <= 18.
std::string format_minor_units(std::int64_t amount, std::uint32_t decimals);
// "-1,234,567.89": thousands separated with ",", for messages to the user.
std::string format_grouped(std::int64_t amount, std::uint32_t decimals);
// "1.5" for 150 with 2 decimals: trailing fraction zeros (and a bare point) dropped, for export files.
std::string format_grouped_export(std::int64_t amount, std::uint32_t decimals);

// ---- reading amounts ----

// Reads a typed or imported amount exactly (never rounded). Amount: the text cannot be read, or
// has more than `decimals` non-zero fraction digits ("{text}: more than {decimals} decimal places").
Result<std::int64_t> parse_amount(std::string_view text, std::uint32_t decimals, char separator = '.');
// "3/4" as minor units, rounded half away from zero. Amount: not a fraction, zero denominator.
Result<std::int64_t> parse_fraction(std::string_view text, std::uint32_t decimals);
// "10 1/2", "3/4" or "12.5" (share quantities and prices in import files).
Result<std::int64_t> parse_mixed_number(std::string_view text, std::uint32_t decimals);

}  // namespace money

namespace ledger {

// Reads "YYYY-MM-DD" naming a real calendar day; anything else is Date carrying the text.
Result<Date> parse_date(std::string_view text);
// "YYYY-MM-DD".
std::string format_date(const Date& d);
// Today's local calendar date.
Date today_local();
// The current time as RFC 3339 UTC with exactly three fraction digits: "2024-01-31T12:00:00.000Z".
std::string now_stamp();
// The same form for a given instant (the fraction cut, not rounded, to milliseconds).
std::string format_stamp(std::chrono::system_clock::time_point t);
// A new random version-4 UUID, 36 lower-case hyphenated characters.
// Invalid "could not retrieve random bytes for uuid: {}" when the system's random source fails.
Result<std::string> new_id();

// ---- user texts ----

// `text` without Unicode white space (the White_Space property: tabs, line breaks, spaces,
// no-break spaces, U+2000..U+200A, U+3000 ...) at either end. Typed and imported texts are
// trimmed so before they are stored, looked up or used.
std::string_view trim_text(std::string_view text);
// The trimmed text, or nothing when the text is absent or only white space: how optional texts
// (memos, numbers, classes) are stored, NULL instead of empty.
std::optional<std::string> trimmed_or_none(std::optional<std::string_view> text);

}  // namespace ledger
}  // namespace tessary
