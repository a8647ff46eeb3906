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

namespace {

// The labels a safety copy's name carries between the stem and its date, from the operations
// that write them: an undo that puts a whole file back, a QIF import, a working copy replaced by
// a newer synced file, and a session an earlier build kept instead of sending it.
constexpr std::string_view kCopyLabels[] = {"before-undo-", "before-import-", "replaced-", "unsent-"};

bool is_date_at(std::string_view text, std::size_t at) {
  if (text.size() < at + 10) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    const char c = text[at + i];
    const bool ok = (i == 4 || i == 7) ? c == '-' : is_digit(c);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool is_own_backup_name(const std::string& file_name, const std::string& stem) {
  // "stem-" + optional label + "YYYY-MM-DD" + anything + ".db"
  static constexpr std::string_view kExtension = ".db";
  const std::string_view name(file_name);
  if (name.size() < stem.size() + 1 + kExtension.size()) return false;
  if (name.compare(0, stem.size(), stem) != 0 || name[stem.size()] != '-') return false;
  if (name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) != 0) return false;
  const std::string_view middle = name.substr(stem.size() + 1, name.size() - stem.size() - 1 - kExtension.size());
  if (is_date_at(middle, 0)) return true;
  for (std::string_view label : kCopyLabels) {
    if (middle.substr(0, label.size()) == label && is_date_at(middle, label.size())) return true;
  }
  return false;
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
