// The recognisers of a statement's text and file name: whatever the text, endings are four
// distinct digits, a closing day is a "YYYY-MM-DD" with its month counted, a file-name month is
// "YYYY-MM" of the years 1990 to 2099, and the record's month and notes agree.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <set>

#include "core/connect/stmtfile/recognise.h"
#include "tests/fuzz/check.h"

using namespace tessary;

namespace {
bool digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}
bool month_shape(std::string_view m) { return m.size() == 7 && digits(m.substr(0, 4)) && m[4] == '-' && digits(m.substr(5)); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  const connect::stmtfile::IssuerDomains domains{"schwab.example", "chase.example", "usbank.example"};

  const auto masks = connect::stmtfile::find_masks(text);
  std::set<std::string> distinct(masks.begin(), masks.end());
  fuzz::check(distinct.size() == masks.size(), "endings are distinct");
  for (const auto& m : masks) fuzz::check(m.size() == 4 && digits(m), "an ending is four digits");

  const auto closing = connect::stmtfile::find_closing_day(text);
  fuzz::check(closing.day.has_value() == (closing.periods_seen > 0), "a closing day comes with its months counted");
  if (closing.day) {
    fuzz::check(closing.day->size() == 10 && month_shape(closing.day->substr(0, 7)) && (*closing.day)[7] == '-',
                "a closing day is YYYY-MM-DD");
  }

  if (auto month = connect::stmtfile::month_from_file_name(text)) {
    fuzz::check(month_shape(*month), "a file-name month is YYYY-MM");
    const int year = std::stoi(month->substr(0, 4));
    const int m = std::stoi(month->substr(5));
    fuzz::check(year >= 1990 && year <= 2099 && m >= 1 && m <= 12, "a file-name month counts");
  }
  (void)connect::stmtfile::find_issuer(text, domains);

  const std::vector<std::uint8_t> bytes(data, data + size);
  const auto record = connect::stmtfile::inspect_extracted("statement.pdf", bytes, std::string(text), domains);
  fuzz::check(record.sha256.size() == 64, "the digest text has 64 characters");
  const bool month_note = std::find(record.notes.begin(), record.notes.end(),
                                    "no month found in it or its name: type the month") != record.notes.end();
  fuzz::check(month_note == !record.period.has_value(), "the month note stands exactly when there is no month");
  fuzz::check(record.looks_like_statement <= !record.masks.empty(), "statement wording needs an ending");
  return 0;
}
