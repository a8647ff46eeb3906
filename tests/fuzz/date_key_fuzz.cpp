// The date key of a stored date text: any text gives a key that orders as the text does against
// the dates around it. An even key is a date that reads and is the text itself; an odd one lies
// between the last date whose text sorts before the text and the next date, whose text sorts
// after it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/reports/series.h"
#include "tests/fuzz/check.h"

using namespace tessary;

namespace {

std::string text_of_day(std::int64_t day) {
  return ledger::format_date(Date{std::chrono::sys_days{std::chrono::days{day}}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  const std::int64_t key = reports::date_key(text);
  const std::int64_t first = std::chrono::sys_days{Date{std::chrono::year{0} / 1 / 1}}.time_since_epoch().count();
  const std::int64_t last = std::chrono::sys_days{Date{std::chrono::year{9999} / 12 / 31}}.time_since_epoch().count();
  fuzz::check(key >= 2 * first - 1 && key <= 2 * last + 1, "a key lies within the calendar's dates");
  if (key % 2 == 0) {
    fuzz::check(ledger::parse_date(text).ok(), "an even key is a date that reads");
    fuzz::check(text_of_day(key / 2) == text, "and is its text");
    return 0;
  }
  fuzz::check(!ledger::parse_date(text).ok(), "an odd key is a text that does not read");
  // The key is twice the day before the text, plus one (key - 1 is even, so the division is exact).
  const std::int64_t before = (key - 1) / 2;
  if (before >= first) fuzz::check(text_of_day(before) < text, "the day before sorts before the text");
  if (before + 1 <= last) fuzz::check(text < text_of_day(before + 1), "the day after sorts after it");
  return 0;
}
