// Benchmarks of the review queue on the generated 1M-transaction ledger, with 1,000 downloads
// queued in the busiest account (amounts and dates taken from its own postings, so that the
// matchers find candidates):
//
//   build/bench/review_bench
//
// The rows are added inside one savepoint that is rolled back when the run ends, so the cached
// ledger keeps its recipe and size. Accepting is also measured as the program does it, outside
// any transaction, on a scratch copy of the ledger removed when the run ends.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench/ledger_generator.h"
#include "core/connect/accept.h"
#include "core/connect/bank_text.h"
#include "core/connect/cash_match.h"
#include "core/connect/counterpart.h"
#include "core/connect/match_run.h"
#include "core/connect/queue.h"
#include "core/connect/suggest.h"
#include "core/mobile/verdict.h"

namespace tessary::bench {
namespace {

constexpr std::int64_t kLedgerSize = 1000000;
constexpr int kQueued = 1000;

void abort_on(const CoreError& e) {
  std::fprintf(stderr, "review bench set-up: %s\n", e.display().c_str());
  std::exit(1);
}

struct ReviewLedger {
  db::LedgerDb* db = nullptr;
  std::string account;
  std::vector<std::string> ids;
};

ReviewLedger& review_ledger() {
  static ReviewLedger r = [] {
    OpenedLedger& opened = opened_ledger(kLedgerSize);
    ReviewLedger out;
    out.db = &opened.db;
    out.account = opened.info.busiest_account;
    db::LedgerDb& db = opened.db;
    if (auto s = db.exec_batch("SAVEPOINT review_bench"); !s.ok()) abort_on(s.error());
    std::atexit([] { (void)opened_ledger(kLedgerSize).db.exec_batch("ROLLBACK TO review_bench; RELEASE review_bench"); });
    struct Sample {
      std::string date;
      std::int64_t amount = 0;
    };
    auto samples = db.query_all(
        "SELECT date, amount FROM postings WHERE account_id = ?1 ORDER BY id LIMIT " + std::to_string(kQueued),
        [](const db::Statement& s) -> Result<Sample> {
          Sample x;
          ASSIGN_OR_RETURN(x.date, s.text(0));
          ASSIGN_OR_RETURN(x.amount, s.integer(1));
          return x;
        },
        out.account);
    if (!samples.ok()) abort_on(samples.error());
    for (const Sample& s : *samples) {
      const std::string id = *ledger::new_id();
      auto q = db.execute("INSERT INTO pending_txns (id, source, native_id, source_account_id, account_id, date, amount, "
                          "description, state, fetched_at) VALUES (?1, 'plaid', ?1, 'a', ?2, ?3, ?4, "
                          "'SQ *CORNER BAKERY 0423', 'new', '2025-01-01T00:00:00.000Z')",
                          id, out.account, s.date, s.amount);
      if (!q.ok()) abort_on(q.error());
      out.ids.push_back(id);
    }
    return out;
  }();
  return r;
}

// The cash matcher, the counterpart search and the proposal for each of `ids`, as a refresh of
// the queue does them: one matching run over the rows, or (`by_run` false) every row asked alone
// as before the runs.
void match_queue(db::LedgerDb& db, const std::vector<std::string>& ids, bool by_run) {
  auto vocab = connect::load_payee_vocabulary(db);
  if (!vocab.ok()) abort_on(vocab.error());
  std::vector<connect::PendingTxn> rows;
  std::vector<connect::RunRow> run_rows;
  for (const std::string& id : ids) {
    auto row = connect::load_pending(db, id);
    if (!row.ok()) abort_on(row.error());
    auto date = ledger::parse_date(row->date);
    if (!date.ok()) abort_on(date.error());
    run_rows.push_back(connect::RunRow{row->account_id, *date, row->amount});
    rows.push_back(std::move(*row));
  }
  auto run = connect::start_match_run(db, by_run ? run_rows : std::vector<connect::RunRow>{});
  if (!run.ok()) abort_on(run.error());
  for (std::size_t n = 0; n < rows.size(); ++n) {
    const connect::PendingTxn& row = rows[n];
    auto m = connect::match_in_run(db, *run, row.account_id, run_rows[n].date, row.amount, row.description);
    if (!m.ok()) abort_on(m.error());
    auto c = connect::find_counterpart_in_run(db, *run, row.id);
    if (!c.ok()) abort_on(c.error());
    auto p = connect::suggest_category(db, *vocab, row.description, std::nullopt,
                                       connect::SuggestContext{row.account_id, row.amount});
    if (!p.ok()) abort_on(p.error());
  }
}

// The 1,000 queued rows, whose dates are spread over the ledger's 25 years.
void BM_MatchQueue(benchmark::State& state) {
  ReviewLedger& r = review_ledger();
  for (auto _ : state) match_queue(*r.db, r.ids, true);
}
BENCHMARK(BM_MatchQueue)->Unit(benchmark::kMillisecond);

// 1,000 rows taken from the busiest account's last weeks, as a sync brings them, queued for this
// case alone (and taken out when it ends); by run (1) or row by row (0).
void BM_MatchRecentQueue(benchmark::State& state) {
  ReviewLedger& r = review_ledger();
  db::LedgerDb& db = *r.db;
  if (auto s = db.exec_batch("SAVEPOINT recent_queue"); !s.ok()) abort_on(s.error());
  auto ids = db.query_all("SELECT id FROM postings WHERE account_id = ?1 ORDER BY date DESC LIMIT " +
                              std::to_string(kQueued),
                          db::read_text0, r.account);
  if (!ids.ok()) abort_on(ids.error());
  std::vector<std::string> queued;
  for (const std::string& posting : *ids) {
    const std::string id = *ledger::new_id();
    auto q = db.execute("INSERT INTO pending_txns (id, source, native_id, source_account_id, account_id, date, amount, "
                        "description, state, fetched_at) SELECT ?1, 'plaid', ?1, 'a', account_id, date, amount, "
                        "'SQ *CORNER BAKERY 0423', 'new', '2025-01-01T00:00:00.000Z' FROM postings WHERE id = ?2",
                        id, posting);
    if (!q.ok()) abort_on(q.error());
    queued.push_back(id);
  }
  for (auto _ : state) match_queue(db, queued, state.range(0) == 1);
  if (auto s = db.exec_batch("ROLLBACK TO recent_queue; RELEASE recent_queue"); !s.ok()) abort_on(s.error());
}
BENCHMARK(BM_MatchRecentQueue)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(0);

// The counterpart search alone for every queued row.
void BM_CounterpartSearch(benchmark::State& state) {
  ReviewLedger& r = review_ledger();
  for (auto _ : state) {
    for (const std::string& id : r.ids) {
      auto c = connect::find_transfer_counterpart(*r.db, id);
      if (!c.ok()) abort_on(c.error());
    }
  }
}
BENCHMARK(BM_CounterpartSearch)->Unit(benchmark::kMillisecond)->Iterations(1);

// The payee vocabulary the proposals read, once per refresh of the queue. Read afresh each time:
// inside the run's savepoint the connection keeps no reading it did not make outside one.
void BM_PayeeVocabulary(benchmark::State& state) {
  ReviewLedger& r = review_ledger();
  for (auto _ : state) {
    auto vocab = connect::load_payee_vocabulary(*r.db);
    if (!vocab.ok()) abort_on(vocab.error());
    benchmark::DoNotOptimize(vocab->size());
  }
}
BENCHMARK(BM_PayeeVocabulary)->Unit(benchmark::kMillisecond);

void BM_PendingList(benchmark::State& state) {
  ReviewLedger& r = review_ledger();
  for (auto _ : state) {
    auto list = connect::list_pending(*r.db);
    if (!list.ok()) abort_on(list.error());
    benchmark::DoNotOptimize(list->size());
  }
}
BENCHMARK(BM_PendingList)->Unit(benchmark::kMillisecond);

void BM_BankVerdicts(benchmark::State& state) {
  ReviewLedger& r = review_ledger();
  for (auto _ : state) {
    auto v = mobile::bank_verdicts(*r.db);
    if (!v.ok()) abort_on(v.error());
    benchmark::DoNotOptimize(v->size());
  }
}
BENCHMARK(BM_BankVerdicts)->Unit(benchmark::kMillisecond);

// Accepting one row (and, outside the timing, taking it back).
void BM_AcceptOne(benchmark::State& state) {
  ReviewLedger& r = review_ledger();
  for (auto _ : state) {
    auto a = connect::accept_pending(*r.db, r.ids.front());
    if (!a.ok()) abort_on(a.error());
    state.PauseTiming();
    if (auto u = connect::unaccept_transaction(*r.db, *a); !u.ok()) abort_on(u.error());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AcceptOne)->Unit(benchmark::kMillisecond);

// A scratch copy of the generated ledger with one download queued and committed in its busiest
// account, so that accepting runs outside any transaction, with the connection's memo of sums.
struct ScratchLedger {
  ScratchCopy copy;
  std::string pending_id;
};

ScratchLedger& scratch_ledger() {
  static ScratchLedger s;
  static const bool made = [] {
    GeneratedLedger generated = generated_ledger_or_abort(kLedgerSize);
    ScratchLedger& out = s;
    open_scratch_copy(out.copy, generated, "review-scratch");
    out.pending_id = *ledger::new_id();
    auto q = out.copy.db->execute(
        "INSERT INTO pending_txns (id, source, native_id, source_account_id, account_id, date, amount, "
        "description, state, fetched_at) SELECT ?1, 'plaid', ?1, 'a', account_id, date, amount, "
        "'SQ *CORNER BAKERY 0423', 'new', '2025-01-01T00:00:00.000Z' FROM postings WHERE account_id = ?2 "
        "ORDER BY id LIMIT 1",
        out.pending_id, generated.busiest_account);
    if (!q.ok()) abort_on(q.error());
    return true;
  }();
  (void)made;
  return s;
}

// Accepting one row as the review command does (and, outside the timing, taking it back).
void BM_AcceptOneCommitted(benchmark::State& state) {
  ScratchLedger& s = scratch_ledger();
  for (auto _ : state) {
    auto a = connect::accept_pending(*s.copy.db, s.pending_id);
    if (!a.ok()) abort_on(a.error());
    state.PauseTiming();
    if (auto u = connect::unaccept_transaction(*s.copy.db, *a); !u.ok()) abort_on(u.error());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AcceptOneCommitted)->Unit(benchmark::kMillisecond);

// The payee vocabulary asked for again with nothing changed, outside any transaction, as a sync or
// a category look-up asks after an earlier one: the connection's kept reading (the first reading,
// outside the timing, makes it).
void BM_PayeeVocabularyKept(benchmark::State& state) {
  ScratchLedger& s = scratch_ledger();
  if (auto first = connect::load_payee_vocabulary(*s.copy.db); !first.ok()) abort_on(first.error());
  for (auto _ : state) {
    auto vocab = connect::load_payee_vocabulary(*s.copy.db);
    if (!vocab.ok()) abort_on(vocab.error());
    benchmark::DoNotOptimize(vocab->size());
  }
}
BENCHMARK(BM_PayeeVocabularyKept)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessary::bench

BENCHMARK_MAIN();
