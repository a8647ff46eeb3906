// Benchmarks of the icon reads on the generated 1M-transaction ledger, with nothing to fetch:
//
//   build/bench/icons_bench
//
// Every balance-sheet account gets an icon row without a logo and every payee but the first 50
// by name gets one too, inside one savepoint rolled back when the run ends, so the cached ledger
// keeps its recipe and size.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/ledger_generator.h"
#include "core/icons/badges.h"
#include "core/icons/store.h"
#include "core/icons/sweep.h"

namespace tessary::bench {
namespace {

constexpr std::int64_t kLedgerSize = 1000000;

void abort_on(const CoreError& e) {
  std::fprintf(stderr, "icons bench set-up: %s\n", e.display().c_str());
  std::exit(1);
}

db::LedgerDb& icons_ledger() {
  static db::LedgerDb* db = [] {
    db::LedgerDb& d = opened_ledger(kLedgerSize).db;
    if (auto s = d.exec_batch("SAVEPOINT icons_bench"); !s.ok()) abort_on(s.error());
    std::atexit([] { (void)opened_ledger(kLedgerSize).db.exec_batch("ROLLBACK TO icons_bench; RELEASE icons_bench"); });
    const auto s = d.exec_batch(
        "INSERT OR REPLACE INTO account_icons (account_id, name, source, fetched_at) "
        "SELECT id, 'bank.example', 'none', '2025-01-01T00:00:00.000Z' FROM accounts "
        "WHERE kind NOT IN ('income', 'expense', 'equity');"
        "INSERT OR REPLACE INTO payee_icons (payee_id, name, logo_b64, mime, source, fetched_at) "
        "SELECT id, 'shop.example', 'iVBORw0KGgo=', 'image/png', 'web', '2025-01-01T00:00:00.000Z' FROM payees "
        "WHERE id NOT IN (SELECT id FROM payees ORDER BY name LIMIT 50);");
    if (!s.ok()) abort_on(s.error());
    return &d;
  }();
  return *db;
}

void BM_PayeeIconsLeft(benchmark::State& state) {
  db::LedgerDb& db = icons_ledger();
  for (auto _ : state) {
    auto n = icons::count_payees_to_sweep(db);
    if (!n.ok()) abort_on(n.error());
    benchmark::DoNotOptimize(*n);
  }
}
BENCHMARK(BM_PayeeIconsLeft)->Unit(benchmark::kMillisecond);

// The candidates of one sweep batch of 12, as the page asks for them.
void BM_SweepBatchCollection(benchmark::State& state) {
  db::LedgerDb& db = icons_ledger();
  for (auto _ : state) {
    auto list = icons::payees_to_sweep(db, 12);
    if (!list.ok()) abort_on(list.error());
    benchmark::DoNotOptimize(list->size());
  }
}
BENCHMARK(BM_SweepBatchCollection)->Unit(benchmark::kMillisecond);

void BM_PayeeIcons(benchmark::State& state) {
  db::LedgerDb& db = icons_ledger();
  for (auto _ : state) {
    auto list = icons::payee_icons(db);
    if (!list.ok()) abort_on(list.error());
    benchmark::DoNotOptimize(list->size());
  }
}
BENCHMARK(BM_PayeeIcons)->Unit(benchmark::kMillisecond);

// The register pop-over's offer after an icon was stored: the other payees of the same shop that
// have no logo, for the first payee by name (one of the 50 left without a row).
void BM_SameShopPayees(benchmark::State& state) {
  db::LedgerDb& db = icons_ledger();
  auto first = db.query_one("SELECT id FROM payees ORDER BY name LIMIT 1", db::read_text0);
  if (!first.ok()) abort_on(first.error());
  for (auto _ : state) {
    auto list = icons::same_shop_payees(db, *first);
    if (!list.ok()) abort_on(list.error());
    benchmark::DoNotOptimize(list->size());
  }
}
BENCHMARK(BM_SameShopPayees)->Unit(benchmark::kMillisecond);

// What account_badges reads when no account is left to look up: the look-up list, then the badges.
void BM_AccountBadgesNothingToFetch(benchmark::State& state) {
  db::LedgerDb& db = icons_ledger();
  for (auto _ : state) {
    auto wanted = icons::accounts_to_look_up(db);
    if (!wanted.ok()) abort_on(wanted.error());
    if (!wanted->empty()) abort_on(CoreError::invalid("an account is still to look up"));
    auto badges = icons::account_badges(db);
    if (!badges.ok()) abort_on(badges.error());
    benchmark::DoNotOptimize(badges->size());
  }
}
BENCHMARK(BM_AccountBadgesNothingToFetch)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessary::bench

BENCHMARK_MAIN();
