// Lock records, synced folders and stale copies. The overview of how the desktop shell drives
// these at open and close is in ledger_sync/locks.h and mirror/working_copy.h.
//
// Design notes.
//
// Invariants:
//   1. A lock file is only ever replaced whole (written to "<name>.tmp", then renamed), so a
//      reader sees an old record or a new one, never half of one.
//   2. A hold removes or rewrites only a lock file that still carries its own token; a file
//      another process has overwritten is left to that process.
//   3. Who holds the ledger is decided by the records (liveness and outranking), never by the
//      order in which two computers happened to write.
//   4. A pid read from a file is checked against the range of process ids before it is probed,
//      so a damaged record cannot make the probe address a process group.
//   5. A take-over ends the holds of the records it found open, for the computer that took over
//      only (its hold's taken_over, kept by the caller for that computer's later holds). Those
//      records are named by computer and opened_at as stored, never found by comparing times:
//      two computers' clocks need not agree, and whatever record lies on disk later says
//      nothing about what was taken over.
//
// States of one lock file and the function that moves it on:
//   (none) --take_lock--> open --mark_lock_closed--> closed (stays on disk for other computers)
//   open --drop_lock--> (none)            when the hold ends without a close
//   open --another process of this computer opens--> superseded (the old hold leaves it alone)
//   (none) or foreign-but-not-outranking --check_lock_kept--> open (written again)
#include "core/ledger_sync/locks.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/db/connection.h"
#include "core/money/amounts.h"

namespace tessary::ledger_sync {

namespace fs = std::filesystem;

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

using platform::is_plain_file;
using platform::remove_quietly;
using platform::size_or_zero;

std::optional<std::string> read_whole(const fs::path& p) {
  // A folder (or anything else) in a lock file's place is unreadable, not a crash: the stream
  // library throws when reading a folder fails.
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  try {
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
  } catch (const std::ios_base::failure&) {
    return std::nullopt;
  }
}

// Reads exactly `n` digits at `pos`; -1 when they are not all digits.
int digits(std::string_view s, std::size_t pos, std::size_t n) {
  if (pos + n > s.size()) return -1;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

// ---------------------------------------------------------------- LedgerLock

LedgerLock::LedgerLock(fs::path ledger_path_in, std::string token_in, std::string computer_in,
                       Instant opened_at_in, bool took_over_in)
    : ledger_path(std::move(ledger_path_in)),
      token(std::move(token_in)),
      computer(std::move(computer_in)),
      opened_at(opened_at_in),
      took_over(took_over_in) {}

LedgerLock::LedgerLock(LedgerLock&& o) noexcept
    : ledger_path(std::exchange(o.ledger_path, fs::path())),
      token(std::move(o.token)),
      computer(std::move(o.computer)),
      opened_at(o.opened_at),
      took_over(o.took_over),
      closed(o.closed),
      taken_over(std::move(o.taken_over)) {}

LedgerLock& LedgerLock::operator=(LedgerLock&& o) noexcept {
  if (this != &o) {
    drop_lock(*this);
    ledger_path = std::exchange(o.ledger_path, fs::path());
    token = std::move(o.token);
    computer = std::move(o.computer);
    opened_at = o.opened_at;
    took_over = o.took_over;
    closed = o.closed;
    taken_over = std::move(o.taken_over);
  }
  return *this;
}

LedgerLock::~LedgerLock() { drop_lock(*this); }

// ---------------------------------------------------------------- names and files

constexpr const char* kNoComputerName = "another computer";

std::string computer_name() { return platform::computer_name().value_or(kNoComputerName); }

std::string shown_computer_name() { return platform::environment_computer_name().value_or(kNoComputerName); }

std::string computer_slug(std::string_view name) {
  std::string slug;
  bool pending_hyphen = false;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) && c < 0x80) {
      if (pending_hyphen && !slug.empty()) slug.push_back('-');
      pending_hyphen = false;
      slug.push_back(static_cast<char>(std::tolower(c)));
    } else {
      pending_hyphen = true;
    }
  }
  return slug.empty() ? "computer" : slug;
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path out = path;
  out += std::string(suffix);
  return out;
}

fs::path lock_file_path(const fs::path& ledger, std::string_view computer) {
  return with_suffix(ledger, "." + computer_slug(computer) + ".lock");
}

fs::path shared_lock_file_path(const fs::path& ledger) { return with_suffix(ledger, ".lock"); }

