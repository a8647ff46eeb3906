// Benchmarks of the report figures on the generated 1M-transaction ledger: a year's category
// totals, its category grid by month (also as the first report on a new connection), the count
// and first page of its rows, and 25 years of net worth and of the investment accounts' portfolio
// series by month; and the Home view's two report calls: this month's category totals so far and
// 13 months of net worth by month.
//
//   TMPDIR=/some/folder build/bench/reports_bench
//
// Today is pinned to the last day of the generated history, so that the series cover its 25 years.
#include <benchmark/benchmark.h>

#include "bench/ledger_generator.h"
#include "core/reports/grid.h"
#include "core/reports/rows.h"
#include "core/reports/series.h"
#include "core/reports/totals.h"

namespace tessary::bench {
namespace {

constexpr std::int64_t kLedgerSize = 1000000;
const Date kToday{std::chrono::year{2025}, std::chrono::December, std::chrono::day{31}};

template <typename R>
void check(benchmark::State& state, const R& r) {
  if (!r.ok()) state.SkipWithError(r.error().display().c_str());
}

// The filter of a year's report over every account not kept separate.
reports::ReportFilter year_filter() {
  reports::ReportFilter f;
  f.from = Date{std::chrono::year{2024}, std::chrono::January, std::chrono::day{1}};
  f.to = Date{std::chrono::year{2024}, std::chrono::December, std::chrono::day{31}};
  return f;
}

void BM_CategoryTotalsOfAYear(benchmark::State& state) {
  OpenedLedger& l = opened_ledger(kLedgerSize);
  const reports::ReportFilter f = year_filter();
  for (auto _ : state) {
    auto totals = reports::category_totals(l.db, f);
    check(state, totals);
    benchmark::DoNotOptimize(totals);
  }
}

void BM_CategoryGridOfAYearByMonth(benchmark::State& state) {
  OpenedLedger& l = opened_ledger(kLedgerSize);
  const reports::ReportFilter f = year_filter();
  for (auto _ : state) {
    auto grid = reports::grid(l.db, f, reports::GridRows::Category, reports::GridColumns::Month, false);
    check(state, grid);
    benchmark::DoNotOptimize(grid);
  }
}

// The same grid on a connection just opened, as the first report after opening a ledger: nothing
// the connection keeps (trade rows, sums) is there yet.
void BM_CategoryGridFirstAfterOpening(benchmark::State& state) {
  const GeneratedLedger info = generated_ledger_or_abort(kLedgerSize);
  const reports::ReportFilter f = year_filter();
  for (auto _ : state) {
    state.PauseTiming();
    auto db = db::open_file(info.path);
    check(state, db);
    if (!db.ok()) break;
    state.ResumeTiming();
    auto grid = reports::grid(*db, f, reports::GridRows::Category, reports::GridColumns::Month, false);
    check(state, grid);
    benchmark::DoNotOptimize(grid);
  }
}

void BM_RowsOfAYear(benchmark::State& state) {
  OpenedLedger& l = opened_ledger(kLedgerSize);
  const reports::ReportFilter f = year_filter();
  for (auto _ : state) {
    auto page = reports::report_rows(l.db, f, 500, 0);
    check(state, page);
    benchmark::DoNotOptimize(page);
  }
}

void BM_NetWorthByMonthOver25Years(benchmark::State& state) {
  OpenedLedger& l = opened_ledger(kLedgerSize);
  for (auto _ : state) {
    auto points = reports::net_worth_series(l.db, reports::ReportFilter{}, 1, kToday);
    check(state, points);
    benchmark::DoNotOptimize(points);
  }
}

void BM_PortfolioSeriesByMonthOver25Years(benchmark::State& state) {
  OpenedLedger& l = opened_ledger(kLedgerSize);
  for (auto _ : state) {
    auto periods = reports::portfolio_series(l.db, reports::ReportFilter{}, 1, reports::FlowRule::Plain, kToday);
    check(state, periods);
    benchmark::DoNotOptimize(periods);
  }
}

// The Home view's month so far: the first of the month to today.
void BM_CategoryTotalsOfTheMonthSoFar(benchmark::State& state) {
  OpenedLedger& l = opened_ledger(kLedgerSize);
  reports::ReportFilter f;
  f.from = Date{std::chrono::year{2025}, std::chrono::December, std::chrono::day{1}};
  f.to = kToday;
  for (auto _ : state) {
    auto totals = reports::category_totals(l.db, f);
    check(state, totals);
    benchmark::DoNotOptimize(totals);
  }
}

// The Home view's net-worth line: the first of this month one year ago to today, by month.
void BM_NetWorthOf13MonthsByMonth(benchmark::State& state) {
  OpenedLedger& l = opened_ledger(kLedgerSize);
  reports::ReportFilter f;
  f.from = Date{std::chrono::year{2024}, std::chrono::December, std::chrono::day{1}};
  f.to = kToday;
  for (auto _ : state) {
    auto points = reports::net_worth_series(l.db, f, 1, kToday);
    check(state, points);
    benchmark::DoNotOptimize(points);
  }
}

BENCHMARK(BM_CategoryTotalsOfAYear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CategoryGridOfAYearByMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CategoryGridFirstAfterOpening)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsOfAYear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetWorthByMonthOver25Years)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PortfolioSeriesByMonthOver25Years)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CategoryTotalsOfTheMonthSoFar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetWorthOf13MonthsByMonth)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessary::bench

BENCHMARK_MAIN();
