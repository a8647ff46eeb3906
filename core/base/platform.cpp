// The Linux implementation of the platform layer, and its test replacements.
#include "core/base/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <system_error>

namespace tessary::platform {

namespace {

// Test replacements; empty means "use the real thing".
struct Overrides {
  std::mutex mu;
  std::function<Instant()> clock;
  std::optional<std::uint32_t> pid;
  std::optional<std::string> name;
  std::function<bool(std::uint32_t)> probe;
  std::function<Result<void>(std::string_view)> file_step;
};

Overrides& overrides() {
  static Overrides o;
  return o;
}

bool is_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string trim_ascii(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_blank(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && is_blank(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

bool valid_utf8(std::string_view s) { return lossy_utf8(s) == s; }

// The single-letter process state from /proc/<pid>/stat ("R", "S", "Z" ...), or 0 when unknown.
char proc_state(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  // The command name sits in parentheses and may itself hold ") ": the state follows the last.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return 0;
  return line[close + 2];
}

bool real_process_running(std::uint32_t pid) {
  // 0 and values beyond pid_t would make kill() address a process group or every process.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  return proc_state(pid) != 'Z';
}

}  // namespace

Instant now() {
  {
    std::lock_guard lock(overrides().mu);
    if (overrides().clock) return overrides().clock();
  }
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

std::uint32_t process_id() {
  {
    std::lock_guard lock(overrides().mu);
    if (overrides().pid) return *overrides().pid;
  }
  return static_cast<std::uint32_t>(::getpid());
}

bool process_running(std::uint32_t pid) {
  std::function<bool(std::uint32_t)> probe;
  {
    std::lock_guard lock(overrides().mu);
    probe = overrides().probe;
  }
  return probe ? probe(pid) : real_process_running(pid);
}

std::optional<std::string> host_name() {
  {
    std::lock_guard lock(overrides().mu);
    if (overrides().name) {
      if (overrides().name->empty()) return std::nullopt;
      return overrides().name;
    }
  }
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
  std::string name = trim_ascii(buf);
  if (name.empty() || !valid_utf8(name)) return std::nullopt;
  return name;
}

std::optional<std::string> environment_computer_name() {
  {
    std::lock_guard lock(overrides().mu);
    if (overrides().name) {
      if (overrides().name->empty()) return std::nullopt;
      return overrides().name;
    }
  }
  for (const char* var : {"COMPUTERNAME", "HOSTNAME", "HOST"}) {
    const char* value = std::getenv(var);
    if (!value) continue;
    std::string name = trim_ascii(value);
    if (!name.empty() && valid_utf8(name)) return name;
  }
  return std::nullopt;
}

std::optional<std::string> computer_name() {
  if (std::optional<std::string> named = environment_computer_name()) return named;
  return host_name();
}

std::string lossy_utf8(std::string_view s) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) { n = 1; cp = c; }
    else if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
    bool ok = n > 0 && i + n <= s.size();
    for (std::size_t k = 1; ok && k < n; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8 either.
    if (ok && ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF))) {
      ok = false;
    }
    if (ok) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      ++i;
    }
  }
  return out;
}

std::string path_text(const std::filesystem::path& p) { return lossy_utf8(p.native()); }

std::filesystem::path normal_path(const std::filesystem::path& p) {
  if (p.empty()) return p;
  std::error_code ec;
  std::filesystem::path whole = std::filesystem::absolute(p, ec);
  if (ec) whole = p;  // no working folder to read: compared as written, still normalised
  std::filesystem::path normal = whole.lexically_normal();
  // "a/b/" and "a/b/.." keep an empty last element after normalising; the folder is the same.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

std::filesystem::path path_key(const std::filesystem::path& p) {
  const std::filesystem::path normal = normal_path(p);
  if (normal.empty()) return normal;
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(normal, ec);
  if (ec) return normal;  // an unreadable folder on the way: the written place stands for itself
  if (!resolved.has_filename() && resolved.has_relative_path()) resolved = resolved.parent_path();
  return resolved;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec_a, ec_b;
  // Both on disk: the file system knows (a link, a folder reached through a link, a hard link).
  if (std::filesystem::exists(a, ec_a) && std::filesystem::exists(b, ec_b)) {
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a, b, ec);
    if (!ec) return same;
  }
  return path_key(a) == path_key(b);
}

