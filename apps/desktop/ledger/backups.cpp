// The shell's backups: open-time, on request, and moving them to another folder.
#include "apps/desktop/ledger/backups.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "apps/desktop/config.h"
#include "apps/desktop/data_folders.h"
#include "core/db/backup.h"
#include "core/ledger_sync/locks.h"
#include "core/base/platform.h"

namespace tessary::desktop {

namespace fs = std::filesystem;

namespace {

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The daily copy's name is exactly the stem, "-", a date and ".db".
bool is_daily_name(const std::string& file_name, const std::string& stem) {
  return file_name.size() == stem.size() + 14 && db::is_own_backup_name(file_name, stem);
}

bool same_bytes(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return false;
  return std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
}

}  // namespace

bool is_own_copy_name(const std::string& file_name, const std::string& stem) {
  if (db::is_own_backup_name(file_name, stem)) return true;
  const std::string prefix = stem + "-";
  if (!starts_with(file_name, prefix) || !ends_with(file_name, ".db")) return false;
  const std::string middle = file_name.substr(prefix.size(), file_name.size() - prefix.size() - 3);
  return starts_with(middle, "before-") || starts_with(middle, "replaced-");
}

// ---- open-time backup ----

Result<void> backup_at_open(db::LedgerDb& db, const fs::path& ledger) {
  const fs::path folder = backups_folder(ledger);
  ASSIGN_OR_RETURN(auto written, db::write_backup(db, folder, ledger, kDailyBackupsKept));
  if (!written) return Ok();
  const fs::path fallback = default_backups_folder(ledger);
  if (same_path(folder, fallback)) return Ok();
  // The default folder keeps the newest daily copy, so that the ledger can be found again even
  // when the chosen folder is gone.
  std::error_code ec;
  fs::create_directories(fallback, ec);
  if (ec) return CoreError::io_errno(ec.value());
  const fs::path copy = fallback / written->filename();
  // The day's copy there (it is the same day's) is replaced only by a finished one.
  const fs::path part = ledger_sync::with_suffix(copy, ".part");
  fs::copy_file(*written, part, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    platform::remove_quietly(part);
    return CoreError::io_errno(ec.value());
  }
  TRY(platform::rename_durably(part, copy));
  const std::string stem = db::backup_stem(ledger);
  fs::directory_iterator it(fallback, ec);
  if (ec) return CoreError::io_errno(ec.value());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = platform::path_text(it->path().filename());
    if (name == platform::path_text(copy.filename()) || !is_own_copy_name(name, stem)) continue;
    db::remove_copy(it->path());  // a copy that will not go is left; the next open tries again
  }
  return Ok();
}

// ---- backup on request ----

Result<fs::path> backup_now(db::LedgerDb& db, const fs::path& ledger) {
  const std::string name =
      db::backup_stem(ledger) + "-" + db::local_time_text("%Y-%m-%d-%H%M", std::chrono::system_clock::now());
  return db::keep_copy(db, backups_folder(ledger), name);
}

// ---- choosing the backups folder ----

namespace {

struct Candidate {
  fs::path path;                   // in the folder being left
  std::string name;                // its file name as text
  std::uint64_t size = 0;          // as listed
  fs::file_time_type written;      // as listed
};

// Files that must never move: ledgers and working files in use, and anything with a log beside
// it (a database someone has open).
bool must_stay(const fs::path& file, const std::vector<fs::path>& known_ledgers) {
  std::error_code ec;
  if (fs::exists(ledger_sync::with_suffix(file, "-wal"), ec)) return true;
  if (fs::exists(ledger_sync::shared_lock_file_path(file), ec)) return true;
  for (const fs::path& ledger : known_ledgers) {
    if (same_path(file, ledger)) return true;
  }
  return false;
}

// Every ".db" file of the folder being left moves along, whoever's copy it is: the folder is the
// user's backups place as a whole. Only files in use stay.
std::vector<Candidate> list_candidates(const fs::path& folder, const std::vector<fs::path>& known_ledgers) {
  std::vector<Candidate> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec)) continue;
    if (it->path().extension() != ".db") continue;
    Candidate c{it->path(), platform::path_text(it->path().filename()), 0, {}};
    c.size = it->file_size(entry_ec);
    if (entry_ec) continue;
    c.written = it->last_write_time(entry_ec);
    if (entry_ec) continue;
    if (must_stay(c.path, known_ledgers)) continue;
    out.push_back(std::move(c));
  }
  std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.written < b.written; });
  return out;
}

std::string trim(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

Result<BackupsFolderResult> set_backups_folder(const fs::path& ledger, const std::optional<std::string>& folder,
                                               const std::vector<fs::path>& known_ledgers) {
  const fs::path current = backups_folder(ledger);
  const std::string chosen = folder ? trim(*folder) : "";
  fs::path target;
  if (!chosen.empty()) {
    target = chosen;
    // Tested first, so that a relative text never makes folders under the program's folder.
    if (!target.is_absolute()) return CoreError::invalid("choose a full path");
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return CoreError::invalid("cannot use " + chosen + ": " + CoreError::io_errno(ec.value()).text());
  } else {
    target = default_backups_folder(ledger);
  }

  BackupsFolderResult result;
  if (!same_path(current, target)) {
    const std::string stem = db::backup_stem(ledger);
    std::vector<Candidate> candidates = list_candidates(current, known_ledgers);
    const Candidate* newest_daily = nullptr;
    for (const Candidate& c : candidates) {
      if (is_daily_name(c.name, stem)) newest_daily = &c;
    }
    for (const Candidate& c : candidates) {
      if (&c == newest_daily) continue;
      const fs::path dst = target / c.path.filename();
      std::error_code ec;
      if (fs::exists(dst, ec)) {
        // The file in the target is kept; the one here goes only when it is the same copy.
        if (same_bytes(c.path, dst) && fs::remove(c.path, ec) && !ec) result.gone.push_back({c.path, dst});
        continue;
      }
      fs::rename(c.path, dst, ec);
      if (!ec) {
        ++result.moved;
        result.bytes += c.size;
        result.gone.push_back({c.path, dst});
        continue;
      }
      std::error_code copy_ec;
      if (!fs::copy_file(c.path, dst, fs::copy_options::none, copy_ec) || copy_ec) continue;
      std::error_code remove_ec;
      if (fs::remove(c.path, remove_ec) && !remove_ec) {
        ++result.moved;
        result.bytes += c.size;
        result.gone.push_back({c.path, dst});
      }
    }
  }
  nlohmann::ordered_json saved = chosen.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(chosen);
  // The page shows the file system's own words here, without the "io error: " frame.
  if (auto stored = write_config("backups_folder", saved); !stored) return CoreError::invalid(stored.error().text());
  result.folder = platform::path_text(target);
  return result;
}

}  // namespace tessary::desktop
