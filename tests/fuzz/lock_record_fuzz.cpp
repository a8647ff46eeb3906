// A lock record found beside a ledger (written by any computer sharing the folder): a record
// that reads writes back to bytes that read to the same record.
#include <cstddef>
#include <cstdint>

#include "core/ledger_sync/locks.h"
#include "tests/fuzz/check.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<ledger_sync::LockInfo> record = ledger_sync::parse_lock(fuzz::text_of(data, size));
  if (!record) return 0;
  const std::string written = ledger_sync::serialize_lock(*record);
  const std::optional<ledger_sync::LockInfo> again = ledger_sync::parse_lock(written);
  fuzz::check(again.has_value(), "a written lock record reads: " + written);
  fuzz::check(*again == *record, "a written lock record reads to the same record: " + written);
  fuzz::check(ledger_sync::serialize_lock(*again) == written, "writing is stable");
  return 0;
}
