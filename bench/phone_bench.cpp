// Benchmarks of the phone pack on the generated 1M-transaction ledger:
//
//   build/bench/phone_bench
//
// The build reads every balance-sheet account's recent rows, the bills, the payee hints and the
// figure sections; its cost should follow the rows the pack carries, not the ledger's size.
// Two cases: the close, on the ledger's own connection, which has held the account list's figures
// since the opening; and the open-time thread, on a connection of its own opened for the pack.
// A third times the payee hints alone, on the close's connection.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench/ledger_generator.h"
#include "core/ledger/balances.h"
#include "core/mobile/pack.h"

namespace tessary::bench {
namespace {

constexpr std::int64_t kLedgerSize = 1000000;

void abort_on(const CoreError& e) {
  std::fprintf(stderr, "phone bench: %s\n", e.display().c_str());
  std::exit(1);
}

// The close: the connection has read the account list before, as the opening does.
void BM_BuildPhonePack(benchmark::State& state) {
  db::LedgerDb& db = opened_ledger(kLedgerSize).db;
  const Date today = ledger::today_local();
  if (auto warm = ledger::account_balances_as_of(db, today); !warm.ok()) abort_on(warm.error());
  for (auto _ : state) {
    auto pack = mobile::build_phone_pack(db, "bench", today);
    if (!pack.ok()) abort_on(pack.error());
    benchmark::DoNotOptimize(pack->transactions.size());
  }
}
BENCHMARK(BM_BuildPhonePack)->Unit(benchmark::kMillisecond);

// The payee hints alone, the section that walks payees' histories, for the pairs of a built pack.
void BM_PayeeHintsOfPack(benchmark::State& state) {
  db::LedgerDb& db = opened_ledger(kLedgerSize).db;
  const Date today = ledger::today_local();
  auto pack = mobile::build_phone_pack(db, "bench", today);
  if (!pack.ok()) abort_on(pack.error());
  mobile::CategoryLookup categories;
  for (const mobile::PackCategory& c : pack->categories) categories.emplace(c.id, c.path);
  for (auto _ : state) {
    auto hints = mobile::payee_defaults_section(db, pack->transactions, categories);
    if (!hints.ok()) abort_on(hints.error());
    benchmark::DoNotOptimize(hints->size());
  }
}
BENCHMARK(BM_PayeeHintsOfPack)->Unit(benchmark::kMillisecond);

// The open-time thread: a new connection for every pack.
void BM_BuildPhonePackOnNewConnection(benchmark::State& state) {
  const std::string path = opened_ledger(kLedgerSize).info.path;
  const Date today = ledger::today_local();
  for (auto _ : state) {
    auto db = db::open_file(path);
    if (!db.ok()) abort_on(db.error());
    auto pack = mobile::build_phone_pack(*db, "bench", today);
    if (!pack.ok()) abort_on(pack.error());
    benchmark::DoNotOptimize(pack->transactions.size());
  }
}
BENCHMARK(BM_BuildPhonePackOnNewConnection)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace tessary::bench

BENCHMARK_MAIN();
