// The working copy's state file: a state that reads writes back to bytes that read to the same
// state.
#include <cstddef>
#include <cstdint>

#include "core/mirror/working_copy.h"
#include "tests/fuzz/check.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<mirror::MirrorState> state = mirror::parse_state(fuzz::text_of(data, size));
  if (!state) return 0;
  const std::string written = mirror::serialize_state(*state);
  const std::optional<mirror::MirrorState> again = mirror::parse_state(written);
  fuzz::check(again.has_value(), "a written state reads: " + written);
  fuzz::check(*again == *state, "a written state reads to the same state: " + written);
  return 0;
}
