// A broker transaction history as the user hands it over: whatever the bytes, the reader imports
// into a scratch ledger with one enabled link, or refuses with one of its texts; and the line
// splitter and number reader never fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/connect/ibkr/activity.h"
#include "core/db/connection.h"
#include "core/ledger/accounts.h"
#include "tests/fuzz/check.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  fuzz::check(!connect::ibkr::split_csv_line(text.substr(0, 4096)).empty(), "a line has a field");
  (void)connect::ibkr::parse_csv_number(text.substr(0, 256));
  static db::LedgerDb db = [] {
    auto opened = db::open_in_memory();
    fuzz::check(opened.ok(), "a scratch ledger opens");
    auto account =
        ledger::create_account(*opened, ledger::NewAccount{.name = "IBKR U1", .kind = ledger::AccountKind::Brokerage});
    fuzz::check(account.ok(), "the account is made");
    fuzz::check(opened
                    ->execute("INSERT INTO link_accounts (source, item_label, source_account_id, name, account_id, "
                              "enabled) VALUES ('ibkr', 'ibkr', 'U1:USD', 'IBKR U1 USD', ?1, 1)",
                              account->id)
                    .ok(),
                "the account's link is made");
    return std::move(*opened);
  }();
  fuzz::check(db.exec_batch("SAVEPOINT fuzz_activity").ok(), "the savepoint opens");
  auto counts = connect::ibkr::import_activity_csv(db, text);
  if (!counts) fuzz::check(!counts.error().display().empty(), "a refusal says why");
  fuzz::check(db.exec_batch("ROLLBACK TO fuzz_activity; RELEASE fuzz_activity").ok(), "the savepoint rolls back");
  return 0;
}
