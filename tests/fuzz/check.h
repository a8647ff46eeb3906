// What the fuzz targets share: a property that does not hold stops the run with its text (so
// libFuzzer keeps the input), and the test every refusal must pass to count as a clear error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace tessary::fuzz {

// Stops the run: `what` names the property that failed.
[[noreturn]] inline void fail(std::string_view what) {
  std::fprintf(stderr, "fuzz property failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline void check(bool holds, std::string_view what) {
  if (!holds) fail(what);
}

// The input as text.
inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A refusal is clear when it is of the expected kind and its text starts with what the reader
// promises (and says something after it).
inline void check_refusal(const CoreError& error, CoreError::Kind kind, std::string_view starts_with) {
  check(error.kind() == kind, "the refusal is of the reader's kind: " + error.display());
  check(error.text().rfind(starts_with, 0) == 0 && error.text().size() > starts_with.size(),
        "the refusal's text starts with \"" + std::string(starts_with) + "\": " + error.text());
}

}  // namespace tessary::fuzz
