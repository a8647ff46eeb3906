// Today's holdings of the selected investment accounts, merged per security across accounts,
// with cost, market value and the day's change in the home currency, and each account's part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/invest/securities.h"
#include "core/money/amounts.h"
#include "core/reports/filter.h"

namespace tessary::reports {

// One account's part of a portfolio line.
struct PortfolioAccount {
  std::string account_id;                  // the account
  std::string account_name;                // its name
  std::string currency;                    // its currency code
  std::int64_t quantity_e8 = 0;            // the holding's quantity
  std::int64_t market_value = 0;           // home minor units (cost basis where no market value)
  std::optional<std::int64_t> day_change;  // home minor units; none without one
  bool operator==(const PortfolioAccount&) const = default;
};

// One security, merged by lower-cased name over the accounts.
struct PortfolioLine {
  invest::Security security;               // the first merged holding's security
  std::int64_t quantity_e8 = 0;            // sum of the quantities, as held
  std::int64_t cost_basis = 0;             // home minor units
  std::int64_t market_value = 0;           // home minor units
  std::optional<std::int64_t> price_e6;    // the first merged holding's price, as quoted
  std::optional<Date> price_date;          // its date
  std::optional<std::int64_t> day_change;  // sum of the merged day changes; none if none had one
  std::vector<PortfolioAccount> accounts;  // in the order merged
};

// The lines of the filter's brokerage and retirement accounts, largest market value first
// (equal values by lower-cased name). Holdings at 0 shares are left out; an account in a currency
// without any stored rate counts unconverted. NotFound "currency {}"; the errors of the holdings;
// Date; Db. No partial list.
Result<std::vector<PortfolioLine>> portfolio(db::LedgerDb& db, const ReportFilter& filter, Date today);
Result<std::vector<PortfolioLine>> portfolio(db::LedgerDb& db, const ReportFilter& filter);

}  // namespace tessary::reports
