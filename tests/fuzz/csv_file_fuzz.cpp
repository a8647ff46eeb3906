// A bank's CSV export as it arrives: whatever the bytes, the reader gives a table whose rows all
// have one cell per header, or one of its two refusals; the cell readers never fault on its cells.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/connect/csvfile/guess.h"
#include "core/connect/csvfile/import.h"
#include "core/connect/csvfile/reader.h"
#include "core/db/connection.h"
#include "core/ledger/accounts.h"
#include "tests/fuzz/check.h"

using namespace tessary;
using namespace tessary::connect::csvfile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto table = read_file(fuzz::text_of(data, size));
  if (!table.ok()) {
    const std::string& t = table.error().text();
    fuzz::check(t == "that file is empty" || t == "that file has no rows", "the refusal is one of the reader's two: " + t);
    return 0;
  }
  fuzz::check(!table->headers.empty(), "a table has a column");
  for (const auto& row : table->rows) {
    fuzz::check(row.size() == table->headers.size(), "every row has one cell per header");
  }
  (void)header_signature(*table);
  for (std::size_t c = 0; c < table->headers.size() && c < 8; ++c) {
    (void)distinct_column_values(*table, c, 31);
    (void)detect_date_order(*table, c);
    (void)dates_ambiguous(*table, c);
    for (const std::string& cell : column_values(*table, c, 8)) {
      (void)parse_import_date(cell, DateOrder::Auto);
      (void)parse_amount_cell(cell, 2);
    }
  }
  // With the mapping guessed from it, the table goes into a scratch ledger's review queue, in a
  // savepoint rolled back after each input so that every input meets the same ledger; a refusal
  // says why.
  struct Scratch {
    db::LedgerDb db;
    std::string account_id;
  };
  static Scratch scratch = [] {
    auto opened = db::open_in_memory();
    fuzz::check(opened.ok(), "a scratch ledger opens");
    Scratch s{std::move(*opened), {}};
    auto account = ledger::create_account(s.db, ledger::NewAccount{.name = "Checking"});
    fuzz::check(account.ok(), "the scratch account is made");
    s.account_id = account->id;
    return s;
  }();
  fuzz::check(scratch.db.exec_batch("SAVEPOINT fuzz_csv").ok(), "the savepoint opens");
  auto imported = import_and_remember(scratch.db, scratch.account_id, *table, header_signature(*table),
                                      guess_mapping(*table), (size % 2) == 1);
  if (!imported) fuzz::check(!imported.error().display().empty(), "a failed import says why");
  fuzz::check(scratch.db.exec_batch("ROLLBACK TO fuzz_csv; RELEASE fuzz_csv").ok(), "the savepoint rolls back");
  return 0;
}
