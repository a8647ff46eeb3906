// Backups: the default folder, the plain copy and the daily backup with its pruning.
#include "core/db/backup.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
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

std::string local_time_text(const char* pattern, std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, pattern, &local);
  return std::string(buf, n);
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

namespace {

Result<void> create_folder(const fs::path& folder) {
  if (folder.empty()) return Ok();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return CoreError::io_errno(ec.value());
  return Ok();
}

// Writes a whole copy of the open database to `part`, a leftover of that name removed first
// (VACUUM INTO refuses an existing non-empty file).
Result<void> write_part(LedgerDb& db, const fs::path& part) {
  std::error_code ec;
  fs::remove(part, ec);
  if (ec) return CoreError::io_errno(ec.value());
  // The path is bound, never spliced into the SQL, so no file name can change the statement.
  auto copied = db.execute("VACUUM INTO ?1", part.native());
  if (!copied.ok()) {
    fs::remove(part, ec);  // a half-written part is worthless; the next run removes it anyway
    return std::move(copied).error();
  }
  return Ok();
}

// Puts the finished `part` in place under "<base>.db" in `folder`, or the first free "<base>-N.db".
Result<fs::path> put_in_free_place(const fs::path& part, const fs::path& folder, const std::string& base) {
  TRY(platform::file_step("put the kept copy in place"));
  for (int n = 1;; ++n) {
    const fs::path target = folder / (n == 1 ? base + ".db" : base + "-" + std::to_string(n) + ".db");
    auto placed = platform::rename_new_durably(part, target);
    if (placed.ok()) return target;
    if (placed.error().code() != EEXIST) {
      platform::remove_quietly(part);
      return std::move(placed).error();
    }
  }
}

fs::path part_path(const fs::path& folder, const std::string& base) { return folder / (base + ".db.part"); }

}  // namespace

Result<void> vacuum_into(LedgerDb& db, const fs::path& target) {
  TRY(create_folder(target.parent_path()));
  const fs::path part = ledger_sync::with_suffix(target, ".part");
  TRY(write_part(db, part));
  return platform::rename_durably(part, target);
}

Result<fs::path> keep_copy(LedgerDb& db, const fs::path& folder, const std::string& base) {
  TRY(create_folder(folder));
  const fs::path part = part_path(folder, base);
  TRY(write_part(db, part));
  return put_in_free_place(part, folder, base);
}

Result<fs::path> keep_file_copy(const fs::path& database, const fs::path& folder, const std::string& base) {
  TRY(create_folder(folder));
  TRY(platform::file_step("fold the log into the file to keep"));
  TRY(fold_log(database));
  const fs::path part = part_path(folder, base);
  TRY(platform::file_step("copy the file to keep"));
  std::error_code ec;
  fs::copy_file(database, part, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    platform::remove_quietly(part);
    return CoreError::io_errno(ec.value());
  }
  return put_in_free_place(part, folder, base);
}

Result<void> fold_log(const fs::path& database) {
  const fs::path wal = ledger_sync::with_suffix(database, "-wal");
  if (platform::size_or_zero(wal) == 0) return Ok();
  {
    ASSIGN_OR_RETURN(LedgerDb conn, open_raw(database.native(), kOpenFlags & ~SQLITE_OPEN_CREATE));
    sqlite3_busy_timeout(conn.raw(), 10000);
    // The row is (busy, log frames, checkpointed frames); busy 1 means it could not finish.
    ASSIGN_OR_RETURN(std::int64_t busy, conn.query_one("PRAGMA wal_checkpoint(TRUNCATE)", read_int0));
    if (busy != 0) {
      return CoreError::db("the log of " + platform::path_text(database) + " could not be folded in (database busy)");
    }
  }
  if (platform::size_or_zero(wal) != 0) {
    return CoreError::db("the log of " + platform::path_text(database) + " still holds data after the checkpoint");
  }
  return Ok();
}

bool remove_copy(const fs::path& copy) {
  const fs::path wal = ledger_sync::with_suffix(copy, "-wal");
  if (platform::size_or_zero(wal) > 0) return false;
  std::error_code ec;
  if (!fs::remove(copy, ec) || ec) return false;
  platform::remove_quietly(wal);
  platform::remove_quietly(ledger_sync::with_suffix(copy, "-shm"));
  return true;
}

Result<std::optional<fs::path>> write_backup(LedgerDb& db, const fs::path& folder, const fs::path& ledger,
                                             std::size_t keep, Date today) {
  TRY(create_folder(folder));
  const std::string stem = backup_stem(ledger);
  const std::string base = stem + "-" + ledger::format_date(today);
  std::error_code ec;
  // At most one daily copy a day: a day whose copy is there writes and prunes nothing.
  if (fs::symlink_status(folder / (base + ".db"), ec).type() != fs::file_type::not_found) {
    return std::optional<fs::path>();
  }
  const fs::path part = part_path(folder, base);
  TRY(write_part(db, part));
  const fs::path target = folder / (base + ".db");
  if (auto placed = platform::rename_new_durably(part, target); !placed.ok()) {
    platform::remove_quietly(part);
    // Another start made the day's copy meanwhile: that one stands.
    if (placed.error().code() == EEXIST) return std::optional<fs::path>();
    return std::move(placed).error();
  }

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
    remove_copy(backups[i].path);  // a copy that will not go stays; no younger one goes instead
  }
  return std::optional<fs::path>(target);
}

}  // namespace tessary::db
