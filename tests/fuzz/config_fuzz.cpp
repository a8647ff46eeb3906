// config.json: whatever the file holds, reading gives settings (empty when unusable) that write
// to a text which reads back to the same settings and writes the same again.
#include <cstddef>
#include <cstdint>

#include "apps/desktop/config.h"
#include "tests/fuzz/check.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const desktop::Settings settings = desktop::parse_config(fuzz::text_of(data, size));
  const std::string written = desktop::format_config(settings);
  const desktop::Settings again = desktop::parse_config(written);
  fuzz::check(again == settings, "written settings read to the same settings: " + written);
  fuzz::check(desktop::format_config(again) == written, "writing is stable");
  return 0;
}
