// The ledger benchmarks again, through the command road: arguments as JSON, the dispatcher, a
// task on the runtime, the ledger lock, the core call and the JSON answer. Compare each case
// with its ledger_bench twin on the same generated ledger:
//
//   build/bench/commands_bench --benchmark_filter=1000000
//   build/bench/ledger_bench --benchmark_filter=1000000
//
// The ledgers are the ones ledger_bench generates (and reuses) under the temporary folder.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "apps/desktop/dispatch.h"
#include "apps/desktop/payloads/register.h"
#include "apps/desktop/payloads/reports.h"
#include "bench/ledger_generator.h"
#include "core/ledger/edits.h"
#include "core/reports/grid.h"
#include "core/reports/rows.h"
#include "core/reports/totals.h"

namespace tessary::bench {
namespace {

using desktop::AppState;
using desktop::CommandContext;

// A shell that sends nothing anywhere: these commands emit no events.
class QuietShell : public shell::Shell {
 public:
  void emit(std::string_view, const nlohmann::json&) override {}
  void send_channel(std::uint32_t, const nlohmann::json&) override {}
  void bring_forward() override {}
};

// Keeps the one answer of a call and lets the caller wait for it.
class Waiter : public desktop::Responder {
 public:
  void resolve(std::string json) override { set(true, std::move(json)); }
  void reject(std::string text) override { set(false, std::move(text)); }
  std::pair<bool, std::string> wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    cv_.wait(hold, [&] { return answer_.has_value(); });
    return std::move(*answer_);  // a copy would add the bench's own work to the command's
  }

 private:
  void set(bool ok, std::string body) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (!answer_) answer_.emplace(ok, std::move(body));
    }
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<std::pair<bool, std::string>> answer_;
};

// One program state per ledger size, kept for the whole run.
struct Served {
  GeneratedLedger info;
  AppState state;
  desktop::Runtime runtime{2, 1};
  QuietShell shell;
  CommandContext context{state, runtime, shell};
};

// A report filter from 1 January of `first` to 31 December of `last`.
reports::ReportFilter whole_years(int first, int last) {
  reports::ReportFilter f;
  f.from = Date{std::chrono::year{first}, std::chrono::January, std::chrono::day{1}};
  f.to = Date{std::chrono::year{last}, std::chrono::December, std::chrono::day{31}};
  return f;
}

Served& served(std::int64_t size) {
  static std::map<std::int64_t, std::unique_ptr<Served>> open;
  auto& slot = open[size];
  if (!slot) {
    slot = std::make_unique<Served>();
    slot->info = generated_ledger_or_abort(size);
    if (!desktop::open_initial_ledger(slot->state, slot->info.path).ok()) std::abort();
  }
  return *slot;
}

// One call through the dispatcher; the answer's text (JSON or failure).
std::pair<bool, std::string> invoke(Served& s, const char* command, const std::string& json) {
  auto waiter = std::make_shared<Waiter>();
  desktop::Invocation call{command, payloads::InJson::parse(json), desktop::ReplyHandle(waiter)};
  if (!desktop::dispatch_command(s.context, call)) return {false, "not handled"};
  return waiter->wait();
}

// Runs `command` with `json` once per iteration.
void run(benchmark::State& state, const char* command, const std::string& json) {
  Served& s = served(state.range(0));
  for (auto _ : state) {
    auto [ok, body] = invoke(s, command, json);
    if (!ok) state.SkipWithError(body.c_str());
    benchmark::DoNotOptimize(body);
  }
}

std::string json_text(const std::string& text) { return "\"" + text + "\""; }

// A single text from the ledger, read under the ledger lock.
std::string one_text(Served& s, const std::string& sql) {
  auto db = desktop::lock_ledger(s.state);
  if (!db.ok()) return "";
  auto text = (*db)->query_one(sql, db::read_text0);
  return text.ok() ? *text : "";
}

