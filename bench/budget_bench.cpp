// Benchmarks of the budget on the generated 1M-transaction ledger, with a monthly budget from
// January 2025 on every top-level expense category and half of them changed in July:
//
//   build/bench/budget_bench
//
// The budget rows are committed, as the program does (its reads keep a memo only outside a
// transaction), and removed when the run ends, so the cached ledger keeps its recipe; setting
// them again on the next run gives the same rows. Today is pinned to the last month of the
// generated history, so the month's window holds a full year of spending.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/ledger_generator.h"
#include "core/budget/month.h"
#include "core/budget/store.h"
#include "core/ledger/accounts.h"
#include "core/ledger/transactions.h"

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
  std::string bank;      // the busiest account, to spend from
};

BudgetLedger& budget_ledger() {
  static BudgetLedger b = [] {
    OpenedLedger& opened = opened_ledger(kLedgerSize);
    BudgetLedger out;
    out.db = &opened.db;
    out.bank = opened.info.busiest_account;
    db::LedgerDb& db = opened.db;
    std::atexit([] {
      // The rows this run added, and the entries of the after-write case.
      (void)opened_ledger(kLedgerSize).db.exec_batch(
          "DELETE FROM budget_amounts; DELETE FROM transactions WHERE memo = 'budget bench'");
    });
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

// The month right after a purchase is entered: what the page shows on its next look.
void BM_BudgetMonthAfterWrite(benchmark::State& state) {
  BudgetLedger& b = budget_ledger();
  ledger::TransactionRecord t;
  t.date = Date{std::chrono::year{2025}, std::chrono::December, std::chrono::day{14}};
  t.memo = "budget bench";
  ledger::PostingRecord out, in;
  out.account_id = b.bank;
  out.amount = -1234;
  in.account_id = b.category;
  in.amount = 1234;
  t.postings = {out, in};
  for (auto _ : state) {
    state.PauseTiming();
    check(state, ledger::insert_transaction(*b.db, t));
    state.ResumeTiming();
    auto month = budget::budget_month(*b.db, "2025-12", kToday);
    check(state, month);
    benchmark::DoNotOptimize(month);
  }
}

// The first month on a connection, before it holds any spending: the window's grouped read.
void BM_BudgetMonthFirstRead(benchmark::State& state) {
  BudgetLedger& b = budget_ledger();
  const std::string path = opened_ledger(kLedgerSize).info.path;
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = db::open_file(path);
    if (!fresh.ok()) {
      state.SkipWithError(fresh.error().display().c_str());
      break;
    }
    state.ResumeTiming();
    auto month = budget::budget_month(*fresh, "2025-12", kToday);
    check(state, month);
    benchmark::DoNotOptimize(month);
  }
  (void)b;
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
BENCHMARK(BM_BudgetMonthFirstRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BudgetMonthAfterWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BudgetYear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BudgetSet)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessary::bench

BENCHMARK_MAIN();
