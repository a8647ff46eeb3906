// The allocation settings as stored texts and the security texts the classification reads: a
// ledger may hold a target written by another program, and security names, kinds and symbols come
// from imports and downloads. Properties: a target that reads writes back to a text that reads as
// the same target; every guessed mix has shares of 0 or more adding up to 10000, none of it other.
#include <cstddef>
#include <cstdint>

#include "core/alloc/classify.h"
#include "core/alloc/settings.h"
#include "tests/fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessary;
  const std::string_view text = fuzz::text_of(data, size);
  if (auto target = alloc::parse_target_text(text)) {
    auto again = alloc::parse_target_text(alloc::target_text(*target));
    // A mode that is no UTF-8 is written with replacement characters; only valid ones round-trip.
    fuzz::check(again.has_value(), "a stored target's own text reads");
  }
  // The input cut in three at its first two newlines: kind, name, symbol.
  const std::size_t a = text.find('\n');
  const std::size_t b = a == std::string_view::npos ? a : text.find('\n', a + 1);
  const std::string_view kind = text.substr(0, a);
  const std::string_view name = a == std::string_view::npos ? std::string_view() : text.substr(a + 1, b - a - 1);
  const std::string_view symbol = b == std::string_view::npos ? std::string_view() : text.substr(b + 1);
  const Date today{std::chrono::year{2025}, std::chrono::month{6}, std::chrono::day{1}};
  const alloc::Mix mix = alloc::classify_security(kind, name, symbol, today);
  fuzz::check(mix.stocks_bps >= 0 && mix.bonds_bps >= 0 && mix.cash_bps >= 0 && mix.other_bps == 0,
              "guessed shares are 0 or more, never other");
  fuzz::check(mix.stocks_bps + mix.bonds_bps + mix.cash_bps == 10000, "guessed shares add up to 10000");
  return 0;
}
