// Start-up of the program on the generated 1M-transaction ledger: `tessary --serve` is started on
// a copy of it and timed until it answers its first `ledger_info`, the way the page's frame starts.
//
//   build/bench/startup_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//
// TESSARY_BENCH_EXE=<path> starts that program instead of this build's.
//
// Three cases: a warm file whose daily backup exists already, the day's first opening, whose
// backup (a copy of the whole file) has to be made, and a warm file timed until its first
// `accounts` answer (which waits for the memos that start-up fills in the background). The first
// two also report that moment as the counter "first_accounts_ms". Each run ends the program with
// SIGTERM, as closing the window does, outside the timed part. The copy is opened once before
// any case, untimed, so that the repairs of a ledger's first opening after an upgrade (timed on
// their own by the third case) are not counted in every start-up.
//
// A fourth case runs the opening's repair steps one after another on a copy, as the program runs
// them on every opening, and reports each step's time as a counter in milliseconds.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "apps/desktop/ledger/repairs.h"
#include "bench/ledger_generator.h"
#include "core/money/amounts.h"

extern char** environ;

namespace tessary::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kSize = 1000000;

// A folder of the bench's own with a copy of the generated ledger, made once per run.
struct Place {
  fs::path root;    // the bench's folder: "home" and "books" under it
  fs::path ledger;  // the copy
};

fs::path made_root;  // the bench's folder once made, to be removed at the end

const Place& place() {
  static const Place p = [] {
    GeneratedLedger generated = generated_ledger_or_abort(kSize);
    Place out;
    out.root = fs::temp_directory_path() / ("tessary-startup-bench-" + std::to_string(getpid()));
    out.ledger = out.root / "books" / "ledger.db";
    fs::create_directories(out.ledger.parent_path());
    fs::create_directories(out.root / "home");
    fs::copy_file(generated.path, out.ledger, fs::copy_options::overwrite_existing);
    made_root = out.root;
    return out;
  }();
  return p;
}

// The program started: this build's, or the one TESSARY_BENCH_EXE names (an older build, to time
// old and new in turns with the same bench).
std::string program_path() {
  const char* other = std::getenv("TESSARY_BENCH_EXE");
  return other != nullptr && *other != '\0' ? other : TESSARY_EXE;
}

struct Program {
  pid_t pid = -1;
  int out = -1;  // its standard output
};

Program start_program() {
  const Place& p = place();
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<std::string> env_text = {"HOME=" + (p.root / "home").string(), "TESSARY_DB=" + p.ledger.string(),
                                       "PATH=/usr/bin:/bin"};
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::string exe = program_path(), serve = "--serve";
  char* argv[] = {exe.data(), serve.data(), nullptr};
  Program program;
  if (posix_spawn(&program.pid, exe.c_str(), &actions, nullptr, argv, env.data()) != 0) program.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  program.out = pipe_fds[0];
  return program;
}

