// The answers of the two exchange-rate services through their readers: any body gives rates or,
// for the ECB, its "bad response" failure; the rates given are what the store can keep: ascending
// calendar days, one per day, every rate above 0.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/rates/download.h"
#include "tests/fuzz/check.h"

using namespace tessary;

namespace {

void check_rates(const std::vector<std::pair<Date, std::int64_t>>& rates) {
  for (std::size_t i = 0; i < rates.size(); ++i) {
    fuzz::check(rates[i].first.ok(), "a rate's day is a calendar day");
    fuzz::check(rates[i].second > 0, "a rate is above 0");
    if (i > 0) fuzz::check(rates[i - 1].first < rates[i].first, "rates ascend, one per day");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  check_rates(rates::read_boi_csv(body));
  auto ecb = rates::read_ecb_rates(body, "EUR");
  if (!ecb) {
    fuzz::check(ecb.error().display().rfind("ECB feed: bad response: ", 0) == 0, "an ECB refusal names the feed");
    return 0;
  }
  check_rates(*ecb);
  return 0;
}
