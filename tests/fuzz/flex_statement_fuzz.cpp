// A Flex statement as it arrives from a file or the web service: whatever the bytes, the reader
// gives statements or its one refusal, every row it keeps has its id, and what it reads goes into
// a scratch ledger's review queue without a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/connect/ibkr/flex.h"
#include "core/connect/ibkr/import.h"
#include "core/db/connection.h"
#include "core/ledger/accounts.h"
#include "tests/fuzz/check.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  auto statements = connect::ibkr::parse_flex_statement(text);
  if (!statements.ok()) {
    fuzz::check_refusal(statements.error(), CoreError::Kind::Invalid, "IBKR statement is not XML: ");
    return 0;
  }
  for (const auto& s : *statements) {
    for (const auto& t : s.trades) fuzz::check(!t.tradeID.empty(), "a trade has its id");
    for (const auto& c : s.cash) fuzz::check(!c.transactionID.empty(), "a cash line has its id");
    for (const auto& t : s.transfers) fuzz::check(!t.transactionID.empty(), "a transfer has its id");
  }
  (void)connect::ibkr::parse_flex_time(text);
  (void)connect::ibkr::parse_flex_date(text);
  // The import into a scratch ledger, rolled back after each input so every input meets the same
  // ledger (one brokerage account whose name lets the import link it).
  static db::LedgerDb db = [] {
    auto opened = db::open_in_memory();
    fuzz::check(opened.ok(), "a scratch ledger opens");
    fuzz::check(ledger::create_account(*opened, ledger::NewAccount{.name = "IBKR U1", .kind = ledger::AccountKind::Brokerage})
                    .ok(),
                "the account is made");
    return std::move(*opened);
  }();
  fuzz::check(db.exec_batch("SAVEPOINT fuzz_flex").ok(), "the savepoint opens");
  auto imported = connect::ibkr::import_flex_statements(db, *statements);
  if (!imported) fuzz::check(!imported.error().display().empty(), "a failed import says why");
  fuzz::check(db.exec_batch("ROLLBACK TO fuzz_flex; RELEASE fuzz_flex").ok(), "the savepoint rolls back");
  return 0;
}
