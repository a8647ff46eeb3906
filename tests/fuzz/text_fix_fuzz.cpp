// The text-fix file the user hands over: a refusal is the reader's own text, and the records it
// accepts, written out again as a file of objects, read back to the same records.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/textfix/fixes.h"
#include "tests/fuzz/check.h"

using namespace tessary;

namespace {
bool same(const textfix::TextFix& a, const textfix::TextFix& b) {
  return a.txn == b.txn && a.posting == b.posting && a.field == b.field && a.old_text == b.old_text &&
         a.new_text == b.new_text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Result<std::vector<textfix::TextFix>> fixes = textfix::parse_text_fixes_text(fuzz::text_of(data, size));
  if (!fixes) {
    if (fixes.error().is_io()) {
      fuzz::check(fixes.error().text() == "stream did not contain valid UTF-8", "an Io refusal is the UTF-8 text");
    } else {
      fuzz::check_refusal(fixes.error(), CoreError::Kind::Invalid, "text fix file: ");
    }
    return 0;
  }
  nlohmann::json file = nlohmann::json::array();
  for (const textfix::TextFix& fix : *fixes) {
    file.push_back({{"txn", fix.txn},
                    {"posting", fix.posting ? nlohmann::json(*fix.posting) : nlohmann::json(nullptr)},
                    {"field", fix.field},
                    {"old", fix.old_text},
                    {"new", fix.new_text}});
  }
  const std::string written = file.dump();
  Result<std::vector<textfix::TextFix>> again = textfix::parse_text_fixes_text(written);
  fuzz::check(again.ok(), "written records read: " + written);
  fuzz::check(again->size() == fixes->size(), "written records read to as many records");
  for (std::size_t i = 0; i < fixes->size(); ++i) fuzz::check(same((*again)[i], (*fixes)[i]), "the same records");
  return 0;
}
