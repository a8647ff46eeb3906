// Lock records and synced folders: which computer (and which process) may work on a ledger, and
// how a ledger file in a file-sync folder tells whether it carries the newest close.
//
// Each computer that opens a ledger writes a small JSON lock record beside the ledger file (one
// file per computer, plus a shared file that every write also updates). Readers decide who holds
// the ledger from the records, and from what this computer's own take-overs ended, which only it
// remembers (ledger_sync/takeovers.h); no database is touched by the lock functions. The working
// copy of a synced ledger is in mirror/working_copy.h; backups in db/backup.h.
//
// The functions keep no state and take no locks; they may run on any thread. A LedgerLock is
// owned by one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/platform.h"

namespace tessary::ledger_sync {

using Instant = platform::Instant;

// One lock record, as stored in a lock file. Keys are written in this order.
struct LockInfo {
  std::string computer;               // name of the computer that wrote the record
  std::uint32_t pid = 0;              // process id of the writer
  std::string token;                  // the writer's hold token (a version-4 UUID)
  Instant opened_at;                  // when the writer opened the ledger (UTC)
  Instant heartbeat;                  // equal to opened_at while open; the close time after
  std::optional<Instant> closed_at;   // set when the writer closed the ledger properly
  std::optional<std::string> stamp;   // the close stamp written into the ledger at that close
  bool took_over = false;             // the writer opened the ledger by taking it over

  bool operator==(const LockInfo&) const = default;
};

// A record whose hold a take-over by this computer ended: the old holder's computer and the
// opened_at its record stores, as text. For this computer that record holds the ledger no more,
// in this session and every later one, for as long as the holder's file carries it: the holder's
// next open (another opened_at) is a new record that holds the ledger as usual, and its close ends
// the record anyway. Other computers are not affected. Identity, never clock order, decides it:
// the computers' clocks may be minutes apart.
struct TakenOverRecord {
  std::string computer;   // the old holder's computer, as its record names it
  std::string opened_at;  // the old record's opened_at exactly as stored (compared as text)

  bool operator==(const TakenOverRecord&) const = default;
};

// This process's hold on one ledger, from the open to the close. Move-only: dropping it runs
// drop_lock, which removes this computer's lock files unless the hold was closed first.
class LedgerLock {
 public:
  LedgerLock() = default;  // holds nothing; dropping it does nothing
  LedgerLock(std::filesystem::path ledger_path, std::string token, std::string computer,
             Instant opened_at, bool took_over);
  LedgerLock(LedgerLock&& o) noexcept;
  LedgerLock& operator=(LedgerLock&& o) noexcept;
  LedgerLock(const LedgerLock&) = delete;
  LedgerLock& operator=(const LedgerLock&) = delete;
  ~LedgerLock();