void BM_CmdRegisterFirstPage(benchmark::State& state) {
  Served& s = served(state.range(0));
  run(state, "register", R"({"accountId":)" + json_text(s.info.busiest_account) + R"(,"offset":0,"limit":200})");
}

void BM_CmdRegisterLastPage(benchmark::State& state) {
  Served& s = served(state.range(0));
  auto [ok, first] = invoke(s, "register", R"({"accountId":)" + json_text(s.info.busiest_account) + R"(,"offset":0,"limit":1})");
  const std::int64_t total = ok ? payloads::InJson::parse(first)["total"].get<std::int64_t>() : 0;
  run(state, "register",
      R"({"accountId":)" + json_text(s.info.busiest_account) + R"(,"offset":)" + std::to_string(total - 200) + R"(,"limit":200})");
}

void BM_CmdRegisterPayeeSortedPage(benchmark::State& state) {
  Served& s = served(state.range(0));
  run(state, "register",
      R"({"accountId":)" + json_text(s.info.busiest_account) + R"(,"offset":0,"limit":200,"filter":{"sort":"payee"}})");
}

void BM_CmdRegisterIndex(benchmark::State& state) {
  Served& s = served(state.range(0));
  const std::string mid = one_text(s, "SELECT transaction_id FROM postings WHERE account_id = '" + s.info.busiest_account +
                                          "' AND date >= '2013-06-01' ORDER BY date LIMIT 1");
  run(state, "register_index",
      R"({"accountId":)" + json_text(s.info.busiest_account) + R"(,"transactionId":)" + json_text(mid) + "}");
}

void BM_CmdSearchPayeeWord(benchmark::State& state) {
  run(state, "search_all", R"({"filter":{"query":"Hotel Garden"},"offset":0,"limit":200})");
}

void BM_CmdSearchAmount(benchmark::State& state) {
  run(state, "search_all", R"({"filter":{"query":"123.45"},"offset":0,"limit":200})");
}

// The account list adds a few single-row reads per account to account_balances.
void BM_CmdAccounts(benchmark::State& state) { run(state, "accounts", "{}"); }

void BM_CmdBalanceOn(benchmark::State& state) {
  Served& s = served(state.range(0));
  run(state, "balance_on", R"({"accountId":)" + json_text(s.info.busiest_account) + R"(,"date":"2025-06-30"})");
}

void BM_CmdReconcileItems(benchmark::State& state) {
  Served& s = served(state.range(0));
  run(state, "reconcile_items", R"({"accountId":)" + json_text(s.info.busiest_account) + "}");
}

std::string new_entry(Served& s) {
  const std::string category =
      one_text(s, "SELECT id FROM accounts WHERE kind = 'expense' AND parent_id IS NOT NULL LIMIT 1");
  return R"({"txn":{"date":"2025-12-30","payee":"Bench Payee","memo":"bench","postings":[{"account_id":)" +
         json_text(s.info.busiest_account) + R"(,"amount":-4217},{"account_id":)" + json_text(category) +
         R"(,"amount":4217}]}})";
}

void BM_CmdSaveTransaction(benchmark::State& state) {
  Served& s = served(state.range(0));
  const std::string entry = new_entry(s);
  for (auto _ : state) {
    auto [ok, body] = invoke(s, "save_transaction", entry);
    if (!ok) state.SkipWithError(body.c_str());
    state.PauseTiming();
    if (ok) invoke(s, "delete_transaction", R"({"id":)" + body + "}");
    state.ResumeTiming();
  }
}

void BM_CmdDeleteTransaction(benchmark::State& state) {
  Served& s = served(state.range(0));
  const std::string entry = new_entry(s);
  for (auto _ : state) {
    state.PauseTiming();
    auto [saved, id] = invoke(s, "save_transaction", entry);
    if (!saved) state.SkipWithError(id.c_str());
    state.ResumeTiming();
    if (saved) {
      auto [ok, body] = invoke(s, "delete_transaction", R"({"id":)" + id + "}");
      if (!ok) state.SkipWithError(body.c_str());
    }
  }
}

