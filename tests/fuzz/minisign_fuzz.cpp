// The minisign check of a downloaded update package. The input is the signature file's Base64,
// a 0 byte, the public-key setting's Base64, a 0 byte, then the package's bytes (a missing part
// is empty). Whatever the parts, the answer is one of the verifier's three refusals, or success;
// and a success holds only for that exact package: one byte more of it must fail.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base/update.h"
#include "tests/fuzz/check.h"

using namespace tessary;

namespace {
// The next part of `rest` up to a 0 byte (all of it when there is none); `rest` moves past it.
std::string_view take_part(std::string_view& rest) {
  const std::size_t end = rest.find('\0');
  const std::string_view part = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return part;
}

void check_refusal(const Result<void>& answer) {
  fuzz::check(answer.error().is_invalid(), "a refusal is Invalid");
  const std::string& text = answer.error().text();
  fuzz::check(text == "Invalid encoding in minisign data" ||
                  text == "The signature was created with a different key than the one provided" ||
                  text == "The signature verification failed",
              "a refusal is one of the verifier's texts: " + text);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = fuzz::text_of(data, size);
  const std::string_view signature = take_part(rest);
  const std::string_view public_key = take_part(rest);
  const std::string_view package = rest;
  const Result<void> answer = update::verify_minisign(package, public_key, signature);
  if (!answer) {
    check_refusal(answer);
    return 0;
  }
  const std::string longer = std::string(package) + "x";
  const Result<void> other = update::verify_minisign(longer, public_key, signature);
  fuzz::check(!other.ok(), "a signature holds for one package only");
  check_refusal(other);
  return 0;
}
