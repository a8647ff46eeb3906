// The sibling tool's configuration file: any text gives a configuration, whose values keep the
// reader's rules (trimmed, no placeholder id, no blank values).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/connect/link/secrets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto config = tessary::connect::link::read_korvo_config(text);
  if (config.client_id && (config.client_id->empty() || config.client_id->rfind("YOUR_", 0) == 0)) std::abort();
  if (config.statements_folder && config.statements_folder->empty()) std::abort();
  return 0;
}