std::string format_instant(Instant t) {
  using namespace std::chrono;
  const auto day = floor<days>(t);
  const year_month_day ymd(day);
  const hh_mm_ss<nanoseconds> hms(t - day);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  std::string out = buf;
  const long long ns = hms.subseconds().count();
  if (ns != 0) {
    char frac[24];
    if (ns % 1000000 == 0) {
      std::snprintf(frac, sizeof frac, ".%03lld", ns / 1000000);
    } else if (ns % 1000 == 0) {
      std::snprintf(frac, sizeof frac, ".%06lld", ns / 1000);
    } else {
      std::snprintf(frac, sizeof frac, ".%09lld", ns);
    }
    out += frac;
  }
  return out + "Z";
}

// The whole years an Instant holds with room for a time-zone offset either side.
constexpr int kFirstInstantYear = 1678;
constexpr int kLastInstantYear = 2261;

std::optional<Instant> parse_instant(std::string_view s) {
  using namespace std::chrono;
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
  const int h = digits(s, 11, 2), mi = digits(s, 14, 2), sec = digits(s, 17, 2);
  if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || sec < 0) return std::nullopt;
  if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  // An Instant counts nanoseconds in 64 bits: it reaches from 1677-09-21 to 2262-04-11. A record
  // from any clock that ran is inside; a year outside would overflow the count.
  if (y < kFirstInstantYear || y > kLastInstantYear) return std::nullopt;
  std::size_t pos = 19;
  long long ns = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    int count = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (count < 9) ns = ns * 10 + (s[pos] - '0');  // digits past nanoseconds are cut
      ++count;
      ++pos;
    }
    if (count == 0) return std::nullopt;
    for (int k = count; k < 9; ++k) ns *= 10;
  }
  if (pos >= s.size()) return std::nullopt;
  minutes offset{0};
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    const int oh = digits(s, pos + 1, 2), om = digits(s, pos + 4, 2);
    if (oh < 0 || om < 0 || s[pos + 3] != ':' || oh > 23 || om > 59) return std::nullopt;
    offset = hours(oh) + minutes(om);
    if (s[pos] == '-') offset = -offset;
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  return Instant(sys_days(ymd)) + hours(h) + minutes(mi) + seconds(sec) + nanoseconds(ns) - offset;
}

std::string format_local_short(Instant t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::floor<std::chrono::seconds>(t)));
  std::tm local{};
  localtime_r(&secs, &local);
  const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d/%d %d:%02d %s", local.tm_mon + 1, local.tm_mday, hour12, local.tm_min,
                local.tm_hour < 12 ? "AM" : "PM");
  return buf;
}

