// Benchmarks of the retirement planner on the generated 1M-transaction ledger with planner data
// added (a birth date, treatments, a pension account, pension and work streams, quarterly
// readings over 20 years):
//
//   build/bench/retire_bench
//
// Beside each planner call sits the reports-core call it is built on, so that the planner's own
// cost is the difference. The planner data is committed, as the program does (the account list's
// memo of sums works only outside a transaction), into a copy of the cached ledger made for the
// run and removed when it ends, so the cached ledger itself is only ever read.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "bench/ledger_generator.h"
#include "core/ledger/accounts.h"
#include "core/ledger/balances.h"
#include "core/reports/totals.h"
#include "core/reports/valuation.h"
#include "core/retire/history.h"
#include "core/retire/income.h"
#include "core/retire/plan.h"
#include "core/retire/points.h"
#include "core/retire/resources.h"
#include "core/retire/settings.h"
#include "core/retire/streams.h"
#include "core/retire/treatments.h"

namespace tessary::bench {
namespace {

constexpr std::int64_t kLedgerSize = 1000000;

Date day(int y, unsigned m, unsigned d) { return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}; }
const Date kToday = day(2026, 1, 15);

void abort_on(const CoreError& e) {
  std::fprintf(stderr, "retirement bench set-up: %s\n", e.display().c_str());
  std::exit(1);
}
template <typename R>
void must(const R& r) {
  if (!r.ok()) abort_on(r.error());
}

struct PlannerLedger {
  std::string path;  // the run's copy of the cached ledger
  std::optional<db::LedgerDb> connection;
  db::LedgerDb* db = nullptr;
  std::string pension_account;
  retire::Stream pension_stream;
};

// The run's copy, removed when the run ends (a run cut short leaves it to the temporary folder).
std::string& copy_path() {
  static std::string path;
  return path;
}

PlannerLedger& planner_ledger() {
  static PlannerLedger l = [] {
    namespace fs = std::filesystem;
    const GeneratedLedger info = generated_ledger_or_abort(kLedgerSize);
    PlannerLedger out;
    std::error_code ec;
    out.path = (fs::temp_directory_path(ec) / ("tessary-retire-bench-" + std::to_string(::getpid()) + ".db")).string();
    fs::copy_file(info.path, out.path, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      std::fprintf(stderr, "retirement bench set-up: copying %s: %s\n", info.path.c_str(), ec.message().c_str());
      std::exit(1);
    }
    copy_path() = out.path;
    std::atexit([] {
      std::error_code ignored;
      for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(copy_path() + suffix, ignored);
    });
    auto opened = db::open_file(out.path);
    must(opened);
    out.connection.emplace(std::move(*opened));
    out.db = &*out.connection;
    db::LedgerDb& db = *out.db;
    retire::Settings s;
    s.birth_date = day(1968, 5, 20);
    s.retire_age = 65;
    s.plan_to_age = 95;
    s.real_return_bps = 300;
    must(retire::set_settings(db, s));
    ledger::NewAccount in;
    in.name = "Bench Pension Fund";
    in.kind = ledger::AccountKind::Retirement;
    auto made = ledger::create_account(db, in);
    must(made);
    out.pension_account = made->id;
    retire::AccountTreatment t;
    t.account_id = out.pension_account;
    t.treatment = retire::Treatment::Pension;
    t.monthly = 250000;
    t.start_age = 67;
    t.cola_bps = 200;
    must(retire::set_treatment(db, t));
    retire::Stream ss;
    ss.name = "Bench Social Security";
    ss.monthly = 320000;
    ss.start_age = 67;
    ss.pension = true;
    auto saved = retire::save_stream(db, ss);
    must(saved);
    out.pension_stream = *saved;
    retire::Stream work;
    work.name = "Bench Salary";
    work.monthly = 900000;
    work.start_age = 22;
    work.work = true;
    must(retire::save_stream(db, work));
    // Quarterly readings of both pensions over 20 years.
    for (int y = 2006; y <= 2025; ++y) {
      for (unsigned m : {3u, 6u, 9u, 12u}) {
        retire::NewIncomePoint p;
        p.source_kind = "account";
        p.source_id = out.pension_account;
        p.as_of = Date{std::chrono::year_month_day_last{std::chrono::year{y}, std::chrono::month_day_last{std::chrono::month{m}}}};
        p.monthly = 100000 + (y - 2006) * 7000 + m * 100;
        must(retire::set_income_point(db, p));
        p.source_kind = "stream";
        p.source_id = out.pension_stream.id;
        p.part = "own";
        p.monthly = 200000 + (y - 2006) * 5000;
        must(retire::set_income_point(db, p));
      }
    }
    // The program fills the account list's memo at start-up; the plan reads it from there.
    must(ledger::account_balances_as_of(db, kToday));
    return out;
  }();
  return l;
}

template <typename R>
void check(benchmark::State& state, const R& r) {
  if (!r.ok()) state.SkipWithError(r.error().display().c_str());
}

// The plan and the calls inside it: the account list's balances (from the connection's memo after
// the first run, as in the program) and three years of monthly totals.
void BM_RetirementPlan(benchmark::State& state) {
  PlannerLedger& l = planner_ledger();
  for (auto _ : state) {
    auto plan = retire::project_plan(*l.db, kToday);
    check(state, plan);
    benchmark::DoNotOptimize(plan);
  }
}
void BM_PlanBalancesOnly(benchmark::State& state) {
  PlannerLedger& l = planner_ledger();
  for (auto _ : state) {
    auto balances = ledger::account_balances_as_of(*l.db, kToday);
    check(state, balances);
    benchmark::DoNotOptimize(balances);
  }
}
void BM_PlanSpendingOnly(benchmark::State& state) {
  PlannerLedger& l = planner_ledger();
  for (auto _ : state) {
    auto spending = retire::ledger_spending(*l.db, kToday);
    check(state, spending);
    benchmark::DoNotOptimize(spending);
  }
}

void BM_IncomeSeries(benchmark::State& state) {
  PlannerLedger& l = planner_ledger();
  for (auto _ : state) {
    auto series = retire::income_series(*l.db, kToday);
    check(state, series);
    benchmark::DoNotOptimize(series);
  }
}

// Connections of the run's copy for the reads side by side, as the command opens worker
// connections for them, with the command's page cache of 8 MiB each.
reports::SideReaders side_readers(const PlannerLedger& l) {
  return {[path = l.path]() -> Result<std::shared_ptr<db::LedgerDb>> {
            ASSIGN_OR_RETURN(db::LedgerDb opened, db::open_file(path));
            TRY(opened.exec_batch("PRAGMA cache_size = -8192"));
            return std::make_shared<db::LedgerDb>(std::move(opened));
          },
          4};
}

void BM_ResourcesSeries(benchmark::State& state) {
  PlannerLedger& l = planner_ledger();
  const reports::SideReaders side = side_readers(l);
  for (auto _ : state) {
    auto series = retire::resources_series(*l.db, kToday, side);
    check(state, series);
    benchmark::DoNotOptimize(series);
  }
}

// The reports-core calls inside the resources series: the monthly totals from three years before
// the income series' first quarter end (March 2006) to today, and the liquid accounts' values on
// the quarter ends.
void BM_ResourcesTotalsOnly(benchmark::State& state) {
  PlannerLedger& l = planner_ledger();
  reports::ReportFilter filter;
  filter.from = day(2003, 3, 1);
  filter.to = kToday;
  for (auto _ : state) {
    auto months = reports::monthly_totals(*l.db, filter);
    check(state, months);
    benchmark::DoNotOptimize(months);
  }
}
// The same totals in four parts side by side, as the series reads them.
void BM_ResourcesTotalsInParts(benchmark::State& state) {
  PlannerLedger& l = planner_ledger();
  const reports::SideReaders side = side_readers(l);
  reports::ReportFilter filter;
  filter.from = day(2003, 3, 1);
  filter.to = kToday;
  for (auto _ : state) {
    auto months = reports::monthly_totals(*l.db, filter, side);
    check(state, months);
    benchmark::DoNotOptimize(months);
  }
}
void BM_ResourcesValuesOnly(benchmark::State& state) {
  PlannerLedger& l = planner_ledger();
  auto liquid = retire::load_treatments(*l.db, true);
  auto all = ledger::list_accounts(*l.db);
  check(state, liquid);
  check(state, all);
  if (!liquid.ok() || !all.ok()) return;
  std::vector<ledger::LedgerAccount> accounts;
  for (const ledger::LedgerAccount& a : *all) {
    if (std::find(liquid->begin(), liquid->end(), a.id) != liquid->end()) accounts.push_back(a);
  }
  std::vector<Date> dates;
  for (int y = 2006; y <= 2025; ++y) {
    for (unsigned m : {3u, 6u, 9u, 12u}) {
      dates.push_back(Date{std::chrono::year_month_day_last{std::chrono::year{y}, std::chrono::month_day_last{std::chrono::month{m}}}});
    }
  }
  for (auto _ : state) {
    auto values = reports::holdings_value_by_date(*l.db, accounts, dates);
    check(state, values);
    benchmark::DoNotOptimize(values);
  }
}

void BM_RetirementHistory(benchmark::State& state) {
  PlannerLedger& l = planner_ledger();
  const reports::SideReaders side = side_readers(l);
  for (auto _ : state) {
    auto history = retire::history(*l.db, kToday, static_cast<std::uint32_t>(state.range(0)), side);
    check(state, history);
    benchmark::DoNotOptimize(history);
  }
}

// The writes the screen makes one field at a time.
void BM_SetSettings(benchmark::State& state) {
  PlannerLedger& l = planner_ledger();
  auto s = retire::load_settings(*l.db);
  check(state, s);
  for (auto _ : state) check(state, retire::set_settings(*l.db, *s));
}
void BM_SaveTreatment(benchmark::State& state) {
  PlannerLedger& l = planner_ledger();
  retire::AccountTreatment t;
  t.account_id = l.pension_account;
  t.treatment = retire::Treatment::Pension;
  t.monthly = 260000;
  for (auto _ : state) check(state, retire::save_treatment(*l.db, t, kToday));
}
void BM_SaveStream(benchmark::State& state) {
  PlannerLedger& l = planner_ledger();
  for (auto _ : state) check(state, retire::save_stream_and_point(*l.db, l.pension_stream, kToday));
}

BENCHMARK(BM_RetirementPlan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanBalancesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanSpendingOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncomeSeries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResourcesSeries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResourcesTotalsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResourcesTotalsInParts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResourcesValuesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetirementHistory)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetSettings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTreatment)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveStream)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessary::bench

BENCHMARK_MAIN();
