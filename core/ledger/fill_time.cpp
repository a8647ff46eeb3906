// Fill times at the end of memos (ledger/fill_time.h).
#include "core/ledger/fill_time.h"

namespace tessary::ledger {

namespace {

// The matched tail, "HH:MM:SS ET", and the time at its start. The tail is ASCII, so its
// characters (which the engine's substr counts) are its bytes.
constexpr std::size_t kTailLength = 11;
constexpr std::size_t kTimeLength = 8;

}  // namespace

std::string fill_time_sql(std::string_view memo) {
  const std::string m(memo);
  return "(CASE WHEN " + m + " GLOB '" + std::string(kFillTimeGlob) + "' THEN substr(" + m + ", -" +
         std::to_string(kTailLength) + ", " + std::to_string(kTimeLength) + ") END)";
}

std::optional<std::string_view> fill_time_of(std::string_view memo) {
  memo = memo.substr(0, memo.find('\0'));
  if (memo.size() < kTailLength) return std::nullopt;
  const std::string_view tail = memo.substr(memo.size() - kTailLength);
  const auto in = [&tail](std::size_t at, char low, char high) { return tail[at] >= low && tail[at] <= high; };
  if (!in(0, '0', '2') || !in(1, '0', '9') || tail[2] != ':' || !in(3, '0', '5') || !in(4, '0', '9') ||
      tail[5] != ':' || !in(6, '0', '5') || !in(7, '0', '9') || tail.substr(kTimeLength) != " ET")
    return std::nullopt;
  return tail.substr(0, kTimeLength);
}

}  // namespace tessary::ledger
