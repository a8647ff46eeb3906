// Exchange rates, fixed-point conversions and the revaluation of home-currency amounts.
// Amount parsing and formatting are in money.h.
#pragma once

#include <cstdint>

#include "core/db.h"
#include "core/error.h"

namespace tessary::rates {

// Makes the figures as entered in a foreign currency add up to zero per transaction, by
// adjusting the largest entered amount. Runs once, inside schema script 19's transaction.
// Returns the number of transactions changed. Db: any statement failed.
Result<std::int64_t> repair_entered_amounts(db::LedgerDb& db);

}  // namespace tessary::rates
