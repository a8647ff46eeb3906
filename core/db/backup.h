// Backups of an open ledger: whole, compacted copies written with "VACUUM INTO" while the ledger
// stays open, the default folder they go to, and the daily backup that keeps the newest copies.
// Safety copies taken by other operations (merges, imports, undo of a whole file, a replaced
// working copy) go into the same folder under names the daily pruning counts too, so a ledger
// keeps at most the given number of copies of every kind together.
//
// Every function runs on the caller's connection and thread.
#pragma once

#include <chrono>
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

// `when` as local time in the strftime `pattern` ("%Y-%m-%d-%H%M%S"), for the names of copies.
std::string local_time_text(const char* pattern, std::chrono::system_clock::time_point when);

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

// ---- kept copies ----
//
// Every copy the program keeps of a ledger, of every kind (the daily copy, a copy on request,
// the copies before an import, a merge, text fixes or an undo, a replaced working copy), is made
// here, the one way:
//   1. It is one whole database file: it opens alone, with no log beside it.
//   2. It is written under "<name>.part" and put in place only once complete and flushed, so a
//      copy cut short never stands under a copy's name.
//   3. It never replaces another file: a name that is taken gets "-2", "-3", ... before ".db".
//   4. Deleting a copy takes its side files with it, and a file whose "-wal" holds data is never
//      deleted (a copy kept with its log by an earlier build: the log may hold what the file
//      lacks).

// Writes a whole copy of the open database into `folder` (made when missing) as "<base>.db", or
// as "<base>-N.db" with the first N from 2 whose name is free. Ok: the copy's path.
// Io: the folder cannot be made or the copy cannot be put in place. Db: the copy failed.
Result<std::filesystem::path> keep_copy(LedgerDb& db, const std::filesystem::path& folder, const std::string& base);

// The same for the database file `database`, which no connection of this process has open: its
// log is folded into it first (fold_log), then the file is copied as it lies, so a file that is
// no database of ours (an encrypted ledger) is kept unchanged too. Io/Db: as keep_copy, and
// fold_log's Db.
Result<std::filesystem::path> keep_file_copy(const std::filesystem::path& database, const std::filesystem::path& folder,
                                             const std::string& base);

// Folds the log of the database file `database`, which no connection of this process has open,
// into the file with a truncating checkpoint on a connection of its own, so that the file alone
// holds the whole database. Ok at once when its "-wal" is missing or empty.
// Db: it cannot be opened, or the checkpoint did not finish (another connection still uses it).
Result<void> fold_log(const std::filesystem::path& database);

// Deletes the kept copy `copy` with its "-wal" and "-shm", unless that "-wal" holds data (rule 4
// above). Whether the copy is gone.
bool remove_copy(const std::filesystem::path& copy);

// Writes today's backup "<stem>-YYYY-MM-DD.db" into `folder` unless it exists, then deletes the
// oldest of the ledger's backups (by last-write time) beyond `keep` (remove_copy); a file that
// cannot be deleted is passed over and still counts as gone.
// Returns the path written, or nothing when today's backup was there already (nothing pruned).
// Io: the folder cannot be made or listed. Db: the copy failed (nothing pruned).
Result<std::optional<std::filesystem::path>> write_backup(LedgerDb& db, const std::filesystem::path& folder,
                                                          const std::filesystem::path& ledger, std::size_t keep,
                                                          Date today = ledger::today_local());

}  // namespace tessary::db
