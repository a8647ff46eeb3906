// Benchmarks of the asset-allocation commands' core calls on the generated 1M-transaction
// ledger (its brokerage trades make the holdings; the birth date puts the target on its age rule):
//
//   build/bench/alloc_bench --benchmark_min_warmup_time=3
//
// (the flag: this Google Benchmark honours the view's own warm-up only when it is given).
//
// The run works on a scratch copy of the cached ledger (removed when the run ends), as it writes the
// birth date, the settings of the set cases and the prices of the price case.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/ledger_generator.h"
#include "core/alloc/settings.h"
#include "core/alloc/view.h"
#include "core/invest/securities.h"
#include "core/prices/store.h"

namespace tessary::bench {
namespace {

constexpr std::int64_t kLedgerSize = 1000000;
const Date kToday{std::chrono::year{2026}, std::chrono::month{1}, std::chrono::day{15}};

void abort_on(const CoreError& e) {
  std::fprintf(stderr, "allocation bench set-up: %s\n", e.display().c_str());
  std::exit(1);
}

// The set cases write outside any transaction, as the commands do, so that the view's holdings
// memo can start; they write into the run's own copy, so the cached ledger keeps its recipe.
struct AllocLedger {
  GeneratedLedger info;  // the cached ledger, for its account ids
  db::LedgerDb& db;      // the connection on the run's copy
};

AllocLedger& alloc_ledger() {
  static ScratchCopy copy;
  static AllocLedger& opened = []() -> AllocLedger& {
    const GeneratedLedger info = generated_ledger_or_abort(kLedgerSize);
    open_scratch_copy(copy, info, "alloc-scratch");
    static AllocLedger l{info, *copy.db};
    if (auto r = db::meta_set(l.db, "retire.birth_date", "1980-06-15"); !r.ok()) abort_on(r.error());
    return l;
  }();
  return opened;
}

template <typename R>
void check(benchmark::State& state, const R& r) {
  if (!r.ok()) state.SkipWithError(r.error().display().c_str());
}

void BM_Allocation(benchmark::State& state) {
  AllocLedger& l = alloc_ledger();
  for (auto _ : state) {
    auto view = alloc::build_allocation(l.db, kToday);
    check(state, view);
    benchmark::DoNotOptimize(view);
  }
}

// The first view after a new price, which values every counted account's holdings again.
void BM_AllocationAfterAPrice(benchmark::State& state) {
  AllocLedger& l = alloc_ledger();
  auto held = l.db.query_one("SELECT security_id FROM postings WHERE account_id = ?1 AND security_id IS NOT NULL LIMIT 1",
                             db::read_text0, l.info.brokerage);
  if (!held.ok()) {
    state.SkipWithError(held.error().display().c_str());
    return;
  }
  std::int64_t price_e6 = 25000000;
  for (auto _ : state) {
    state.PauseTiming();
    check(state, prices::upsert_price(l.db, *held, kToday, ++price_e6, "typed"));
    state.ResumeTiming();
    auto view = alloc::build_allocation(l.db, kToday);
    check(state, view);
    benchmark::DoNotOptimize(view);
  }
}

void BM_SetTarget(benchmark::State& state) {
  AllocLedger& l = alloc_ledger();
  alloc::Target target;
  target.mode = "fixed";
  for (auto _ : state) {
    target.include_bank = !target.include_bank;
    check(state, alloc::set_target(l.db, target));
  }
}

void BM_SetSecurityMix(benchmark::State& state) {
  AllocLedger& l = alloc_ledger();
  auto securities = invest::list_securities(l.db);
  if (!securities.ok() || securities->empty()) {
    state.SkipWithError("no security in the generated ledger");
    return;
  }
  const std::string id = securities->front().id;
  bool set = false;
  for (auto _ : state) {
    set = !set;
    check(state, alloc::set_security_mix(l.db, id, set ? std::optional<alloc::Mix>(alloc::kAllBonds) : std::nullopt));
  }
}

void BM_SetAccountMix(benchmark::State& state) {
  AllocLedger& l = alloc_ledger();
  bool set = false;
  for (auto _ : state) {
    set = !set;
    check(state, alloc::set_account_mix(l.db, l.info.brokerage,
                                        set ? std::optional<alloc::Mix>(alloc::kAllBonds) : std::nullopt));
  }
}

// The first view on a fresh connection fills the holdings memo (seconds on this ledger, as for every
// screen that values the brokerage first); the warm-up keeps that out of the steady-state figure.
BENCHMARK(BM_Allocation)->Unit(benchmark::kMillisecond)->MinWarmUpTime(3);
BENCHMARK(BM_AllocationAfterAPrice)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SetTarget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetSecurityMix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetAccountMix)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessary::bench

BENCHMARK_MAIN();