namespace {
void sync_path(const std::filesystem::path& p, int flags) {
  const int fd = ::open(p.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: a failed flush leaves the data where the kernel has it
  ::close(fd);
}
}  // namespace

Result<void> rename_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
  sync_path(from, O_RDONLY);
  if (::rename(from.c_str(), to.c_str()) != 0) return CoreError::io_errno(errno);
  const std::filesystem::path folder = to.has_parent_path() ? to.parent_path() : ".";
  sync_path(folder, O_RDONLY | O_DIRECTORY);
  return Ok();
}

Result<void> rename_new_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
  sync_path(from, O_RDONLY);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return CoreError::io_errno(errno);
    // A file system without the no-replace rename: a hard link refuses a taken name just as well,
    // and where there are no links either, the name is looked at just before the rename.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());  // the file stands under its new name; a leftover old name is harmless
    } else {
      if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return CoreError::io_errno(errno);
      struct stat taken {};
      if (::lstat(to.c_str(), &taken) == 0) return CoreError::io_errno(EEXIST);
      if (::rename(from.c_str(), to.c_str()) != 0) return CoreError::io_errno(errno);
    }
  }
  const std::filesystem::path folder = to.has_parent_path() ? to.parent_path() : ".";
  sync_path(folder, O_RDONLY | O_DIRECTORY);
  return Ok();
}

namespace {

// Writes every byte to `fd`, repeating writes that a signal interrupted.
// Io: the system's failure, or "failed to write whole buffer" when a write takes no byte.
Result<void> write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return CoreError::io_errno(errno);
    }
    if (n == 0) return CoreError::io(IoFailure{"failed to write whole buffer", 0});
    done += static_cast<std::size_t>(n);
  }
  return Ok();
}

// The file `path` names once its links are followed: `path` itself when it is no link (or cannot
// be looked at: the write that follows reports why). A relative link counts from its own folder.
// Io: the links go round in a loop, or one cannot be read.
Result<std::filesystem::path> followed_links(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  constexpr int kMaxLinks = 40;  // as many as the kernel follows before it answers ELOOP
  fs::path at = path;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec)) || ec) return at;
    fs::path next = fs::read_symlink(at, ec);
    if (ec) return CoreError::io_errno(ec.value());
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return CoreError::io_errno(ELOOP);
}

// Creates a file beside `path` that no other call uses: the name carries this process's id and
// a counter, and O_EXCL refuses a leftover of the same name (the next number is tried).
// Ok: the open descriptor and its path. Io: the folder refuses new files.
Result<std::pair<int, std::filesystem::path>> create_temp_beside(const std::filesystem::path& path, mode_t mode) {
  static std::atomic<std::uint64_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path temp = path;
    temp += ".tessary-part-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return std::pair<int, std::filesystem::path>(fd, temp);
    if (errno != EEXIST) return CoreError::io_errno(errno);
  }
  return CoreError::io_errno(EEXIST);
}

}  // namespace

Result<void> write_file_synced(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return CoreError::io_errno(errno);
  Result<void> written = write_all(fd, bytes);
  if (written.ok() && ::fsync(fd) != 0) written = CoreError::io_errno(errno);
  // The descriptor is closed once, whatever happened; a close failure counts as a write failure.
  if (::close(fd) != 0 && written.ok()) written = CoreError::io_errno(errno);
  return written;
}

