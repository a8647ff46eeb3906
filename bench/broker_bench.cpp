// A broker Flex statement of 20,000 trades (stocks and futures, each with its order) read and
// queued for review in the generated 1M ledger's brokerage account: parse, opening commissions,
// fill matching and the insert of every row. The counter "rows/s" is the figure to watch. Each
// run is rolled back, so every iteration sees the same ledger.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/ledger_generator.h"
#include "core/connect/ibkr/flex.h"
#include "core/connect/ibkr/import.h"

namespace {

using namespace tessary;

constexpr int kTrades = 20'000;

std::string make_statement() {
  std::string xml = "<FlexQueryResponse><FlexStatements><FlexStatement accountId=\"U1\" toDate=\"20241231\"><Trades>";
  for (int i = 0; i < kTrades; ++i) {
    const bool futures = i % 4 == 0;
    const bool sell = i % 2 == 1;
    char date[16];
    std::snprintf(date, sizeof date, "2024%02d%02d", 1 + (i / 28) % 12, 1 + i % 28);
    xml += "<Trade tradeID=\"T" + std::to_string(i) + "\" currency=\"USD\" assetCategory=\"" +
           (futures ? "FUT\" symbol=\"ESH5\"" : "STK\" symbol=\"S" + std::to_string(i % 300) + "\"") +
           " tradeDate=\"" + date + "\" dateTime=\"" + date + ";1030" + std::to_string(10 + i % 50) +
           "\" buySell=\"" + (sell ? "SELL" : "BUY") + "\" quantity=\"" + (sell ? "-" : "") + "10\" tradePrice=\"" +
           std::to_string(100 + i % 50) + "\" ibCommission=\"-1.05\" netCash=\"" + (sell ? "" : "-") + "1000\"" +
           " fifoPnlRealized=\"" + (sell ? "12.5" : "0") + "\" ibOrderID=\"O" + std::to_string(i / 2) + "\"/>";
  }
  return xml + "</Trades></FlexStatement></FlexStatements></FlexQueryResponse>";
}

void BM_FlexStatementIntoLargeLedger(benchmark::State& state) {
  static const std::string xml = make_statement();
  bench::OpenedLedger& ledger = bench::opened_ledger(1'000'000);
  std::uint64_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (auto begun = ledger.db.exec_batch("SAVEPOINT bench"); !begun.ok()) {
      state.SkipWithError(begun.error().display().c_str());
      return;
    }
    auto linked = ledger.db.execute("INSERT INTO link_accounts (source, item_label, source_account_id, name, account_id, "
                                    "enabled) VALUES ('ibkr', 'ibkr', 'U1:USD', 'IBKR U1 USD', ?1, 1)",
                                    ledger.info.brokerage);
    if (!linked.ok()) {
      state.SkipWithError(linked.error().display().c_str());
      return;
    }
    state.ResumeTiming();
    auto statements = connect::ibkr::parse_flex_statement(xml);
    auto counts = statements.ok() ? connect::ibkr::import_flex_statements(ledger.db, *statements)
                                  : Result<connect::ibkr::ActivityImportCounts>(statements.error());
    state.PauseTiming();
    (void)ledger.db.exec_batch("ROLLBACK TO bench; RELEASE bench");  // the next iteration needs the same ledger
    if (!counts.ok()) {
      state.SkipWithError(counts.error().display().c_str());
      return;
    }
    rows += counts->added;
    state.ResumeTiming();
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FlexStatementIntoLargeLedger)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
