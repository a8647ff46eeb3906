// Demo ledger files: the name of a new one, which entries of the demo folder are earlier demo
// files, and clearing those away before a new build. The demo folder is the folder of the default
// ledger; the desktop layer finds it and says which files are open.
//
// Which entries the clean-up removes (names compared as text, case-sensitive):
//
//   entry                                     removed when
//   a ledger "demo….db"                       its name is demo-YYYYMMDD-HHMMSS.db or the file
//                                             carries the demo mark, so a user's own
//                                             "demo-budget.db" stays
//   a side file of such a ledger ("-wal",     its ledger is removed by the row above, or (its
//   "-shm", "-journal", ".keys", ".lock",     ledger gone) the ledger's name is a dated demo name
//   ".{computer}.lock")
//   any other "demo…" name containing ".db"   always (demo.dbx, demo-x.db.bak, demo.lock)
//   or ending in ".lock"
//   the open ledger, its working copy, and    never: on Linux unlinking an open file succeeds,
//   every file whose name starts with one     and the connection would go on writing into a file
//   of theirs (side files, lock records)      that no longer has a name
//   folders, links, unreadable entries        never
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace tessary::demo {

// "demo-" + the local time as "%Y%m%d-%H%M%S" + ".db".
std::string demo_file_name(const std::tm& local_time);

// Whether the name is one the demo command gives: exactly demo-YYYYMMDD-HHMMSS.db (digits only).
bool is_dated_demo_name(std::string_view name);

// The wide rule for earlier demo files: begins with "demo" and contains ".db" anywhere or ends
// with ".lock". Demo-1.db, my-demo.db and demo-notes.txt are not.
bool looks_like_demo_file(std::string_view name);

// The ledger file whose side file `name` is, by the side files' forms in the table above; the
// name itself for a name ending in ".db"; "" for a name of neither shape.
std::string side_file_owner(std::string_view name);

// Whether the ledger file at `path` carries the demo mark, read without writing anything: a
// file that cannot be opened or read (encrypted, damaged, no ledger) carries none; a mark that
// still sits in an unfolded "-wal" is not seen.
bool file_carries_demo_mark(const std::filesystem::path& path);

// Removes the earlier demo files of `folder` by the table above. `open_files` are the ledger file
// and working file that this process has open (paths in any folder; only those in `folder`
// count). Removals that fail, and a folder that cannot be listed, are passed over. Returns the
// names removed, in listing order.
std::vector<std::string> clear_old_demo_files(const std::filesystem::path& folder,
                                              const std::vector<std::filesystem::path>& open_files);

// Creates `path` as a new empty file, failing when any file of that name exists (no other build
// or leftover is ever opened as the new demo). Io with the system's reason.
Result<void> create_new_file(const std::filesystem::path& path);

}  // namespace tessary::demo
