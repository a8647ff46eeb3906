// Importing a large QIF file into a fresh ledger: a deterministic file of 100,000 records in 40
// accounts, with splits and transfers written on both sides (so that half of the transfers join
// their other side), read, decoded and booked in one savepoint; and a request of 100,000 or
// 1,000,000 such records through the command's road. The counter "records/s" is the figure to
// watch; the aim is at least 50,000, at either size.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "core/db/connection.h"
#include "core/encrypt/protection.h"
#include "core/qif/export.h"
#include "core/qif/import.h"
#include "core/qif/request.h"
#include "bench/ledger_generator.h"

namespace {

using namespace tessary;

constexpr int kAccounts = 40;
constexpr int kRecords = 100'000;

// Records in date order per account; every tenth record is a transfer to the next account, written
// again (with the opposite amount) in that account's section, and every seventh has two splits.
// The accounts are named "{prefix} {n}".
std::string make_file(int records = kRecords, const std::string& prefix = "Account") {
  std::mt19937_64 random(20241218);
  std::vector<std::string> sections(kAccounts);
  for (int a = 0; a < kAccounts; ++a) {
    sections[a] = "!Account\nN" + prefix + " " + std::to_string(a) + "\nTBank\n^\n!Type:Bank\n";
  }
  const char* categories[] = {"Food", "Food:Dining", "Auto:Fuel", "Utilities", "Salary", "Gifts/Trip"};
  int written = 0;
  for (int i = 0; written < records; ++i) {
    const int a = i % kAccounts;
    const int day = 1 + (i / kAccounts) % 28;
    const int month = 1 + (i / (kAccounts * 28)) % 12;
    const int year = 2000 + i / (kAccounts * 28 * 12);
    char date[32];
    std::snprintf(date, sizeof date, "D%d/%d/%d\n", month, day, year);
    const std::int64_t cents = static_cast<std::int64_t>(random() % 100000) - 60000;
    char amount[32];
    std::snprintf(amount, sizeof amount, "T%lld.%02lld\n", static_cast<long long>(cents / 100),
                  static_cast<long long>((cents < 0 ? -cents : cents) % 100));
    std::string record = date;
    if (i % 10 == 0 && written + 2 <= records) {
      const int b = (a + 1) % kAccounts;
      record += "T-25.00\nPMove\nL[" + prefix + " " + std::to_string(b) + "]\n^\n";
      sections[a] += record;
      sections[b] += std::string(date) + "T25.00\nPMove\nL[" + prefix + " " + std::to_string(a) + "]\n^\n";
      written += 2;
      continue;
    }
    const bool split = i % 7 == 0;
    record += split ? std::string("T-15.00\n") : std::string(amount);
    record += "PPayee " + std::to_string(random() % 500) + "\n";
    if (split) {
      record += "SFood\n$-10.00\nSAuto:Fuel\n$-5.00\n";
    } else {
      record += std::string("L") + categories[random() % 6] + "\n";
    }
    sections[a] += record + "^\n";
    ++written;
  }
  std::string file;
  for (const std::string& s : sections) file += s;
  return file;
}

// Imports the large file into each fresh ledger `open` makes (outside the timing).
template <typename Open>
void import_large_file(benchmark::State& state, Open&& open) {
  static const std::string file = make_file();
  std::uint64_t records = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Result<db::LedgerDb> opened = open();
    if (!opened) {
      state.SkipWithError(opened.error().display().c_str());
      return;
    }
    db::LedgerDb db = std::move(*opened);
    state.ResumeTiming();
    auto imported = qif::import_qif_text(db, file, "large.qif", qif::sha256_hex(file), {});
    if (!imported) {
      state.SkipWithError(imported.error().display().c_str());
      return;
    }
    records += imported->transactions_added + imported->transfers_merged;
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

void BM_ImportLargeQif(benchmark::State& state) { import_large_file(state, [] { return db::open_in_memory(); }); }
BENCHMARK(BM_ImportLargeQif)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same file into a fresh encrypted ledger on disk, as the program imports: pages the cache
// cannot hold go to the log, encrypted, and the commit writes the rest.
void BM_ImportLargeQifEncryptedFile(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tessary-qif-bench";
  const std::string path = (dir / "import.db").string();
  const encrypt::SecureBytes key(32, 0x5a);
  import_large_file(state, [&]() -> Result<db::LedgerDb> {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ASSIGN_OR_RETURN(db::LedgerDb conn, db::open_raw(path));
    const encrypt::SecureBytes literal = encrypt::key_blob_literal(key);
    const int rc = sqlite3_key_v2(conn.raw(), "main", literal.data(), static_cast<int>(literal.size()));
    if (rc != SQLITE_OK) return conn.last_error(rc);
    return db::configure_connection(std::move(conn));
  });
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ImportLargeQifEncryptedFile)->Unit(benchmark::kMillisecond)->Iterations(2);

// Writes an encrypted copy of the plain ledger at `plain` to `path` (which must not exist), with
// its schema version. Db.
Result<void> write_encrypted_copy(const std::string& plain, const std::string& path, const encrypt::SecureBytes& key) {
  ASSIGN_OR_RETURN(db::LedgerDb source, db::open_file(plain));
  const encrypt::SecureBytes literal = encrypt::key_blob_literal(key);
  {
    ASSIGN_OR_RETURN(db::Statement attach, source.prepare("ATTACH DATABASE ?1 AS enc KEY ?2"));
    attach.bind(1, path);
    attach.bind(2, std::string(reinterpret_cast<const char*>(literal.data()), literal.size()));
    TRY(attach.run());
  }
  {
    ASSIGN_OR_RETURN(db::Statement exporter, source.prepare("SELECT sqlcipher_export('enc')"));
    ASSIGN_OR_RETURN([[maybe_unused]] bool has_row, exporter.step());
  }
  ASSIGN_OR_RETURN(std::int64_t version, db::schema_version(source));
  return source.exec_batch("PRAGMA enc.user_version = " + std::to_string(version) + "; DETACH DATABASE enc;");
}

// The whole generated ledger of `transactions` entries written out as QIF: every transfer on both
// sides, splits to other accounts, trades with transfers into investment accounts, and transfers
// between currencies.
Result<std::string> exported_ledger(std::int64_t transactions) {
  const bench::GeneratedLedger generated = bench::generated_ledger_or_abort(transactions);
  ASSIGN_OR_RETURN(db::LedgerDb source, db::open_file(generated.path));
  return qif::export_all(source, "%m/%d/%Y");
}

// A request of one generated file, 100,000 or 1,000,000 records, through the import command's own
// road (qif::import_request: the file's step with the revaluation after it, then the request's
// closing steps) into an encrypted ledger on disk: a fresh one, or a copy of the generated ledger
// of 300,000 transactions. The file is this bench's own (make_file) or the generated ledger of
// that many transactions written out whole, whose joins reach into investment accounts and across
// currencies. The import's cost should grow with the file, not with the ledger: the
// 1,000,000-record figure within 12 times the 100,000-record one, and a file into the large ledger
// within twice (at most three times) its time into a fresh one. Arguments: records; transactions
// the ledger holds before (0: a fresh ledger); 1 for the written-out ledger as the file.
void BM_ImportQifRequest(benchmark::State& state) {
  // A folder of this run's own: two runs side by side must not clear each other's files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tessary-qif-request-bench-" + std::to_string(::getpid()));
  const std::string ledger = (dir / "import.db").string();
  const std::string qif = (dir / "history.qif").string();
  const std::string held = (dir / "held.db").string();
  const encrypt::SecureBytes key(32, 0x5a);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  if (state.range(1) > 0) {
    const bench::GeneratedLedger generated = bench::generated_ledger_or_abort(state.range(1));
    if (auto written = write_encrypted_copy(generated.path, held, key); !written) {
      state.SkipWithError(written.error().display().c_str());
      return;
    }
  }
  {
    std::string file;
    if (state.range(2)) {
      auto text = exported_ledger(state.range(0));
      if (!text) {
        state.SkipWithError(text.error().display().c_str());
        return;
      }
      file = std::move(*text);
    } else {
      file = make_file(static_cast<int>(state.range(0)));
    }
    std::FILE* out = std::fopen(qif.c_str(), "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size()) {
      if (out) std::fclose(out);
      state.SkipWithError("the generated file could not be written");
      return;
    }
    std::fclose(out);
  }
  qif::QifRequest request;
  request.paths = {qif};
  request.options.skip_duplicates = true;  // as the page asks; a file with categories is no bank download
  std::uint64_t records = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(ledger);
    std::filesystem::remove(ledger + "-wal");
    std::filesystem::remove(ledger + "-shm");
    if (state.range(1) > 0) std::filesystem::copy_file(held, ledger);
    Result<db::LedgerDb> opened = [&]() -> Result<db::LedgerDb> {
      ASSIGN_OR_RETURN(db::LedgerDb conn, db::open_raw(ledger));
      const encrypt::SecureBytes literal = encrypt::key_blob_literal(key);
      const int rc = sqlite3_key_v2(conn.raw(), "main", literal.data(), static_cast<int>(literal.size()));
      if (rc != SQLITE_OK) return conn.last_error(rc);
      return db::configure_connection(std::move(conn));
    }();
    if (!opened) {
      state.SkipWithError(opened.error().display().c_str());
      break;
    }
    state.ResumeTiming();
    auto imported = qif::import_request(*opened, request);
    if (!imported || imported->front().error) {
      state.SkipWithError(imported ? imported->front().error->c_str() : imported.error().display().c_str());
      break;
    }
    records += imported->front().transactions_added + imported->front().transfers_merged;
  }
  std::filesystem::remove_all(dir);
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportQifRequest)
    ->Args({100'000, 0, 0})
    ->Args({1'000'000, 0, 0})
    ->Args({100'000, 300'000, 0})
    ->Args({80'000, 0, 1})
    ->Args({80'000, 300'000, 1})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The edge of the rule that chooses how an import writes its rows: the large file into a ledger
// that already holds a little fewer (90,000 records) or a little more (110,000 records) booked
// transactions than the file brings, each way of writing forced, so that the figures show which
// way is faster on either side of the edge. Arguments: records held; 0 row by row, 1 indexes
// created afresh.
void BM_ImportLargeQifBesideHistory(benchmark::State& state) {
  static const std::string file = make_file();
  const auto held = static_cast<int>(state.range(0));
  const std::string history = make_file(held, "Old");
  qif::TEST_set_index_rebuild_rule(state.range(1) ? qif::IndexRebuildRule::kAlways : qif::IndexRebuildRule::kNever);
  std::uint64_t records = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Result<db::LedgerDb> opened = db::open_in_memory();
    if (!opened) {
      state.SkipWithError(opened.error().display().c_str());
      break;
    }
    auto before = qif::import_qif_text(*opened, history, "old.qif", std::nullopt, {});
    if (!before) {
      state.SkipWithError(before.error().display().c_str());
      break;
    }
    state.ResumeTiming();
    auto imported = qif::import_qif_text(*opened, file, "large.qif", qif::sha256_hex(file), {});
    if (!imported) {
      state.SkipWithError(imported.error().display().c_str());
      break;
    }
    records += imported->transactions_added + imported->transfers_merged;
  }
  qif::TEST_set_index_rebuild_rule(qif::IndexRebuildRule::kByCounts);
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportLargeQifBesideHistory)
    ->ArgsProduct({{90'000, 110'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Writing the generated 100,000-entry ledger out whole as QIF. The counter "transactions/s" is the
// figure to watch; the aim is at least 50,000.
void BM_ExportLedgerQif(benchmark::State& state) {
  constexpr std::int64_t kLedgerSize = 100'000;
  bench::OpenedLedger& opened = bench::opened_ledger(kLedgerSize);
  std::int64_t transactions = 0;
  for (auto _ : state) {
    auto text = qif::export_all(opened.db, "%m/%d/%Y");
    if (!text) {
      state.SkipWithError(text.error().display().c_str());
      return;
    }
    benchmark::DoNotOptimize(text->data());
    transactions += kLedgerSize;
  }
  state.counters["transactions/s"] =
      benchmark::Counter(static_cast<double>(transactions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExportLedgerQif)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
