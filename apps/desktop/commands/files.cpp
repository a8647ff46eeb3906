// The text is written beside the target under a temporary name of its own and then renamed over
// it, made durable, so a failed write (a full disk, a folder that vanished) never leaves half a
// file where the user's export or an older copy of it was, and two exports to one path at once
// never write into each other's temporary file.
#include "apps/desktop/commands/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "core/base/platform.h"

namespace tessary::desktop {

namespace fs = std::filesystem;

namespace {

// Creates a file beside `path` that no other call uses: the name carries this process's id and
// a counter, and O_EXCL refuses a leftover of the same name (the next number is tried).
// Ok: the open descriptor and its path. Io: the folder refuses new files.
Result<std::pair<int, fs::path>> create_temp_beside(const fs::path& path) {
  static std::atomic<std::uint64_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path temp = path;
    temp += ".tessary-part-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return std::pair<int, fs::path>(fd, temp);
    if (errno != EEXIST) return CoreError::io_errno(errno);
  }
  return CoreError::io_errno(EEXIST);
}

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

// The page shows the system's own text, "No such file or directory (os error 2)", without the
// "io error: " that a CoreError's display puts before it.
CoreError as_shown(const CoreError& error) {
  return error.kind() == CoreError::Kind::Io ? CoreError::invalid(error.text()) : error;
}

}  // namespace

Result<std::string> cmd_write_text_file(Call& call) {
  ASSIGN_OR_RETURN(std::string path_text, call.args.text("path"));
  ASSIGN_OR_RETURN(std::string text, call.args.text("text"));
  const fs::path path(path_text);
  auto created = create_temp_beside(path);
  if (!created.ok()) return as_shown(created.error());
  auto [fd, temp] = *created;
  Result<void> written = write_all(fd, text);
  // The descriptor is closed once, whatever happened; a close failure counts as a write failure.
  if (::close(fd) != 0 && written.ok()) written = CoreError::io_errno(errno);
  if (!written.ok()) {
    std::error_code ignored;  // the leftover is only tidied; the target was never touched
    fs::remove(temp, ignored);
    return as_shown(written.error());
  }
  // rename_durably flushes the file before the rename and the folder after it.
  if (auto renamed = platform::rename_durably(temp, path); !renamed.ok()) {
    std::error_code ignored;  // as above
    fs::remove(temp, ignored);
    return as_shown(renamed.error());
  }
  return payloads::write(payloads::Json(static_cast<std::uint64_t>(text.size())));
}

}  // namespace tessary::desktop
