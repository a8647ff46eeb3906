// Benchmarks of the ledger-wide revaluation on generated ledgers of 100k and 1M transactions.
//
//   build/bench/rates_bench --benchmark_filter=100000
//
// The generated ledgers hold foreign postings with "fixed" home values only. NothingToReprice
// measures what every rate download and account edit pays on such a ledger: finding that no
// transaction holds a placeholder. RepricingOneYear turns the last year's foreign postings into
// placeholders, stores a rate per currency and month, and revalues; the change is rolled back
// outside the timed part, so the ledger keeps its state.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "bench/ledger_generator.h"
#include "core/rates/exchange.h"

namespace tessary::bench {
namespace {

using Opened = OpenedLedger;
Opened& ledger_of(std::int64_t size) { return opened_ledger(size); }

void BM_RevalueAllNothingToReprice(benchmark::State& state) {
  Opened& l = ledger_of(state.range(0));
  for (auto _ : state) {
    auto summary = rates::revalue_all(l.db);
    if (!summary.ok()) state.SkipWithError(summary.error().display().c_str());
    benchmark::DoNotOptimize(summary);
  }
}

// Placeholders on the last year's foreign balance-sheet postings, and monthly rates for them.
Result<void> prepare_repricing(db::LedgerDb& db) {
  TRY(db.exec_batch(
      "UPDATE postings SET rate_kind = 'lookup' WHERE rate_kind = 'fixed' "
      "AND date >= (SELECT date(MAX(date), '-1 year') FROM postings) "
      "AND account_id IN (SELECT id FROM accounts WHERE currency <> 'USD' "
      "AND kind NOT IN ('income', 'expense', 'equity'));"
      "WITH RECURSIVE m(d) AS (SELECT date(MAX(date), '-13 months', 'start of month') FROM postings "
      "UNION ALL SELECT date(d, '+1 month') FROM m WHERE d < (SELECT MAX(date) FROM postings)) "
      "INSERT OR REPLACE INTO rates(base, quote, date, rate_e9) "
      "SELECT 'USD', c.code, m.d, c.rate FROM m, (SELECT 'EUR' AS code, 920000000 AS rate UNION ALL "
      "SELECT 'GBP', 790000000 UNION ALL SELECT 'JPY', 150000000000 UNION ALL SELECT 'CAD', 1350000000) c;"));
  return Ok();
}

void BM_RevalueAllRepricingOneYear(benchmark::State& state) {
  Opened& l = ledger_of(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto begun = l.db.exec_batch("SAVEPOINT bench_reprice");
    auto prepared = prepare_repricing(l.db);
    if (!begun.ok() || !prepared.ok()) {
      state.SkipWithError("preparing the placeholders failed");
      break;
    }
    state.ResumeTiming();
    auto summary = rates::revalue_all(l.db);
    state.PauseTiming();
    if (!summary.ok()) state.SkipWithError(summary.error().display().c_str());
    state.counters["postings_valued"] = static_cast<double>(summary.ok() ? summary->postings_valued : 0);
    // Undone so that every iteration, and every later benchmark, sees the generated ledger.
    l.db.exec_batch("ROLLBACK TO bench_reprice; RELEASE bench_reprice").ignore_error();  // a bench aid
    state.ResumeTiming();
  }
}

#define TESSARY_LEDGER_SIZES(fn) \
  BENCHMARK(fn)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)

TESSARY_LEDGER_SIZES(BM_RevalueAllNothingToReprice);
TESSARY_LEDGER_SIZES(BM_RevalueAllRepricingOneYear);

}  // namespace
}  // namespace tessary::bench

BENCHMARK_MAIN();
