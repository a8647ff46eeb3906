// What a browser (or anything else) sends the sign-in page server: a request read from the bytes
// never holds more body than arrived, and an outcome is taken only with the nonce.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "core/connect/link/page_server.h"

using namespace tessary::connect::link;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto read = read_link_request(bytes);
  if (auto* request = std::get_if<LinkRequest>(&read)) {
    // Invalid bytes become U+FFFD (three bytes for one), so allow for that growth.
    if (request->body.size() > 3 * size) std::abort();
    if (read_link_outcome(request->body, "") && request->body.find("\"nonce\"") == std::string::npos) std::abort();
  }
  (void)read_link_outcome(bytes, "n");
  return 0;
}
