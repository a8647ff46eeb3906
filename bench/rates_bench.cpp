// Benchmarks of the ledger-wide revaluation and of the page's rate reads on generated ledgers of
// 100k and 1M transactions.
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

#include "apps/desktop/ledger/info.h"
#include "bench/ledger_generator.h"
#include "core/rates/exchange.h"
#include "core/rates/store.h"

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

// Ten years of daily euro rates, up to the ledger's last posting day, for the page's reads. Kept
// in the savepoint "bench_rates", which the caller rolls back.
Result<void> store_daily_rates(db::LedgerDb& db) {
  TRY(db.exec_batch(
      "SAVEPOINT bench_rates;"
      "WITH RECURSIVE d(day, n) AS (SELECT date(MAX(date), '-10 years'), 0 FROM postings "
      "UNION ALL SELECT date(day, '+1 day'), n + 1 FROM d WHERE day < (SELECT MAX(date) FROM postings)) "
      "INSERT OR REPLACE INTO rates(base, quote, date, rate_e9, source) "
      "SELECT 'USD', 'EUR', day, 900000000 + n, 'ECB' FROM d"));
  return Ok();
}

// What the rate chart asks: the stored rates of the last five years.
void BM_RateHistoryFiveYears(benchmark::State& state) {
  Opened& l = ledger_of(state.range(0));
  if (!store_daily_rates(l.db).ok()) {
    state.SkipWithError("storing the rates failed");
    return;
  }
  auto last = rates::last_rate_date(l.db, "USD", "EUR");
  if (!last.ok() || !*last) {
    state.SkipWithError("no rates stored");
    return;
  }
  const Date to = **last;
  const Date from(std::chrono::sys_days(to) - std::chrono::days(5 * 365));
  for (auto _ : state) {
    auto points = rates::rate_history(l.db, "USD", "EUR", from, to);
    if (!points.ok()) state.SkipWithError(points.error().display().c_str());
    benchmark::DoNotOptimize(points);
  }
  l.db.exec_batch("ROLLBACK TO bench_rates; RELEASE bench_rates").ignore_error();  // a bench aid
}

// The latest rate of every foreign currency, as every ledger_info and rate update answers it.
void BM_CurrentFxRates(benchmark::State& state) {
  Opened& l = ledger_of(state.range(0));
  if (!store_daily_rates(l.db).ok()) {
    state.SkipWithError("storing the rates failed");
    return;
  }
  for (auto _ : state) {
    auto quotes = desktop::current_fx_rates(l.db);
    if (!quotes.ok()) state.SkipWithError(quotes.error().display().c_str());
    benchmark::DoNotOptimize(quotes);
  }
  l.db.exec_batch("ROLLBACK TO bench_rates; RELEASE bench_rates").ignore_error();  // a bench aid
}

// Where a currency's first download starts: its first posting day.
void BM_FirstPostingOfCurrency(benchmark::State& state) {
  Opened& l = ledger_of(state.range(0));
  for (auto _ : state) {
    auto first = rates::first_posting_date(l.db, "EUR");
    if (!first.ok()) state.SkipWithError(first.error().display().c_str());
    benchmark::DoNotOptimize(first);
  }
}

#define TESSARY_LEDGER_SIZES(fn) \
  BENCHMARK(fn)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)

TESSARY_LEDGER_SIZES(BM_RevalueAllNothingToReprice);
TESSARY_LEDGER_SIZES(BM_RevalueAllRepricingOneYear);
TESSARY_LEDGER_SIZES(BM_RateHistoryFiveYears);
TESSARY_LEDGER_SIZES(BM_CurrentFxRates);
TESSARY_LEDGER_SIZES(BM_FirstPostingOfCurrency);

}  // namespace
}  // namespace tessary::bench

BENCHMARK_MAIN();
