// The benchmark's two readers: a chart answer of monthly bars, and the stored value under
// "bench.sp500tr". Any text gives levels or one of the answer's failures; the levels are above 0
// under "YYYY-MM" keys; a stored value that reads is written back to the same levels.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "core/benchmark/levels.h"
#include "tests/fuzz/check.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  nlohmann::json answer;
  try {
    answer = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    answer = nullptr;
  }
  if (!answer.is_discarded()) {
    auto levels = benchmark::parse_levels(answer);
    if (!levels) {
      fuzz::check(levels.error().display().rfind("S&P 500: ", 0) == 0, "a refusal names the index");
    } else {
      fuzz::check(!levels->empty(), "an accepted answer has a level");
      for (const auto& [key, level] : *levels) {
        fuzz::check(key.size() == 7 && key[4] == '-', "a key is YYYY-MM");
        fuzz::check(level > 0, "a level is above 0");
      }
    }
  }
  if (auto stored = benchmark::read_levels_text(text)) {
    auto again = benchmark::read_levels_text(benchmark::levels_text(*stored));
    fuzz::check(again.has_value(), "a written value reads back");
    fuzz::check(again->levels == stored->levels && again->fetched == stored->fetched, "and gives the same levels");
  }
  return 0;
}
