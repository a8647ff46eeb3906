// SimpleFIN downloads into the ledger: one access URL stands for every account the user connected
// at the Bridge. Each account keeps a link row (source and item label "simplefin") with the bank's
// balance; each posted transaction of a mapped account clears the register entry it plainly
// confirms, or waits in the review queue. The sync never creates a register entry itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/connect/simplefin/client.h"
#include "core/connect/sync_result.h"
#include "core/db/connection.h"

namespace tessary::connect::simplefin {

// What a store did beyond the item's counts.
struct StoreCounts {
  std::uint64_t linked = 0;  // downloads that cleared an entry straight away
  std::uint64_t unsure = 0;  // queued as "unsure"
  std::uint64_t queued = 0;  // queued in any other state
  bool operator==(const StoreCounts&) const = default;
};

// The outcome of one sync.
struct SyncOutcome {
  SyncItemResult result;  // label "SimpleFIN"
  StoreCounts counts;     // zeros unless the store was kept
};

// Downloads from the window's first day (10 days before the last good run; 60 days back on a
// first run) and stores the answer in one savepoint. Never fails: a download or store failure is
// the result's error, and a failed store reports counts of 0 so that its run is recorded as
// failed (the next sync is a first run and asks for the same days again).
SyncOutcome sync(db::LedgerDb& db, std::string_view access_url);
// Writes the link rows and their balances, then takes in the transactions of mapped accounts.
// REQUIRES: a savepoint is open. Db; NotFound for a missing ledger account or currency.
Result<StoreCounts> store_accounts(db::LedgerDb& db, const AccountSet& answer, bool first_run, SyncItemResult& result);
// The ledger account of the enabled link row of that SimpleFIN account. Db.
Result<std::optional<std::string>> linked_account(db::LedgerDb& db, std::string_view account_id);
// A SimpleFIN decimal text in minor units: sign, digits, one ".", rounded half up on the first
// digit beyond; none for anything else or a whole part beyond 64 bits.
std::optional<std::int64_t> decimal_to_minor(std::string_view text, std::uint32_t minor_units);
// Takes the Bridge's demonstration accounts (unmapped, named "SimpleFIN Demo...") off the link
// list, and the SimpleFIN run record when no SimpleFIN row is left. Returns the rows removed. Db.
Result<std::int64_t> remove_demo_accounts(db::LedgerDb& db);

// The link name of an account: "{org} · {name}" unless the name already holds the org's label.
std::string link_name(const Account& account);

}  // namespace tessary::connect::simplefin
