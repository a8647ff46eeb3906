// Setup tokens as pasted: a decoded token is always an https address without blanks around it,
// and a refusal is one of the two sentences.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/connect/simplefin/client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view token(reinterpret_cast<const char*>(data), size);
  auto claim = tessary::connect::simplefin::decode_setup_token(token);
  if (claim) {
    if (claim->rfind("https://", 0) != 0 || claim->back() == ' ' || claim->back() == '\n') std::abort();
    return 0;
  }
  const std::string& text = claim.error().text();
  if (text != "that is not a SimpleFIN setup token" &&
      text != "that is not a SimpleFIN setup token (it should be one long line of letters and digits)") {
    std::abort();
  }
  return 0;
}
