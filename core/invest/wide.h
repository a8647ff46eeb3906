// 128-bit helpers of the investment arithmetic: products of quantities, prices and amounts are
// formed in 128 bits and brought back to 64 bits with saturation. Internal to core/invest.
#pragma once

#include <cstdint>
#include <limits>

namespace tessary::invest::internal {

using i128 = __int128;

// The value, or the 64-bit range's end beyond it.
inline std::int64_t saturate(i128 v) {
  if (v > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (v < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}
inline i128 abs128(i128 v) { return v < 0 ? -v : v; }
// |v| in 64 bits; the smallest value gives the largest.
inline std::int64_t magnitude(std::int64_t v) { return saturate(abs128(v)); }
// 10^n. REQUIRES: n <= 38.
inline i128 pow10(std::uint32_t n) {
  i128 p = 1;
  for (std::uint32_t i = 0; i < n; ++i) p *= 10;
  return p;
}

}  // namespace tessary::invest::internal
