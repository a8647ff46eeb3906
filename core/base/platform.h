// A small platform layer: who this computer and process are, whether another process still
// runs, the clock, lossy path-to-text conversion and a durable rename. Lock records and the
// working copy of a synced ledger build on it; nothing here touches a database.
//
// The clock, this process's id, the computer's name and the liveness probe can be replaced by
// tests (TEST_ functions below) so that two computers and two processes can be simulated in one
// test process. The replacements are process-wide and guarded by a mutex; production code never
// sets them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace tessary::platform {

// A UTC instant with nanosecond precision (lock records keep it whole).
using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

// The current UTC time.
Instant now();

// This process's id.
std::uint32_t process_id();

// Whether the process `pid` of this computer still runs. A process that exists but belongs to
// another user counts as running; a zombie, a pid that is 0 or outside the range of process
// ids, or one that no process has, does not.
bool process_running(std::uint32_t pid);

// The computer's name: the first of COMPUTERNAME, HOSTNAME and HOST whose value is valid UTF-8
// and not blank (trimmed), then gethostname(); nothing when none gives a name.
std::optional<std::string> computer_name();
// The same without gethostname(): the name the user's environment gives, or nothing.
std::optional<std::string> environment_computer_name();

// The name the system itself gives this machine (gethostname), trimmed; nothing on failure.
std::optional<std::string> host_name();

// `bytes` as text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// A path's text, as lossy_utf8 of its native bytes.
std::string path_text(const std::filesystem::path& p);

// `p` made absolute against the working folder, then written the one lexical way: "." elements,
// "name/.." pairs and repeated separators taken out, and no separator at the end ("/a/b/" is
// "/a/b"). Touches no file beyond reading the working folder; an empty path stays empty.
std::filesystem::path normal_path(const std::filesystem::path& p);

// The one spelling of the place `p` names: normal_path, with the links of the part that exists
// followed (a link to the file, or to a folder above it, gives the place it leads to). Two
// spellings of one place give the same key, so whatever is kept or remembered per ledger (its
// working copy, what its take-overs ended) is found again under any spelling. An empty path
// stays empty; a place that cannot be looked at keeps its normal_path.
std::filesystem::path path_key(const std::filesystem::path& p);

// Whether two paths name one file or folder, however each is spelt: the same file on disk when
// both exist, else the same path_key. Letter case counts. Every comparison of a ledger, a
// working copy or a backups folder goes through here, so that "a/./b", "a//b", "a/x/../b" and
// "a/b/" never pass for another place than "a/b".
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Renames `from` over `to` (replacing it atomically), after flushing `from` to disk, and then
// flushes the folder so that the rename itself survives a power cut.
// Io: the rename failed (flush failures of the folder are ignored: the rename has happened).
Result<void> rename_durably(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to` as rename_durably does, but never over a file: a name that is taken
// (by a file, a folder or a link) is left as it is.
// Io: `to` is taken (os error 17, EEXIST) or the rename failed; `from` is then where it was.
Result<void> rename_new_durably(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes `bytes` to `path` (created or truncated) and flushes it to disk.
// Io: the file cannot be created or written.
Result<void> write_file_synced(const std::filesystem::path& path, std::string_view bytes);

// Replaces the whole content of the file at `path` with `bytes` in one step, so that a failed
// write never leaves half a file where the old one was: the bytes go to a file beside it under a
// name of this call's own, which is flushed and renamed over it (rename_durably). The user may
// replace only what they may write: a file they may not write is refused as a write in place
// would be, though the folder would allow the rename. A link is followed to the file it names,
// which is replaced where it lies, and the link stays; an existing file keeps its owner, group
// and permission bits; a new one is made with 0644 less the umask.
//
// Where the file cannot be replaced without losing something, it is written in place instead
// (cut to the new bytes, written and flushed): a file with other hard links (a new file would
// leave them the old text), a file whose owner or group this process may not give a new file,
// a file in a folder that refuses a new file or the rename, and anything that is no plain file.
// Io: a link cannot be followed, the file may not be written, the folder refuses a new file that
// has no old one to be written in place of, a write fails ("failed to write whole buffer" when
// the system takes no byte) or the rename does; after a failed replace the target is as it was
// and nothing is left beside it, after a failed in-place write it holds what was written.
Result<void> replace_file_durably(const std::filesystem::path& path, std::string_view bytes);

// A regular file that is not a symbolic link.
bool is_plain_file(const std::filesystem::path& p);
// The size of a file, or 0 when it is missing or unreadable.
std::uintmax_t size_or_zero(const std::filesystem::path& p);
// Removes a file, ignoring failure: for leftovers (side and part files) that the next run
// cleans up anyway.
void remove_quietly(const std::filesystem::path& p);

// Marks the point just before one step of a file operation that must survive being cut short
// anywhere (keeping a copy of a ledger, refreshing a working copy), by the step's name. Ok,
// unless a test's hook stops the operation there (TEST_set_file_step_hook).
Result<void> file_step(std::string_view step);

// ---- test hooks (never set by production code) ----

// Replaces the clock; an empty function restores the real one.
void TEST_set_clock(std::function<Instant()> clock);
// Replaces this process's id; nothing restores the real one.
void TEST_set_process_id(std::optional<std::uint32_t> pid);
// Replaces the computer's name (for computer_name, environment_computer_name and host_name);
// an empty text stands for "no name found"; nothing restores the real one.
void TEST_set_computer_name(std::optional<std::string> name);
// Replaces the liveness probe; an empty function restores the real one.
void TEST_set_liveness_probe(std::function<bool(std::uint32_t)> probe);
// Runs `hook` at every file_step, which answers what it answers (an error stops the operation;
// the hook may also end the process there); an empty function restores the default (Ok).
void TEST_set_file_step_hook(std::function<Result<void>(std::string_view)> hook);

}  // namespace tessary::platform
