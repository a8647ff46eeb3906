// Running the PDF text helper; see statements/pdf_text.h.
//
// The child is started with fork and execve (no shell, no search path), with its standard input
// and output on pipes made close-on-exec, so that no other child of this process holds them
// open. Between fork and execve only async-signal-safe calls run: dup2, close_range, setrlimit,
// execve, _exit.
// The parent writes the bytes and reads the text in one poll loop (a helper that writes before
// it has read everything cannot dead-lock it) until the output ends or the wall-clock limit
// passes, then kills the child if needed and always reaps it.
#include "core/connect/stmtfile/pdf_text.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace tessary::connect::stmtfile {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr std::size_t kMostOutput = std::size_t{64} << 20;  // more text than any statement holds

bool is_utf8(std::string_view s) {
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(s.size());
  if (s.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  while (i < n) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0) return false;
  }
  return true;
}

// SIGPIPE blocked on this thread while it writes to a helper that may already have died, and
// any SIGPIPE it raised taken away before the mask is restored.
class NoPipeSignal {
 public:
  NoPipeSignal() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~NoPipeSignal() {
    if (!already_pending_) {
      const timespec zero{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &zero) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool already_pending_ = false;
};

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

PdfTextHelper default_pdf_text_helper() {
  PdfTextHelper helper;
  if (const char* env = std::getenv("TESSARY_PDFTEXT"); env != nullptr && *env != '\0') {
    helper.program = env;
    return helper;
  }
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  helper.program = (ec ? std::filesystem::path() : self.parent_path()) / "tessary-pdftext";
  return helper;
}

std::optional<std::string> run_pdf_text_helper(const PdfTextHelper& helper, const char* mode,
                                               const std::vector<std::uint8_t>& bytes) {
  // Everything the child needs is made before fork: it may not allocate afterwards.
  const std::string program = helper.program.native();
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(mode), nullptr};
  std::string asan_options;
  std::vector<char*> envp;
  if (kAddressSanitizer) {
    // The sanitizer reserves terabytes of address space, so an address-space limit would stop the
    // helper before it starts; its own heap limit takes that place.
    asan_options = "ASAN_OPTIONS=detect_leaks=0:malloc_limit_mb=" + std::to_string(helper.memory_mib) +
                   ":hard_rss_limit_mb=" + std::to_string(helper.memory_mib);
    envp.push_back(asan_options.data());
  }
  envp.push_back(nullptr);
  const rlimit cpu{helper.cpu_seconds, helper.cpu_seconds + 1};
  const rlim_t memory_bytes = static_cast<rlim_t>(helper.memory_mib) << 20;
  const rlimit memory{memory_bytes, memory_bytes};
  const rlimit no_core{0, 0};  // a crashing helper leaves no core file behind

  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close_fd(in[0]);
    close_fd(in[1]);
    return std::nullopt;
  }
  int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);

  const pid_t pid = fork();
  if (pid == 0) {
    if (dup2(in[0], STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0) _exit(127);
    if (null_fd >= 0) dup2(null_fd, STDERR_FILENO);
    close_range(3, ~0U, 0);  // the helper holds nothing of ours but its three standard streams
    setrlimit(RLIMIT_CPU, &cpu);
    if (!kAddressSanitizer) setrlimit(RLIMIT_AS, &memory);
    setrlimit(RLIMIT_CORE, &no_core);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(null_fd);
  if (pid < 0) {
    close_fd(in[1]);
    close_fd(out[0]);
    return std::nullopt;
  }
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  fcntl(out[0], F_SETFL, O_NONBLOCK);

  NoPipeSignal no_pipe_signal;
  const auto deadline = std::chrono::steady_clock::now() + helper.wall_limit;
  std::string text;
  std::size_t written = 0;
  bool failed = false;
  if (bytes.empty()) close_fd(in[1]);
  while (out[0] >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      failed = true;
      break;
    }
    pollfd fds[2];
    nfds_t n = 0;
    fds[n++] = {out[0], POLLIN, 0};
    if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
    const int ready = poll(fds, n, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (n == 2 && fds[1].revents != 0) {
      const ssize_t w = write(in[1], bytes.data() + written, bytes.size() - written);
      if (w > 0) written += static_cast<std::size_t>(w);
      // The helper closing its input early is its own affair; what it writes still counts.
      if (w < 0 && errno != EAGAIN && errno != EINTR) close_fd(in[1]);
      if (written == bytes.size()) close_fd(in[1]);
    }
    if (fds[0].revents != 0) {
      char buffer[65536];
      const ssize_t r = read(out[0], buffer, sizeof buffer);
      if (r > 0) {
        text.append(buffer, static_cast<std::size_t>(r));
        if (text.size() > kMostOutput) {
          failed = true;
          break;
        }
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        close_fd(out[0]);
      }
    }
  }
  close_fd(in[1]);
  close_fd(out[0]);
  if (failed) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  if (!is_utf8(text)) return std::nullopt;
  return text;
}

std::optional<std::string> content_stream_text(const std::vector<std::uint8_t>& bytes, const PdfTextHelper& helper) {
  return run_pdf_text_helper(helper, "content", bytes);
}

std::optional<std::string> extract_pdf_text(const std::vector<std::uint8_t>& bytes, const PdfTextHelper& helper) {
  if (auto text = run_pdf_text_helper(helper, "layout", bytes); text && is_readable_text(*text)) return text;
  if (auto text = content_stream_text(bytes, helper); text && is_readable_text(*text)) return text;
  return std::nullopt;
}

bool is_readable_text(std::string_view text) {
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  int count = 0;
  while (i < n && count < 40) {
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    if (c < 0) continue;
    if ((c < 0x80 && ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')))) {
      ++count;
      continue;
    }
    const auto category = static_cast<UCharCategory>(u_charType(c));
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || category == U_DECIMAL_DIGIT_NUMBER ||
        category == U_LETTER_NUMBER || category == U_OTHER_NUMBER) {
      ++count;
    }
  }
  return count >= 40;
}

}  // namespace tessary::connect::stmtfile
