// Price update runs: the recent closes of every held security fetched and stored, adjusted for
// the share splits the ledger records; and the storing of a fetched price history.
//
// A run makes every request (quote service, Treasury) before its first write, so no write waits
// on the network; each security's closes are then written in a savepoint "price_update" of their
// own, which on a connection without an open transaction commits them at its release. A failure
// of one security's quote is reported in its PriceUpdate and the run goes on; a failure of the
// ledger ends the run with that error, earlier securities staying stored. Quote closes are split-
// adjusted by the service; the ledger keeps the quantities held at each date, so a close dated
// before a recorded split is turned back into the price of a share as it then was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/invest/securities.h"
#include "core/money/amounts.h"
#include "core/prices/quotes.h"

namespace tessary::prices {

// The outcome of a run for one security.
struct PriceUpdate {
  std::string security;                 // the security's name
  std::string symbol;                   // the symbol the quote answered for (a Treasury label);
                                        // else the quote symbol; "" without one
  std::optional<std::int64_t> price_e6; // the last close, as the source gave it (not adjusted);
                                        // present exactly when `date` is
  std::optional<Date> date;             // the day of that close
  std::optional<std::string> error;     // why the security was not updated: "no symbol",
                                        // "no quote", or the failure's text
};

// A recorded change of share count that is a split.
struct SplitEvent {
  std::int64_t quantity_before = 0;  // shares x 10^8 held before the day, above 0
  std::int64_t quantity_after = 0;   // shares x 10^8 held at the end of the day, above 0
  Date date;                         // the day of the split
};

// What store_history wrote.
struct StoredHistory {
  std::string symbol;       // the symbol the service answered for
  std::uint64_t count = 0;  // the points handed to the store (broker rows left alone count too)
  bool proxy = false;       // the continuous futures contract stood in
};

// The securities whose shares summed over all postings are not 0, by name (ASCII case ignored).
// Date; Db.
Result<std::vector<invest::Security>> held_securities(db::LedgerDb& db);

// Every held security's recent closes, fetched and stored under "yahoo:" and its quote symbol.
// One PriceUpdate per held security in held_securities' order. The ledger's errors (Date, Db).
Result<std::vector<PriceUpdate>> update_prices(db::LedgerDb& db, const QuoteService& service);
// The same for the held securities without a counting price dated today or later; a run that
// keeps none answers empty and sends nothing.
Result<std::vector<PriceUpdate>> update_missing_prices(db::LedgerDb& db, const QuoteService& service);

// The security's splits in date order: days with a "StkSplit", or with both a "ShrsIn" and a
// "ShrsOut", among its share postings without cash, whose holding goes from one count above 0
// to another. Date "invalid date '{}'"; Db.
Result<std::vector<SplitEvent>> split_factors(db::LedgerDb& db, std::string_view security_id);

// `price_e6` as it was on `day`: multiplied by after/before of every split dated after the day,
// in 128 bits, truncated toward zero, saturated to 64 bits.
std::int64_t split_adjusted(std::int64_t price_e6, Date day, const std::vector<SplitEvent>& splits);

// Writes a fetched history under "yahoo:" and the trimmed quote symbol, split-adjusted unless the
// continuous contract stood in, in the savepoint "price_history": a failed write keeps none of
// it. Broker prices stay. Date; Db.
Result<StoredHistory> store_history(db::LedgerDb& db, std::string_view security_id, std::string_view quote_symbol,
                                    const FetchedHistory& history);

}  // namespace tessary::prices
