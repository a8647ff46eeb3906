// The demo's pseudo-random generator: one xorshift64* stream per build, so that a seed and a
// date always give the same sample ledger. Not for anything that needs real randomness.
#pragma once

#include <cstdint>

namespace tessary::demo {

// xorshift64*: a 64-bit state, arithmetic modulo 2^64. Copyable; a copy goes on from the same
// point. Not thread-safe (one build owns it).
class DemoRng {
 public:
  // The state starts as the seed (1 for the seed 0, which would stick at 0) XOR the golden-ratio
  // constant 0x9E3779B97F4A7C15, so that small seeds still start far apart.
  explicit DemoRng(std::uint64_t seed);

  // One draw: the state steps (>> 12, << 25, >> 27) and the draw is the new state times
  // 0x2545F4914F6CDD1D, the multiplier of the published xorshift64* generator.
  std::uint64_t next();
  // The state as it is now (before the next draw).
  std::uint64_t state() const { return state_; }

 private:
  std::uint64_t state_;
};

// lo + (draw mod (hi - lo + 1)), so both ends can come out; lo itself, with no draw, when hi is
// not above lo.
std::int64_t random_between(DemoRng& rng, std::int64_t lo, std::int64_t hi);

}  // namespace tessary::demo
