// A deterministic generator of a realistic large ledger for the benchmarks: 25 years of entries
// over about 40 balance-sheet accounts (a few in other currencies) and 150 categories, with
// splits, transfers, share trades, flags and a reconciled history.
//
// The same size and seed always give the same ledger. Generated files are kept between runs
// under the system's temporary folder and reused when their recorded recipe matches.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/db/connection.h"
#include "core/base/error.h"

namespace tessary::bench {

// What the benchmarks need to know about a generated ledger.
struct GeneratedLedger {
  std::string path;             // the ledger file
  std::string busiest_account;  // id of the account with the most postings ("Main Checking")
  std::string brokerage;        // id of a brokerage account with trades
};

// Builds (or reuses) a ledger with `transactions` entries. Io; Db.
Result<GeneratedLedger> generated_ledger(std::int64_t transactions);

// The generated ledger of `transactions` entries, ending the benchmark run when it cannot be
// made (a benchmark without its ledger measures nothing).
GeneratedLedger generated_ledger_or_abort(std::int64_t transactions);

// One open connection per size on the generated ledger, kept for the whole run.
struct OpenedLedger {
  GeneratedLedger info;
  db::LedgerDb db;
};
OpenedLedger& opened_ledger(std::int64_t transactions);

// A copy of a generated ledger for benchmarks that write and commit, open on its own connection;
// the copy goes with its journal files when this does, so the kept ledger is never changed.
struct ScratchCopy {
  std::string path;
  std::unique_ptr<db::LedgerDb> db;
  ScratchCopy() = default;
  ScratchCopy(const ScratchCopy&) = delete;
  ScratchCopy& operator=(const ScratchCopy&) = delete;
  ~ScratchCopy();
};
// Copies `generated` to "<its path>.<name>" and opens the copy into `out`, ending the run when
// either fails.
void open_scratch_copy(ScratchCopy& out, const GeneratedLedger& generated, const std::string& name);

// Writes a ledger with `transactions` entries into an open, empty ledger. Db.
Result<void> fill_ledger(db::LedgerDb& db, std::int64_t transactions, std::uint64_t seed);

}  // namespace tessary::bench
