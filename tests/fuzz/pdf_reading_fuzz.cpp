// The text helper's PDF reading, driven in-process: any bytes give a text or nothing, and the
// content walk's text, when there is one, is valid UTF-8 (Latin-1 bytes widened).
#include <cstddef>
#include <cstdint>

#include <unicode/utf8.h>

#include "apps/pdftext/reading.h"
#include "tests/fuzz/check.h"

using namespace tessary;

namespace {
bool is_utf8(std::string_view s) {
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0) return false;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = (pdftext::start_library(), true);
  (void)started;
  const std::string_view pdf = fuzz::text_of(data, size);
  if (auto text = pdftext::content_stream_text(pdf)) fuzz::check(is_utf8(*text), "content text is UTF-8");
  if (auto text = pdftext::layout_text(pdf)) fuzz::check(is_utf8(*text), "layout text is UTF-8");
  return 0;
}
