// Where the desktop layer keeps its files: the roaming data folder (config.json), the local data
// folder (the default ledger, working copies of synced ledgers and their backups), the default
// ledger path and the backups folder of a ledger. Finding a folder creates nothing; whoever
// writes into one creates it.
//
// Every function reads the environment afresh and keeps no state; any thread.
#pragma once

#include <filesystem>
#include <optional>

#include "core/base/platform.h"

namespace tessary::desktop {

// The local data folder when `local` is true, the roaming one otherwise:
//   LOCALAPPDATA (local) or APPDATA (roaming) joined with "Tessary", when set to valid UTF-8
//   that is not empty; else XDG_DATA_HOME joined with "Tessary", when it is an absolute path
//   in valid UTF-8; else HOME joined with ".local", "share", "Tessary" under the same tests as
//   the first; else nothing. Without the first two variables both folders coincide.
std::optional<std::filesystem::path> data_folder(bool local);

// The local data folder joined with "tessary.db"; without one, the system's temporary folder
// joined with "Tessary" and "tessary.db". Never fails.
std::filesystem::path default_ledger_path();

// The folder that config.json's "backups_folder" names when it is text that is not blank (the
// text as stored, untrimmed); nothing otherwise.
std::optional<std::filesystem::path> configured_backups_folder();

// The ledger's default backups folder: "backups" in the local data folder for a ledger in a
// synced folder, else "backups" beside the ledger.
std::filesystem::path default_backups_folder(const std::filesystem::path& ledger);

// The one folder for every backup and safety copy of `ledger` (daily, on request, before an undo,
// an import, a merge or text fixes, a replaced working copy): configured_backups_folder(), else
// default_backups_folder(ledger). Read afresh each time, so a new choice holds for the next copy.
// Never fails.
std::filesystem::path backups_folder(const std::filesystem::path& ledger);

// Whether two ledger, working-copy or backups-folder paths name one place, however spelt.
using platform::same_path;

}  // namespace tessary::desktop
