// The broker activity import: Flex statements into the review queue. Every broker account and
// currency gets a link row (the one open "IBKR..." brokerage or retirement account of that
// currency is proposed), the linked accounts' balances and the futures mark prices are recorded,
// and every new trade, transfer and cash line becomes a queued row, matched against the register,
// with its broker order in `fill_orders`. Nothing is booked; the user accepts rows in review.
//
// The one surprising rule: a futures fill carries its realized profit plus the commissions of
// both its own execution and of the openings it closed (found by FIFO over the trades in hand),
// so that the closing row alone books the round trip's net result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/connect/ibkr/flex.h"
#include "core/db/connection.h"

namespace tessary::connect::ibkr {

struct ActivityImportCounts {
  std::uint64_t added = 0;     // queue rows written
  std::uint64_t already = 0;   // already imported or already waiting
  std::uint64_t unmapped = 0;  // of account/currency pairs without an enabled link to a ledger account
  bool operator==(const ActivityImportCounts&) const = default;
};

// One account/currency pair of a run.
struct AccountPair {
  std::string account_id;  // the broker's accountId
  std::string currency;
  bool operator==(const AccountPair&) const = default;
};

// Runs the import on `db` without a savepoint: what was written before a failure stays, and a
// later run counts it as already there. Errors: Db; NotFound for a linked account or currency
// that is gone; the amount-range refusal for an amount the ledger cannot hold.
Result<ActivityImportCounts> import_flex_statements(db::LedgerDb& db, const std::vector<FlexStatement>& statements);

// "Bought 100 AAPL @ 185.5 · APPLE INC · 09:30:01 ET".
std::string trade_description(const FlexTrade& trade);

// The distinct pairs of the trades and cash lines, then of the transfers, in order of first sight.
std::vector<AccountPair> account_pairs(const std::vector<FlexStatement>& statements);

// The linked accounts' bank balances from the statements' cash rows. Db; NotFound.
Result<void> update_link_balances(db::LedgerDb& db, const std::vector<FlexStatement>& statements,
                                  const std::vector<AccountPair>& accounts);
// Mark prices of open futures positions whose security is in the ledger, source "ibkr-mark". Db.
Result<void> upsert_mark_prices(db::LedgerDb& db, const std::vector<FlexStatement>& statements);

}  // namespace tessary::connect::ibkr
