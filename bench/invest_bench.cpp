// Benchmarks of the investment side on the generated ledgers: the brokerage's holdings and round
// trips, saving a Buy, and the start-up share-move repairs when there is nothing to repair.
//
//   build/bench/invest_bench --benchmark_filter=1000000
//
// Each Buy a benchmark saves is deleted again outside the timed part, so the ledger keeps its size.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/ledger_generator.h"
#include "core/invest/entry.h"
#include "core/invest/holdings.h"
#include "core/invest/register.h"
#include "core/invest/register_memo.h"
#include "core/invest/round_trips.h"
#include "core/ledger/share_moves.h"
#include "core/ledger/transactions.h"
#include "core/prices/store.h"

namespace tessary::bench {
namespace {

template <typename R>
void check(benchmark::State& state, const R& r) {
  if (!r.ok()) state.SkipWithError(r.error().display().c_str());
}

// Views of an account whose trades the connection has read since the ledger last changed.
void BM_Holdings(benchmark::State& state) {
  OpenedLedger& l = opened_ledger(state.range(0));
  check(state, invest::holdings(l.db, l.info.brokerage));
  for (auto _ : state) {
    auto held = invest::holdings(l.db, l.info.brokerage);
    check(state, held);
    benchmark::DoNotOptimize(held);
  }
}

void BM_RoundTrips(benchmark::State& state) {
  OpenedLedger& l = opened_ledger(state.range(0));
  check(state, invest::round_trips_view(l.db, l.info.brokerage));
  for (auto _ : state) {
    auto trips = invest::round_trips_view(l.db, l.info.brokerage);
    check(state, trips);
    benchmark::DoNotOptimize(trips);
  }
}

// The first holdings view after a change that can move it (here a new price), which reads the
// account's trades again.
void BM_HoldingsAfterAPrice(benchmark::State& state) {
  OpenedLedger& l = opened_ledger(state.range(0));
  const Date day{std::chrono::year{2026}, std::chrono::January, std::chrono::day{2}};
  std::int64_t price_e6 = 25000000;
  auto held = l.db.query_one("SELECT security_id FROM postings WHERE account_id = ?1 AND security_id IS NOT NULL LIMIT 1",
                             db::read_text0, l.info.brokerage);
  if (!held.ok()) {
    state.SkipWithError(held.error().display().c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    check(state, prices::upsert_price(l.db, *held, day, ++price_e6, "typed"));
    state.ResumeTiming();
    auto held = invest::holdings(l.db, l.info.brokerage);
    check(state, held);
    benchmark::DoNotOptimize(held);
  }
}

// A Buy of ten shares in the brokerage with a commission of 4.95, as the entry form saves it.
invest::InvestInput bench_buy(const std::string& account_id, const Date& date, std::int64_t price_e6,
                              std::int64_t amount) {
  invest::InvestInput buy;
  buy.account_id = account_id;
  buy.date = date;
  buy.action = "Buy";
  buy.security = "Security Grocer Fund 0";
  buy.quantity_e8 = 1000000000;
  buy.price_e6 = price_e6;
  buy.amount = amount;
  buy.commission = 495;
  return buy;
}

void BM_SaveBuy(benchmark::State& state) {
  OpenedLedger& l = opened_ledger(state.range(0));
  const invest::InvestInput buy =
      bench_buy(l.info.brokerage, Date{std::chrono::year{2025}, std::chrono::December, std::chrono::day{1}},
                20000000, 20495);
  // The program adds up every account's postings once, when the ledger opens (the warm-up); a
  // first save here stands in for it, so that the loop times a save as the user meets it.
  auto first = invest::save_invest_transaction(l.db, buy);
  if (!first.ok() || !ledger::delete_transaction(l.db, *first).ok()) {
    state.SkipWithError("the first save failed");
    return;
  }
  for (auto _ : state) {
    auto id = invest::save_invest_transaction(l.db, buy);
    state.PauseTiming();
    if (!id.ok()) {
      state.SkipWithError(id.error().display().c_str());
      break;
    }
    check(state, ledger::delete_transaction(l.db, *id));
    state.ResumeTiming();
  }
}

void BM_ShareMoveRepairsWithNothingToDo(benchmark::State& state) {
  OpenedLedger& l = opened_ledger(state.range(0));
  for (auto _ : state) {
    auto done = ledger::repair_share_moves(l.db);
    check(state, done);
  }
}

// The investment register's first page as the screen opens it: date order, newest first.
void BM_InvestRegisterFirstPage(benchmark::State& state) {
  OpenedLedger& l = opened_ledger(state.range(0));
  for (auto _ : state) {
    auto page = invest::register_page(l.db, l.info.brokerage, "date", true, 200, 0, {});
    check(state, page);
    benchmark::DoNotOptimize(page);
  }
}

// A page sorted by security while a search text is typed, once the connection has read the
// account's rows since they last changed (the first sort or search reads them).
void BM_InvestRegisterBySecurityWithSearch(benchmark::State& state) {
  OpenedLedger& l = opened_ledger(state.range(0));
  invest::InvestFilter filter;
  filter.query = "a";
  check(state, invest::register_page(l.db, l.info.brokerage, "security", false, 200, 0, {}));
  for (auto _ : state) {
    auto page = invest::register_page(l.db, l.info.brokerage, "security", false, 200, 0, filter);
    check(state, page);
    benchmark::DoNotOptimize(page);
  }
}

// The first sorted page after an edit of a transaction in the account, once the connection has
// shown the account in that order. The edit is written in a scratch copy of the ledger.
void BM_InvestRegisterBySecurityAfterAnEntry(benchmark::State& state) {
  const GeneratedLedger generated = generated_ledger_or_abort(state.range(0));
  ScratchCopy copy;
  open_scratch_copy(copy, generated, "invest-register");
  db::LedgerDb& db = *copy.db;
  auto tid = db.query_one("SELECT transaction_id FROM postings WHERE account_id = ?1 LIMIT 1", db::read_text0,
                          generated.brokerage);
  if (!tid.ok()) {
    state.SkipWithError(tid.error().display().c_str());
    return;
  }
  check(state, invest::register_page(db, generated.brokerage, "security", false, 200, 0, {}));
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    check(state, db.execute("UPDATE transactions SET memo = ?2 WHERE id = ?1", *tid, "note " + std::to_string(++n)));
    state.ResumeTiming();
    auto page = invest::register_page(db, generated.brokerage, "security", false, 200, 0, {});
    check(state, page);
    benchmark::DoNotOptimize(page);
  }
}

// Where the account's oldest transaction stands in the default order (the far end of the list).
void BM_InvestRegisterIndexOfAnOldTransaction(benchmark::State& state) {
  OpenedLedger& l = opened_ledger(state.range(0));
  auto oldest = l.db.query_one(
      "SELECT transaction_id FROM postings WHERE account_id = ?1 ORDER BY date, transaction_id LIMIT 1", db::read_text0,
      l.info.brokerage);
  if (!oldest.ok()) {
    state.SkipWithError(oldest.error().display().c_str());
    return;
  }
  for (auto _ : state) {
    auto at = invest::register_row_index(l.db, l.info.brokerage, *oldest, "date", true, {});
    check(state, at);
    benchmark::DoNotOptimize(at);
  }
}

// ---- every order and filter of the register ----
//
//   build/bench/invest_bench --benchmark_filter='BM_InvestRegisterView/.*/1000000'
//
// Each order in both directions and each filter (in the screen's default order), timed as the
// screen meets it: the first page, a page from the middle of the list, the first page right after
// an entry in the account (a Buy saved outside the timed part; the previous one is deleted first),
// and the place of the account's oldest transaction. Every case reads the register once before
// it is timed, as the screen has by the time the user sorts or searches.

// One order or filter of the register.
struct RegisterView {
  const char* name;
  const char* sort;
  bool desc;
  invest::InvestFilter filter;
};

invest::InvestFilter query_filter(const char* text) {
  invest::InvestFilter f;
  f.query = text;
  return f;
}

invest::InvestFilter status_filter(const char* word) {
  invest::InvestFilter f;
  f.status = word;
  return f;
}

invest::InvestFilter year_filter(std::optional<std::string> query) {
  invest::InvestFilter f;
  f.from = Date{std::chrono::year{2020}, std::chrono::January, std::chrono::day{1}};
  f.to = Date{std::chrono::year{2020}, std::chrono::December, std::chrono::day{31}};
  f.query = std::move(query);
  return f;
}

std::vector<RegisterView> register_views() {
  std::vector<RegisterView> views;
  for (const char* sort : {"date", "action", "security", "symbol", "payee", "memo", "price", "quantity", "cash",
                           "cash_balance", "status"}) {
    for (bool desc : {false, true}) {
      views.push_back({nullptr, sort, desc, {}});
    }
  }
  views.push_back({"query_grocer", "date", true, query_filter("grocer")});
  views.push_back({"query_amount", "date", true, query_filter("12.34")});
  for (const char* word : {"open", "cleared", "reconciled", "unreconciled", "uncategorized", "flagged"}) {
    views.push_back({word, "date", true, status_filter(word)});
  }
  views.push_back({"dates_2020", "date", true, year_filter(std::nullopt)});
  views.push_back({"dates_2020_query", "date", true, year_filter("fund")});
  return views;
}

std::string view_name(const RegisterView& v) {
  if (v.name) return v.name;
  return std::string(v.sort) + (v.desc ? "_desc" : "_asc");
}

enum class Moment { First, Middle, AfterEntry, Index };

// The scratch copy the entries are written in, one per ledger size for every case.
db::LedgerDb& entry_copy(std::int64_t transactions, GeneratedLedger& generated) {
  static std::map<std::int64_t, std::unique_ptr<ScratchCopy>> copies;
  generated = generated_ledger_or_abort(transactions);
  auto& slot = copies[transactions];
  if (!slot) {
    slot = std::make_unique<ScratchCopy>();
    open_scratch_copy(*slot, generated, "invest-register-views");
  }
  return *slot->db;
}

void run_register_view(benchmark::State& state, const RegisterView& v, Moment moment) {
  const std::int64_t transactions = state.range(0);
  if (moment == Moment::AfterEntry) {
    GeneratedLedger generated;
    db::LedgerDb& db = entry_copy(transactions, generated);
    const std::string& account = generated.brokerage;
    check(state, invest::register_page(db, account, v.sort, v.desc, 200, 0, v.filter));
    std::optional<std::string> saved;
    for (auto _ : state) {
      state.PauseTiming();
      if (saved) check(state, ledger::delete_transaction(db, *saved));
      auto id = invest::save_invest_transaction(
          db, bench_buy(account, Date{std::chrono::year{2020}, std::chrono::June, std::chrono::day{15}}, 12340000, 12835));
      check(state, id);
      if (id.ok()) saved = *id;
      state.ResumeTiming();
      auto page = invest::register_page(db, account, v.sort, v.desc, 200, 0, v.filter);
      check(state, page);
      benchmark::DoNotOptimize(page);
    }
    if (saved) check(state, ledger::delete_transaction(db, *saved));
    return;
  }
  OpenedLedger& l = opened_ledger(transactions);
  const std::string& account = l.info.brokerage;
  auto first = invest::register_page(l.db, account, v.sort, v.desc, 200, 0, v.filter);
  check(state, first);
  if (!first.ok()) return;
  state.counters["rows"] = static_cast<double>(first->total);
  if (moment == Moment::Index) {
    auto oldest = l.db.query_one(
        "SELECT transaction_id FROM postings WHERE account_id = ?1 ORDER BY date, transaction_id LIMIT 1",
        db::read_text0, account);
    check(state, oldest);
    if (!oldest.ok()) return;
    for (auto _ : state) {
      auto at = invest::register_row_index(l.db, account, *oldest, v.sort, v.desc, v.filter);
      check(state, at);
      benchmark::DoNotOptimize(at);
    }
    return;
  }
  const std::int64_t offset = moment == Moment::Middle ? first->total / 2 / 200 * 200 : 0;
  for (auto _ : state) {
    auto page = invest::register_page(l.db, account, v.sort, v.desc, 200, offset, v.filter);
    check(state, page);
    benchmark::DoNotOptimize(page);
  }
}

[[maybe_unused]] const bool registered_views = [] {
  static const std::vector<RegisterView> views = register_views();
  const std::pair<Moment, const char*> moments[] = {
      {Moment::First, "first"}, {Moment::Middle, "middle"}, {Moment::AfterEntry, "after_entry"}, {Moment::Index, "index"}};
  for (const RegisterView& v : views) {
    for (const auto& [moment, label] : moments) {
      const std::string name = "BM_InvestRegisterView/" + view_name(v) + "/" + label;
      auto* b = benchmark::RegisterBenchmark(name.c_str(), [&v, moment = moment](benchmark::State& state) {
        run_register_view(state, v, moment);
      });
      b->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
      if (moment == Moment::AfterEntry) b->Iterations(5);
    }
  }
  return true;
}();

// What the connection keeps of the brokerage's rows once two orders have been asked for (the
// most it keeps): counters "kept_MB" and "MB_per_100k_rows". The time is that of the look-up.
void BM_InvestRegisterKeptMemory(benchmark::State& state) {
  OpenedLedger& l = opened_ledger(state.range(0));
  check(state, invest::register_page(l.db, l.info.brokerage, "security", false, 200, 0, {}));
  check(state, invest::register_page(l.db, l.info.brokerage, "cash", true, 200, 0, {}));
  std::size_t bytes = 0, rows = 0;
  for (auto _ : state) {
    auto kept = invest::internal::kept_register_rows(l.db, l.info.brokerage);
    check(state, kept);
    if (kept.ok() && *kept) {
      bytes = (*kept)->bytes();
      rows = (*kept)->rows.size();
    }
  }
  state.counters["kept_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["MB_per_100k_rows"] = rows ? static_cast<double>(bytes) / 1e6 * 100000.0 / static_cast<double>(rows) : 0;
}

#define TESSARY_INVEST_BENCH(fn) \
  BENCHMARK(fn)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)

TESSARY_INVEST_BENCH(BM_Holdings);
TESSARY_INVEST_BENCH(BM_RoundTrips);
TESSARY_INVEST_BENCH(BM_HoldingsAfterAPrice)->Iterations(3);
TESSARY_INVEST_BENCH(BM_SaveBuy);
TESSARY_INVEST_BENCH(BM_ShareMoveRepairsWithNothingToDo);
TESSARY_INVEST_BENCH(BM_InvestRegisterFirstPage);
TESSARY_INVEST_BENCH(BM_InvestRegisterBySecurityWithSearch);
TESSARY_INVEST_BENCH(BM_InvestRegisterBySecurityAfterAnEntry)->Iterations(3);
TESSARY_INVEST_BENCH(BM_InvestRegisterIndexOfAnOldTransaction);
TESSARY_INVEST_BENCH(BM_InvestRegisterKeptMemory);

}  // namespace
}  // namespace tessary::bench

BENCHMARK_MAIN();
