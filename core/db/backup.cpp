// Backups: the default folder, the plain copy and the daily backup with its pruning.
#include "core/db/backup.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/ledger_sync/locks.h"
#include "core/base/platform.h"

namespace tessary::db {

namespace fs = std::filesystem;

namespace {

// One of the ledger's backups as the folder listing reports it.
struct BackupFile {
  fs::file_time_type written;  // last-write time
  fs::path path;               // full path
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

fs::path backups_folder(const fs::path& ledger, const std::optional<fs::path>& local_folder) {
  if (local_folder && ledger_sync::is_cloud_synced_path(ledger)) return *local_folder / "backups";
  const fs::path parent = ledger.has_parent_path() ? ledger.parent_path() : fs::path(".");
  return parent / "backups";
}

std::string backup_stem(const fs::path& ledger) {
  if (!ledger.has_filename()) return "tessary";
  return platform::path_text(ledger.stem());
}

bool is_own_backup_name(const std::string& file_name, const std::string& stem) {
  // "stem-" + "YYYY-MM-DD" + anything + ".db"
  static constexpr std::string_view kExtension = ".db";
  const std::size_t date_at = stem.size() + 1;
  if (file_name.size() < date_at + 10 + kExtension.size()) return false;
  if (file_name.compare(0, stem.size(), stem) != 0 || file_name[stem.size()] != '-') return false;
  if (file_name.compare(file_name.size() - kExtension.size(), kExtension.size(), kExtension) != 0) return false;
  const std::string_view date = std::string_view(file_name).substr(date_at, 10);
  for (std::size_t i = 0; i < date.size(); ++i) {
    const bool ok = (i == 4 || i == 7) ? date[i] == '-' : is_digit(date[i]);
    if (!ok) return false;
  }
  return true;
}

Result<void> vacuum_into(LedgerDb& db, const fs::path& target) {
  if (target.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return CoreError::io_errno(ec.value());
  }
  // VACUUM INTO refuses an existing non-empty file; a leftover from a failed run goes first.
  const fs::path part = ledger_sync::with_suffix(target, ".part");
  std::error_code ec;
  fs::remove(part, ec);
  if (ec) return CoreError::io_errno(ec.value());
  // The path is bound, never spliced into the SQL, so no file name can change the statement.
  auto copied = db.execute("VACUUM INTO ?1", part.native());
  if (!copied.ok()) {
    fs::remove(part, ec);  // a half-written part is worthless; the next run removes it anyway
    return std::move(copied).error();
  }
  return platform::rename_durably(part, target);
}

Result<std::optional<fs::path>> write_backup(LedgerDb& db, const fs::path& folder, const fs::path& ledger,
                                             std::size_t keep, Date today) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return CoreError::io_errno(ec.value());
  const std::string stem = backup_stem(ledger);
  const fs::path target = folder / (stem + "-" + ledger::format_date(today) + ".db");
  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) return std::optional<fs::path>();
  TRY(vacuum_into(db, target));

  std::vector<BackupFile> backups;
  fs::directory_iterator it(folder, ec);
  if (ec) return CoreError::io_errno(ec.value());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return CoreError::io_errno(ec.value());
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec)) continue;
    if (!is_own_backup_name(platform::path_text(it->path().filename()), stem)) continue;
    const auto written = it->last_write_time(entry_ec);
    if (entry_ec) continue;  // an entry that cannot be read is not counted
    backups.push_back({written, it->path()});
  }
  std::sort(backups.begin(), backups.end(), [](const BackupFile& a, const BackupFile& b) {
    if (a.written != b.written) return a.written < b.written;
    return a.path < b.path;
  });
  for (std::size_t i = 0; i + keep < backups.size(); ++i) {
    fs::remove(backups[i].path, ec);  // a copy that will not go stays; no younger one goes instead
  }
  return std::optional<fs::path>(target);
}

}  // namespace tessary::db
