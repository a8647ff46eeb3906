// Realized gains by trade: realized gains are no postings of their own, only the difference
// between what a sale brought and what the lots it closed had cost. This lists, for one
// investment account, every trade that realized a gain or loss, before commissions, leaving
// futures contracts out (their results are in the round trips).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"

namespace tessary::invest {

// One trade that realized something.
struct RealizedTrade {
  std::string account_id;      // the account asked for
  std::string security_id;     // the security traded
  std::string transaction_id;  // the trade that closed lots
  Date date;                   // the trade posting's date
  std::int64_t realized = 0;   // gain (+) or loss, account minor units, before commissions
};

// The account's realizing trades by date, oldest first; rows of one date in security-id, then
// trade order. NotFound "security {}"; Date; Db. No partial list.
Result<std::vector<RealizedTrade>> realized_by_trade(db::LedgerDb& db, std::string_view account_id);
// The same list cut to the trades dated `from` to `to` (both included; none: no bound). The lots
// still take every trade before the cut, so each gain is the one the whole list shows.
Result<std::vector<RealizedTrade>> realized_by_trade(db::LedgerDb& db, std::string_view account_id,
                                                     const std::optional<Date>& from, const std::optional<Date>& to);

}  // namespace tessary::invest
