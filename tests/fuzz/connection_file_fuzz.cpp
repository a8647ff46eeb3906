// Connection files and their sealed record: opening fails with a clear error or gives a record,
// and a record read from JSON writes back to JSON that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/connect/transfer/connection_file.h"

using namespace tessary::connect::transfer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // One round: the derivation's cost is not what is tested here.
  auto opened = unseal_connection(text, "fuzz passphrase", 1);
  if (!opened && !opened.error().is_invalid()) std::abort();
  auto record = read_connection_json(text);
  if (record) {
    auto again = read_connection_json(write_connection_json(*record));
    if (!again || !(*again == *record)) {
      // Texts that are not UTF-8 cannot be in JSON that read; a difference means a writer fault.
      std::abort();
    }
  }
  return 0;
}
