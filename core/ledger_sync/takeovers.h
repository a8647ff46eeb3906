// This computer's memory of its take-overs: for each ledger, the lock records that its last
// take-over there ended (ledger_sync::TakenOverRecord). It lives in one file of this computer's
// own (the desktop layer keeps it in the local data folder), so every later session here still
// knows them after this computer's own lock record has been written over by plain opens. Other
// computers never read it: for them the old records stay live until their holders close them.
//
// File format: UTF-8 JSON, one object; each key is a ledger path as text, each value a list of
// objects {"computer": text, "opened_at": text}; written with a two-space indent, keys sorted, no
// final line break. Reading: a missing file, one larger than 1 MiB, or one that is not a JSON
// object reads as empty; a value that is not a list, and a list item without both texts, are
// skipped.
//
// The functions keep no state; a write replaces the file whole (through a ".tmp" file).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/ledger_sync/locks.h"

namespace tessary::ledger_sync {

// The take-overs of every ledger, by the ledger's key (take_over_key).
using TakeOvers = std::map<std::string, std::vector<TakenOverRecord>>;

// The key a ledger is remembered under: its platform::path_key as text, so that every spelling of
// one ledger ("//", "./", a link) finds what its take-overs ended.
std::string take_over_key(const std::filesystem::path& ledger);

// The file's bytes for `take_overs`.
std::string serialize_take_overs(const TakeOvers& take_overs);
// Reads the file's bytes; nothing when they are not a JSON object.
std::optional<TakeOvers> parse_take_overs(std::string_view bytes);

// The records that this computer's last take-over of `ledger` ended, as remembered in `file`;
// empty when the file is missing or unreadable or has none for the ledger.
std::vector<TakenOverRecord> read_taken_over(const std::filesystem::path& file, const std::filesystem::path& ledger);
// Remembers `records` as what the last take-over of `ledger` ended (an empty list forgets the
// ledger), keeping the other ledgers' entries; creates the file's folder when missing.
// Io: the folder or the file could not be written.
Result<void> remember_taken_over(const std::filesystem::path& file, const std::filesystem::path& ledger,
                                 const std::vector<TakenOverRecord>& records);

}  // namespace tessary::ledger_sync
