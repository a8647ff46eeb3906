// Moving the statements folder: its files go into the new folder, rows stored as full paths
// inside the old folder are pointed at the moved files, and the new folder becomes the setting.
// Rows stored relative to the folder need nothing: they follow the setting.
//
// The walk never follows a symbolic link (a link moves as a link), leaves a new folder that lies
// inside the old one out, and never replaces a file already in the new folder: such a file stays
// where it was. Across file systems a file is copied into a ".part" beside its target, renamed
// into place and only then deleted, so that a broken copy is never taken for the real file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/connect/statements/folder.h"

namespace tessary::connect::statements {

// How a file is renamed; the error of rename(2) or none. Tests inject a failure.
using RenameFile = std::function<std::error_code(const fs::path& from, const fs::path& to)>;
std::error_code rename_file(const fs::path& from, const fs::path& to);

// Writes "statements.folder" (the path's text, lossy). Db on failure.
Result<void> save_folder_setting(db::LedgerDb& db, const fs::path& folder);

// Moves every entry of `from` into `to` (both folders), leaving out `skip` (a folder inside
// `from` that must not be walked) and entries whose name is taken in `to`; the number of files
// moved. Folders emptied by the move are removed, `from` itself never. Io when a folder cannot be
// listed or made, or a file can be neither renamed nor copied; the files moved before stay moved.
Result<std::uint64_t> move_tree(const fs::path& from, const fs::path& to, const fs::path& skip = {},
                                const RenameFile& rename = rename_file);

// Moves the statements folder from `old_folder` to `new_folder` and records the new one; the
// number of files moved (0 and nothing written when both name the same folder). Invalid
// "statements folder must be an absolute path: {new}" for a relative new folder; Io for file
// failures (rows and setting unchanged); Db for row or setting writes.
Result<std::uint64_t> move_folder(db::LedgerDb& db, const fs::path& old_folder, const fs::path& new_folder,
                                  const RenameFile& rename = rename_file);

}  // namespace tessary::connect::statements
