// Downloading the daily exchange rates a ledger lacks: for each foreign currency in use, the days
// after the last one stored from its source, fetched from the ECB reference-rate service (every
// pair) or the Bank of Israel's statistics service (US dollar to shekel when the home currency
// is the dollar), then stored in one savepoint per currency.
//
// Network work happens with no transaction open: each currency is fetched before anything of it
// is written. A fetch failure is that currency's `error`; a database failure ends the download.
// Revaluing the home amounts afterwards is the caller's step (revalue_all in rates/exchange.h).
#pragma once

#include <chrono>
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

// Where the two rate services are reached.
struct RateServices {
  std::string ecb_site;                       // base address of the ECB service, no trailing "/"
  std::string boi_site;                       // base address of the Bank of Israel service
  std::string ca_file;                        // PEM authorities; empty: the system's store
  std::chrono::milliseconds timeout{60'000};  // the whole exchange of one request
};

// What the download did for one foreign currency.
struct RateUpdate {
  std::string currency;           // the foreign currency's code
  std::optional<Date> from;       // first day asked for; none when nothing was due
  std::optional<Date> to;         // last day asked for (today); none when nothing was due
  std::uint64_t days_added = 0;   // rates written (new and overwritten rows alike)
  std::string source;             // "ECB" or "BOI"
  bool backfilled = false;        // the range began at the first posting: no rate of this source yet
  std::optional<std::string> error;  // the fetch's failure text; none when it worked or was not needed
};

// The services of the settings: TESSARY_ECB_SITE and TESSARY_BOI_SITE (else the public hosts),
// the services' authority file, 60 seconds.
RateServices rate_services();

// Fetches and stores every foreign currency's missing rates up to and including `today`.
// Outcomes: one RateUpdate per foreign currency in use, in code order (empty, with no request,
// when there is none); Db and Date (a stored date that does not read) end the call, the
// currencies stored before keeping their rates.
Result<std::vector<RateUpdate>> download_rates(db::LedgerDb& db, Date today,
                                               const RateServices& services = rate_services());

// ---- reading the answers ----

// The rates of `currency` in an ECB answer: the number under the currency in each day's object of
// "rates", times 10^9 (rounded half away from zero, saturating), ascending by day; days that do
// not read, lack a number or give a rate of 0 or below are left out. No "rates" object gives none.
// Invalid "ECB feed: bad response: {}" when the body is not JSON.
Result<std::vector<std::pair<Date, std::int64_t>>> read_ecb_rates(std::string_view body, std::string_view currency);

// The rates of a Bank of Israel CSV answer: after the header line, lines of four or more fields
// whose third-last field is a day and second-last a number above 0, times 10^9 (saturating),
// ascending by day, the first line of a day kept. Unreadable lines are skipped; never fails.
std::vector<std::pair<Date, std::int64_t>> read_boi_csv(std::string_view body);

}  // namespace tessary::rates
