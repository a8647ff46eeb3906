// Single instance: the first start listens on a Unix socket in the user's runtime folder; a
// second start sends its command line there and ends before it touches any ledger.
//
// Wire form: the arguments (the program's path first), each followed by one NUL byte; the
// sender closes the connection at the end. Only a peer of the same user is heard.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"

namespace tessary::shell {

// $XDG_RUNTIME_DIR/tessary/instance.sock, or /tmp/tessary-<uid>/instance.sock without one.
std::string instance_socket_path();

// Sends `args` to a running instance. true: it took them (this start should end); false: no
// instance is listening.
bool hand_over_to_running_instance(const std::vector<std::string>& args);

// The listening side. Owns the socket file while alive.
class InstanceListener {
 public:
  ~InstanceListener();
  // Listens at `path` (its folder is made private to the user; a socket left by a crashed run is
  // replaced). Io: the socket could not be made.
  static Result<std::unique_ptr<InstanceListener>> listen(const std::string& path);
  // The listening descriptor, for the caller's event loop.
  int fd() const { return fd_; }
  // Accepts one waiting peer and reads its arguments. Nothing when the peer is another user or
  // sent nothing readable.
  std::optional<std::vector<std::string>> accept_one();

 private:
  InstanceListener(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

// Splits the wire form into its arguments.
std::vector<std::string> split_arguments(const std::string& wire);

}  // namespace tessary::shell
