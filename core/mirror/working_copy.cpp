// The working copy of a synced ledger: its path, its state file, the refresh at open and the
// snapshot sent back at close.
//
// Design notes.
//
// Invariants:
//   1. The synced ledger is only ever replaced whole, by renaming a finished and checked ".part"
//      snapshot over it; every refusal leaves it exactly as it was.
//   2. A snapshot goes out only when (a) the working copy's log has been checkpointed into the
//      file (its "-wal" is missing or empty), (b) the snapshot carries this close's stamp, and
//      (c) the synced file still carries a stamp this computer knows. Who holds the lock records
//      plays no part: of two computers working at once the first to close is sent, and the
//      second finds a stamp it does not know and is written beside the synced file, where the
//      user sees it (a lock check here kept the session out of sight and lost the first close).
//   3. A working copy is never thrown away without a copy of it kept first, whole (its log folded
//      in: the copy opens alone) and flushed, under a name no other file has: a refresh that
//      cannot keep the old working copy stops instead, and a refresh cut short at any step leaves
//      the session whole in the working copy or in a kept copy.
//   4. A working copy whose state file names another ledger is not ours: it is never adopted as
//      this ledger's copy nor sent over this ledger.
//
// The stamps tell three situations apart (state = the working copy's state file):
//   synced stamp == state.last_snapshot          -> ours, the working copy is current
//   synced stamp in state.sent                   -> ours from earlier, the working copy is newer
//   synced stamp unknown (or none while we sent) -> another computer closed it since
// At open the third replaces the working copy (adopt_newer_synced_copy -> Replaced); at close it
// makes send_snapshot write the session beside the synced file instead of over it.
#include "core/mirror/working_copy.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/db/backup.h"
#include "core/db/connection.h"
#include "core/ledger_sync/locks.h"
#include "core/base/platform.h"

namespace tessary::mirror {

namespace fs = std::filesystem;
using ledger_sync::with_suffix;

namespace {

using StampReader = std::function<std::optional<std::string>(const fs::path&)>;

struct Hooks {
  std::mutex mu;
  StampReader reader;
  std::optional<std::chrono::nanoseconds> timeout;
};

Hooks& hooks() {
  static Hooks h;
  return h;
}

std::optional<std::string> read_stamp_or_none(const fs::path& database) {
  auto stamp = ledger_sync::read_closed_stamp(database);
  if (!stamp.ok()) return std::nullopt;  // an unreadable file counts as carrying no stamp
  return std::move(*stamp);
}

std::chrono::nanoseconds stamp_timeout() {
  std::lock_guard lock(hooks().mu);
  return hooks().timeout.value_or(kStampTimeout);
}

using platform::is_plain_file;
using platform::remove_quietly;
using platform::size_or_zero;

Result<void> create_folders(const fs::path& folder) {
  if (folder.empty()) return Ok();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return CoreError::io_errno(ec.value());
  return Ok();
}

fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

std::string local_time_for_name() {
  const auto now = platform::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::floor<std::chrono::seconds>(now)));
  std::tm local{};
  localtime_r(&secs, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d-%H%M%S", &local);
  return buf;
}

std::string stem_or(const fs::path& p, const char* fallback) {
  const std::string stem = platform::path_text(p.stem());
  return stem.empty() ? fallback : stem;
}

// Whether the synced file no longer carries a close that this computer made or adopted.
bool carries_unknown_close(const std::optional<std::string>& synced_stamp, const MirrorState& state) {
  if (!synced_stamp) return state.last_snapshot.has_value();
  if (state.last_snapshot == synced_stamp) return false;
  return std::find(state.sent.begin(), state.sent.end(), *synced_stamp) == state.sent.end();
}

// Whether a state file was written for this ledger. A state without a source (none was found)
// cannot say otherwise; one naming the same file under another spelling is ours too.
bool state_is_ours(const MirrorState& state, const fs::path& ledger) {
  if (state.source.empty() || state.source == platform::path_text(ledger)) return true;
  return platform::same_path(fs::path(state.source), ledger);
}

// This computer's name for a ".from-" file: the system's host name with every character that is
// not a letter or digit replaced by "-", one for one.
std::string name_for_sent_aside() {
  const std::string name = platform::host_name().value_or("");
  if (name.empty()) return "this-computer";
  std::string out;
  std::int32_t i = 0;
  const auto len = static_cast<std::int32_t>(name.size());
  while (i < len) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(name.data(), i, len, c);
    if (c >= 0 && u_isalnum(c)) {
      out.append(name, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    } else {
      out.push_back('-');
    }
  }
  return out;
}

Result<void> copy_file_over(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return CoreError::io_errno(ec.value());
  return Ok();
}

// Writes a complete copy of the working copy (log folded in first) to `target`.
Result<void> make_snapshot(const fs::path& working, const fs::path& target) {
  TRY(db::fold_log(working));
  return copy_file_over(working, target);
}

// Keeps a whole copy of the working copy in `keep_folder` as "{stem}-replaced-{local time}.db"
// (under a name of its own when that one is taken), before anything of it is removed.
Result<fs::path> keep_working_copy(const fs::path& working, const fs::path& keep_folder) {
  return db::keep_file_copy(working, keep_folder, stem_or(working, "ledger") + "-replaced-" + local_time_for_name());
}

// The working path of `place` (a ledger's path_key or, for an earlier build's key, its path as
// written): local/"mirror"/K/`name`, K the first 12 hex digits of the 64-bit FNV-1a hash of the
// lower-cased text of `place` with "/" for "\".
fs::path keyed_working_path(const fs::path& place, const fs::path& local_folder, const fs::path& name) {
  std::string lower;
  icu::UnicodeString::fromUTF8(platform::path_text(place)).toLower(icu::Locale::getRoot()).toUTF8String(lower);
  std::replace(lower.begin(), lower.end(), '\\', '/');
  // 64-bit FNV-1a: offset basis and prime as published for the 64-bit variant.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : lower) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return local_folder / "mirror" / std::string(hex, 12) / name;
}

}  // namespace

