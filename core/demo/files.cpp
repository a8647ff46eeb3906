#include "core/demo/files.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <system_error>

#include "core/base/platform.h"
#include "core/db/connection.h"
#include "core/demo/marker.h"

namespace tessary::demo {

namespace fs = std::filesystem;

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The folder as the file system names it, so that two spellings of one folder compare equal.
fs::path folder_key(const fs::path& folder) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  return ec ? folder.lexically_normal() : canonical;
}

// The file names in `folder` that this process has open, each standing for itself and its side
// files.
std::vector<std::string> open_names_in(const fs::path& folder, const std::vector<fs::path>& open_files) {
  const fs::path key = folder_key(folder);
  std::vector<std::string> names;
  for (const fs::path& open : open_files) {
    if (open.empty() || !open.has_filename()) continue;
    if (folder_key(open.parent_path().empty() ? fs::path(".") : open.parent_path()) != key) continue;
    names.push_back(platform::path_text(open.filename()));
  }
  return names;
}

}  // namespace

std::string demo_file_name(const std::tm& local_time) {
  std::array<char, 32> stamp{};
  const std::size_t n = std::strftime(stamp.data(), stamp.size(), "%Y%m%d-%H%M%S", &local_time);
  return "demo-" + std::string(stamp.data(), n) + ".db";
}

bool is_dated_demo_name(std::string_view name) {
  // demo-YYYYMMDD-HHMMSS.db: 5 + 8 + 1 + 6 + 3 characters.
  if (name.size() != 23 || !starts_with(name, "demo-") || !ends_with(name, ".db") || name[13] != '-') return false;
  for (std::size_t i = 5; i < 20; ++i) {
    if (i == 13) continue;
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

bool looks_like_demo_file(std::string_view name) {
  return starts_with(name, "demo") && (name.find(".db") != std::string_view::npos || ends_with(name, ".lock"));
}

std::string side_file_owner(std::string_view name) {
  if (ends_with(name, ".db")) return std::string(name);
  for (std::string_view suffix : {"-wal", "-shm", "-journal", ".keys", ".lock"}) {
    if (!ends_with(name, suffix)) continue;
    const std::string_view rest = name.substr(0, name.size() - suffix.size());
    if (ends_with(rest, ".db")) return std::string(rest);
  }
  // A per-computer lock record: "{ledger}.{computer}.lock".
  if (ends_with(name, ".lock")) {
    const std::string_view rest = name.substr(0, name.size() - 5);
    const std::size_t dot = rest.rfind('.');
    if (dot != std::string_view::npos && ends_with(rest.substr(0, dot), ".db")) return std::string(rest.substr(0, dot));
  }
  return "";
}

bool file_carries_demo_mark(const fs::path& path) {
  const std::string& native = path.native();
  if (native.find('\0') != std::string::npos || platform::lossy_utf8(native) != native) return false;
  // A ledger that is not a demo must come out of the look exactly as it went in, but even a
  // read-only open of a ledger in WAL mode leaves a "-wal" and "-shm" beside it. The immutable
  // open reads the main file alone and takes no locks; a mark still in an unfolded log is missed,
  // which only keeps that file.
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return false;
  std::string uri = "file://";
  for (char c : absolute.generic_string()) {
    switch (c) {
      case '%': uri += "%25"; break;
      case '#': uri += "%23"; break;
      case '?': uri += "%3F"; break;
      default: uri.push_back(c);
    }
  }
  uri += "?immutable=1";
  Result<db::LedgerDb> conn = db::open_raw(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!conn.ok()) return false;
  return is_demo(*conn);
}

std::vector<std::string> clear_old_demo_files(const fs::path& folder, const std::vector<fs::path>& open_files) {
  std::vector<std::string> removed;
  const std::vector<std::string> open_names = open_names_in(folder, open_files);
  const auto is_open = [&](std::string_view name) {
    for (const std::string& open : open_names) {
      if (starts_with(name, open)) return true;
    }
    return false;
  };
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return removed;
  // Each ledger's verdict once, so that its side files follow it.
  std::map<std::string, bool> ledger_goes;
  const auto ledger_removable = [&](const std::string& ledger) {
    const auto known = ledger_goes.find(ledger);
    if (known != ledger_goes.end()) return known->second;
    bool goes = false;
    if (!is_open(ledger)) {
      std::error_code type_ec;
      const fs::path path = folder / ledger;
      const fs::file_status status = fs::symlink_status(path, type_ec);
      if (type_ec || status.type() == fs::file_type::not_found) {
        goes = is_dated_demo_name(ledger);  // side files left by a ledger that is gone
      } else {
        goes = status.type() == fs::file_type::regular && (is_dated_demo_name(ledger) || file_carries_demo_mark(path));
      }
    }
    ledger_goes.emplace(ledger, goes);
    return goes;
  };
  std::vector<fs::path> doomed;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() != fs::file_type::regular || type_ec) continue;
    const std::string name = platform::path_text(it->path().filename());
    if (platform::path_text(it->path().filename()) != it->path().filename().native()) continue;  // not text
    if (!looks_like_demo_file(name) || is_open(name)) continue;
    const std::string owner = side_file_owner(name);
    if (!owner.empty() && !ledger_removable(owner)) continue;
    doomed.push_back(it->path());
  }
  // Removed after the listing, so that a ledger's verdict is read before its side files go.
  for (const fs::path& path : doomed) {
    std::error_code remove_ec;
    if (fs::remove(path, remove_ec) && !remove_ec) removed.push_back(platform::path_text(path.filename()));
  }
  return removed;
}

Result<void> create_new_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return CoreError::io_errno(errno);
  ::close(fd);
  return Ok();
}

}  // namespace tessary::demo
