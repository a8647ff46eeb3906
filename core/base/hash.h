// Hashing keys made of several parts, for the in-memory tables that look such keys up.
#pragma once

#include <cstddef>
#include <functional>

namespace tessary {

// The hash of the parts together, the first part's hash mixed with each next one's in turn.
template <typename First, typename... Rest>
std::size_t hash_parts(const First& first, const Rest&... rest) {
  std::size_t h = std::hash<First>()(first);
  ((h ^= std::hash<Rest>()(rest) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)), ...);
  return h;
}

}  // namespace tessary