std::string serialize_lock(const LockInfo& info) {
  nlohmann::ordered_json j;
  j["computer"] = info.computer;
  j["pid"] = info.pid;
  j["token"] = info.token;
  j["opened_at"] = format_instant(info.opened_at);
  j["heartbeat"] = format_instant(info.heartbeat);
  if (info.closed_at) j["closed_at"] = format_instant(*info.closed_at);
  if (info.stamp) j["stamp"] = *info.stamp;
  if (info.took_over) j["took_over"] = true;
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// A record as read, with its opened_at as the file stores it: what a take-over remembers.
struct ReadRecord {
  LockInfo info;
  std::string opened_at_text;
};

std::optional<ReadRecord> parse_record(std::string_view bytes) {
  const auto j = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto text_at = [&](const char* key) -> std::optional<std::string> {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto instant_at = [&](const char* key) -> std::optional<Instant> {
    const auto t = text_at(key);
    return t ? parse_instant(*t) : std::nullopt;
  };
  ReadRecord read;
  LockInfo& info = read.info;
  const auto computer = text_at("computer");
  const auto token = text_at("token");
  const auto opened_text = text_at("opened_at");
  const auto opened = instant_at("opened_at");
  const auto heartbeat = instant_at("heartbeat");
  if (!computer || !token || !opened || !heartbeat) return std::nullopt;
  const auto pid = j.find("pid");
  if (pid == j.end() || !(pid->is_number_unsigned() || pid->is_number_integer())) return std::nullopt;
  if (pid->is_number_integer() && pid->get<std::int64_t>() < 0) return std::nullopt;
  if (pid->get<std::uint64_t>() > 0xFFFFFFFFull) return std::nullopt;
  info.computer = *computer;
  info.pid = static_cast<std::uint32_t>(pid->get<std::uint64_t>());
  info.token = *token;
  info.opened_at = *opened;
  read.opened_at_text = *opened_text;
  info.heartbeat = *heartbeat;
  if (const auto it = j.find("closed_at"); it != j.end() && !it->is_null()) {
    info.closed_at = instant_at("closed_at");
    if (!info.closed_at) return std::nullopt;
  }
  if (const auto it = j.find("stamp"); it != j.end() && !it->is_null()) {
    info.stamp = text_at("stamp");
    if (!info.stamp) return std::nullopt;
  }
  if (const auto it = j.find("took_over"); it != j.end()) {
    if (!it->is_boolean()) return std::nullopt;
    info.took_over = it->get<bool>();
  }
  return read;
}

std::optional<ReadRecord> read_record(const fs::path& path) {
  const auto bytes = read_whole(path);
  if (!bytes) return std::nullopt;
  return parse_record(*bytes);
}

}  // namespace

std::optional<LockInfo> parse_lock(std::string_view bytes) {
  auto read = parse_record(bytes);
  if (!read) return std::nullopt;
  return std::move(read->info);
}

Result<void> write_via_tmp(const fs::path& path, std::string_view bytes) {
  const fs::path tmp = with_suffix(path, ".tmp");
  TRY(platform::write_file_synced(tmp, bytes));
  return platform::rename_durably(tmp, path);
}

Result<void> write_lock_file(const LedgerLock& hold, const LockInfo& record) {
  const std::string bytes = serialize_lock(record);
  TRY(write_via_tmp(lock_file_path(hold.ledger_path, hold.computer), bytes));
  // The shared file is a convenience for readers; the per-computer file is the record of truth.
  write_via_tmp(shared_lock_file_path(hold.ledger_path), bytes).ignore_error();
  return Ok();
}

Result<void> write_own_lock(const LedgerLock& hold, Instant heartbeat) {
  LockInfo record;
  record.computer = hold.computer;
  record.pid = platform::process_id();
  record.token = hold.token;
  record.opened_at = hold.opened_at;
  record.heartbeat = heartbeat;
  record.took_over = hold.took_over;
  return write_lock_file(hold, record);
}

std::optional<LockInfo> read_lock_file(const fs::path& path) {
  auto read = read_record(path);
  if (!read) return std::nullopt;
  return std::move(read->info);
}

// ---------------------------------------------------------------- who holds the ledger

namespace {

std::vector<ReadRecord> scan_records(const fs::path& ledger) {
  std::vector<ReadRecord> out;
  if (!ledger.has_filename()) return out;
  const std::string prefix = platform::path_text(ledger.filename()) + ".";
  std::error_code ec;
  fs::directory_iterator it(folder_of(ledger), ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = platform::path_text(it->path().filename());
    const bool qualifies = name.rfind(prefix, 0) == 0 && name.size() > 4 && ends_with(name, ".lock") &&
                           name.find(".lock.") == std::string::npos &&
                           ascii_lower(name).find("conflicted copy") == std::string::npos;
    if (!qualifies) continue;
    if (auto record = read_record(it->path())) out.push_back(std::move(*record));
  }
  return out;
}

bool is_taken_over(const ReadRecord& record, const std::vector<TakenOverRecord>& taken_over) {
  return std::any_of(taken_over.begin(), taken_over.end(), [&](const TakenOverRecord& taken) {
    return taken.computer == record.info.computer && taken.opened_at == record.opened_at_text;
  });
}

// What a take-over by `computer` ends: every open record of another computer, once each (the
// shared file repeats one of them). This computer's own file is overwritten by the take-over.
std::vector<TakenOverRecord> open_records_of_others(const fs::path& ledger, std::string_view computer) {
  std::vector<TakenOverRecord> out;
  for (const auto& record : scan_records(ledger)) {
    if (record.info.closed_at || record.info.computer == computer) continue;
    TakenOverRecord taken{record.info.computer, record.opened_at_text};
    if (std::find(out.begin(), out.end(), taken) == out.end()) out.push_back(std::move(taken));
  }
  return out;
}

}  // namespace

std::vector<LockInfo> scan_lock_files(const fs::path& ledger) {
  std::vector<LockInfo> out;
  for (auto& record : scan_records(ledger)) out.push_back(std::move(record.info));
  return out;
}

bool is_live(const LockInfo& record) {
  if (record.closed_at) return false;
  // Another computer's process cannot be probed from here: its record stands until it is closed.
  if (record.computer != computer_name()) return true;
  return platform::process_running(record.pid);
}

std::vector<LockInfo> live_locks(const fs::path& ledger, const std::vector<TakenOverRecord>& taken_over) {
  std::vector<LockInfo> out;
  for (auto& record : scan_records(ledger)) {
    if (is_live(record.info) && !is_taken_over(record, taken_over)) out.push_back(std::move(record.info));
  }
  return out;
}

std::optional<LockInfo> other_holder(const fs::path& ledger, std::string_view token,
                                     const std::vector<TakenOverRecord>& taken_over) {
  for (auto& record : live_locks(ledger, taken_over)) {
    if (record.token != token) return std::move(record);
  }
  return std::nullopt;
}

std::optional<LockInfo> other_live_holder(const LedgerLock& hold) {
  const std::uint32_t own_pid = platform::process_id();
  for (auto& r : live_locks(hold.ledger_path, hold.taken_over)) {
    if (r.token == hold.token) continue;
    if (r.computer == hold.computer && r.pid == own_pid) continue;
    const bool newer_take_over = r.took_over && r.opened_at > hold.opened_at;
    const bool older_holder = !hold.took_over && r.opened_at < hold.opened_at;
    if (newer_take_over || older_holder) return std::move(r);
  }
  return std::nullopt;
}

std::string in_use_message(const LockInfo& record) {
  return "This ledger is open on " + record.computer + " (since " + format_local_short(record.opened_at) +
         "). Close Tessary there, or take it over here.";
}

bool lock_still_ours(const LedgerLock& hold) {
  const auto record = read_lock_file(lock_file_path(hold.ledger_path, hold.computer));
  return record && record->token == hold.token;
}

// ---------------------------------------------------------------- taking, keeping, ending

Result<LedgerLock> take_lock(const fs::path& ledger, bool take_over, Instant now, std::string_view computer,
                             const std::vector<TakenOverRecord>& taken_before) {
  if (!take_over) {
    if (auto holder = other_holder(ledger, "", taken_before)) return CoreError::invalid(in_use_message(*holder));
  }
  ASSIGN_OR_RETURN(std::string token, ledger::new_id());
  LedgerLock hold(ledger, std::move(token), std::string(computer), now, take_over);
  hold.taken_over = take_over ? open_records_of_others(ledger, computer) : taken_before;
  if (auto written = write_own_lock(hold, now); !written.ok()) {
    drop_lock(hold);
    return std::move(written).error();
  }
  return hold;
}

Result<LedgerLock> acquire_lock(const fs::path& ledger, bool take_over,
                                const std::vector<TakenOverRecord>& taken_before) {
  return take_lock(ledger, take_over, platform::now(), computer_name(), taken_before);
}

Result<bool> check_lock_kept(const LedgerLock& hold) {
  // Another process of this computer that opened later has overwritten our file: it wins while
  // it runs, whatever outranking would say, because only one record per computer can exist.
  const auto mine = read_lock_file(lock_file_path(hold.ledger_path, hold.computer));
  if (mine && mine->token != hold.token && mine->pid != platform::process_id() &&
      !(mine->opened_at < hold.opened_at) && platform::process_running(mine->pid)) {
    return false;
  }
  if (other_live_holder(hold)) return false;
  if (!lock_still_ours(hold)) TRY(write_own_lock(hold, hold.opened_at));
  return true;
}

Result<void> mark_lock_closed(LedgerLock&& hold_in, std::string_view stamp, Instant now) {
  LedgerLock hold = std::move(hold_in);  // dropped when this function returns
  if (!lock_still_ours(hold)) return Ok();
  LockInfo record;
  record.computer = hold.computer;
  record.pid = platform::process_id();
  record.token = hold.token;
  record.opened_at = hold.opened_at;
  record.heartbeat = now;
  record.closed_at = now;
  record.stamp = std::string(stamp);
  record.took_over = hold.took_over;
  TRY(write_lock_file(hold, record));
  hold.closed = true;
  return Ok();
}

Result<void> release_lock(LedgerLock&& hold, std::string_view stamp) {
  return mark_lock_closed(std::move(hold), stamp, platform::now());
}

void drop_lock(LedgerLock& hold) {
  if (hold.ledger_path.empty()) return;
  if (!hold.closed && lock_still_ours(hold)) {
    remove_quietly(lock_file_path(hold.ledger_path, hold.computer));
    const fs::path shared = shared_lock_file_path(hold.ledger_path);
    if (const auto record = read_lock_file(shared); record && record->token == hold.token) {
      remove_quietly(shared);
    }
  }
  hold.ledger_path.clear();
}

// ---------------------------------------------------------------- synced folders

bool is_cloud_synced_path(const fs::path& path) {
  static constexpr std::string_view kFolders[] = {"dropbox", "onedrive", "icloud drive", "google drive",
                                                  "mobile documents"};
  for (const auto& part : path) {
    const std::string name = ascii_lower(platform::path_text(part));
    if (std::find(std::begin(kFolders), std::end(kFolders), name) != std::end(kFolders)) return true;
    if (name.rfind("dropbox (", 0) == 0 || name.rfind("onedrive - ", 0) == 0) return true;
  }
  return false;
}

std::vector<std::string> find_conflicted_copies(const fs::path& ledger) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(folder_of(ledger), ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() != fs::file_type::regular) continue;
    const std::string name = platform::path_text(it->path().filename());
    const std::string lower = ascii_lower(name);
    if (lower.find("conflicted copy") == std::string::npos) continue;
    if (ends_with(lower, ".lock")) {
      remove_quietly(it->path());  // a sync service's copy of a lock record only misleads readers
      continue;
    }
    out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// The immutable "file:" URI of a path. Relative paths are made absolute first: a URI has no
// notion of a current folder, and "file:///x.db" would name /x.db.
std::string immutable_uri(const fs::path& database) {
  std::error_code ec;
  fs::path absolute = fs::absolute(database, ec);
  std::string text = ec ? database.native() : absolute.native();
  std::replace(text.begin(), text.end(), '\\', '/');
  std::string uri = text.rfind('/', 0) == 0 ? "file://" : "file:///";
  for (char c : text) {
    if (c == '%') uri += "%25";
    else if (c == '#') uri += "%23";
    else if (c == '?') uri += "%3F";
    else uri.push_back(c);
  }
  return uri + "?immutable=1";
}

}  // namespace

