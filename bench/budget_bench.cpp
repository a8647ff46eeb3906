// Benchmarks of the budget on the generated 1M-transaction ledger, with a monthly budget from
// January 2025 on every top-level expense category and half of them changed in July:
//
//   build/bench/budget_bench
//
// The budget rows are added inside one savepoint that is rolled back when the run ends, so the
// cached ledger keeps its recipe and size. Today is pinned to the last month of the generated
// history, so the month's window holds a full year of spending.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/ledger_generator.h"
#include "core/budget/month.h"
#include "core/budget/store.h"
#include "core/ledger/accounts.h"

namespace tessary::bench {
namespace {

constexpr std::int64_t kLedgerSize = 1000000;

const Date kToday{std::chrono::year{2025}, std::chrono::December, std::chrono::day{15}};

void abort_on(const CoreError& e) {
  std::fprintf(stderr, "budget bench set-up: %s\n", e.display().c_str());
  std::exit(1);
}

struct BudgetLedger {
  db::LedgerDb* db = nullptr;
  std::string category;  // a top-level expense category with a budget
};

BudgetLedger& budget_ledger() {
  static BudgetLedger b = [] {
    OpenedLedger& opened = opened_ledger(kLedgerSize);
    BudgetLedger out;
    out.db = &opened.db;
    db::LedgerDb& db = opened.db;
    if (auto r = db.exec_batch("SAVEPOINT budget_bench"); !r.ok()) abort_on(r.error());
    std::atexit([] { (void)opened_ledger(kLedgerSize).db.exec_batch("ROLLBACK TO budget_bench; RELEASE budget_bench"); });
    auto accounts = ledger::list_accounts(db);
    if (!accounts.ok()) abort_on(accounts.error());
    int n = 0;
    for (const ledger::LedgerAccount& a : *accounts) {
      if (a.kind != ledger::AccountKind::Expense || a.parent_id) continue;
      if (out.category.empty()) out.category = a.id;
      if (auto r = budget::set_budget(db, a.id, "2025-01", 10000 + 100 * n); !r.ok()) abort_on(r.error());
      if (n % 2 == 0) {
        if (auto r = budget::set_budget(db, a.id, "2025-07", 12000 + 100 * n); !r.ok()) abort_on(r.error());
      }
      ++n;
    }
    if (out.category.empty()) abort_on(CoreError::invalid("the generated ledger has no expense category"));
    return out;
  }();
  return b;
}

template <typename R>
void check(benchmark::State& state, const R& r) {
  if (!r.ok()) state.SkipWithError(r.error().display().c_str());
}

void BM_BudgetMonth(benchmark::State& state) {
  BudgetLedger& b = budget_ledger();
  for (auto _ : state) {
    auto month = budget::budget_month(*b.db, "2025-12", kToday);
    check(state, month);
    benchmark::DoNotOptimize(month);
  }
}

void BM_BudgetYear(benchmark::State& state) {
  BudgetLedger& b = budget_ledger();
  for (auto _ : state) {
    auto year = budget::budget_year(*b.db, 2025, kToday);
    check(state, year);
    benchmark::DoNotOptimize(year);
  }
}

void BM_BudgetSet(benchmark::State& state) {
  BudgetLedger& b = budget_ledger();
  std::int64_t amount = 20000;
  for (auto _ : state) {
    auto set = budget::set_budget(*b.db, b.category, "2025-10", ++amount);
    check(state, set);
  }
}

BENCHMARK(BM_BudgetMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BudgetYear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BudgetSet)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessary::bench

BENCHMARK_MAIN();
