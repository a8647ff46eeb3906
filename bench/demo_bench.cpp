// Benchmark of the demo ledger build, as the demo command runs it: a new ledger file, the
// schema, and the whole three-year household for one fixed day (target: well under 2 s).
//
//   build/bench/demo_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "core/db/connection.h"
#include "core/demo/build.h"

namespace tessary::bench {
namespace {

namespace fs = std::filesystem;

Date day(int y, unsigned m, unsigned d) { return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}; }

void BM_BuildDemoLedgerFile(benchmark::State& state) {
  const fs::path folder = fs::temp_directory_path() / ("tessary-demo-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  int run = 0;
  for (auto _ : state) {
    const fs::path file = folder / ("demo-" + std::to_string(run++) + ".db");
    auto db = db::open_file(file.string());
    if (!db.ok()) {
      state.SkipWithError(db.error().display().c_str());
      break;
    }
    auto built = demo::build_demo_ledger(*db, day(2026, 12, 16), demo::kDemoSeed);
    if (!built.ok()) {
      state.SkipWithError(built.error().display().c_str());
      break;
    }
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}
BENCHMARK(BM_BuildDemoLedgerFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tessary::bench

BENCHMARK_MAIN();
