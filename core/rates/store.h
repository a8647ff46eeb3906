// The stored daily exchange rates as the downloads and the rate commands use them: writing one
// rate, the newest stored day of a pair, the foreign currencies in use and a pair's history.
// The rate of one day (with its fallback to the earliest row) is rate_on in rates/exchange.h.
//
// Rows are (base, quote, date, rate_e9, source): quote units per one base unit times 10^9 on that
// day, from the source tagged ("ECB", "BOI", "demo", or none for rows written by hand).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"

namespace tessary::rates {

// One day of a pair's history.
struct RatePoint {
  Date date;                 // the stored day (or the asked first day, see rate_history)
  std::int64_t rate_e9 = 0;  // quote units per one base unit, times 10^9
};

// Writes the rate of (base, quote) on `day`, replacing the day's row whatever its source. Db.
Result<void> upsert_rate(db::LedgerDb& db, std::string_view base, std::string_view quote, Date day,
                         std::int64_t rate_e9, std::string_view source);

// The newest stored day of (base, quote), rows of every source counted; none without a row.
// Date carrying the stored text when it does not read; Db.
Result<std::optional<Date>> last_rate_date(db::LedgerDb& db, std::string_view base, std::string_view quote);

// The currencies of balance-sheet accounts (closed and hidden ones included) other than the home
// currency, ascending. Db.
Result<std::vector<std::string>> foreign_currencies_in_use(db::LedgerDb& db);

// The first posting day of any account in `currency`, whatever its kind; none without a posting.
// Date carrying the stored text when it does not read; Db.
Result<std::optional<Date>> first_posting_date(db::LedgerDb& db, std::string_view currency);

// The stored rates of (base, quote) from `from` (none: from the first row) to `to`, both
// included, ascending; rows whose date text does not read are left out. With `from` given and no
// row on it, the rate in force on `from` (rate_on) leads the list dated `from`, so a chart starts
// at the asked day; it is missing only when the pair has no rate at all. With `from` after `to`
// that point is the whole answer. Db; Date when rate_on's chosen row does not read.
Result<std::vector<RatePoint>> rate_history(db::LedgerDb& db, std::string_view base, std::string_view quote,
                                            std::optional<Date> from, Date to);

}  // namespace tessary::rates
