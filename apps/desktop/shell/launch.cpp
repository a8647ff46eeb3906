// Starting a helper program without a shell and without waiting for it.
#include "apps/desktop/shell/launch.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace tessary::shell {

Result<void> start_detached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return CoreError::io_errno(rc);
  // Reaped by a thread of its own so that no zombie stays behind and nobody waits.
  std::thread([pid]() {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return Ok();
}

Result<void> open_with_desktop(const std::string& target) {
  return start_detached("xdg-open", {target});
}

}  // namespace tessary::shell
