// The stored prices of securities and the two small reads of share postings that a price chart
// needs (a security's span and its fills in one account).
//
// A quote fetched from the quote service is tagged "yahoo:" and the ticker it was fetched under;
// it counts only while that ticker is still the security's quote ticker (its trimmed price
// symbol, else its symbol), so every price read here passes over quotes of a former ticker.
// Prices from statements, imports, trades and typing always count. Dates are "YYYY-MM-DD" text.
//
// The one surprising rule: table `prices` holds one price per security and day, the one reads
// see, and a fetched quote that takes a day from another price never destroys it. The price it
// replaced (a quote of another ticker, an import's, a statement's) waits in `prices_aside` and
// is that day's price again when the ticker changes back or the fetched quotes are forgotten, so
// a corrected ticker never costs history that could not be fetched again.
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

namespace tessary::prices {

// A stored price with its day.
struct DatedPrice {
  std::int64_t price_e6 = 0;  // price of one unit times 10^6
  Date date;                  // the day of the price
};

// A stored price with its day and the tag of whoever supplied it.
struct SourcedPrice {
  std::int64_t price_e6 = 0;  // price of one unit times 10^6
  Date date;                  // the day of the price
  std::string source;         // "yahoo:VTI", "plaid", "quicken" ...; empty for a row without one
};

// One day's price in a list of prices (ascending date order, one per date).
struct PricePoint {
  Date date;                  // the day
  std::int64_t price_e6 = 0;  // price of one unit times 10^6
  bool operator==(const PricePoint&) const = default;
};

// One fill of a security in an account, for the price chart.
struct SecurityTrade {
  Date date;                          // the posting's date
  std::optional<std::string> action;  // the transaction's action; none when it has none
  std::int64_t quantity_e8 = 0;       // shares in (positive) or out; never 0
  std::int64_t price_e6 = 0;          // the posting's price; 0 for a split without one
};

// Stores the price of the security on the day, replacing a row of that day whatever its source.
// Db.
Result<void> upsert_price(db::LedgerDb& db, std::string_view security_id, Date date, std::int64_t price_e6,
                          std::string_view source);

// Stores a price from the quote service: a new day is inserted; a stored row of that day is
// replaced unless a broker gave it ("plaid", "ibkr-mark"), in which case nothing changes and the
// call still succeeds. A replaced row of another source (another ticker's quote, an import's)
// is set aside, not lost; one of the same source (letter case ignored) is simply updated. Db.
Result<void> upsert_fetched_price(db::LedgerDb& db, std::string_view security_id, Date date, std::int64_t price_e6,
                                  std::string_view source);

// Deletes the security's prices whose source begins with "yahoo" (ASCII case ignored): what the
// quote service gave, shown or set aside. Other sources and rows without one stay, and a day's
// price that a fetched quote had set aside is its price again. The number deleted; Db.
Result<std::uint64_t> forget_fetched_prices(db::LedgerDb& db, std::string_view security_id);

// Brings the security's days in line with its quote ticker, after its symbol or price symbol
// changed: a day's price becomes the best one stored for it, shown or set aside, in this order:
//   1. a broker's price ("plaid", "ibkr-mark"): never set aside;
//   2. a quote fetched under the present quote ticker, as a fetch would have made it;
//   3. the day's price as it stands, while it counts;
//   4. the counting price set aside last (an import's, a statement's).
// The rest wait aside. Nothing is deleted. Db.
Result<void> follow_quote_symbol(db::LedgerDb& db, std::string_view security_id);

// The security's latest counting price; none without one. Date for a stored date that does not
// read; Db.
Result<std::optional<DatedPrice>> latest_price(db::LedgerDb& db, std::string_view security_id);
// The newest counting price on or before the day; none without one. Date; Db.
Result<std::optional<DatedPrice>> price_on(db::LedgerDb& db, std::string_view security_id, Date date);

// The newest counting price on or before the day with its source. Date; Db.
Result<std::optional<SourcedPrice>> price_on_with_source(db::LedgerDb& db, std::string_view security_id, Date date);
// The counting prices dated from `from` to `to`, both inclusive, in date order; empty when `from`
// is after `to` or no security has the id. Date; Db.
Result<std::vector<PricePoint>> price_history(db::LedgerDb& db, std::string_view security_id, Date from, Date to);

// The ticker the security is quoted under: its price symbol when it has one (even a blank one),
// else its symbol, trimmed. NotFound "security {id}"; Invalid "{name} has no symbol to quote by"
// when that leaves nothing; Db.
Result<std::string> quote_symbol(db::LedgerDb& db, std::string_view security_id);

// The price of one unit that an amount paid for a quantity gives: |amount| x 10^14 over
// (|quantity_e8| x 10^minor), truncated toward zero, so never negative. None for a quantity of 0
// and for a price beyond the 64-bit range.
std::optional<std::int64_t> unit_price(std::int64_t amount, std::int64_t quantity_e8, std::uint32_t minor_units);

// The first and last date of the security's postings that carry a quantity, in any account;
// none without such a posting. Date; Db.
Result<std::optional<std::pair<Date, Date>>> security_span(db::LedgerDb& db, std::string_view security_id);
// The account's postings of the security with a quantity other than 0 that carry a price above
// 0 or belong to a "StkSplit", dated from `from` to `to` inclusive, by date and then creation
// order. Date; Db.
Result<std::vector<SecurityTrade>> security_trades(db::LedgerDb& db, std::string_view account_id,
                                                   std::string_view security_id, Date from, Date to);

}  // namespace tessary::prices
