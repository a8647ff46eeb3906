// Backups of the open ledger made by the shell: the daily copy made whenever a ledger has been
// opened, the copy the user asks for, and the move of the backups to another folder. The copy
// primitives are in core/backup.h; the folder rule in data_folders.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"

namespace tessary::desktop {

// How many daily copies the open-time backup keeps.
inline constexpr std::size_t kDailyBackupsKept = 14;

// Whether `file_name` is one of this program's copies of the ledger with `stem`: it begins with
// the stem and "-", ends in ".db", and what lies between begins with a date YYYY-MM-DD (the
// daily copy, a copy on request) or with one of the words other safety copies carry ("before-",
// "replaced-"). The copies of another ledger whose name merely begins with this stem and "-"
// (family-old.db beside family.db) do not count.
bool is_own_copy_name(const std::string& file_name, const std::string& stem);

// The daily backup of a just-opened ledger into its backups folder, keeping the 14 newest; when
// the user chose another folder, the new copy is also put into the default folder, where it
// then is this ledger's only copy. Ok: done, or today's copy existed already.
// Io: a folder could not be made or listed, or the copy into the default folder failed.
// Db: the copy itself failed.
Result<void> backup_at_open(db::LedgerDb& db, const std::filesystem::path& ledger);

// A copy on request: "<stem>-YYYY-MM-DD-HHMM.db" (local time) in the backups folder, or the same
// with "-2", "-3" ... when a copy of that minute is there (db::keep_copy). Ok: its path. Io/Db: as
// db::keep_copy.
Result<std::filesystem::path> backup_now(db::LedgerDb& db, const std::filesystem::path& ledger);

// A file that set_backups_folder took to the new folder.
struct MovedFile {
  std::filesystem::path from;  // where it was
  std::filesystem::path to;    // where it is now (the same copy, when one was there already)
};

// What set_backups_folder did.
struct BackupsFolderResult {
  std::string folder;           // the backups folder now in use, as text
  std::uint64_t moved = 0;      // files moved
  std::uint64_t bytes = 0;      // their total size in bytes as listed
  std::vector<MovedFile> gone;  // every file that left the old folder, and where it now is (not
                                // part of the command's answer)
};

// Moves the backups to `folder` (nothing, or blank: back to the default folder) and remembers
// the choice in config.json. Every ".db" file of the folder being left moves, other ledgers'
// copies and other names included; never one of `known_ledgers`, a working file or a file with a
// "-wal" beside it; the newest daily copy of `ledger` stays behind. A file already in the target is kept there; the one left behind is
// deleted only when both are identical, and left in place otherwise.
// Invalid "choose a full path": `folder` is not absolute (checked before anything is made).
// Invalid "cannot use {folder}: {reason}": it could not be made. Io: config.json could not be
// written (the files moved stay moved).
Result<BackupsFolderResult> set_backups_folder(const std::filesystem::path& ledger,
                                               const std::optional<std::string>& folder,
                                               const std::vector<std::filesystem::path>& known_ledgers);

}  // namespace tessary::desktop
