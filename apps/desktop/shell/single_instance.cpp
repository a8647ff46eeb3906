// The single-instance socket.
#include "apps/desktop/shell/single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tessary::shell {

namespace {

// A sender gets this long to deliver its arguments; a stuck one is dropped.
constexpr int kReadTimeoutMs = 2000;

bool make_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

int connect_to(const std::string& path) {
  sockaddr_un addr;
  if (!make_address(path, addr)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

std::string instance_socket_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base = (runtime != nullptr && *runtime != '\0')
                         ? std::string(runtime) + "/tessary"
                         : "/tmp/tessary-" + std::to_string(::getuid());
  return base + "/instance.sock";
}

bool hand_over_to_running_instance(const std::vector<std::string>& args) {
  int fd = connect_to(instance_socket_path());
  if (fd < 0) return false;
  std::string wire;
  for (const std::string& a : args) {
    wire += a;
    wire += '\0';
  }
  bool sent = write_all(fd, wire);
  ::shutdown(fd, SHUT_WR);
  // Wait until the running instance has read everything and closed its side.
  char byte;
  pollfd p{fd, POLLIN, 0};
  if (sent && ::poll(&p, 1, kReadTimeoutMs) > 0) (void)::recv(fd, &byte, 1, 0);
  ::close(fd);
  return sent;
}

std::vector<std::string> split_arguments(const std::string& wire) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < wire.size()) {
    std::size_t end = wire.find('\0', start);
    if (end == std::string::npos) end = wire.size();
    out.push_back(wire.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

Result<std::unique_ptr<InstanceListener>> InstanceListener::listen(const std::string& path) {
  const std::string folder = folder_of(path);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return CoreError::io_errno(errno);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return CoreError::io_errno(errno);
  // The folder must be ours and private: otherwise another user could stand in for us.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    return CoreError::io_message(folder + " is not a private folder of this user");
  }
  sockaddr_un addr;
  if (!make_address(path, addr)) return CoreError::io_message(path + ": socket path too long");
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return CoreError::io_errno(errno);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int err = errno;
    // A socket file that no one answers is left over from a run that crashed.
    int probe = err == EADDRINUSE ? connect_to(path) : -1;
    if (err != EADDRINUSE || probe >= 0) {
      if (probe >= 0) ::close(probe);
      ::close(fd);
      return CoreError::io_errno(err);
    }
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      err = errno;
      ::close(fd);
      return CoreError::io_errno(err);
    }
  }
  if (::listen(fd, 8) != 0) {
    int err = errno;
    ::close(fd);
    return CoreError::io_errno(err);
  }
  return std::unique_ptr<InstanceListener>(new InstanceListener(fd, path));
}

InstanceListener::~InstanceListener() {
  ::close(fd_);
  ::unlink(path_.c_str());
}

std::optional<std::vector<std::string>> InstanceListener::accept_one() {
  int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) return std::nullopt;
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
    ::close(peer);
    return std::nullopt;
  }
  std::string wire;
  char buf[4096];
  for (;;) {
    pollfd p{peer, POLLIN, 0};
    if (::poll(&p, 1, kReadTimeoutMs) <= 0) break;
    ssize_t n = ::recv(peer, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    wire.append(buf, static_cast<std::size_t>(n));
    if (wire.size() > (1u << 20)) break;  // no command line is this long
  }
  ::close(peer);
  if (wire.empty()) return std::nullopt;
  return split_arguments(wire);
}

}  // namespace tessary::shell
