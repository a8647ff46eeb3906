// The catcher of SIGINT and SIGTERM.
#include "apps/desktop/shell/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

namespace tessary::shell {

namespace {

struct Catcher {
  std::atomic<bool> requested{false};
  int pipe_read = -1;
  int pipe_write = -1;                // written by the handler: async-signal-safe
  std::mutex mu;
  std::function<void()> stop;         // guarded by mu
};

Catcher& catcher() {
  static Catcher* c = new Catcher();  // never destroyed: the signal thread may outlive main
  return *c;
}

void on_signal(int) {
  const int saved = errno;  // a handler must leave errno as the interrupted code had it
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(catcher().pipe_write, &byte, 1);  // full pipe: one is enough
  errno = saved;
}

void answer_signals() {
  Catcher& c = catcher();
  char byte = 0;
  for (;;) {
    const ssize_t n = ::read(c.pipe_read, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    c.requested.store(true);
    std::lock_guard lock(c.mu);
    if (c.stop) c.stop();
  }
}

}  // namespace

void catch_stop_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    Catcher& c = catcher();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;  // no pipe: the signals keep their default action
    c.pipe_read = fds[0];
    c.pipe_write = fds[1];
    ::fcntl(c.pipe_write, F_SETFL, O_NONBLOCK);
    std::thread(answer_signals).detach();
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
  });
}

bool stop_requested() { return catcher().requested.load(); }

void on_stop_request(std::function<void()> stop) {
  Catcher& c = catcher();
  std::lock_guard lock(c.mu);
  c.stop = std::move(stop);
  if (c.stop && c.requested.load()) c.stop();
}

}  // namespace tessary::shell
