// Accounts valued over time: for each of a list of dates and each of a list of accounts, the cash
// balance plus the market value of the securities held on that date, in the account's currency
// and in the home currency. Net worth, the portfolio series and the planner's history rest on it.
//
// One call reads the accounts' postings once in date order and walks forward through the dates,
// so a whole series costs one pass. The rules of a position's value:
//   futures        open profit or loss against the average open price (not the notional value)
//   option         nothing after its expiry date (still valued on the day itself)
//   fetched quote  a price whose source begins "yahoo" is in post-split shares, so the quantity
//                  held on an earlier date is restated by every later split
//   anything else  quantity (through the price multiplier) times the price of the date, else the
//                  last known trade price; no price at all: the position is skipped
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/ledger/accounts.h"
#include "core/money/amounts.h"

namespace tessary::reports {

// One account's value on one date.
struct AccountValuation {
  std::optional<std::int64_t> rate_e9;  // account-currency units per home unit x 10^9; none in the
                                        //   home currency or when no rate is stored
  std::int64_t home_value = 0;          // home minor units; = value when rate_e9 is none
  std::int64_t value = 0;               // account-currency minor units: cash plus positions
  bool operator==(const AccountValuation&) const = default;
};

// One list per date (in the given order), each with one valuation per account (in the given
// order). REQUIRES: `dates` ascending. No accounts: one empty list per date; no dates: none.
// NotFound "currency {}"; NotFound "security {}"; Date; Db (a posting's security without a row
// included). No partial result.
Result<std::vector<std::vector<AccountValuation>>> account_values_by_date(db::LedgerDb& db,
                                                                          const std::vector<ledger::LedgerAccount>& accounts,
                                                                          const std::vector<Date>& dates);

// The values of account_values_by_date, with what they leaned on that depends on the accounts
// valued together: a holding without a stored price by a date is valued at the security's last
// known trade price, which is the latest trade in any of the accounts, so such an account's
// values may differ when it is valued alone. An account without such a holding has the values it
// has alone.
struct ValuesByDate {
  std::vector<std::vector<AccountValuation>> by_date;  // as account_values_by_date gives them
  std::vector<char> trade_priced;                      // per account, in the given order: 1 when a
                                                       //   holding of it was valued at a trade price
};
// REQUIRES: `dates` ascending. Errors as account_values_by_date.
Result<ValuesByDate> account_values_with_sources(db::LedgerDb& db, const std::vector<ledger::LedgerAccount>& accounts,
                                                 const std::vector<Date>& dates);

// The sum of the accounts' home values on each date. Errors as account_values_by_date.
Result<std::vector<std::int64_t>> holdings_value_by_date(db::LedgerDb& db,
                                                         const std::vector<ledger::LedgerAccount>& accounts,
                                                         const std::vector<Date>& dates);

}  // namespace tessary::reports