// The first line of the program's output.
std::string first_line(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

void end_program(Program& program) {
  if (program.pid > 0) {
    kill(program.pid, SIGTERM);
    int status = 0;
    waitpid(program.pid, &status, 0);
  }
  if (program.out >= 0) close(program.out);
}

// Starts the program once, untimed, and ends it after its address line: the opening's one-time
// repairs are then behind the copy.
void open_once() {
  static const bool opened = [] {
    Program program = start_program();
    first_line(program.out);
    end_program(program);
    return true;
  }();
  (void)opened;
}

// Starts the program and times its first answers; `first_open` removes today's backup first;
// `until_accounts` times up to the first `accounts` answer instead of the first `ledger_info`.
void start_up_bench(benchmark::State& state, bool first_open, bool until_accounts = false) {
  const Place& p = place();
  open_once();
  const fs::path backups = p.ledger.parent_path() / "backups";
  const fs::path today = backups / ("ledger-" + ledger::format_date(ledger::today_local()) + ".db");
  double accounts_ms = 0;
  double slowest_ms = 0;  // the mark holds for every start-up, not only on average
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::create_directories(backups, ec);
    if (first_open) {
      fs::remove(today, ec);
    } else if (!fs::exists(today)) {
      std::FILE* f = std::fopen(today.c_str(), "w");  // the day's copy exists already
      if (f) std::fclose(f);
    }
    state.ResumeTiming();
    const auto started = Clock::now();
    Program program = start_program();
    const std::string line = first_line(program.out);
    const std::string prefix = "Tessary page: http://127.0.0.1:";
    if (line.rfind(prefix, 0) != 0) {
      end_program(program);
      state.SkipWithError(("no address line: " + line).c_str());
      break;
    }
    const int port = std::stoi(line.substr(prefix.size()));
    const std::string token = line.substr(line.find("token=") + 6);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(120, 0);
    httplib::Headers headers = {{"X-Tessary-Token", token}};
    auto info = client.Post("/invoke/ledger_info", headers, "{}", "application/json");
    if (!info || info->status != 200) {
      end_program(program);
      state.SkipWithError("ledger_info failed");
      break;
    }
    if (!until_accounts) state.PauseTiming();
    auto accounts = client.Post("/invoke/accounts", headers, "{}", "application/json");
    if (until_accounts) state.PauseTiming();
    const double took_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    accounts_ms += took_ms;
    slowest_ms = std::max(slowest_ms, took_ms);
    if (first_open) {
      // Let the copy finish, so that the close does not cut it short while it is timed.
      while (!fs::exists(today)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    end_program(program);
    state.ResumeTiming();
    if (!accounts || accounts->status != 200) {
      state.SkipWithError("accounts failed");
      break;
    }
  }
  state.counters["first_accounts_ms"] = benchmark::Counter(accounts_ms / static_cast<double>(state.iterations()));
  state.counters["slowest_ms"] = benchmark::Counter(slowest_ms);
}

// Every repair step of the opening, in its order, on a copy of the generated ledger. Argument 0:
// a copy made afresh for each run (outside the timed part), the first opening of a long-kept
// ledger after the steps were added, when they have the most to do. Argument 1: the openings
// after that one, on a copy whose steps have all run once already (outside the timed part).
void BM_StartUpRepairs(benchmark::State& state) {
  const bool again = state.range(0) == 1;
  const Place& p = place();
  const fs::path copy = p.root / (again ? "repaired" : "repairs") / "ledger.db";
  const desktop::LineSink quiet = [](const std::string&) {};
  auto fresh_copy = [&]() -> Result<db::LedgerDb> {
    std::error_code ec;
    fs::create_directories(copy.parent_path(), ec);
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(copy.string() + suffix, ec);
    fs::copy_file(generated_ledger_or_abort(kSize).path, copy, fs::copy_options::overwrite_existing, ec);
    return db::open_file(copy.string());
  };
  if (again) {
    auto db = fresh_copy();
    if (!db.ok()) {
      state.SkipWithError(db.error().display().c_str());
      return;
    }
    desktop::run_startup_repairs(desktop::RepairRun{*db, copy, copy, quiet});
  }
  std::map<std::string, double> step_ms;
  for (auto _ : state) {
    state.PauseTiming();
    auto db = again ? db::open_file(copy.string()) : fresh_copy();
    if (!db.ok()) {
      state.SkipWithError(db.error().display().c_str());
      break;
    }
    state.ResumeTiming();
    const desktop::RepairRun run{*db, copy, copy, quiet};
    for (const desktop::StartupRepair& step : desktop::startup_repairs()) {
      const auto started = Clock::now();
      step.run(run);
      step_ms[std::string(step.name)] += std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    }
  }
  for (const auto& [name, ms] : step_ms)
    state.counters[name + "_ms"] = benchmark::Counter(ms / static_cast<double>(state.iterations()));
}

void BM_StartUpWarmFile(benchmark::State& state) { start_up_bench(state, false); }
void BM_StartUpDaysFirstOpen(benchmark::State& state) { start_up_bench(state, true); }
void BM_StartUpFirstAccounts(benchmark::State& state) { start_up_bench(state, false, true); }

BENCHMARK(BM_StartUpRepairs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_StartUpWarmFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StartUpDaysFirstOpen)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StartUpFirstAccounts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace tessary::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  if (!tessary::bench::made_root.empty()) std::filesystem::remove_all(tessary::bench::made_root, ec);  // a gigabyte
  return 0;
}
