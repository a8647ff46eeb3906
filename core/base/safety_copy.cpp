// Naming and writing safety copies.
#include "core/base/safety_copy.h"

#include <string>

#include "core/db/backup.h"

namespace tessary::safety_copy {

namespace fs = std::filesystem;

std::string_view label(Before what) {
  switch (what) {
    case Before::CategoryMerge: return "before-category-merge";
    case Before::PayeeMerge: return "before-payee-merge";
    case Before::TextFixes: return "before-text-fixes";
  }
  return "before-change";  // unreachable: every case returns above
}

Result<fs::path> write(db::LedgerDb& db, const fs::path& folder, const fs::path& ledger, Before what,
                       std::chrono::system_clock::time_point when) {
  const std::string name =
      db::backup_stem(ledger) + "-" + db::local_time_text("%Y-%m-%d-%H%M", when) + "-" + std::string(label(what));
  return db::keep_copy(db, folder, name);
}

}  // namespace tessary::safety_copy
