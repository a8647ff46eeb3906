// Prices of US Treasury securities for the price update runs: an I bond valued from its rates, a
// marketable security from the Treasury's daily price table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"
#include "core/treasury/symbols.h"

namespace tessary::treasury {

// A Treasury security's price.
struct TreasuryQuote {
  std::string label;          // "I bond Nov 2026", "FedInvest 912828ZQ6"
  Date date;                  // the day the price is for
  std::int64_t price_e6 = 0;  // price per unit of face value times 10^6
};

// One outcome per id, in order; the call itself never fails. This build has no Treasury
// services: every id fails with "Treasury prices are not part of this build yet".
std::vector<Result<TreasuryQuote>> price_treasuries(db::LedgerDb& db, const std::vector<TreasuryId>& ids, Date today);

}  // namespace tessary::treasury
