#include "core/demo/rng.h"

namespace tessary::demo {

DemoRng::DemoRng(std::uint64_t seed) : state_((seed == 0 ? 1 : seed) ^ 0x9E3779B97F4A7C15ULL) {}

std::uint64_t DemoRng::next() {
  std::uint64_t x = state_;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  state_ = x;
  return x * 0x2545F4914F6CDD1DULL;
}

std::int64_t random_between(DemoRng& rng, std::int64_t lo, std::int64_t hi) {
  if (hi <= lo) return lo;
  // The width is taken in unsigned arithmetic so that the widest range cannot overflow.
  const std::uint64_t width = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1;
  const std::uint64_t r = rng.next();
  const std::uint64_t offset = width == 0 ? r : r % width;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + offset);
}

}  // namespace tessary::demo
