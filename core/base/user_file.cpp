#include "core/base/user_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/platform.h"

namespace tessary::user_file {
namespace {

std::string name_of(const std::filesystem::path& path) {
  const auto name = path.filename();
  return platform::path_text(name.empty() ? path : name);
}

CoreError too_large(const std::filesystem::path& path, std::uint64_t size, std::uint64_t limit) {
  const std::uint64_t mib = (size + kMiB - 1) / kMiB;
  return CoreError::invalid(name_of(path) + " is too large (" + std::to_string(mib) + " MiB; the limit is " +
                            std::to_string(limit / kMiB) + " MiB)");
}

// Closes the descriptor when the read is over.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<std::string> read_user_file(const std::filesystem::path& path, std::uint64_t limit) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer before the type check refuses it.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) {
    // ENXIO: a socket or a device without a reader, which is no file to read either.
    if (errno == ENXIO) return CoreError::invalid(name_of(path) + " is not a file");
    return CoreError::io_errno(errno);
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return CoreError::io_errno(errno);
  if (!S_ISREG(st.st_mode)) return CoreError::invalid(name_of(path) + " is not a file");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit) return too_large(path, size, limit);
  // A regular file never blocks; clear the flag anyway so reads behave plainly.
  ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return CoreError::io_errno(errno);
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::uint64_t>(n) > limit) {
      return too_large(path, bytes.size() + static_cast<std::uint64_t>(n), limit);
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

Result<void> check_user_file(const std::filesystem::path& path, std::uint64_t limit) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return CoreError::io_errno(errno);
  if (!S_ISREG(st.st_mode)) return CoreError::invalid(name_of(path) + " is not a file");
  if (static_cast<std::uint64_t>(st.st_size) > limit) return too_large(path, static_cast<std::uint64_t>(st.st_size), limit);
  return Ok();
}

}  // namespace tessary::user_file