// ---------------------------------------------------------------- paths and state

fs::path mirror_folder(const fs::path& ledger, const std::optional<fs::path>& local_folder) {
  if (!local_folder || !ledger_sync::is_cloud_synced_path(ledger)) return ledger;
  // Every spelling of the ledger ("//", "./", a link) is one place with one working copy.
  const fs::path place = platform::path_key(ledger);
  const fs::path name = ledger.has_filename() && place.has_filename() ? place.filename() : fs::path("ledger.db");
  return keyed_working_path(place, *local_folder, name);
}

Result<void> take_up_spelt_working_copy(const fs::path& ledger, const std::optional<fs::path>& local_folder) {
  const fs::path working = mirror_folder(ledger, local_folder);
  if (platform::same_path(working, ledger)) return Ok();
  const fs::path name = ledger.has_filename() ? ledger.filename() : fs::path("ledger.db");
  const fs::path spelt = keyed_working_path(ledger, *local_folder, name);
  if (spelt == working || !is_plain_file(spelt) || fs::exists(working)) return Ok();
  const auto state = read_state(spelt);
  if (state && !state_is_ours(*state, ledger)) return Ok();
  // The copy alone must be whole before it moves, its state file after it.
  TRY(db::fold_log(spelt));
  TRY(create_folders(working.parent_path()));
  TRY(platform::rename_new_durably(spelt, working));
  remove_quietly(with_suffix(spelt, "-wal"));
  remove_quietly(with_suffix(spelt, "-shm"));
  if (state) TRY(platform::rename_durably(state_path(spelt), state_path(working)));
  std::error_code ec;
  fs::remove(spelt.parent_path(), ec);  // only when nothing else is left in it
  return Ok();
}

fs::path state_path(const fs::path& working) { return with_suffix(working, ".mirror.json"); }