Result<std::optional<std::string>> read_closed_stamp(const fs::path& database) {
  constexpr int kReadOnlyFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const std::string& native = database.native();
  if (native.find('\0') != std::string::npos || platform::lossy_utf8(native) != native) {
    return CoreError::db("Invalid path: " + platform::path_text(database));
  }
  // The immutable open takes no file locks but ignores a write-ahead log, so a file whose log
  // still holds data is opened normally to see that data.
  const bool wal_has_data = size_or_zero(with_suffix(database, "-wal")) > 0;
  const std::string target = wal_has_data ? native : immutable_uri(database);
  ASSIGN_OR_RETURN(db::LedgerDb conn, db::open_raw(target, kReadOnlyFlags));
  return conn.query_opt("SELECT value FROM meta WHERE key = ?1", db::read_text0, "sync.closed_stamp");
}

std::optional<LockInfo> newest_closed_lock(const fs::path& ledger) {
  std::optional<LockInfo> newest;
  for (auto& record : scan_lock_files(ledger)) {
    if (!record.closed_at) continue;
    if (!newest || !(*record.closed_at < *newest->closed_at)) newest = std::move(record);
  }
  return newest;
}

std::optional<std::string> stale_copy_message(const fs::path& ledger, const std::vector<std::string>& sent_stamps,
                                              const std::optional<std::string>& last_sent) {
  const auto newest = newest_closed_lock(ledger);
  if (!newest || !newest->stamp) return std::nullopt;
  if (!is_plain_file(ledger)) return std::nullopt;
  const auto carried = read_closed_stamp(ledger);
  if (!carried.ok()) return std::nullopt;
  const std::string message = "This ledger was last closed on " + newest->computer + " at " +
                              format_local_short(*newest->closed_at) +
                              ", and the copy on this computer is older: Dropbox has not finished "
                              "bringing the newer one.";
  if (!carried->has_value()) return message;
  const std::string& stamp = **carried;
  if (stamp == *newest->stamp || (last_sent && stamp == *last_sent) ||
      std::find(sent_stamps.begin(), sent_stamps.end(), stamp) != sent_stamps.end()) {
    return std::nullopt;
  }
  return message;
}

void checkpoint_and_tidy_wal(const fs::path& database) {
  if (!is_plain_file(database)) return;
  const std::string& native = database.native();
  if (native.find('\0') == std::string::npos && platform::lossy_utf8(native) == native) {
    if (auto conn = db::open_raw(native, db::kOpenFlags); conn.ok()) {
      // A failed checkpoint leaves the log in place, which the size test below then respects.
      conn->exec_batch("PRAGMA wal_checkpoint(TRUNCATE);").ignore_error();
    }
  }
  const fs::path wal = with_suffix(database, "-wal");
  if (size_or_zero(wal) == 0) {
    remove_quietly(wal);
    remove_quietly(with_suffix(database, "-shm"));
  }
}

}  // namespace tessary::ledger_sync
