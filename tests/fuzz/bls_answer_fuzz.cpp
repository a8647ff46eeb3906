// A BLS answer through its reader: any body gives months or one of the reader's two failures; the
// months given have a month of 1 to 12 and a value above 0.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/cpi/series.h"
#include "tests/fuzz/check.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  auto rows = cpi::parse_bls_response(body);
  if (!rows) {
    const std::string text = rows.error().display();
    fuzz::check(text.rfind("BLS: bad JSON: ", 0) == 0 || text.rfind("BLS refused the request: ", 0) == 0,
                "a refusal is one of the reader's texts");
    return 0;
  }
  for (const cpi::CpiRow& row : *rows) {
    fuzz::check(row.month >= 1 && row.month <= 12, "a month is 1 to 12");
    fuzz::check(row.value_e3 > 0, "a value is above 0");
  }
  return 0;
}
