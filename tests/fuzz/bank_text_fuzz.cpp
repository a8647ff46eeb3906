// A bank's description as it arrives: whatever the bytes, the key's word ends rise strictly, the
// last one is the key's length, and a key has words exactly when it has text.
#include <cstddef>
#include <cstdint>

#include "core/connect/bank_text.h"
#include "tests/fuzz/check.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const connect::CleanedPayeeText c = connect::clean_payee_text(fuzz::text_of(data, size));
  std::size_t last = 0;
  for (std::size_t end : c.word_ends) {
    fuzz::check(end > last, "word ends rise strictly");
    last = end;
  }
  fuzz::check(last == c.text.size(), "the last word end is the key's length");
  fuzz::check(c.word_ends.empty() == c.text.empty(), "a key has words exactly when it has text");
  return 0;
}
