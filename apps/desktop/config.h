// config.json: the per-user settings in the roaming data folder, one JSON object of members by
// name. Two members belong to the desktop layer ("ledger" and "backups_folder"); every other
// member survives each rewrite unchanged.
//
// Writes go through one process-wide lock and a temporary file renamed over config.json, so a
// crash or two writers at once never leave a half-written file. Any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.h"

namespace tessary::desktop {

// The settings: member name to value, in byte order of the names.
using Settings = std::map<std::string, nlohmann::ordered_json>;

// The members of config.json. Empty whenever the file cannot be used: no roaming data folder,
// no file, unreadable, not UTF-8, a byte-order mark, not one JSON value followed only by white
// space, or a value that is not an object. Never fails.
Settings read_config();
// The members of config.json's text, with read_config's rules (empty when the text cannot be used).
Settings parse_config(std::string_view text);

// Sets the member `key` to `value`, or removes it when `value` is null, and rewrites the file
// (two-space indent, members in name order, no final line break, "{}" when empty).
// Ok: written, or nothing to write into because there is no roaming data folder.
// Io: the folder could not be made, or the file could not be written or renamed into place (the
// previous file then still stands).
Result<void> write_config(std::string_view key, const nlohmann::ordered_json& value);

// Stores the ledger path (invalid UTF-8 replaced) as the member "ledger". Io: as write_config.
Result<void> remember_ledger_path(const std::string& ledger_path);

// The text of a settings map as write_config writes it.
std::string format_config(const Settings& settings);

}  // namespace tessary::desktop
