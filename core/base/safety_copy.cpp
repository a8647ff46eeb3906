// Naming and writing safety copies.
#include "core/base/safety_copy.h"

#include <ctime>
#include <string>
#include <system_error>

#include "core/db/backup.h"

namespace tessary::safety_copy {

namespace fs = std::filesystem;

namespace {

// The local time as "%Y-%m-%d-%H%M".
std::string minute_text(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d-%H%M", &local);
  return std::string(buf, n);
}

bool taken(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

}  // namespace

std::string_view label(Before what) {
  switch (what) {
    case Before::CategoryMerge: return "before-category-merge";
    case Before::PayeeMerge: return "before-payee-merge";
    case Before::TextFixes: return "before-text-fixes";
  }
  return "before-change";  // unreachable: every case returns above
}

fs::path free_path(const fs::path& folder, const fs::path& ledger, Before what,
                   std::chrono::system_clock::time_point when) {
  const std::string base = db::backup_stem(ledger) + "-" + minute_text(when) + "-" + std::string(label(what));
  fs::path candidate = folder / (base + ".db");
  if (what != Before::TextFixes) return candidate;
  for (int n = 2; taken(candidate); ++n) candidate = folder / (base + "-" + std::to_string(n) + ".db");
  return candidate;
}

Result<fs::path> write(db::LedgerDb& db, const fs::path& folder, const fs::path& ledger, Before what,
                       std::chrono::system_clock::time_point when) {
  const fs::path target = free_path(folder, ledger, what, when);
  TRY(db::vacuum_into(db, target));
  return target;
}

}  // namespace tessary::safety_copy
