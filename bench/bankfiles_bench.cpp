// Bringing bank files into the review queue: a 50,000-row CSV export and a 50,000-transaction
// OFX statement, read and queued (proposal, match and transfer search for every row), first into
// a ledger of a few accounts, then into the generated 1M ledger's busiest account. The counter
// "rows/s" is the figure to watch; the aim for the small ledger is at least 50,000. The large
// ledger is a scratch copy of the generated one (removed when the run ends), and each run on it
// is rolled back, so every iteration sees the same ledger.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/ledger_generator.h"
#include "core/connect/csvfile/import.h"
#include "core/connect/ofx/import.h"
#include "core/db/connection.h"
#include "core/ledger/accounts.h"

namespace {

using namespace tessary;

constexpr int kRows = 50'000;

std::string amount_text(int i) {
  const int cents = (i * 7919) % 100000 - 60000;
  char text[32];
  std::snprintf(text, sizeof text, "%s%d.%02d", cents < 0 ? "-" : "", (cents < 0 ? -cents : cents) / 100,
                (cents < 0 ? -cents : cents) % 100);
  return text;
}

std::string date_text(int i, const char* pattern) {
  const int day = 1 + i % 28, month = 1 + (i / 28) % 12, year = 2020 + i / (28 * 12 * 40);
  char text[16];
  std::snprintf(text, sizeof text, pattern, year, month, day);
  return text;
}

std::string make_csv() {
  std::string file = "Date,Description,Amount,Reference\n";
  for (int i = 0; i < kRows; ++i) {
    file += date_text(i, "%04d-%02d-%02d") + ",Payee " + std::to_string(i % 700) + "," + amount_text(i) + ",R" +
            std::to_string(i) + "\n";
  }
  return file;
}

std::string make_ofx() {
  std::string file = "OFXHEADER:100\n\n<OFX><STMTRS><CURDEF>USD<BANKACCTFROM><ACCTID>000099991234</BANKACCTFROM><BANKTRANLIST>";
  for (int i = 0; i < kRows; ++i) {
    file += "<STMTTRN><DTPOSTED>" + date_text(i, "%04d%02d%02d") + "<TRNAMT>" + amount_text(i) + "<FITID>F" +
            std::to_string(i) + "<NAME>PAYEE " + std::to_string(i % 700) + "</STMTTRN>";
  }
  return file + "</BANKTRANLIST></STMTRS></OFX>";
}

const std::filesystem::path& ofx_file() {
  static const std::filesystem::path path = [] {
    const auto p = std::filesystem::temp_directory_path() / ("tessary-bench-" + std::to_string(::getpid()) + ".ofx");
    std::ofstream(p, std::ios::binary) << make_ofx();
    return p;
  }();
  return path;
}

// A fresh in-memory ledger with the account the files are for and a few others.
Result<std::pair<db::LedgerDb, std::string>> small_ledger() {
  ASSIGN_OR_RETURN(db::LedgerDb db, db::open_in_memory());
  std::string target;
  for (const auto& [name, kind] : {std::pair<const char*, ledger::AccountKind>{"Everyday Checking 1234", ledger::AccountKind::Checking},
                                   {"Savings", ledger::AccountKind::Savings}, {"Visa", ledger::AccountKind::Credit},
                                   {"Groceries", ledger::AccountKind::Expense}, {"Salary", ledger::AccountKind::Income}}) {
    ledger::NewAccount in;
    in.name = name;
    in.kind = kind;
    in.currency = "USD";
    ASSIGN_OR_RETURN(auto made, ledger::create_account(db, in));
    if (target.empty()) target = made.id;
  }
  return std::make_pair(std::move(db), target);
}

Result<std::uint64_t> import_csv(db::LedgerDb& db, const std::string& account, const std::string& file) {
  ASSIGN_OR_RETURN(auto table, connect::csvfile::read_file(file));
  connect::csvfile::Mapping m;
  m.date = 0;
  m.payee = 1;
  m.amount = 2;
  m.extras = {3};
  ASSIGN_OR_RETURN(auto result, connect::csvfile::import_and_remember(db, account, table, "bench", m, false));
  return result.added;
}

Result<std::uint64_t> import_ofx(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(auto results, connect::ofx::import_file(db, ofx_file()));
  std::uint64_t rows = 0;
  for (const auto& r : results) rows += r.added + r.cleared + r.already;
  return rows;
}

template <typename Run>
void small(benchmark::State& state, Run run) {
  std::uint64_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto ledger = small_ledger();
    if (!ledger.ok()) {
      state.SkipWithError(ledger.error().display().c_str());
      return;
    }
    state.ResumeTiming();
    auto done = run(ledger->first, ledger->second);
    if (!done.ok()) {
      state.SkipWithError(done.error().display().c_str());
      return;
    }
    rows += *done;
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

// The scratch copy of the 1M ledger, made on first use and shared by the large cases.
struct LargeLedger {
  bench::GeneratedLedger info;
  bench::ScratchCopy copy;
};
LargeLedger& large_ledger() {
  static LargeLedger ledger;
  static const bool made = [] {
    ledger.info = bench::generated_ledger_or_abort(1'000'000);
    bench::open_scratch_copy(ledger.copy, ledger.info, "bankfiles-scratch");
    return true;
  }();
  (void)made;
  return ledger;
}

template <typename Run>
void large(benchmark::State& state, Run run) {
  LargeLedger& ledger = large_ledger();
  db::LedgerDb& db = *ledger.copy.db;
  std::uint64_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (auto begun = db.exec_batch("SAVEPOINT bench"); !begun.ok()) {
      state.SkipWithError(begun.error().display().c_str());
      return;
    }
    // The statement's bank account feeds the busiest account, as a user's link would.
    auto linked = db.execute("INSERT INTO link_accounts (source, item_label, source_account_id, name, account_id, "
                             "enabled) VALUES ('ofx', 'QFX file', '000099991234', 'Bank', ?1, 1)",
                             ledger.info.busiest_account);
    state.ResumeTiming();
    auto done = run(db, ledger.info.busiest_account);
    state.PauseTiming();
    (void)db.exec_batch("ROLLBACK TO bench; RELEASE bench");
    state.ResumeTiming();
    if (!linked.ok() || !done.ok()) {
      state.SkipWithError((linked.ok() ? done.error() : linked.error()).display().c_str());
      return;
    }
    rows += *done;
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

const std::string& csv_file() {
  static const std::string file = make_csv();
  return file;
}

void BM_CsvIntoSmallLedger(benchmark::State& state) {
  small(state, [](db::LedgerDb& db, const std::string& account) { return import_csv(db, account, csv_file()); });
}
void BM_OfxIntoSmallLedger(benchmark::State& state) {
  small(state, [](db::LedgerDb& db, const std::string&) { return import_ofx(db); });
}
void BM_CsvIntoLargeLedger(benchmark::State& state) {
  large(state, [](db::LedgerDb& db, const std::string& account) { return import_csv(db, account, csv_file()); });
}
void BM_OfxIntoLargeLedger(benchmark::State& state) {
  large(state, [](db::LedgerDb& db, const std::string&) { return import_ofx(db); });
}
BENCHMARK(BM_CsvIntoSmallLedger)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OfxIntoSmallLedger)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CsvIntoLargeLedger)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OfxIntoLargeLedger)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
