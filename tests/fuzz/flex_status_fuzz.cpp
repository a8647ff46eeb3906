// The Flex web service's status answer: whatever the body, it reads as a reference or a failure
// text, or is refused as not XML.
#include <cstddef>
#include <cstdint>
#include <variant>

#include "core/connect/ibkr/client.h"
#include "tests/fuzz/check.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto status = connect::ibkr::read_flex_status(fuzz::text_of(data, size));
  if (!status.ok()) {
    fuzz::check_refusal(status.error(), CoreError::Kind::Invalid, "IBKR sent something that is not XML: ");
    return 0;
  }
  if (auto* failure = std::get_if<connect::ibkr::FlexFailure>(&*status)) {
    fuzz::check(!failure->text.empty(), "a failure says something");
  }
  return 0;
}