namespace {

// Whether a folder's refusal of a new name (or of a rename onto the target) is one of its
// permissions rather than a fault of the disk: the file itself may still be written in place.
bool refused_by_folder(int err) { return err == EACCES || err == EPERM; }

// The in-place write: `bytes` over the open file `fd` (opened for writing at its start), which is
// cut to them and flushed. Another kind of file (a pipe, a device) takes the bytes as they come.
// Io: the system's failure; the file then holds what was written so far.
Result<void> write_in_place(int fd, const struct stat& st, std::string_view bytes) {
  const bool regular = S_ISREG(st.st_mode);
  if (regular && ::ftruncate(fd, 0) != 0) return CoreError::io_errno(errno);
  // Writes that would wait (a pipe opened without waiting for its reader) wait from here on.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);  // a failure leaves the writes as they are
  TRY(write_all(fd, bytes));
  if (regular && ::fsync(fd) != 0) return CoreError::io_errno(errno);
  return Ok();
}

// Writes `bytes` to a new file beside `target` and renames it over the target. With `old` (the
// target as it is) the new file first takes its owner, group and permission bits; without (no
// target yet) it is made as any other, with 0644 less the umask.
// Ok(true): replaced. Ok(false), only with `old`: the folder refuses the new file or the rename, or
// the owner or group cannot be kept; nothing is left beside the target and it is as it was.
// Io: otherwise a write, the new file or the rename failed; the target is as it was and nothing
// is left beside it.
Result<bool> replace_beside(const std::filesystem::path& target, const struct stat* old, std::string_view bytes) {
  // A new file in an old one's place starts private and takes the old one's owner and bits before
  // any byte is in it.
  auto created = create_temp_beside(target, old ? 0600 : 0644);
  if (!created.ok()) {
    if (old && refused_by_folder(created.error().code())) return false;
    return std::move(created).error();
  }
  auto [fd, temp] = *created;
  bool kept = !old || ::fchown(fd, old->st_uid, old->st_gid) == 0;
  Result<void> written = Ok();
  if (old && kept && ::fchmod(fd, old->st_mode & 0777) != 0) written = CoreError::io_errno(errno);
  if (kept && written.ok()) written = write_all(fd, bytes);
  // The descriptor is closed once, whatever happened; a close failure counts as a write failure.
  if (::close(fd) != 0 && written.ok()) written = CoreError::io_errno(errno);
  // rename_durably flushes the file before the rename and the folder after it.
  if (kept && written.ok()) {
    written = rename_durably(temp, target);
    // A sticky folder, say, lets the user make a file but not rename it over another's.
    if (old && !written.ok() && refused_by_folder(written.error().code())) kept = false;
  }
  if (!kept || !written.ok()) remove_quietly(temp);  // the target was never touched
  if (!kept) return false;
  if (!written.ok()) return std::move(written).error();
  return true;
}

// Closes a descriptor when the scope ends; a close failure of a descriptor only read or already
// flushed changes nothing.
struct ClosedAtEnd {
  int fd;
  ~ClosedAtEnd() { ::close(fd); }
};

}  // namespace

Result<void> replace_file_durably(const std::filesystem::path& path, std::string_view bytes) {
  ASSIGN_OR_RETURN(const std::filesystem::path target, followed_links(path));
  // A rename needs only the folder's permission, so the user's right to write the file itself is
  // asked first, by opening it for writing as the in-place write would (which changes nothing
  // yet); its refusal is the answer. O_NONBLOCK keeps a pipe without a reader from holding the call.
  const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) return CoreError::io_errno(errno);
    TRY(replace_beside(target, nullptr, bytes));  // no file yet: nothing to keep
    return Ok();
  }
  const ClosedAtEnd closed{fd};
  struct stat old {};
  if (::fstat(fd, &old) != 0) return CoreError::io_errno(errno);
  // A new file would part a hard link from its other names, and a pipe or a device is no file
  // to replace: those take the bytes where they are.
  if (!S_ISREG(old.st_mode) || old.st_nlink > 1) return write_in_place(fd, old, bytes);
  ASSIGN_OR_RETURN(const bool replaced, replace_beside(target, &old, bytes));
  if (replaced) return Ok();
  // The folder takes no new file, or the file's owner or group would change: the in-place write
  // keeps both, at the cost of a half-written file should the write fail.
  return write_in_place(fd, old, bytes);
}

bool is_plain_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::symlink_status(p, ec).type() == std::filesystem::file_type::regular;
}

std::uintmax_t size_or_zero(const std::filesystem::path& p) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(p, ec);
  return ec ? 0 : n;
}

void remove_quietly(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove(p, ec);  // a leftover is harmless and cleaned up by the next run
}

Result<void> file_step(std::string_view step) {
  std::function<Result<void>(std::string_view)> hook;
  {
    std::lock_guard lock(overrides().mu);
    hook = overrides().file_step;
  }
  return hook ? hook(step) : Ok();
}

void TEST_set_clock(std::function<Instant()> clock) {
  std::lock_guard lock(overrides().mu);
  overrides().clock = std::move(clock);
}
void TEST_set_process_id(std::optional<std::uint32_t> pid) {
  std::lock_guard lock(overrides().mu);
  overrides().pid = pid;
}
void TEST_set_computer_name(std::optional<std::string> name) {
  std::lock_guard lock(overrides().mu);
  overrides().name = std::move(name);
}
void TEST_set_liveness_probe(std::function<bool(std::uint32_t)> probe) {
  std::lock_guard lock(overrides().mu);
  overrides().probe = std::move(probe);
}
void TEST_set_file_step_hook(std::function<Result<void>(std::string_view)> hook) {
  std::lock_guard lock(overrides().mu);
  overrides().file_step = std::move(hook);
}

}  // namespace tessary::platform
