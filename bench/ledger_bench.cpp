// Benchmarks of the ledger core on generated ledgers of 100k and 1M transactions.
//
//   build/bench/ledger_bench --benchmark_filter=1000000
//
// Medians: add --benchmark_repetitions=5 --benchmark_report_aggregates_only=true.
// The first run builds the ledgers (a few minutes for 1M) under the temporary folder; later runs
// reuse them. Each entry a write benchmark adds is removed again outside the timed part, so the
// ledger keeps its size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

#include "bench/ledger_generator.h"
#include "core/ledger/balances.h"
#include "core/ledger/reconcile.h"
#include "core/ledger/register.h"
#include "core/ledger/search.h"
#include "core/ledger/transactions.h"
#include "core/connect/statements/reconcile.h"

namespace tessary::bench {
namespace {

using Opened = OpenedLedger;
Opened& ledger_of(std::int64_t size) { return opened_ledger(size); }

template <typename R>
void check(benchmark::State& state, const R& r) {
  if (!r.ok()) state.SkipWithError(r.error().display().c_str());
}

Date day(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

void BM_RegisterFirstPage(benchmark::State& state) {
  Opened& l = ledger_of(state.range(0));
  for (auto _ : state) {
    auto page = ledger::register_page(l.db, l.info.busiest_account, {}, 200, 0);
    check(state, page);
    benchmark::DoNotOptimize(page);
  }
}

void BM_RegisterLastPage(benchmark::State& state) {
  Opened& l = ledger_of(state.range(0));
  auto first = ledger::register_page(l.db, l.info.busiest_account, {}, 1, 0);
  check(state, first);
  const std::int64_t total = first.ok() ? first->total : 0;
  for (auto _ : state) {
    auto page = ledger::register_page(l.db, l.info.busiest_account, {}, 200, total - 200);
    check(state, page);
    benchmark::DoNotOptimize(page);
  }
}

// A page from the middle of the account's history, as a scroll through decades reaches it.
void BM_RegisterMiddlePage(benchmark::State& state) {
  Opened& l = ledger_of(state.range(0));
  auto first = ledger::register_page(l.db, l.info.busiest_account, {}, 1, 0);
  check(state, first);
  const std::int64_t total = first.ok() ? first->total : 0;
  check(state, ledger::register_page(l.db, l.info.busiest_account, {}, 200, total / 2));  // warm
  for (auto _ : state) {
    auto page = ledger::register_page(l.db, l.info.busiest_account, {}, 200, total / 2);
    check(state, page);
    benchmark::DoNotOptimize(page);
  }
}

// The same right after a change, when the day figures behind it are read afresh.
ledger::TransactionRecord new_entry(const Opened& l, const std::string& category);
std::string some_category(Opened& l);
// A page read right after a write, which drops the connection's memo of sums; `at` picks the
// page's offset from the account's line count.
void register_page_after_write(benchmark::State& state, std::int64_t (*at)(std::int64_t total)) {
  Opened& l = ledger_of(state.range(0));
  const ledger::TransactionRecord entry = new_entry(l, some_category(l));
  auto first = ledger::register_page(l.db, l.info.busiest_account, {}, 1, 0);
  check(state, first);
  const std::int64_t total = first.ok() ? first->total : 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto id = ledger::insert_transaction(l.db, entry);
    if (id.ok()) check(state, ledger::delete_transaction(l.db, *id));
    state.ResumeTiming();
    auto page = ledger::register_page(l.db, l.info.busiest_account, {}, 200, at(total));
    check(state, page);
    benchmark::DoNotOptimize(page);
  }
}

void BM_RegisterFirstPageAfterWrite(benchmark::State& state) {
  register_page_after_write(state, [](std::int64_t) -> std::int64_t { return 0; });
}

void BM_RegisterMiddlePageAfterWrite(benchmark::State& state) {
  register_page_after_write(state, [](std::int64_t total) { return total / 2; });
}

// A filtered and sorted page takes the general path over the whole account.
void BM_RegisterPayeeSortedPage(benchmark::State& state) {
  Opened& l = ledger_of(state.range(0));
  ledger::RegisterFilter f;
  f.sort = "payee";
  for (auto _ : state) {
    auto page = ledger::register_page(l.db, l.info.busiest_account, f, 200, 0);
    check(state, page);
    benchmark::DoNotOptimize(page);
  }
}

// The same right after a change, when the day sums behind its balances are read afresh.
void BM_RegisterPayeeSortedPageAfterWrite(benchmark::State& state) {
  Opened& l = ledger_of(state.range(0));
  const ledger::TransactionRecord entry = new_entry(l, some_category(l));
  ledger::RegisterFilter f;
  f.sort = "payee";
  for (auto _ : state) {
    state.PauseTiming();
    auto id = ledger::insert_transaction(l.db, entry);
    if (id.ok()) check(state, ledger::delete_transaction(l.db, *id));
    state.ResumeTiming();
    auto page = ledger::register_page(l.db, l.info.busiest_account, f, 200, 0);
    check(state, page);
    benchmark::DoNotOptimize(page);
  }
}

void BM_RegisterIndex(benchmark::State& state) {
  Opened& l = ledger_of(state.range(0));
  // A transaction from the middle of the account's history.
  auto mid = l.db.query_one("SELECT transaction_id FROM postings WHERE account_id = ?1 AND date >= '2013-06-01' "
                            "ORDER BY date LIMIT 1",
                            db::read_text0, l.info.busiest_account);
  check(state, mid);
  for (auto _ : state) {
    auto index = ledger::register_index(l.db, l.info.busiest_account, {}, mid.ok() ? *mid : "");
    check(state, index);
    benchmark::DoNotOptimize(index);
  }
}

// A search of every account for `query`, first page.
void search_bench(benchmark::State& state, const char* query) {
  Opened& l = ledger_of(state.range(0));
  ledger::RegisterFilter f;
  f.query = query;
  for (auto _ : state) {
    auto page = ledger::search_all(l.db, f, 200, 0);
    check(state, page);
    benchmark::DoNotOptimize(page);
  }
}

void BM_SearchPayeeWord(benchmark::State& state) { search_bench(state, "Hotel Garden"); }

void BM_SearchAmount(benchmark::State& state) { search_bench(state, "123.45"); }

// The "All transactions" page: every account, no search text, all dates, sorted by a column the
// user clicked; the first page of 200, as the list shows it on opening.
void all_transactions_sorted(benchmark::State& state, const char* key, bool desc) {
  Opened& l = ledger_of(state.range(0));
  ledger::RegisterFilter f;
  f.sort = key;
  f.desc = desc;
  for (auto _ : state) {
    auto page = ledger::search_all(l.db, f, 200, 0);
    check(state, page);
    benchmark::DoNotOptimize(page);
  }
}

// The copy of the generated ledger that the list's write cases change, made once per size and
// run: the kept ledger is never written.
db::LedgerDb& list_scratch(std::int64_t size) {
  static std::map<std::int64_t, std::unique_ptr<ScratchCopy>> copies;
  auto& slot = copies[size];
  if (!slot) {
    slot = std::make_unique<ScratchCopy>();
    open_scratch_copy(*slot, ledger_of(size).info, "all-transactions");
  }
  return *slot->db;
}

// A page of the list right after an entry is made and deleted on the same connection, when the
// counts behind the list are brought up to date; `at` picks the page's offset from the total.
void all_transactions_after_write(benchmark::State& state, const ledger::RegisterFilter& f,
                                  std::int64_t (*at)(std::int64_t total)) {
  Opened& l = ledger_of(state.range(0));
  const ledger::TransactionRecord entry = new_entry(l, some_category(l));
  db::LedgerDb& db = list_scratch(state.range(0));
  auto first = ledger::search_all(db, f, 1, 0);
  check(state, first);
  const std::int64_t total = first.ok() ? first->total : 0;
  check(state, ledger::search_all(db, f, 200, at(total)));  // the counts as a long session has them
  for (auto _ : state) {
    state.PauseTiming();
    auto id = ledger::insert_transaction(db, entry);
    if (id.ok()) check(state, ledger::delete_transaction(db, *id));
    state.ResumeTiming();
    auto page = ledger::search_all(db, f, 200, at(total));
    check(state, page);
    benchmark::DoNotOptimize(page);
  }
}

void BM_AllTransactionsByDateAfterWrite(benchmark::State& state) {
  all_transactions_after_write(state, ledger::RegisterFilter{}, [](std::int64_t) -> std::int64_t { return 0; });
}

// A page from the middle of the list in payee order right after a write, in either direction.
void all_transactions_by_payee_middle_after_write(benchmark::State& state, bool desc) {
  ledger::RegisterFilter f;
  f.sort = "payee";
  f.desc = desc;
  all_transactions_after_write(state, f, [](std::int64_t total) { return total / 2; });
}
void BM_AllTransactionsByPayeeMiddlePageAfterWrite(benchmark::State& state) {
  all_transactions_by_payee_middle_after_write(state, false);
}
void BM_AllTransactionsByPayeeDescMiddlePageAfterWrite(benchmark::State& state) {
  all_transactions_by_payee_middle_after_write(state, true);
}

// A page from the middle of the list, the deepest either end can reach.
void BM_AllTransactionsMiddlePage(benchmark::State& state) {
  Opened& l = ledger_of(state.range(0));
  auto first = ledger::search_all(l.db, ledger::RegisterFilter{}, 1, 0);
  check(state, first);
  const std::int64_t middle = first.ok() ? first->total / 2 : 0;
  for (auto _ : state) {
    auto page = ledger::search_all(l.db, ledger::RegisterFilter{}, 200, middle);
    check(state, page);
    benchmark::DoNotOptimize(page);
  }
}

void BM_AllTransactionsByDate(benchmark::State& state) { all_transactions_sorted(state, "date", true); }
void BM_AllTransactionsByPayee(benchmark::State& state) { all_transactions_sorted(state, "payee", false); }
void BM_AllTransactionsByCategory(benchmark::State& state) { all_transactions_sorted(state, "category", false); }
void BM_AllTransactionsByAmountDesc(benchmark::State& state) { all_transactions_sorted(state, "amount", true); }
void BM_AllTransactionsByAccount(benchmark::State& state) { all_transactions_sorted(state, "account", false); }
void BM_AllTransactionsByNum(benchmark::State& state) { all_transactions_sorted(state, "num", false); }
void BM_AllTransactionsByMemo(benchmark::State& state) { all_transactions_sorted(state, "memo", false); }
void BM_AllTransactionsByStatus(benchmark::State& state) { all_transactions_sorted(state, "status", false); }

// A page from the middle of the list sorted by payee or by account, as a scroll reaches it.
void all_transactions_sorted_middle(benchmark::State& state, const char* key, bool desc = false) {
  Opened& l = ledger_of(state.range(0));
  ledger::RegisterFilter f;
  f.sort = key;
  f.desc = desc;
  auto first = ledger::search_all(l.db, f, 1, 0);
  check(state, first);
  const std::int64_t middle = first.ok() ? first->total / 2 : 0;
  for (auto _ : state) {
    auto page = ledger::search_all(l.db, f, 200, middle);
    check(state, page);
    benchmark::DoNotOptimize(page);
  }
}

void BM_AllTransactionsByPayeeMiddlePage(benchmark::State& state) { all_transactions_sorted_middle(state, "payee"); }
void BM_AllTransactionsByPayeeDescMiddlePage(benchmark::State& state) {
  all_transactions_sorted_middle(state, "payee", true);
}
void BM_AllTransactionsByAccountMiddlePage(benchmark::State& state) {
  all_transactions_sorted_middle(state, "account");
}

// The list as the sidebar asks for it again: the first one after opening (timed by the start-up
// bench) has filled the connection's memos.
void BM_AccountBalances(benchmark::State& state) {
  Opened& l = ledger_of(state.range(0));
  check(state, ledger::account_balances(l.db));
  for (auto _ : state) {
    auto balances = ledger::account_balances(l.db);
    check(state, balances);
    benchmark::DoNotOptimize(balances);
  }
}


// The list right after a change: every figure is read afresh.
void BM_AccountBalancesAfterWrite(benchmark::State& state) {
  Opened& l = ledger_of(state.range(0));
  const ledger::TransactionRecord entry = new_entry(l, some_category(l));
  check(state, ledger::account_balances(l.db));
  for (auto _ : state) {
    state.PauseTiming();
    auto id = ledger::insert_transaction(l.db, entry);
    if (id.ok()) check(state, ledger::delete_transaction(l.db, *id));
    state.ResumeTiming();
    auto balances = ledger::account_balances(l.db);
    check(state, balances);
    benchmark::DoNotOptimize(balances);
  }
}

void BM_BalanceOnAfterWrite(benchmark::State& state) {
  Opened& l = ledger_of(state.range(0));
  const ledger::TransactionRecord entry = new_entry(l, some_category(l));
  for (auto _ : state) {
    state.PauseTiming();
    auto id = ledger::insert_transaction(l.db, entry);
    if (id.ok()) check(state, ledger::delete_transaction(l.db, *id));
    state.ResumeTiming();
    auto balance = ledger::balance_on(l.db, l.info.busiest_account, day(2025, 6, 30), false);
    check(state, balance);
    benchmark::DoNotOptimize(balance);
  }
}

void BM_BalanceOn(benchmark::State& state) {
  Opened& l = ledger_of(state.range(0));
  for (auto _ : state) {
    auto balance = ledger::balance_on(l.db, l.info.busiest_account, day(2025, 6, 30), false);
    check(state, balance);
    benchmark::DoNotOptimize(balance);
  }
}

void BM_ReconcileItems(benchmark::State& state) {
  Opened& l = ledger_of(state.range(0));
  for (auto _ : state) {
    auto items = ledger::reconcile_items(l.db, l.info.busiest_account, false);
    check(state, items);
    benchmark::DoNotOptimize(items);
  }
}

// Three years of filed monthly statements for every balance-sheet account, added before the timed
// part and removed after it.
void BM_StatementsToReconcile(benchmark::State& state) {
  Opened& l = ledger_of(state.range(0));
  auto added = l.db.execute(
      "WITH RECURSIVE m(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM m WHERE n < 35) "
      "INSERT OR IGNORE INTO statements(statement_id, source, item_label, source_account_id, account_name, "
      "account_id, period, path) SELECT 'bench-' || a.id || '-' || m.n, 'file', 'file', '', a.name, a.id, "
      "printf('%04d-%02d', 2023 + m.n / 12, 1 + m.n % 12), 'bench/' || a.id || '-' || m.n || '.pdf' "
      "FROM accounts a, m WHERE a.kind NOT IN ('income', 'expense', 'equity')");
  check(state, added);
  for (auto _ : state) {
    auto months = connect::statements::to_reconcile(l.db);
    check(state, months);
    benchmark::DoNotOptimize(months);
  }
  check(state, l.db.execute("DELETE FROM statements WHERE statement_id LIKE 'bench-%'"));
}

ledger::TransactionRecord new_entry(const Opened& l, const std::string& category) {
  ledger::TransactionRecord t;
  t.date = day(2025, 12, 30);
  t.payee = "Bench Payee";
  t.memo = "bench";
  ledger::PostingRecord a, b;
  a.account_id = l.info.busiest_account;
  a.amount = -4217;
  b.account_id = category;
  b.amount = 4217;
  t.postings = {a, b};
  return t;
}

std::string some_category(Opened& l) {
  auto id = l.db.query_one("SELECT id FROM accounts WHERE kind = 'expense' AND parent_id IS NOT NULL LIMIT 1",
                           db::read_text0);
  return id.ok() ? *id : "";
}

void BM_SaveTransaction(benchmark::State& state) {
  Opened& l = ledger_of(state.range(0));
  const ledger::TransactionRecord entry = new_entry(l, some_category(l));
  // The program reads the account list when it opens a ledger; the amount-range check of every
  // save reads its sums from there.
  check(state, ledger::account_balances(l.db));
  for (auto _ : state) {
    auto id = ledger::save_transaction(l.db, std::nullopt, entry);
    if (!id.ok()) {
      state.SkipWithError(id.error().display().c_str());
      break;
    }
    state.PauseTiming();
    auto removed = ledger::delete_transaction(l.db, *id);
    state.ResumeTiming();
    check(state, removed);
  }
}

void BM_DeleteTransaction(benchmark::State& state) {
  Opened& l = ledger_of(state.range(0));
  const ledger::TransactionRecord entry = new_entry(l, some_category(l));
  for (auto _ : state) {
    state.PauseTiming();
    auto id = ledger::insert_transaction(l.db, entry);
    state.ResumeTiming();
    if (!id.ok()) {
      state.SkipWithError(id.error().display().c_str());
      break;
    }
    check(state, ledger::delete_transaction(l.db, *id));
  }
}

#define TESSARY_LEDGER_BENCH(fn) \
  BENCHMARK(fn)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)

TESSARY_LEDGER_BENCH(BM_RegisterFirstPage);
TESSARY_LEDGER_BENCH(BM_RegisterLastPage);
TESSARY_LEDGER_BENCH(BM_RegisterMiddlePage);
TESSARY_LEDGER_BENCH(BM_RegisterFirstPageAfterWrite);
TESSARY_LEDGER_BENCH(BM_RegisterMiddlePageAfterWrite);
TESSARY_LEDGER_BENCH(BM_RegisterPayeeSortedPage);
TESSARY_LEDGER_BENCH(BM_RegisterPayeeSortedPageAfterWrite);
TESSARY_LEDGER_BENCH(BM_RegisterIndex);
TESSARY_LEDGER_BENCH(BM_SearchPayeeWord);
TESSARY_LEDGER_BENCH(BM_SearchAmount);
TESSARY_LEDGER_BENCH(BM_AllTransactionsByDate);
TESSARY_LEDGER_BENCH(BM_AllTransactionsByDateAfterWrite);
TESSARY_LEDGER_BENCH(BM_AllTransactionsMiddlePage);
TESSARY_LEDGER_BENCH(BM_AllTransactionsByPayee);
TESSARY_LEDGER_BENCH(BM_AllTransactionsByCategory);
TESSARY_LEDGER_BENCH(BM_AllTransactionsByAmountDesc);
TESSARY_LEDGER_BENCH(BM_AllTransactionsByAccount);
TESSARY_LEDGER_BENCH(BM_AllTransactionsByNum);
TESSARY_LEDGER_BENCH(BM_AllTransactionsByMemo);
TESSARY_LEDGER_BENCH(BM_AllTransactionsByStatus);
TESSARY_LEDGER_BENCH(BM_AllTransactionsByPayeeMiddlePage);
TESSARY_LEDGER_BENCH(BM_AllTransactionsByPayeeDescMiddlePage);
TESSARY_LEDGER_BENCH(BM_AllTransactionsByPayeeMiddlePageAfterWrite);
TESSARY_LEDGER_BENCH(BM_AllTransactionsByPayeeDescMiddlePageAfterWrite);
TESSARY_LEDGER_BENCH(BM_AllTransactionsByAccountMiddlePage);
TESSARY_LEDGER_BENCH(BM_AccountBalances);
TESSARY_LEDGER_BENCH(BM_AccountBalancesAfterWrite);
TESSARY_LEDGER_BENCH(BM_BalanceOn);
TESSARY_LEDGER_BENCH(BM_BalanceOnAfterWrite);
TESSARY_LEDGER_BENCH(BM_ReconcileItems);
TESSARY_LEDGER_BENCH(BM_StatementsToReconcile);
TESSARY_LEDGER_BENCH(BM_SaveTransaction);
TESSARY_LEDGER_BENCH(BM_DeleteTransaction);

}  // namespace
}  // namespace tessary::bench

BENCHMARK_MAIN();