std::string serialize_state(const MirrorState& state) {
  nlohmann::ordered_json j;
  j["source"] = state.source;
  j["last_snapshot"] = state.last_snapshot ? nlohmann::ordered_json(*state.last_snapshot) : nullptr;
  j["sent"] = nlohmann::ordered_json::array();
  for (const auto& s : state.sent) j["sent"].push_back(s);
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<MirrorState> read_state(const fs::path& working) {
  std::ifstream in(state_path(working), std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse_state(bytes);
}

std::optional<MirrorState> parse_state(std::string_view bytes) {
  const auto j = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  MirrorState state;
  const auto source = j.find("source");
  if (source == j.end() || !source->is_string()) return std::nullopt;
  state.source = source->get<std::string>();
  if (const auto it = j.find("last_snapshot"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    state.last_snapshot = it->get<std::string>();
  }
  if (const auto it = j.find("sent"); it != j.end()) {
    if (!it->is_array()) return std::nullopt;
    for (const auto& s : *it) {
      if (!s.is_string()) return std::nullopt;
      state.sent.push_back(s.get<std::string>());
    }
  }
  return state;
}

Result<void> write_state(const fs::path& working, const MirrorState& state) {
  return platform::write_file_synced(state_path(working), serialize_state(state));
}

std::vector<std::string> sent_stamps(const fs::path& working) {
  const auto state = read_state(working);
  if (!state) return {};
  std::vector<std::string> out = state->sent;
  if (state->last_snapshot && std::find(out.begin(), out.end(), *state->last_snapshot) == out.end()) {
    out.push_back(*state->last_snapshot);
  }
  return out;
}

std::optional<std::string> read_state_summary(const fs::path& working) {
  const auto state = read_state(working);
  return state ? state->last_snapshot : std::nullopt;
}

void record_sent_stamp(MirrorState& state, const std::string& stamp) {
  if (state.last_snapshot &&
      std::find(state.sent.begin(), state.sent.end(), *state.last_snapshot) == state.sent.end()) {
    state.sent.push_back(*state.last_snapshot);
  }
  std::erase(state.sent, stamp);
  state.sent.push_back(stamp);
  if (state.sent.size() > kMaxSentStamps) {
    state.sent.erase(state.sent.begin(), state.sent.end() - static_cast<std::ptrdiff_t>(kMaxSentStamps));
  }
  state.last_snapshot = stamp;
}

// ---------------------------------------------------------------- the synced file's stamp

namespace {
// The body of the timed reader's thread: reads the stamp and hands it over.
void closed_stamp_job(fs::path database, StampReader reader,
                      std::shared_ptr<std::promise<std::optional<std::string>>> answer) {
  try {
    answer->set_value(reader(database));
  } catch (...) {
    // The waiting side sees a broken promise and treats it as no answer.
  }
}
}  // namespace

StampAnswer closed_stamp_with_timeout(const fs::path& database, std::chrono::nanoseconds timeout) {
  StampReader reader;
  {
    std::lock_guard lock(hooks().mu);
    reader = hooks().reader;
  }
  if (!reader) reader = read_stamp_or_none;
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  auto future = answer->get_future();
  try {
    std::thread(closed_stamp_job, database, std::move(reader), std::move(answer)).detach();
  } catch (const std::system_error&) {
    return std::nullopt;  // no thread, no answer: the callers then leave every file alone
  }
  if (future.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  try {
    return StampAnswer(future.get());
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

// ---------------------------------------------------------------- moving databases

Result<void> copy_into_place(const fs::path& source, const fs::path& target) {
  TRY(create_folders(target.parent_path()));
  const fs::path part = with_suffix(target, ".part");
  TRY(platform::file_step("copy the new file beside the target"));
  if (auto copied = copy_file_over(source, part); !copied.ok()) {
    remove_quietly(part);
    return copied;
  }
  // The old side files go only once the new copy is complete: a failed copy must leave the
  // target whole, its log included, and an old log must not be replayed onto the new file.
  TRY(platform::file_step("remove the target's log"));
  remove_quietly(with_suffix(target, "-wal"));
  TRY(platform::file_step("remove the target's shared memory"));
  remove_quietly(with_suffix(target, "-shm"));
  // rename() replaces the target atomically, so there is never a moment without a file there.
  TRY(platform::file_step("put the new file in place"));
  if (auto renamed = platform::rename_durably(part, target); !renamed.ok()) {
    remove_quietly(part);
    return renamed;
  }
  const fs::path source_wal = with_suffix(source, "-wal");
  if (size_or_zero(source_wal) > 0) {
    TRY(platform::file_step("copy the new file's log"));
    TRY(copy_file_over(source_wal, with_suffix(target, "-wal")));
  }
  return Ok();
}

// ---------------------------------------------------------------- open and close

Result<SyncedCopyOutcome> adopt_newer_synced_copy(const fs::path& ledger, const fs::path& working,
                                                  const fs::path& keep_folder) {
  using Kind = SyncedCopyOutcome::Kind;
  if (platform::same_path(working, ledger)) return SyncedCopyOutcome{Kind::SameFile, std::nullopt};

  const bool ledger_present = is_plain_file(ledger);
  std::optional<std::string> synced_stamp;
  if (ledger_present) {
    const StampAnswer answer = closed_stamp_with_timeout(ledger, stamp_timeout());
    if (!answer) return SyncedCopyOutcome{Kind::NoAnswer, std::nullopt};
    synced_stamp = *answer;
  }

  const std::string ledger_text = platform::path_text(ledger);
  std::optional<fs::path> kept;
  std::optional<MirrorState> state;
  if (is_plain_file(working)) {
    state = read_state(working).value_or(MirrorState{});
    if (!state_is_ours(*state, ledger)) {
      // Another ledger's working copy sits at this path: keep it whole, then start afresh.
      ASSIGN_OR_RETURN(kept, keep_working_copy(working, keep_folder));
      TRY(platform::file_step("remove the other ledger's working copy"));
      remove_quietly(working);
      remove_quietly(with_suffix(working, "-wal"));
      remove_quietly(with_suffix(working, "-shm"));
      state.reset();
    }
  }

  if (!state) {
    if (ledger_present) {
      TRY(copy_into_place(ledger, working));
    } else {
      TRY(create_folders(working.parent_path()));
    }
    MirrorState fresh{ledger_text, std::nullopt, {}};
    if (synced_stamp) record_sent_stamp(fresh, *synced_stamp);
    TRY(platform::file_step("write the state"));
    TRY(write_state(working, fresh));
    return SyncedCopyOutcome{Kind::Created, kept};
  }

  if (ledger_present && carries_unknown_close(synced_stamp, *state)) {
    // The old working copy may hold a session that never reached the synced file: it is kept
    // whole and durable before anything of it is removed, and a refresh that cannot keep it
    // stops. A refresh cut short keeps it again at the next open, under a name of its own.
    ASSIGN_OR_RETURN(const fs::path aside, keep_working_copy(working, keep_folder));
    TRY(copy_into_place(ledger, working));
    state->source = ledger_text;
    if (synced_stamp) record_sent_stamp(*state, *synced_stamp);
    TRY(platform::file_step("write the state"));
    TRY(write_state(working, *state));
    return SyncedCopyOutcome{Kind::Replaced, aside};
  }

  if (state->source != ledger_text) {
    state->source = ledger_text;
    TRY(write_state(working, *state));
  }
  return SyncedCopyOutcome{Kind::Unchanged, std::nullopt};
}

Result<void> send_snapshot(const fs::path& working, const fs::path& ledger, const std::string& close_stamp) {
  if (platform::same_path(working, ledger)) return Ok();
  TRY(create_folders(folder_of(ledger)));
  MirrorState state = read_state(working).value_or(MirrorState{});
  if (!state_is_ours(state, ledger)) {
    return CoreError::invalid("the working copy " + platform::path_text(working) + " belongs to " + state.source +
                              ", not to this ledger; the synced ledger was left as it was");
  }

  if (is_plain_file(ledger)) {
    const StampAnswer answer = closed_stamp_with_timeout(ledger, stamp_timeout());
    // Without an answer nobody can tell whether another computer's close arrived meanwhile;
    // overwriting could lose it, while holding back loses nothing: the session stays in the
    // working copy (and is kept aside at the next open if the synced file changed).
    if (!answer) {
      return CoreError::invalid("the synced ledger did not answer in time, so it could not be checked; it was left "
                                "as it was and this session stays in the local copy");
    }
    if (carries_unknown_close(*answer, state)) {
      const fs::path beside = with_suffix(ledger, ".from-" + name_for_sent_aside());
      if (auto written = make_snapshot(working, beside); !written.ok()) {
        if (written.error().is_io()) return written;
        return CoreError::io_message(written.error().text());
      }
      return CoreError::invalid(
          "another computer closed this ledger while yours was working from its local copy, so its work is in "
          "the synced file and yours is not.                      Nothing was overwritten. This session was "
          "written beside it as " +
          platform::path_text(beside) + ". Open that copy to take what you need from it.");
    }
  }

  const fs::path part = with_suffix(ledger, ".part");
  remove_quietly(part);
  auto made = make_snapshot(working, part);
  Result<std::optional<std::string>> part_stamp = made.ok() ? ledger_sync::read_closed_stamp(part)
                                                             : Result<std::optional<std::string>>(made.error());
  if (!part_stamp.ok()) {
    remove_quietly(part);
    return CoreError::invalid("the snapshot could not be made (" + part_stamp.error().display() +
                              "); the synced ledger was left as it was");
  }
  if (*part_stamp != close_stamp) {
    remove_quietly(part);
    return CoreError::invalid("the snapshot does not carry this close's stamp (it has " +
                              part_stamp->value_or("none") + "); the synced ledger was left as it was");
  }

  // A log left beside the old file must never be replayed onto the new one: remove it first.
  remove_quietly(with_suffix(ledger, "-wal"));
  remove_quietly(with_suffix(ledger, "-shm"));
  if (auto renamed = platform::rename_durably(part, ledger); !renamed.ok()) {
    remove_quietly(part);
    return renamed;
  }
  remove_quietly(with_suffix(ledger, "-wal"));
  remove_quietly(with_suffix(ledger, "-shm"));

  state.source = platform::path_text(ledger);
  record_sent_stamp(state, close_stamp);
  return write_state(working, state);
}

// ---------------------------------------------------------------- test hooks

void TEST_set_stamp_reader(StampReader reader) {
  std::lock_guard lock(hooks().mu);
  hooks().reader = std::move(reader);
}

void TEST_set_stamp_timeout(std::optional<std::chrono::nanoseconds> timeout) {
  std::lock_guard lock(hooks().mu);
  hooks().timeout = timeout;
}

}  // namespace tessary::mirror
