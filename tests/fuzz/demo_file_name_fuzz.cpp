// A file name found in the demo folder (any program or person may leave one there): the clean-up's
// verdict on it is consistent, and only a name of a demo shape is ever a candidate.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/demo/files.h"
#include "tests/fuzz/check.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(fuzz::text_of(data, size));
  const bool candidate = demo::looks_like_demo_file(name);
  fuzz::check(!candidate || name.rfind("demo", 0) == 0, "a candidate begins with demo: " + name);
  if (demo::is_dated_demo_name(name)) {
    fuzz::check(candidate, "a dated demo name is a candidate: " + name);
    fuzz::check(name.size() == 23, "a dated demo name has 23 characters: " + name);
  }
  const std::string owner = demo::side_file_owner(name);
  if (!owner.empty()) {
    fuzz::check(name.rfind(owner, 0) == 0, "a side file's name begins with its ledger's: " + name);
    fuzz::check(owner.size() >= 3 && owner.compare(owner.size() - 3, 3, ".db") == 0, "a ledger name ends in .db: " + name);
    fuzz::check(demo::side_file_owner(owner) == owner, "a ledger is its own owner: " + name);
  }
  return 0;
}
