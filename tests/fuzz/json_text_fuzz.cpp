// Command arguments as JSON text: any bytes either read or fail with the reader's own text; a text
// that reads writes back to a text that reads the same and repeats no key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto noted = json_text::parse_noting_repeats(text);
  if (!noted) {
    if (noted.error().kind() != CoreError::Kind::Invalid || noted.error().text().empty()) std::abort();
    return 0;
  }
  const std::string written = noted->value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto again = json_text::parse_noting_repeats(written);
  if (!again || !again->repeats.empty()) std::abort();
  if (again->value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) != written) std::abort();
  return 0;
}
