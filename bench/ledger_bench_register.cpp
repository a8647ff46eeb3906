// The account register in every order and under every filter, on the generated 1M ledger: the
// busiest account (Main Checking, about 700,000 lines) and an account of about 15,000 lines.
//
//   build/bench/ledger_bench --benchmark_filter=RegisterOrder
//
// Each case is named BM_RegisterOrder/<order or filter>/<page>/<account>, where the page is the
// first, one from the middle, or the first right after a write to the account: an entry dated in
// the middle of its history is made before one page and deleted before the next, so that every
// page follows a change of lines, places and the balances after them.
// BM_RegisterOrderIndex/<order>/<account> places an old transaction in the order.
// BM_RegisterKeptLinesCold/<account> is the first amount-sorted page on a connection that has
// not read the account's lines yet. The kept lines' memory is printed once per account (MB per
// 100,000 lines).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/ledger_generator.h"
#include "core/ledger/register.h"
#include "core/ledger/register_memo.h"
#include "core/ledger/transactions.h"

namespace tessary::bench {
namespace {

constexpr std::int64_t kSize = 1000000;

Date day(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// The account of the generated ledger whose line count is nearest 15,000.
const std::string& ordinary_account(OpenedLedger& l) {
  static const std::string id = [&] {
    auto found = l.db.query_one("SELECT account_id FROM postings GROUP BY account_id "
                                "ORDER BY ABS(COUNT(*) - 15000) LIMIT 1",
                                db::read_text0);
    return found.ok() ? *found : std::string();
  }();
  return id;
}

const std::string& account_of(OpenedLedger& l, bool busiest) {
  return busiest ? l.info.busiest_account : ordinary_account(l);
}

struct Case {
  std::string name;
  ledger::RegisterFilter filter;
};

// Every order both ways, then every filter in the default order.
std::vector<Case> cases() {
  std::vector<Case> out;
  for (const char* key : {"date", "num", "payee", "category", "memo", "amount", "status", "balance"}) {
    for (bool desc : {false, true}) {
      ledger::RegisterFilter f;
      f.sort = key;
      f.desc = desc;
      out.push_back({std::string(key) + (desc ? "_desc" : "_asc"), f});
    }
  }
  auto filtered = [&](std::string name, const std::function<void(ledger::RegisterFilter&)>& set) {
    ledger::RegisterFilter f;
    set(f);
    out.push_back({std::move(name), f});
  };
  filtered("query_grocer", [](auto& f) { f.query = "grocer"; });
  filtered("query_amount", [](auto& f) { f.query = "12.34"; });
  for (const char* s : {"open", "cleared", "reconciled", "unreconciled", "flagged", "uncategorized"})
    filtered(std::string("status_") + s, [s](auto& f) { f.status = s; });
  filtered("dates_2020", [](auto& f) {
    f.from = day(2020, 1, 1);
    f.to = day(2020, 12, 31);
  });
  filtered("dates_2020_query", [](auto& f) {
    f.from = day(2020, 1, 1);
    f.to = day(2020, 12, 31);
    f.query = "grocer";
  });
  return out;
}

void check_ok(benchmark::State& state, const Result<ledger::RegisterPage>& r) {
  if (!r.ok()) state.SkipWithError(r.error().display().c_str());
}

// A page of `f` at `where` ("first", "middle", "after_write") in one of the two accounts.
void register_case(benchmark::State& state, const ledger::RegisterFilter& f, const std::string& where, bool busiest) {
  OpenedLedger& l = opened_ledger(kSize);
  const std::string& account = account_of(l, busiest);
  auto first = ledger::register_page(l.db, account, f, 200, 0);  // what a session has read before
  check_ok(state, first);
  const std::int64_t offset = where == "middle" && first.ok() ? first->total / 2 : 0;
  ledger::TransactionRecord entry;
  entry.date = day(2014, 6, 15);
  entry.payee = "Bench Payee";
  entry.memo = "bench";
  ledger::PostingRecord a, b;
  a.account_id = account;
  a.amount = -4217;
  auto category = l.db.query_one("SELECT id FROM accounts WHERE kind = 'expense' LIMIT 1", db::read_text0);
  b.account_id = category.ok() ? *category : "";
  b.amount = 4217;
  entry.postings = {a, b};
  std::optional<std::string> made;  // the entry made before the last page, deleted before the next
  for (auto _ : state) {
    if (where == "after_write") {
      state.PauseTiming();
      if (made) {
        (void)ledger::delete_transaction(l.db, *made);
        made.reset();
      } else if (auto id = ledger::insert_transaction(l.db, entry); id.ok()) {
        made = *id;
      }
      state.ResumeTiming();
    }
    auto page = ledger::register_page(l.db, account, f, 200, offset);
    check_ok(state, page);
    benchmark::DoNotOptimize(page);
  }
  if (made) (void)ledger::delete_transaction(l.db, *made);  // the shared ledger is left as it was
}

// The first amount-sorted page on a connection of its own, which reads the account's lines.
void cold_case(benchmark::State& state, bool busiest) {
  OpenedLedger& l = opened_ledger(kSize);
  const std::string& account = account_of(l, busiest);
  ledger::RegisterFilter f;
  f.sort = "amount";
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = db::open_file(l.info.path);
    if (!fresh.ok()) {
      state.SkipWithError(fresh.error().display().c_str());
      return;
    }
    state.ResumeTiming();
    auto page = ledger::register_page(*fresh, account, f, 200, 0);
    check_ok(state, page);
    benchmark::DoNotOptimize(page);
  }
}

// The place of a transaction from 2004 in the order.
void index_case(benchmark::State& state, const ledger::RegisterFilter& f, bool busiest) {
  OpenedLedger& l = opened_ledger(kSize);
  const std::string& account = account_of(l, busiest);
  auto old = l.db.query_one("SELECT transaction_id FROM postings WHERE account_id = ?1 AND date >= '2004-06-01' "
                            "ORDER BY date LIMIT 1",
                            db::read_text0, account);
  if (!old.ok()) {
    state.SkipWithError(old.error().display().c_str());
    return;
  }
  check_ok(state, ledger::register_page(l.db, account, f, 200, 0));
  for (auto _ : state) {
    auto index = ledger::register_index(l.db, account, f, *old);
    if (!index.ok()) state.SkipWithError(index.error().display().c_str());
    benchmark::DoNotOptimize(index);
  }
}

// The kept lines' size, printed once for each account.
void BM_RegisterKeptMemory(benchmark::State& state) {
  OpenedLedger& l = opened_ledger(kSize);
  const std::string& account = account_of(l, state.range(0) == 1);
  ledger::RegisterFilter f;
  f.sort = "amount";
  check_ok(state, ledger::register_page(l.db, account, f, 200, 0));
  f.sort = "payee";
  f.query = "a";
  check_ok(state, ledger::register_page(l.db, account, f, 200, 0));
  auto kept = ledger::internal::kept_register_lines(l.db, account);
  for (auto _ : state) benchmark::DoNotOptimize(kept);
  if (kept.ok() && *kept) {
    const double lines = static_cast<double>((*kept)->lines.size());
    state.counters["lines"] = lines;
    state.counters["MB_per_100k_lines"] = static_cast<double>((*kept)->bytes()) / 1e6 / (lines / 1e5);
  }
}

BENCHMARK(BM_RegisterKeptMemory)->Arg(1)->Arg(0)->Iterations(1);

const bool registered_cold = [] {
  for (bool busiest : {true, false}) {
    const std::string name = std::string("BM_RegisterKeptLinesCold/") + (busiest ? "busiest" : "15k");
    benchmark::RegisterBenchmark(name.c_str(), [busiest](benchmark::State& s) { cold_case(s, busiest); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  return true;
}();

// Every case of the busiest account, then every case of the other, so that each account's lines
// are read once per run.
const bool registered = [] {
  for (bool busiest : {true, false}) {
    const std::string account = busiest ? "busiest" : "15k";
    for (const Case& c : cases()) {
      for (const char* where : {"first", "middle", "after_write"}) {
        const std::string name = "BM_RegisterOrder/" + c.name + "/" + where + "/" + account;
        const ledger::RegisterFilter f = c.filter;
        const std::string w = where;
        benchmark::RegisterBenchmark(name.c_str(), [f, w, busiest](benchmark::State& s) { register_case(s, f, w, busiest); })
            ->Unit(benchmark::kMillisecond);
      }
      if (c.filter.sort) {
        const std::string name = "BM_RegisterOrderIndex/" + c.name + "/" + account;
        const ledger::RegisterFilter f = c.filter;
        benchmark::RegisterBenchmark(name.c_str(), [f, busiest](benchmark::State& s) { index_case(s, f, busiest); })
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  return true;
}();

}  // namespace
}  // namespace tessary::bench
