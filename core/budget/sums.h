// Saturating arithmetic for the budget's figures. Internal to core/budget.
//
// Each budget amount and each category's spending lies within the ledger's range, but the
// figures built from them (a parent's sum of its children, the year so far, the carry, the month's
// totals, twelve budgets for a year) add up many of them. They stop at the 64-bit limits instead
// of wrapping, so that a huge budget never reads as a negative one. No figure wraps.
#pragma once

#include <cstdint>
#include <limits>

namespace tessary::budget::internal {

// a + b, held at the 64-bit limits.
inline std::int64_t add(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// a - b, held at the 64-bit limits.
inline std::int64_t sub(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// a × b, held at the 64-bit limits.
inline std::int64_t mul(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

}  // namespace tessary::budget::internal
