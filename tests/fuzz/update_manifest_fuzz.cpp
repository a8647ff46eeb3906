// The update manifest a server answers: a refusal is one of the reader's texts, and an accepted
// manifest names a package with an address, a signature and a semantic version.
#include <cstddef>
#include <cstdint>

#include "core/base/update.h"
#include "tests/fuzz/check.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Result<update::UpdateRecord> record = update::parse_manifest(fuzz::text_of(data, size));
  if (!record) {
    const std::string& text = record.error().text();
    fuzz::check(record.error().is_invalid(), "a refusal is Invalid");
    const bool named = text.rfind("the update manifest", 0) == 0 ||
                       (text.size() > 26 && text.ends_with("' is not a semantic version"));
    fuzz::check(named, "a refusal is one of the reader's texts: " + text);
    return 0;
  }
  fuzz::check(!record->url.empty() && !record->signature.empty(), "an accepted package has an address and a signature");
  fuzz::check(update::parse_version(record->version).ok(), "an accepted version is a semantic version");
  return 0;
}
