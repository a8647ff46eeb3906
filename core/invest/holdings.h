// Investments as the account list sees them: an investment account's cash and its holdings.
//
// This is the seam where securities, lots and prices join the balances. Until holdings are
// valued from lots and prices, an account holds no valued holdings and its market value is its
// cash; callers already add each holding's value, so nothing changes for them when it arrives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"

namespace tessary::invest {

// One security held in one account. Amounts are minor units of the account's currency.
struct Holding {
  std::string security_id;                  // the held security
  std::int64_t quantity_e8 = 0;             // shares times 10^8, summed over the lots
  std::optional<std::int64_t> market_value;  // quantity at the latest price; absent without a price
  std::int64_t cost_basis = 0;              // what the open lots cost
};

// Sum of the account's postings that move cash (no share quantity); 0 when there are none.
// Db on failure.
Result<std::int64_t> cash_balance(db::LedgerDb& db, std::string_view account_id);
// The account's holdings. For now always empty: see the file comment.
Result<std::vector<Holding>> holdings(db::LedgerDb& db, std::string_view account_id);

}  // namespace tessary::invest
