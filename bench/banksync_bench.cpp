// Bank-link upkeep on the generated 1M-transaction ledger: the status the Online view reads
// (link accounts with the register's balance on the bank's day, sync states, the queue count),
// re-pointing a link account, and one Plaid apply of 1,000 downloads into the busiest account,
// measured in items per second:
//
//   build/bench/banksync_bench
//
// The link rows are added inside one savepoint that is rolled back when the run ends, so the
// cached ledger keeps its recipe and size; each apply runs in a savepoint of its own that is
// rolled back, so every iteration sees the same queue. Inside that savepoint the connection's memo
// of sums cannot serve, so the status is also measured as the program reads it: on a scratch copy
// of the ledger with the link rows committed, after the figures the opening reads.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench/ledger_generator.h"
#include "core/connect/home.h"
#include "core/connect/link_accounts.h"
#include "core/connect/plaid_sync.h"
#include "core/connect/queue.h"
#include "core/connect/sync_state.h"
#include "core/ledger/amount_range.h"
#include "core/ledger/balances.h"

namespace tessary::bench {
namespace {

constexpr std::int64_t kLedgerSize = 1000000;
constexpr int kDownloads = 1000;
constexpr int kLinkAccounts = 20;

void abort_on(const CoreError& e) {
  std::fprintf(stderr, "bank sync bench set-up: %s\n", e.display().c_str());
  std::exit(1);
}

// 20 Plaid accounts of one link, the first mapped to `account` with a bank figure.
void add_link_rows(db::LedgerDb& db, const std::string& account) {
  for (int i = 0; i < kLinkAccounts; ++i) {
    const bool mapped = i == 0;
    auto added = db.execute(
        "INSERT INTO link_accounts (source, item_label, source_account_id, name, account_id, enabled, bank_current, "
        "bank_as_of) VALUES ('plaid', 'Bench Bank', ?1, ?2, ?3, ?4, 100000, '2020-06-01T12:00:00Z')",
        "acct-" + std::to_string(i), "Account " + std::to_string(i),
        mapped ? std::optional<std::string>(account) : std::nullopt, mapped);
    if (!added.ok()) abort_on(added.error());
  }
}

struct LinkedLedger {
  db::LedgerDb* db = nullptr;
  std::string account;
  connect::PlaidChanges changes;
};

// The ledger with 20 Plaid accounts of one link, one mapped to the busiest account with a bank
// figure, and 1,000 downloads of that account made from its own postings.
LinkedLedger& linked_ledger() {
  static LinkedLedger l = [] {
    OpenedLedger& opened = opened_ledger(kLedgerSize);
    LinkedLedger out;
    out.db = &opened.db;
    out.account = opened.info.busiest_account;
    db::LedgerDb& db = opened.db;
    if (auto s = db.exec_batch("SAVEPOINT banksync_bench"); !s.ok()) abort_on(s.error());
    std::atexit([] { (void)opened_ledger(kLedgerSize).db.exec_batch("ROLLBACK TO banksync_bench; RELEASE banksync_bench"); });
    add_link_rows(db, out.account);
    struct Sample {
      std::string date;
      std::int64_t amount = 0;
    };
    auto samples = db.query_all(
        "SELECT date, amount FROM postings WHERE account_id = ?1 ORDER BY date DESC LIMIT " + std::to_string(kDownloads),
        [](const db::Statement& s) -> Result<Sample> {
          Sample x;
          ASSIGN_OR_RETURN(x.date, s.text(0));
          ASSIGN_OR_RETURN(x.amount, s.integer(1));
          return x;
        },
        out.account);
    if (!samples.ok()) abort_on(samples.error());
    int n = 0;
    for (const Sample& s : *samples) {
      connect::plaid::PlaidTransaction t;
      t.transaction_id = "bench-" + std::to_string(++n);
      t.account_id = "acct-0";
      t.date = s.date;
      t.name = "BENCH SHOP " + std::to_string(n % 37);
      // Every third download is a new amount; the others confirm an entry already there.
      t.amount = (n % 3 == 0 ? -s.amount + 1 : -s.amount) / 100.0;
      out.changes.added.push_back(std::move(t));
    }
    out.changes.next_cursor = "bench-cursor";
    if (auto p = ledger::prepare_amount_checks(db); !p.ok()) abort_on(p.error());
    return out;
  }();
  return l;
}

void BM_ConnectStatus(benchmark::State& state) {
  LinkedLedger& l = linked_ledger();
  for (auto _ : state) {
    auto links = connect::list_link_accounts(*l.db);
    auto items = connect::list_sync_states(*l.db, {"Bench Bank"});
    auto pending = connect::count_pending(*l.db);
    auto leftovers = connect::count_leftovers(*l.db);
    if (!links.ok() || !items.ok() || !pending.ok() || !leftovers.ok()) state.SkipWithError("status failed");
    benchmark::DoNotOptimize(links);
  }
}
BENCHMARK(BM_ConnectStatus)->Unit(benchmark::kMillisecond);

// A scratch copy of the generated ledger with the link rows committed, its connection holding
// what the opening reads (the account list's figures and the days of registers of 20,000 postings
// or more), removed with its journal files when the run ends.
ScratchCopy& scratch_ledger() {
  static ScratchCopy s;
  static const bool made = [] {
    GeneratedLedger generated = generated_ledger_or_abort(kLedgerSize);
    open_scratch_copy(s, generated, "banksync-scratch");
    add_link_rows(*s.db, generated.busiest_account);
    if (auto w = ledger::warm_sums_memo(*s.db, 20000); !w.ok()) abort_on(w.error());
    return true;
  }();
  (void)made;
  return s;
}

void BM_ConnectStatusCommitted(benchmark::State& state) {
  ScratchCopy& s = scratch_ledger();
  for (auto _ : state) {
    auto links = connect::list_link_accounts(*s.db);
    auto items = connect::list_sync_states(*s.db, {"Bench Bank"});
    auto pending = connect::count_pending(*s.db);
    auto leftovers = connect::count_leftovers(*s.db);
    if (!links.ok() || !items.ok() || !pending.ok() || !leftovers.ok()) state.SkipWithError("status failed");
    benchmark::DoNotOptimize(links);
  }
}
BENCHMARK(BM_ConnectStatusCommitted)->Unit(benchmark::kMillisecond);

// The parts of the status, to see which one costs.
void BM_ListLinkAccounts(benchmark::State& state) {
  LinkedLedger& l = linked_ledger();
  for (auto _ : state) benchmark::DoNotOptimize(connect::list_link_accounts(*l.db));
}
BENCHMARK(BM_ListLinkAccounts)->Unit(benchmark::kMillisecond);

void BM_CountPending(benchmark::State& state) {
  LinkedLedger& l = linked_ledger();
  for (auto _ : state) benchmark::DoNotOptimize(connect::count_pending(*l.db));
}
BENCHMARK(BM_CountPending)->Unit(benchmark::kMillisecond);

void BM_CountLeftovers(benchmark::State& state) {
  LinkedLedger& l = linked_ledger();
  for (auto _ : state) benchmark::DoNotOptimize(connect::count_leftovers(*l.db));
}
BENCHMARK(BM_CountLeftovers)->Unit(benchmark::kMillisecond);

void BM_ConnectSetLink(benchmark::State& state) {
  LinkedLedger& l = linked_ledger();
  bool on = false;
  for (auto _ : state) {
    on = !on;
    if (auto r = connect::set_link(*l.db, "plaid", "acct-5", l.account, on); !r.ok()) state.SkipWithError("set_link failed");
  }
}
BENCHMARK(BM_ConnectSetLink)->Unit(benchmark::kMillisecond);

void BM_PlaidApply(benchmark::State& state) {
  LinkedLedger& l = linked_ledger();
  auto vocabulary = connect::load_payee_vocabulary(*l.db);
  if (!vocabulary.ok()) abort_on(vocabulary.error());
  for (auto _ : state) {
    if (auto s = l.db->exec_batch("SAVEPOINT banksync_apply"); !s.ok()) abort_on(s.error());
    connect::SyncItemResult result;
    connect::SyncTotals totals;
    auto applied = connect::sync_plaid_transactions(*l.db, l.changes, std::nullopt, "Bench Bank", 2, true, *vocabulary,
                                                    result, totals);
    if (!applied.ok()) state.SkipWithError(applied.error().display().c_str());
    if (auto s = l.db->exec_batch("ROLLBACK TO banksync_apply; RELEASE banksync_apply"); !s.ok()) abort_on(s.error());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(l.changes.added.size()));
}
BENCHMARK(BM_PlaidApply)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tessary::bench

BENCHMARK_MAIN();
