// Benchmarks of the price store on the generated ledgers: five years of one security's stored
// prices, the held securities of an update run, and forgetting a security's fetched prices.
//
//   build/bench/prices_bench --benchmark_filter=1000000
//
// Forgetting deletes five years of daily quotes, which are written again outside the timed part.
#include <benchmark/benchmark.h>

#include "bench/ledger_generator.h"
#include "core/prices/store.h"
#include "core/prices/update.h"

namespace tessary::bench {
namespace {

template <typename R>
void check(benchmark::State& state, const R& r) {
  if (!r.ok()) state.SkipWithError(r.error().display().c_str());
}

Date ymd(int y, unsigned m, unsigned d) { return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}; }

// The security with the most stored prices.
Result<std::string> most_priced(db::LedgerDb& db) {
  return db.query_one("SELECT security_id FROM prices GROUP BY security_id ORDER BY COUNT(*) DESC LIMIT 1",
                      db::read_text0);
}

void BM_PriceHistoryFiveYears(benchmark::State& state) {
  OpenedLedger& l = opened_ledger(state.range(0));
  auto id = most_priced(l.db);
  check(state, id);
  if (!id.ok()) return;
  std::size_t points = 0;
  for (auto _ : state) {
    auto history = prices::price_history(l.db, *id, ymd(2021, 1, 1), ymd(2025, 12, 31));
    check(state, history);
    if (history.ok()) points = history->size();
    benchmark::DoNotOptimize(history);
  }
  state.counters["points"] = static_cast<double>(points);
}

void BM_HeldSecurities(benchmark::State& state) {
  OpenedLedger& l = opened_ledger(state.range(0));
  check(state, prices::held_securities(l.db));  // the first read builds its index once
  for (auto _ : state) {
    auto held = prices::held_securities(l.db);
    check(state, held);
    benchmark::DoNotOptimize(held);
  }
}

void BM_ForgetFetchedPrices(benchmark::State& state) {
  OpenedLedger& l = opened_ledger(state.range(0));
  auto id = most_priced(l.db);
  check(state, id);
  if (!id.ok()) return;
  const std::string security = *id;
  // Five years of daily quotes beside what the ledger already holds.
  auto write = [&]() -> Result<void> {
    TRY(l.db.exec_batch("BEGIN"));
    for (int day = 0; day < 5 * 365; ++day) {
      const Date d{std::chrono::sys_days(ymd(2030, 1, 1)) + std::chrono::days(day)};
      TRY(prices::upsert_price(l.db, security, d, 10000000 + day, "yahoo:BENCH"));
    }
    return l.db.exec_batch("COMMIT");
  };
  for (auto _ : state) {
    state.PauseTiming();
    check(state, write());
    state.ResumeTiming();
    auto deleted = prices::forget_fetched_prices(l.db, security);
    check(state, deleted);
  }
}

#define TESSARY_PRICES_BENCH(fn) \
  BENCHMARK(fn)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)

TESSARY_PRICES_BENCH(BM_PriceHistoryFiveYears);
TESSARY_PRICES_BENCH(BM_HeldSecurities);
TESSARY_PRICES_BENCH(BM_ForgetFetchedPrices)->Iterations(10);

}  // namespace
}  // namespace tessary::bench

BENCHMARK_MAIN();