// The core calls the two write commands make, without the road: the save inside its own
// savepoint, and the delete with the snapshot its undo step keeps. These, not the bare core
// save and delete of ledger_bench, are what the command adds its road to.
void BM_EditsSaveEntered(benchmark::State& state) {
  Served& s = served(state.range(0));
  const payloads::InJson input = payloads::InJson::parse(new_entry(s))["txn"];
  const Date day{std::chrono::year{2025}, std::chrono::month{12}, std::chrono::day{30}};
  for (auto _ : state) {
    auto db = desktop::lock_ledger(s.state);
    auto read = payloads::read_record(payloads::RecordTraits<payloads::TransactionInput>::shape(), input);
    auto saved = ledger::save_entered_transaction(**db, std::nullopt, payloads::to_transaction_record(*read, day));
    if (!saved.ok()) state.SkipWithError(saved.error().display().c_str());
    state.PauseTiming();
    if (saved.ok()) (void)ledger::delete_transaction(**db, saved->id).ok();
    state.ResumeTiming();
  }
}

void BM_EditsDeleteKept(benchmark::State& state) {
  Served& s = served(state.range(0));
  const std::string entry = new_entry(s);
  for (auto _ : state) {
    state.PauseTiming();
    auto [saved, id] = invoke(s, "save_transaction", entry);
    const std::string txn = saved ? payloads::InJson::parse(id).get<std::string>() : "";
    auto db = desktop::lock_ledger(s.state);
    state.ResumeTiming();
    auto kept = ledger::delete_transaction_kept(**db, txn);
    if (!kept.ok()) state.SkipWithError(kept.error().display().c_str());
  }
}

// The report commands over 2024, twins of reports_bench's core cases: what each adds is the
// filter's reading and the JSON of 2000 rows or of a grid of 60 month columns.
constexpr const char* kYear2024 =
    R"({"from":"2024-01-01","to":"2024-12-31","account_ids":[],"category_ids":[],"include_separate":false})";
constexpr const char* kFiveYears =
    R"({"from":"2020-01-01","to":"2024-12-31","account_ids":[],"category_ids":[],"include_separate":false})";

void BM_CmdReportCategoriesOfAYear(benchmark::State& state) {
  run(state, "report_categories", std::string(R"({"filter":)") + kYear2024 + "}");
}

void BM_CmdReportRows2000OfAYear(benchmark::State& state) {
  run(state, "report_rows", std::string(R"({"filter":)") + kYear2024 + R"(,"offset":0,"limit":2000})");
}

void BM_CmdReportGrid60Months(benchmark::State& state) {
  run(state, "report_grid",
      std::string(R"({"filter":)") + kFiveYears + R"(,"rows":"category","columns":"month","subcategories":true})");
}

// The category totals of the same year without the road, to subtract.
void BM_ReportCategoriesOfAYear(benchmark::State& state) {
  Served& s = served(state.range(0));
  const reports::ReportFilter f = whole_years(2024, 2024);
  for (auto _ : state) {
    auto db = desktop::lock_ledger(s.state);
    auto totals = reports::category_totals(**db, f);
    if (!totals.ok()) state.SkipWithError(totals.error().display().c_str());
    benchmark::DoNotOptimize(totals);
  }
}

// The same grid without the road, to subtract.
void BM_ReportGrid60Months(benchmark::State& state) {
  Served& s = served(state.range(0));
  const reports::ReportFilter f = whole_years(2020, 2024);
  for (auto _ : state) {
    auto db = desktop::lock_ledger(s.state);
    auto grid = reports::grid(**db, f, reports::GridRows::Category, reports::GridColumns::Month, true);
    if (!grid.ok()) state.SkipWithError(grid.error().display().c_str());
    benchmark::DoNotOptimize(grid);
  }
}

