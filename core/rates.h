// Exchange rates, fixed-point conversions and the revaluation of home-currency amounts.
// Amount parsing and formatting are in money.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/db.h"
#include "core/error.h"
#include "core/money.h"

namespace tessary::rates {

// A stored exchange rate and the day of the row that gave it.
struct DatedRate {
  std::int64_t rate_e9 = 0;  // quote units per one base unit, times 10^9
  Date date;                 // the `rates` row's date (the asked day for a currency against itself)
};

// The rate of base -> quote on `day`: the latest row on or before the day, else the pair's
// earliest row; a currency against itself is 10^9 with nothing read. Only the pair as asked is
// read, never the reverse. None when the pair has no row. Date: a stored date that does not read.
Result<std::optional<DatedRate>> rate_on(db::LedgerDb& db, std::string_view base, std::string_view quote,
                                         Date day);

// `amount` in the quote currency expressed in the base currency (divided by the rate), from
// `from_decimals` to `to_decimals`, rounded half away from zero. A rate below 1 gives 0.
std::int64_t convert_div(std::int64_t amount, std::uint32_t from_decimals, std::uint32_t to_decimals,
                         std::int64_t rate_e9);

// Makes the figures as entered in a foreign currency add up to zero per transaction, by
// adjusting the largest entered amount. Runs once, inside schema script 19's transaction.
// Returns the number of transactions changed. Db: any statement failed.
Result<std::int64_t> repair_entered_amounts(db::LedgerDb& db);

}  // namespace tessary::rates
