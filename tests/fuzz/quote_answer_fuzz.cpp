// A chart answer of the quote service through its reader: any body gives points or one of the
// reader's failures naming the symbol, and the points it gives are what the store can keep:
// ascending days of years 0 to 9999, one per day, every price above 0 and below the 64-bit end.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "core/prices/quotes.h"
#include "tests/fuzz/check.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const Date today{std::chrono::year{2024}, std::chrono::January, std::chrono::day{5}};
  auto points = prices::read_chart("SYM", body, today);
  if (!points) {
    const std::string text = points.error().display();
    fuzz::check(text.rfind("SYM: ", 0) == 0, "a refusal names the symbol");
    fuzz::check(points.error().is_invalid(), "a refusal is Invalid");
    return 0;
  }
  fuzz::check(!points->empty(), "an accepted answer has a point");
  for (std::size_t i = 0; i < points->size(); ++i) {
    const prices::PricePoint& p = (*points)[i];
    fuzz::check(p.date.ok(), "a point's day is a calendar day");
    fuzz::check(static_cast<int>(p.date.year()) >= 0 && static_cast<int>(p.date.year()) <= 9999, "a point's year has four digits");
    fuzz::check(p.price_e6 > 0 && p.price_e6 < std::numeric_limits<std::int64_t>::max(), "a point's price is above 0 and not saturated");
    if (i > 0) fuzz::check((*points)[i - 1].date < p.date, "points ascend, one per day");
  }
  return 0;
}