// The same 2000 rows without the road, to subtract.
void BM_ReportRows2000OfAYear(benchmark::State& state) {
  Served& s = served(state.range(0));
  const reports::ReportFilter f = whole_years(2024, 2024);
  for (auto _ : state) {
    auto db = desktop::lock_ledger(s.state);
    auto page = reports::report_rows(**db, f, 2000, 0);
    if (!page.ok()) state.SkipWithError(page.error().display().c_str());
    benchmark::DoNotOptimize(page);
  }
}

// The JSON of the same 2000 rows alone, from the result records to the text: with the hop to a
// worker, all the road adds to the core call above. `through_json` builds the Json values first
// and writes them, as results were written before they went straight to text.
void write_report_rows(benchmark::State& state, bool through_json) {
  Served& s = served(state.range(0));
  const reports::ReportFilter f = whole_years(2024, 2024);
  auto page = [&] {
    auto db = desktop::lock_ledger(s.state);
    return reports::report_rows(**db, f, 2000, 0);
  }();
  if (!page.ok()) {
    state.SkipWithError(page.error().display().c_str());
    return;
  }
  for (auto _ : state) {
    auto text = through_json ? payloads::write(payloads::write_record(*page)) : payloads::write(*page);
    if (!text.ok()) state.SkipWithError(text.error().display().c_str());
    benchmark::DoNotOptimize(text);
  }
}
void BM_WriteReportRows2000OfAYear(benchmark::State& state) { write_report_rows(state, false); }
void BM_WriteReportRows2000ThroughJson(benchmark::State& state) { write_report_rows(state, true); }

// The fixed cost of the road alone: JSON in, a task, a reply, with no ledger work.
void BM_CmdRoundTrip(benchmark::State& state) { run(state, "redo_peek", "{}"); }

#define TESSARY_COMMAND_BENCH(fn) \
  BENCHMARK(fn)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()

TESSARY_COMMAND_BENCH(BM_CmdRegisterFirstPage);
TESSARY_COMMAND_BENCH(BM_CmdRegisterLastPage);
TESSARY_COMMAND_BENCH(BM_CmdRegisterPayeeSortedPage);
TESSARY_COMMAND_BENCH(BM_CmdRegisterIndex);
TESSARY_COMMAND_BENCH(BM_CmdSearchPayeeWord);
TESSARY_COMMAND_BENCH(BM_CmdSearchAmount);
TESSARY_COMMAND_BENCH(BM_CmdAccounts);
TESSARY_COMMAND_BENCH(BM_CmdBalanceOn);
TESSARY_COMMAND_BENCH(BM_CmdReconcileItems);
TESSARY_COMMAND_BENCH(BM_CmdSaveTransaction);
TESSARY_COMMAND_BENCH(BM_CmdDeleteTransaction);
TESSARY_COMMAND_BENCH(BM_CmdReportCategoriesOfAYear);
TESSARY_COMMAND_BENCH(BM_CmdReportRows2000OfAYear);
TESSARY_COMMAND_BENCH(BM_CmdReportGrid60Months);
TESSARY_COMMAND_BENCH(BM_ReportCategoriesOfAYear);
TESSARY_COMMAND_BENCH(BM_ReportGrid60Months);
TESSARY_COMMAND_BENCH(BM_ReportRows2000OfAYear);
TESSARY_COMMAND_BENCH(BM_WriteReportRows2000OfAYear);
TESSARY_COMMAND_BENCH(BM_WriteReportRows2000ThroughJson);
TESSARY_COMMAND_BENCH(BM_CmdRoundTrip);
TESSARY_COMMAND_BENCH(BM_EditsSaveEntered);
TESSARY_COMMAND_BENCH(BM_EditsDeleteKept);

}  // namespace
}  // namespace tessary::bench

BENCHMARK_MAIN();
