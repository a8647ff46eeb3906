// A bank's CSV export as it arrives: whatever the bytes, the reader gives a table whose rows all
// have one cell per header, or one of its two refusals; the cell readers never fault on its cells.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/connect/csvfile/reader.h"
#include "tests/fuzz/check.h"

using namespace tessary;
using namespace tessary::connect::csvfile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto table = read_file(fuzz::text_of(data, size));
  if (!table.ok()) {
    const std::string& t = table.error().text();
    fuzz::check(t == "that file is empty" || t == "that file has no rows", "the refusal is one of the reader's two: " + t);
    return 0;
  }
  fuzz::check(!table->headers.empty(), "a table has a column");
  for (const auto& row : table->rows) {
    fuzz::check(row.size() == table->headers.size(), "every row has one cell per header");
  }
  (void)header_signature(*table);
  for (std::size_t c = 0; c < table->headers.size() && c < 8; ++c) {
    (void)distinct_column_values(*table, c, 31);
    (void)detect_date_order(*table, c);
    (void)dates_ambiguous(*table, c);
    for (const std::string& cell : column_values(*table, c, 8)) {
      (void)parse_import_date(cell, DateOrder::Auto);
      (void)parse_amount_cell(cell, 2);
    }
  }
  return 0;
}
