// A bank's OFX or QFX download as it arrives: whatever the bytes, the reader either gives
// statements that name their account, or one of its four refusals; and every amount text it
// hands on reads or is refused without a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/connect/ofx/reader.h"
#include "tests/fuzz/check.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = connect::ofx::decode_file_text(fuzz::text_of(data, size));
  auto statements = connect::ofx::parse_document(text, std::nullopt);
  if (!statements.ok()) {
    const std::string& t = statements.error().text();
    fuzz::check(statements.error().is_invalid(), "the refusal is Invalid");
    fuzz::check(t == "not an OFX or QFX file: there is no <OFX> in it" || t == "a statement in the file names no account" ||
                    t == "the file holds no bank or card statement" || t.rfind("this is a brokerage statement", 0) == 0,
                "the refusal is one of the reader's four: " + t);
    return 0;
  }
  fuzz::check(!statements->empty(), "a read file has a statement");
  for (const auto& s : *statements) {
    fuzz::check(!s.source_account_id.empty(), "a statement names its account");
    for (const auto& t : s.transactions) {
      (void)connect::ofx::parse_amount(t.amount_text, 2);
      (void)connect::ofx::parse_amount(t.amount_text, 0);
    }
  }
  return 0;
}
