// tessary: the desktop program. With a display it opens its window; `tessary --serve [--port N]`
// serves the same page on 127.0.0.1 instead (page mode).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "apps/desktop/app_state.h"
#include "apps/desktop/ledger/close.h"
#include "apps/desktop/ledger/lock_watcher.h"
#include "apps/desktop/ledger/repairs.h"
#include "apps/desktop/payloads/json.h"
#include "apps/desktop/runtime.h"
#include "apps/desktop/shell/page_server.h"
#include "apps/desktop/shell/stop_signals.h"
#include "apps/desktop/shell/window.h"
#include "apps/desktop/commands/system.h"
#include "apps/desktop/startup.h"

namespace {

using namespace tessary;

// Worker threads for command tasks and for blocking jobs.
constexpr std::size_t kTaskThreads = 4;
constexpr std::size_t kBlockingThreads = 8;

struct Options {
  bool serve = false;                 // page mode
  int port = 0;                       // page mode's port; 0: any free port
  std::vector<std::string> args;      // the command line without the page-mode options
  std::vector<std::string> restart;   // the command line after the program's path, page-mode
                                      // options included: what the program restarted by an
                                      // update is given, so that it runs as this one did
  std::string error;                  // why the command line is not usable
};

// The executable this process runs, as the system names it; empty when it cannot say.
std::string running_program() {
  std::error_code ec;  // an unreadable link leaves the program unknown
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

Options parse_options(int argc, char** argv) {
  Options o;
  o.args.push_back(argc > 0 ? argv[0] : "tessary");
  if (argc > 1) o.restart.assign(argv + 1, argv + argc);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--serve") {
      o.serve = true;
    } else if (a == "--port" || a.rfind("--port=", 0) == 0) {
      std::string value = a == "--port" ? (i + 1 < argc ? argv[++i] : "") : a.substr(7);
      char* end = nullptr;
      long n = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || n < 0 || n > 65535) {
        o.error = "--port wants a number from 0 to 65535, not '" + value + "'";
      }
      o.port = static_cast<int>(n);
    } else {
      o.args.push_back(a);
    }
  }
  return o;
}

// Start-up before any window or page server: resolve, claim and open the ledger into `state`.
// A failure is reported on standard error and ends the program.
bool start_or_report(desktop::AppState& state, const std::vector<std::string>& args) {
  auto started = desktop::start_up(state, desktop::resolve_ledger_path(), args, desktop::write_stderr_line);
  if (started) return true;
  desktop::write_stderr_line(started.error().display());
  return false;
}

int serve(const Options& options) {
  desktop::AppState state;
  state.program_args = options.restart;
  state.program = running_program();
  if (!start_or_report(state, options.args)) return 1;
  std::jthread watcher = desktop::start_lock_watcher(state);
  desktop::Runtime runtime(kTaskThreads, kBlockingThreads);
  {
    shell::PageServer server(state, runtime);
    auto bound = server.bind(options.port);
    if (!bound) {
      std::fprintf(stderr, "tessary: %s\n", bound.error().display().c_str());
      return 1;
    }
    std::printf("%s\n", server.address_line().c_str());
    std::fflush(stdout);
    desktop::start_background_work(state, runtime, desktop::write_stderr_line);
    // SIGINT and SIGTERM end the run like a closed window, also one that came during start-up:
    // the run then ends at once and the exit handling closes the ledger.
    shell::on_stop_request([&server] { server.stop(); });
    server.run();
    shell::on_stop_request({});
    desktop::on_run_event(server.context(), desktop::RunEvent::Exit);
    // Commands still running hold the server's context: let them end before the server goes.
    runtime.shut_down();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all: a stop asked for during start-up must still end with the ledger's close.
  shell::catch_stop_signals();
  // Before the engine's first use. Its memory statistics take one lock of the whole process on
  // every allocation, and the readers at open, side by side, queued for it; nothing here reads them.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);  // refused only once the engine has started: harmless
  Options options = parse_options(argc, argv);
  if (!options.error.empty()) {
    std::fprintf(stderr, "tessary: %s\n", options.error.c_str());
    return 2;
  }
  if (options.serve) return serve(options);

  // A second start hands its command line to the running window and ends before it touches
  // any ledger.
  if (shell::hand_over_to_running_instance(options.args)) return 0;
  if (!shell::display_available()) {
    std::fprintf(stderr, "tessary: no display; start `tessary --serve` to use the page in a browser\n");
    return 1;
  }
  desktop::AppState state;
  state.program_args = options.restart;
  state.program = running_program();
  if (!start_or_report(state, options.args)) return 1;
  std::jthread watcher = desktop::start_lock_watcher(state);
  desktop::Runtime runtime(kTaskThreads, kBlockingThreads);
  desktop::start_background_work(state, runtime, desktop::write_stderr_line);
  int code = shell::run_window(state, runtime, options.args);
  runtime.shut_down();
  return code;
}
