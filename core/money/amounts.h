// Exact decimal amounts and their texts, calendar dates, time stamps and identifiers.
// Amounts are signed 64-bit minor units; conversion between currencies is in rates/exchange.h.
// Everything here is pure (no database, no state) and safe on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace tessary {

// A calendar date ("YYYY-MM-DD" in the ledger).
using Date = std::chrono::year_month_day;

namespace money {

// `decimals` is the number of fraction digits: a currency's minor units (2, 0 for JPY), 6 for
// prices (price_e6), 8 for share quantities (quantity_e8). Amounts and scales fit a signed 64-bit
// integer up to 18 decimals; the writers take any count, the readers refuse what cannot fit.

// ---- writing amounts (cannot fail) ----

// "-123.45" for -12345 with 2 decimals, "-1000" with 0; no grouping.
std::string format_minor_units(std::int64_t amount, std::uint32_t decimals);
// "-1,234,567.89": thousands of the integer part separated with ",", for messages to the user.
std::string format_grouped(std::int64_t amount, std::uint32_t decimals);
// "1.5" for 150 with 2 decimals: trailing fraction zeros (and a bare point) dropped, no grouping;
// for prices and quantities in export files.
std::string format_grouped_export(std::int64_t amount, std::uint32_t decimals);

// ---- reading amounts ----

// A plain decimal integer: an optional "+" or "-", then ASCII digits and nothing else, within the
// signed 64-bit range; nothing otherwise.
std::optional<std::int64_t> parse_plain_integer(std::string_view text);
// Every failure is CoreError::Amount carrying the caller's text as given, untrimmed.

// Reads a typed or imported amount exactly, never rounded: white space around it, a leading "+"
// or "-", or parentheses for a negative; ASCII digits; one `separator`; before it the grouping
// characters space, "'", ",", "." and no-break space (whichever is not the separator) are
// skipped. 1,234.5 -> 123450, (5) -> -500, 1.234,56 with separator ',' -> 123456 (2 decimals).
// Amount: anything else, no digits, a magnitude beyond 2^63 - 1, or more than `decimals` fraction
// digits that are not all 0, which says why: "{text}: more than {decimals} decimal places".
Result<std::int64_t> parse_amount(std::string_view text, std::uint32_t decimals, char separator = '.');
// "numerator/denominator" (each an optionally signed decimal integer, blanks around allowed) as
// minor units, rounded half away from zero: "3/4" -> 75, "-1/8" -> -13 with 2 decimals.
// Amount: no "/", a side that is no integer, a zero denominator, a result out of range, or more
// than 18 decimals.
Result<std::int64_t> parse_fraction(std::string_view text, std::uint32_t decimals);
// A share quantity or price of an import file: "10 1/2" (whole number, a space, fraction),
// "3/4" or "12.5" (read with separator "."). A mixed number takes its sign from the whole number's
// text, so "-0 1/2" is minus one half. Amount: as the part that failed, carrying that part's text;
// or the caller's text for an empty text or a sum out of range.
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
// `count` such ids at once (for writers of many rows); the same failure.
Result<std::vector<std::string>> new_ids(std::size_t count);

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
