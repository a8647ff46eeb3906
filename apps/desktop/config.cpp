// Reading and writing config.json.
#include "apps/desktop/config.h"

#include <fstream>
#include <iterator>
#include <mutex>

#include "apps/desktop/data_folders.h"
#include "core/ledger_sync/locks.h"
#include "core/base/platform.h"

namespace tessary::desktop {

namespace fs = std::filesystem;

namespace {

// Serialises the read-change-write of config.json inside this process.
std::mutex& config_mutex() {
  static std::mutex m;
  return m;
}

std::optional<fs::path> config_path() {
  auto roaming = data_folder(false);
  if (!roaming) return std::nullopt;
  return *roaming / "config.json";
}

Settings read_config_unlocked() {
  Settings settings;
  auto path = config_path();
  if (!path) return settings;
  std::error_code ec;
  if (!fs::is_regular_file(*path, ec)) return settings;
  std::string text;
  try {
    std::ifstream in(*path, std::ios::binary);
    if (!in) return settings;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return settings;
  } catch (const std::exception&) {
    return settings;  // the stream library reports some read errors by throwing
  }
  return parse_config(text);
}

}  // namespace

Settings parse_config(std::string_view text) {
  Settings settings;
  if (platform::lossy_utf8(text) != text) return settings;
  // The JSON reader would skip a byte-order mark; the file format does not allow one.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) return settings;
  auto value = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return settings;  // a parse error reads as "discarded", not an object
  for (auto& [key, member] : value.items()) settings[key] = member;
  return settings;
}

Settings read_config() {
  std::lock_guard<std::mutex> hold(config_mutex());
  return read_config_unlocked();
}

std::string format_config(const Settings& settings) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [key, value] : settings) object[key] = value;
  return object.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<void> write_config(std::string_view key, const nlohmann::ordered_json& value) {
  std::lock_guard<std::mutex> hold(config_mutex());
  auto path = config_path();
  if (!path) return Ok();  // nowhere to keep settings: nothing is stored
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return CoreError::io_errno(ec.value());
  Settings settings = read_config_unlocked();
  if (value.is_null()) {
    settings.erase(std::string(key));
  } else {
    settings[std::string(key)] = value;
  }
  return ledger_sync::write_via_tmp(*path, format_config(settings));
}

Result<void> remember_ledger_path(const std::string& ledger_path) {
  return write_config("ledger", platform::lossy_utf8(ledger_path));
}

}  // namespace tessary::desktop
