// Benchmarks of the loan screens on the generated 1M-transaction ledger with a 30-year mortgage
// and its 360 monthly payments added:
//
//   build/bench/loans_bench
//
// The loan is added inside one savepoint that is rolled back when the run ends, so the cached
// ledger keeps its recipe and size.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/ledger_generator.h"
#include "core/ledger/accounts.h"
#include "core/ledger/transactions.h"
#include "core/loan/terms.h"
#include "core/loan/view.h"

namespace tessary::bench {
namespace {

constexpr std::int64_t kLedgerSize = 1000000;

Date day(int y, unsigned m, unsigned d) { return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}; }

struct LoanLedger {
  db::LedgerDb* db = nullptr;
  loan::LoanTerms terms;
};

void abort_on(const CoreError& e) {
  std::fprintf(stderr, "loan bench set-up: %s\n", e.display().c_str());
  std::exit(1);
}

// The 1M ledger with a mortgage of 300,000.00 at 6.5 % from 2000-02-01, paid monthly to 2026.
LoanLedger& loan_ledger() {
  static LoanLedger l = [] {
    OpenedLedger& opened = opened_ledger(kLedgerSize);
    LoanLedger out;
    out.db = &opened.db;
    db::LedgerDb& db = opened.db;
    if (auto r = db.exec_batch("SAVEPOINT loan_bench"); !r.ok()) abort_on(r.error());
    std::atexit([] { (void)opened_ledger(kLedgerSize).db.exec_batch("ROLLBACK TO loan_bench; RELEASE loan_bench"); });
    auto make = [&](const char* name, ledger::AccountKind kind) {
      ledger::NewAccount in;
      in.name = name;
      in.kind = kind;
      auto made = ledger::create_account(db, in);
      if (!made.ok()) abort_on(made.error());
      return made->id;
    };
    const std::string mortgage = make("Bench Mortgage", ledger::AccountKind::Loan);
    const std::string interest = make("Bench Mortgage Interest", ledger::AccountKind::Expense);
    const std::string bank = make("Bench Bank", ledger::AccountKind::Checking);
    out.terms.account_id = mortgage;
    out.terms.original_amount = 30000000;
    out.terms.first_payment_date = day(2000, 2, 1);
    out.terms.term_months = 360;
    out.terms.rate_e6 = 6500000;
    out.terms.interest_category_id = interest;
    out.terms.rate_changes = {{day(2010, 1, 1), 4500000, std::nullopt, std::nullopt}};
    auto saved = loan::save_loan(db, out.terms);
    if (!saved.ok()) abort_on(saved.error());
    auto add = [&](const Date& d, std::vector<std::pair<std::string, std::int64_t>> legs) {
      ledger::TransactionRecord t;
      t.date = d;
      for (auto& [account, amount] : legs) {
        ledger::PostingRecord p;
        p.account_id = account;
        p.amount = amount;
        t.postings.push_back(p);
      }
      if (auto id = ledger::insert_transaction(db, t); !id.ok()) abort_on(id.error());
    };
    add(day(2000, 1, 1), {{mortgage, -30000000}, {bank, 30000000}});
    const loan::LoanSchedule plan = loan::amortize(out.terms, loan::schedule_start(out.terms), loan::WhatIf{});
    for (const loan::LoanScheduleRow& r : plan.rows) {
      if (r.date > day(2026, 1, 1)) break;
      add(r.date, {{bank, -(r.principal + r.interest)}, {mortgage, r.principal}, {interest, r.interest}});
    }
    return out;
  }();
  return l;
}

template <typename R>
void check(benchmark::State& state, const R& r) {
  if (!r.ok()) state.SkipWithError(r.error().display().c_str());
}

void BM_LoanView(benchmark::State& state) {
  LoanLedger& l = loan_ledger();
  for (auto _ : state) {
    auto view = loan::loan_view(*l.db, l.terms.account_id, day(2026, 1, 15));
    check(state, view);
    benchmark::DoNotOptimize(view);
  }
}

void BM_LoanWhatIf(benchmark::State& state) {
  LoanLedger& l = loan_ledger();
  loan::WhatIf w;
  w.extra_monthly = 50000;
  w.lump_sums = {{day(2026, 6, 1), 1000000}};
  w.recast = true;
  for (auto _ : state) {
    auto result = loan::loan_what_if(*l.db, l.terms.account_id, day(2026, 1, 15), w);
    check(state, result);
    benchmark::DoNotOptimize(result);
  }
}

void BM_SaveLoan(benchmark::State& state) {
  LoanLedger& l = loan_ledger();
  for (auto _ : state) {
    auto saved = loan::save_loan(*l.db, l.terms);
    check(state, saved);
    benchmark::DoNotOptimize(saved);
  }
}

BENCHMARK(BM_LoanView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoanWhatIf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveLoan)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessary::bench

BENCHMARK_MAIN();
