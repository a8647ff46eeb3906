// Daily closes from the public chart/quote service: one request and the reading of its answer,
// the service's own symbol for an option or a dated futures contract, a fetch that tries that
// symbol before the caller's, a date span with the continuous contract standing in for an expired
// one, and the recent closes of many symbols on at most six threads.
//
// Nothing here touches the ledger. Every fetch blocks its thread for up to the service's time
// limit, so callers run them off the command tasks. Failures are Invalid with the whole text.
// Dates of closes are the UTC days of the service's timestamps; "today" (for the latest traded
// price and for a one-digit futures year) comes from the service record's clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/money/amounts.h"
#include "core/prices/store.h"

namespace tessary::prices {

// Where and how the quote service is reached.
struct QuoteService {
  std::string site;                            // base address without trailing "/"
  std::string ca_file;                         // PEM authorities; empty: the system's store
  std::chrono::milliseconds timeout{30'000};   // the whole exchange
  std::function<Date()> today;                 // the local calendar date; must be set
};

// The closes of one symbol as the service answered them.
struct FetchedQuotes {
  std::string symbol;               // the symbol the service answered for (translated or the caller's)
  std::vector<PricePoint> points;   // ascending dates, one per date, never empty
};

// A date span of closes.
struct FetchedHistory {
  std::string symbol;               // as in FetchedQuotes, or the continuous contract's ("ES=F")
  bool proxy = false;               // the continuous futures contract stood in for the symbol
  std::vector<PricePoint> points;   // as in FetchedQuotes
};

// One slot of a parallel fetch: none when its entry had no symbol, else the fetch's outcome.
using QuoteOutcome = std::optional<Result<FetchedQuotes>>;

// The service of the settings: TESSARY_QUOTES_SITE (else the public host), the services'
// authority file, 30 seconds, the computer's local date.
QuoteService quote_service();

// ---- one request ----

// The points of one chart answer `body` for `symbol` (the symbol only names failures):
// closes paired with their timestamps (whole seconds only; nulls and other non-numbers skipped),
// the latest traded price as today's close, sorted, the lowest of a day kept.
// Invalid "{symbol}: bad response: {reason}", "{symbol}: not found",
// "{symbol}: no prices in response".
Result<std::vector<PricePoint>> read_chart(std::string_view symbol, std::string_view body, Date today);

// GET /v8/finance/chart/{symbol}?{query}&interval=1d and read_chart of the answer. The symbol is
// percent-encoded where it holds a byte that is not a path character. Invalid "{symbol}: {reason}"
// when no answer came, the answer has a status of 400 or above, is over 10 MiB or is not UTF-8;
// and the failures of read_chart.
Result<std::vector<PricePoint>> fetch_chart(const QuoteService& service, std::string_view symbol,
                                            std::string_view query);

// ---- symbols ----

// The service's symbol of a ledger symbol: an option's standard symbol (AAPL250117C00150000); a
// dated futures contract of a known root with its two-digit year and exchange (ESZ5 in 2025 ->
// ESZ25.CME; a one-digit year more than two years back moves on a decade); otherwise the symbol
// trimmed and upper-cased.
std::string service_symbol(std::string_view symbol, Date today);

// ---- fetches ----

// The service symbol first when it differs from `symbol` byte for byte (its failure dropped),
// then `symbol` itself, whose failure is the one returned.
Result<FetchedQuotes> fetch_quotes(const QuoteService& service, std::string_view symbol, std::string_view query);

// The daily closes from `from` to `to`, both inclusive. When the symbol gives none and it is a
// dated futures contract, the root's continuous contract ("ES=F") is fetched instead and `proxy`
// is set; its failure is then the one returned. Invalid "no symbol to quote by" for a blank
// symbol (before any request), "{to} is past the last day a history can reach" when the day
// after `to` has no date.
Result<FetchedHistory> fetch_history(const QuoteService& service, std::string_view symbol, Date from, Date to);

// The closes of the last five days for every entry that has a symbol, on min(entries, 6) threads
// that each take the next entry until none is left; one slot per entry, in the entries' order.
// A thread that cannot start leaves its share to the others (with none started, the calling
// thread does the work).
std::vector<QuoteOutcome> fetch_quotes_parallel(const QuoteService& service,
                                                const std::vector<std::optional<std::string>>& entries);

// ---- internal ----

// The UTC day of a chart answer's timestamp (seconds since 1970); none outside years 0 to 9999.
// The ledger keeps dates as "YYYY-MM-DD" text, so such a day could be stored but never read back:
// a timestamp of one is no close.
std::optional<Date> utc_day(std::int64_t seconds);

// "period1={from 00:00 UTC}&period2={day after `to` 00:00 UTC}", in seconds since 1970.
// REQUIRES: the day after `to` is a valid date.
std::string span_query(Date from, Date to);

}  // namespace tessary::prices
