// Benchmarks of the phone pack on the generated 1M-transaction ledger:
//
//   build/bench/phone_bench
//
// The build reads every balance-sheet account's recent rows, the bills, the payee hints and the
// figure sections; its cost should follow the rows the pack carries, not the ledger's size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench/ledger_generator.h"
#include "core/mobile/pack.h"

namespace tessary::bench {
namespace {

constexpr std::int64_t kLedgerSize = 1000000;

void abort_on(const CoreError& e) {
  std::fprintf(stderr, "phone bench: %s\n", e.display().c_str());
  std::exit(1);
}

void BM_BuildPhonePack(benchmark::State& state) {
  db::LedgerDb& db = opened_ledger(kLedgerSize).db;
  const Date today = ledger::today_local();
  for (auto _ : state) {
    auto pack = mobile::build_phone_pack(db, "bench", today);
    if (!pack.ok()) abort_on(pack.error());
    benchmark::DoNotOptimize(pack->transactions.size());
  }
}
BENCHMARK(BM_BuildPhonePack)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessary::bench

BENCHMARK_MAIN();
