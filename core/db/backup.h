// Backups of an open ledger: whole, compacted copies written with "VACUUM INTO" while the ledger
// stays open, the default folder they go to, and the daily backup that keeps the newest copies.
// Safety copies taken by other operations (merges, imports, undo of a whole file, a replaced
// working copy) go into the same folder under names the daily pruning counts too, so a ledger
// keeps at most the given number of copies of every kind together.
//
// Every function runs on the caller's connection and thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/money/amounts.h"

namespace tessary::db {

// The default backups folder: "backups" in `local_folder` for a ledger in a synced folder when a
// local folder is given; otherwise "backups" beside the ledger ("./backups" for a bare name).
// Creates nothing.
std::filesystem::path backups_folder(const std::filesystem::path& ledger,
                                     const std::optional<std::filesystem::path>& local_folder);

// The stem backups of a ledger are named after: the file name without its last extension
// (".hidden" stays whole), invalid UTF-8 replaced; "tessary" when the path has no file name.
std::string backup_stem(const std::filesystem::path& ledger);

// Whether `file_name` is one of this program's copies of the ledger with `stem`, which the daily
// pruning counts: "stem-YYYY-MM-DD.db" (the daily form), "stem-YYYY-MM-DD<anything>.db" (copies by
// hand and before merges or text fixes), or "stem-<label>YYYY-MM-DD<anything>.db" with the label
// "before-undo-", "before-import-", "replaced-" or "unsent-" (the other safety copies). The
// extension must be exactly "db". Another ledger's copies stay out as long as what follows this
// stem's hyphen is neither a date nor one of these labels with a date.
bool is_own_backup_name(const std::string& file_name, const std::string& stem);

// Writes a copy of the open database to `target`, replacing what is there only once the copy is
// complete (it is written to "<target>.part" first).
// Io: the target's folder cannot be made, or the finished copy cannot be renamed into place.
// Db: the copy itself failed (the previous target is untouched).
Result<void> vacuum_into(LedgerDb& db, const std::filesystem::path& target);

// Writes today's backup "<stem>-YYYY-MM-DD.db" into `folder` unless it exists, then deletes the
// oldest of the ledger's backups (by last-write time) beyond `keep`; a file that cannot be deleted
// is passed over and still counts as gone.
// Returns the path written, or nothing when today's backup was there already (nothing pruned).
// Io: the folder cannot be made or listed. Db: the copy failed (nothing pruned).
Result<std::optional<std::filesystem::path>> write_backup(LedgerDb& db, const std::filesystem::path& folder,
                                                          const std::filesystem::path& ledger, std::size_t keep,
                                                          Date today = ledger::today_local());

}  // namespace tessary::db
