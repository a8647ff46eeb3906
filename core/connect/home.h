// The bank-link data a ledger holds beyond its home mark: the start-up claim of the home by a
// ledger that already holds bank downloads, and the leftovers a ledger keeps after the links
// moved elsewhere (counted for the status, removed on request).
#pragma once

#include <cstdint>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::connect {

// Bank-link rows left in a ledger.
struct BankLeftovers {
  std::int64_t statements = 0;     // rows of statements
  std::int64_t links = 0;          // rows of sync_state
  std::int64_t link_accounts = 0;  // rows of link_accounts
  std::int64_t pending = 0;        // queued rows of "plaid", "ibkr" and "simplefin"
  bool operator==(const BankLeftovers&) const = default;
};

// Makes the ledger the home when it is neither offline nor the home yet and holds a transaction
// from a bank source; true when this call made it the home. Db.
Result<bool> claim_home_if_bank_data(db::LedgerDb& db);
// The counts of the four kinds of leftovers. Db.
Result<BankLeftovers> count_leftovers(db::LedgerDb& db);
// Removes every leftover (and the institutions, the bank sources' imported ids and the refresh
// and statement stamps) in one savepoint; returns the counts from before. The home marks stay.
// Db (nothing removed).
Result<BankLeftovers> remove_leftovers(db::LedgerDb& db);

}  // namespace tessary::connect
