// The working copy of a ledger that lies in a file-sync folder. Such a ledger is never opened in
// place: the program works on a local copy under the local data folder, refreshes it at open when
// the synced file carries a close this computer has not seen, and sends a snapshot back at close
// unless someone else replaced the synced file meanwhile. A state file beside the working copy
// remembers the close stamps this computer sent or adopted.
//
// Order of use by the desktop shell: mirror_folder -> (stale-copy check with sent_stamps and
// read_state_summary) -> adopt_newer_synced_copy -> open the working path ... close: write the close
// stamp, checkpoint_and_tidy_wal -> send_snapshot -> release the lock only when it was sent.
// Lock records and close stamps are in ledger_sync/locks.h.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace tessary::mirror {

// The most stamps a state file remembers.
inline constexpr std::size_t kMaxSentStamps = 20;
// How long the open and the close wait for the synced file's stamp.
inline constexpr std::chrono::seconds kStampTimeout{4};

// The state of one working copy, stored as JSON in "<working copy>.mirror.json".
struct MirrorState {
  std::string source;                        // the synced ledger's path as text; "" when unknown
  std::optional<std::string> last_snapshot;  // close stamp of the last snapshot sent or adopted
  std::vector<std::string> sent;             // stamps sent or adopted, oldest first, at most 20

  bool operator==(const MirrorState&) const = default;
};

// What adopt_newer_synced_copy did.
struct SyncedCopyOutcome {
  enum class Kind {
    SameFile,   // the working path is the ledger path; nothing was done
    Created,    // there was no working copy (of this ledger); it was made and the state written
    Unchanged,  // the working copy was kept
    Replaced,   // the synced file replaced the working copy
    NoAnswer,   // the synced file's stamp was not read in time; nothing was done
  };
  Kind kind = Kind::SameFile;
  std::optional<std::filesystem::path> kept;  // Replaced/Created: where the old working copy was
                                              // kept, when there was one and it could be copied
};

// The answer of closed_stamp_with_timeout: nothing when no answer came in time; otherwise the
// stamp the file carries (itself nothing when it carries none or could not be read).
using StampAnswer = std::optional<std::optional<std::string>>;

// ---- paths and state ----

// The working path: for a ledger in a synced folder, with a local data folder given,
// local/"mirror"/K/<file name>, K the first 12 hex digits of the 64-bit FNV-1a hash of the
// lower-cased text of the ledger's platform::path_key with "/" for "\", and the file name that
// of the path_key; the ledger path itself otherwise. Every spelling of one ledger ("//", "./", a
// link) thus has one working copy.
std::filesystem::path mirror_folder(const std::filesystem::path& ledger,
                                    const std::optional<std::filesystem::path>& local_folder);
// Earlier builds made K from the ledger's path as written, so a spelling other than the path_key
// had a working copy of its own. When mirror_folder has no working copy yet and the one under
// this spelling's old key is this ledger's, it moves there: its log folded in first, then the
// copy and its state file renamed. Ok also when there is nothing to move.
// Io/Db: the log could not be folded or a rename failed; what did not move stays where it was.
Result<void> take_up_spelt_working_copy(const std::filesystem::path& ledger,
                                        const std::optional<std::filesystem::path>& local_folder);
// "<working path>.mirror.json".
std::filesystem::path state_path(const std::filesystem::path& working);
// The state bytes (two-space indented JSON, no final line break).
std::string serialize_state(const MirrorState& state);
// The working copy's state; nothing when the file is missing or does not parse.
std::optional<MirrorState> read_state(const std::filesystem::path& working);
// The state from the state file's bytes; nothing when they do not parse.
std::optional<MirrorState> parse_state(std::string_view bytes);
// Writes the state file directly. Io: it cannot be written.
Result<void> write_state(const std::filesystem::path& working, const MirrorState& state);
// The state's sent stamps, then its last_snapshot when not among them; empty without a state.
std::vector<std::string> sent_stamps(const std::filesystem::path& working);
// The state's last_snapshot; nothing without a state.
std::optional<std::string> read_state_summary(const std::filesystem::path& working);
// Records a sent or adopted stamp in `state` (changes it): the old last_snapshot joins `sent`,
// the stamp moves to the end of `sent`, the oldest go beyond 20, and the stamp becomes
// last_snapshot.
void record_sent_stamp(MirrorState& state, const std::string& stamp);

// ---- the synced file's stamp ----

// Reads ledger_sync::read_closed_stamp of `database` on a thread of its own and waits at most
// `timeout` for it. A read failure counts as no stamp; no answer in time (or a thread that could
// not be started) gives nothing. The thread is never joined: a late answer is dropped.
StampAnswer closed_stamp_with_timeout(const std::filesystem::path& database, std::chrono::nanoseconds timeout);

// ---- moving databases ----

// Copies a database (and its "-wal" when that holds data) over `target` through "<target>.part"
// and a rename, after removing the target's old side files. Io: a folder, the copy or the rename
// failed; the previous target then still stands. Whatever the target held must already be kept:
// from the removal of its log on, it is the copy's.
Result<void> copy_into_place(const std::filesystem::path& source, const std::filesystem::path& target);

// ---- open and close ----

// Refreshes the working copy before the open. SameFile, Created, Unchanged, Replaced or NoAnswer
// as described above; a working copy whose state names another ledger is not ours: it is kept in
// `keep_folder` and a fresh copy is made (Created). The working copy it replaces is first kept
// whole in `keep_folder` (db::keep_file_copy: "{stem}-replaced-{local time}.db", a name of its
// own when that one is taken), so that a refresh cut short at any step leaves the session whole
// in the working copy or in a kept copy, and the next open keeps it again rather than over it.
// Io/Db: a folder or a copy failed, the working copy's log could not be folded in, or the state
// could not be written (the working copy is then already in place). Every error stops the open.
Result<SyncedCopyOutcome> adopt_newer_synced_copy(const std::filesystem::path& ledger,
                                                  const std::filesystem::path& working,
                                                  const std::filesystem::path& keep_folder);

// Sends the working copy back over the synced ledger at close. Succeeds at once when the working
// path is the ledger path. The snapshot goes out only after a successful truncating checkpoint of
// the working copy and only when it carries `close_stamp`. Lock records are not looked at: a
// take-over elsewhere that closed first shows up as a stamp this computer does not know.
//   Invalid: the synced file's stamp did not come in time (nothing is sent);
//     the synced file was replaced by another computer meanwhile (the session is written
//     beside it as "<ledger>.from-<this computer>" and the message names that file); the working
//     copy belongs to another ledger; the snapshot could not be made or does not carry the
//     stamp. The synced ledger is untouched in all.
//   Io: a folder, copy or rename failed; the state could not be written after the snapshot was
//     put in place.
Result<void> send_snapshot(const std::filesystem::path& working, const std::filesystem::path& ledger,
                           const std::string& close_stamp);

// ---- test hooks ----

// Replaces the stamp reader used on the timed thread (an empty function restores the real one),
// so tests can make it slow or fail.
void TEST_set_stamp_reader(std::function<std::optional<std::string>(const std::filesystem::path&)> reader);
// Replaces the timeout that adopt_newer_synced_copy and send_snapshot wait (nothing: 4 seconds).
void TEST_set_stamp_timeout(std::optional<std::chrono::nanoseconds> timeout);

}  // namespace tessary::mirror
