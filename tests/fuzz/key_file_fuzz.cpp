// The key file beside a protected ledger: a refusal is one of the reader's two texts, and a file
// that reads writes back to lines that read to the same four fields.
#include <cstddef>
#include <cstdint>

#include "core/encrypt/protection.h"
#include "tests/fuzz/check.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = "ledger.keys";
  Result<encrypt::KeyFile> file = encrypt::parse_key_file(fuzz::text_of(data, size), path);
  if (!file) {
    const std::string& text = file.error().text();
    fuzz::check(file.error().is_invalid(), "a refusal is Invalid");
    fuzz::check(text == path + " is not a Tessary key file" || text == "the key file is damaged",
                "a refusal is one of the reader's texts: " + text);
    return 0;
  }
  Result<encrypt::KeyFile> again = encrypt::parse_key_file(encrypt::format_key_file(*file), path);
  fuzz::check(again.ok(), "a written key file reads");
  fuzz::check(again->password_salt == file->password_salt && again->password_wrapped == file->password_wrapped &&
                  again->recovery_salt == file->recovery_salt && again->recovery_wrapped == file->recovery_wrapped,
              "a written key file reads to the same fields");
  return 0;
}
