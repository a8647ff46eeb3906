// The strict SimpleFIN answer reader: it either reads an answer or fails with its own sentence.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/connect/simplefin/client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto read = tessary::connect::simplefin::parse_answer(body);
  if (!read) {
    if (!read.error().is_invalid() ||
        read.error().text().rfind("SimpleFIN sent something unreadable: ", 0) != 0) {
      std::abort();
    }
    return 0;
  }
  for (const auto& account : read->accounts) {
    if (account.id.empty() && account.name.empty() && account.transactions.size() > size) std::abort();
  }
  return 0;
}
