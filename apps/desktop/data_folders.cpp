// Finding the data folders from the environment.
#include "apps/desktop/data_folders.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "apps/desktop/config.h"
#include "core/db/backup.h"
#include "core/base/platform.h"

namespace tessary::desktop {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderName = "Tessary";

// The variable's value when it is set, valid UTF-8 and not empty.
std::optional<std::string> usable_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::string text(value);
  if (platform::lossy_utf8(text) != text) return std::nullopt;
  return text;
}

}  // namespace

std::optional<fs::path> data_folder(bool local) {
  if (auto base = usable_variable(local ? "LOCALAPPDATA" : "APPDATA")) return fs::path(*base) / kFolderName;
  // The XDG base-directory rules tell programs to ignore a relative XDG_DATA_HOME.
  if (auto xdg = usable_variable("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    return fs::path(*xdg) / kFolderName;
  }
  if (auto home = usable_variable("HOME")) return fs::path(*home) / ".local" / "share" / kFolderName;
  return std::nullopt;
}

fs::path default_ledger_path() {
  if (auto local = data_folder(true)) return *local / "tessary.db";
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";  // the system's own default when TMPDIR is unusable
  return temp / kFolderName / "tessary.db";
}

std::optional<fs::path> configured_backups_folder() {
  Settings settings = read_config();
  auto it = settings.find("backups_folder");
  if (it == settings.end() || !it->second.is_string()) return std::nullopt;
  const std::string& text = it->second.get_ref<const std::string&>();
  if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) return std::nullopt;
  return fs::path(text);
}

fs::path default_backups_folder(const fs::path& ledger) {
  return db::backups_folder(ledger, data_folder(true));
}

fs::path backups_folder(const fs::path& ledger) {
  if (auto chosen = configured_backups_folder()) return *chosen;
  return default_backups_folder(ledger);
}

}  // namespace tessary::desktop
