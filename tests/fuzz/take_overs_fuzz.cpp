// This computer's memory of its take-overs, read from its local data folder: what reads writes
// back to bytes that read the same.
#include <cstddef>
#include <cstdint>

#include "core/ledger_sync/takeovers.h"
#include "tests/fuzz/check.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<ledger_sync::TakeOvers> read = ledger_sync::parse_take_overs(fuzz::text_of(data, size));
  if (!read) return 0;
  const std::string written = ledger_sync::serialize_take_overs(*read);
  const std::optional<ledger_sync::TakeOvers> again = ledger_sync::parse_take_overs(written);
  fuzz::check(again.has_value(), "written take-overs read: " + written);
  fuzz::check(*again == *read, "written take-overs read the same: " + written);
  return 0;
}