  std::filesystem::path ledger_path;  // the ledger file whose lock this is; empty: holds nothing
  std::string token;                  // the hold token written into this process's records
  std::string computer;               // this computer's name as found at the open
  Instant opened_at;                  // the time of the open
  bool took_over = false;             // the hold was taken over from another holder
  bool closed = false;                // the closing record was written; drop leaves files alone
  std::vector<TakenOverRecord> taken_over;  // records this computer's take-overs ended: they do
                                            // not hold the ledger against this hold
};

// ---- names and files ----

// The computer's name (platform::computer_name), or "another computer" when there is none. Lock
// records carry it: the system's host name stands in where the environment names no computer,
// since two computers that name none must not take each other's records for their own.
std::string computer_name();
// The name the phone pack shows: the environment's (platform::environment_computer_name), or
// "another computer". The system's host name is left out here: it is often a name the user never
// chose ("localhost", "vm").
std::string shown_computer_name();
// The slug of a computer name: ASCII letters lower-cased and digits kept, every run of other
// characters between two kept ones turned into one "-"; "computer" when nothing is kept.
std::string computer_slug(std::string_view name);
// The per-computer lock file: the ledger path + "." + slug + ".lock".
std::filesystem::path lock_file_path(const std::filesystem::path& ledger, std::string_view computer);
// The shared lock file: the ledger path + ".lock".
std::filesystem::path shared_lock_file_path(const std::filesystem::path& ledger);

// RFC 3339 UTC text of an instant: seconds, then 3, 6 or 9 fraction digits when not whole.
std::string format_instant(Instant t);
// Reads RFC 3339 text (any offset, converted to UTC); nothing when it is not such a text.
std::optional<Instant> parse_instant(std::string_view text);

// The lock file's bytes for a record (two-space indented JSON, no final line break).
std::string serialize_lock(const LockInfo& info);
// Reads a lock record from bytes; nothing when the bytes are not a complete record.
std::optional<LockInfo> parse_lock(std::string_view bytes);

// Writes `bytes` to path + ".tmp", then renames that over `path`.
// Io: the write or the rename failed; the ".tmp" file is then left.
Result<void> write_via_tmp(const std::filesystem::path& path, std::string_view bytes);
// Writes the record to the hold's per-computer lock file, then (failures ignored) to the shared
// lock file. Io: the per-computer file could not be written.
Result<void> write_lock_file(const LedgerLock& hold, const LockInfo& record);
// Writes the hold's open record with the given heartbeat. Io: as write_lock_file.
Result<void> write_own_lock(const LedgerLock& hold, Instant heartbeat);
// The record in a lock file; nothing when it is missing or unreadable.
std::optional<LockInfo> read_lock_file(const std::filesystem::path& path);

// ---- who holds the ledger ----

// Every readable lock record of the ledger (per-computer and shared), in listing order.
std::vector<LockInfo> scan_lock_files(const std::filesystem::path& ledger);
// Whether a record still holds the ledger: not closed, and either from another computer or from
// a process of this computer that still runs.
bool is_live(const LockInfo& record);
// The scanned records that are live and not among `taken_over` (the records this computer's
// take-overs ended), in scan order.
std::vector<LockInfo> live_locks(const std::filesystem::path& ledger,
                                 const std::vector<TakenOverRecord>& taken_over = {});
// The first of live_locks whose token differs from `token` (pass "" to get any live record).
std::optional<LockInfo> other_holder(const std::filesystem::path& ledger, std::string_view token,
                                     const std::vector<TakenOverRecord>& taken_over = {});
// The first live record that outranks the hold: an older holder outranks a newer plain open, a
// newer take-over outranks an older holder, equal opened_at never outranks. The hold's
// taken_over records do not count.
std::optional<LockInfo> other_live_holder(const LedgerLock& hold);
// "This ledger is open on {computer} (since {opened_at, local}). Close Tessary there, or take it
// over here."
std::string in_use_message(const LockInfo& record);
// Whether the hold's per-computer lock file still carries the hold's token.
bool lock_still_ours(const LedgerLock& hold);

// ---- taking, keeping and ending a hold ----

// Takes the lock at `now` as `computer`. `taken_before` holds the records earlier take-overs of
// this computer ended. The hold's taken_over is, for a take-over, every open record of another
// computer as it stands now (the ones it takes over, the still-open ones of `taken_before`
// among them); for a plain open, `taken_before`.
// Invalid (the in-use message): another live record that is not in `taken_before`, and not
// taking over. Io: the lock file could not be written (nothing is left behind). Invalid: no
// random bytes for the token.
Result<LedgerLock> take_lock(const std::filesystem::path& ledger, bool take_over, Instant now,
                             std::string_view computer, const std::vector<TakenOverRecord>& taken_before = {});
// take_lock with the current time and this computer's name.
Result<LedgerLock> acquire_lock(const std::filesystem::path& ledger, bool take_over,
                                const std::vector<TakenOverRecord>& taken_before = {});
// The lock watcher's check. true: the hold stands (its record was rewritten when it had gone
// missing or been overwritten by a record that does not outrank it); false: another holder has
// the ledger. Io: the rewrite failed.
Result<bool> check_lock_kept(const LedgerLock& hold);
// Closes the hold at `now` with the close stamp, then drops it. Writes nothing when the lock file
// is no longer ours. Io: the closing record could not be written (the hold is then dropped
// unclosed, which deletes its still-current lock file).
Result<void> mark_lock_closed(LedgerLock&& hold, std::string_view stamp, Instant now);
// mark_lock_closed at the current time.
Result<void> release_lock(LedgerLock&& hold, std::string_view stamp);
// Ends a hold without closing it: unless it was closed or is no longer ours, deletes the
// per-computer lock file and the shared one when it carries the hold's token. Failures ignored.
// Leaves `hold` holding nothing.
void drop_lock(LedgerLock& hold);

// ---- synced folders and stale copies ----

// Whether any component of the path (the file name included) names a sync service's folder:
// "dropbox", "onedrive", "icloud drive", "google drive", "mobile documents", or begins with
// "dropbox (" or "onedrive - " (letter case ignored).
bool is_cloud_synced_path(const std::filesystem::path& path);
// File names of the conflicted copies in the ledger's folder, sorted by their bytes. Conflicted
// copies of lock records are deleted (failures ignored) and not listed.
std::vector<std::string> find_conflicted_copies(const std::filesystem::path& ledger);
// The close stamp ("sync.closed_stamp" in meta) a database file carries, read on a read-only
// connection of its own. Nothing: the file carries none. Db: the file cannot be opened or read
// as a plain ledger (an encrypted one included), or has no meta table.
Result<std::optional<std::string>> read_closed_stamp(const std::filesystem::path& database);
// The lock record with the latest closed_at (ties: the later in listing order); nothing when no
// record was closed.
std::optional<LockInfo> newest_closed_lock(const std::filesystem::path& ledger);
// The "syncing" message when the ledger file is older than the newest recorded close and carries
// none of the stamps this computer sent; nothing otherwise (and whenever an input is unreadable).
std::optional<std::string> stale_copy_message(const std::filesystem::path& ledger,
                                              const std::vector<std::string>& sent_stamps,
                                              const std::optional<std::string>& last_sent);
// Runs a truncating checkpoint on the closed ledger file and removes its "-wal" and "-shm" files
// when the "-wal" is then missing or empty. Every failure is ignored.
void checkpoint_and_tidy_wal(const std::filesystem::path& database);

// ---- helpers shared with mirror and backup ----

// `path` with `suffix` appended to its last component ("money.db" + "-wal").
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix);
// A local time as "%-m/%-d %-I:%M %p" ("3/7 2:05 PM").
std::string format_local_short(Instant t);

}  // namespace tessary::ledger_sync
