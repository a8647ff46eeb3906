// The US consumer price index (CPI-U, all items, not seasonally adjusted: BLS series
// "CUUR0000SA0") month by month in table `cpi`: its download from the BLS public data API, the
// reading of the answer, the months stored, and inflation in basis points from them.
//
// The download holds no connection and blocks for up to 60 seconds a request, so callers run it
// off the command tasks; everything else runs on the caller's connection under its lock. Failures
// of the download and of its answer are Invalid with the whole text; database failures are Db.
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

namespace tessary::cpi {

// One month of the series.
struct CpiRow {
  std::int32_t year = 0;      // calendar year
  std::uint32_t month = 0;    // 1 to 12
  std::int64_t value_e3 = 0;  // index value times 1000
};

// Where the BLS service is reached.
struct BlsService {
  std::string site;                           // base address without trailing "/"
  std::string ca_file;                        // PEM authorities; empty: the system's store
  std::chrono::milliseconds timeout{60'000};  // the whole exchange of one request
};

// The service of the settings: TESSARY_BLS_SITE (else the public host), the services' authority
// file, 60 seconds.
BlsService bls_service();

// ---- reading the stored months ----

// The stored value of (year, month); none when missing. Db.
Result<std::optional<std::int64_t>> cpi_value(db::LedgerDb& db, std::int32_t year, std::uint32_t month);
// The latest stored month of `year` and its value; none when the year has none. Db.
Result<std::optional<std::pair<std::uint32_t, std::int64_t>>> latest_month_of_year(db::LedgerDb& db,
                                                                                  std::int32_t year);
// The first day of the latest stored month; none for an empty table or a stored month outside 1
// to 12. Db, also for a stored year beyond 32 bits.
Result<std::optional<Date>> latest_month(db::LedgerDb& db);

// ---- inflation (basis points: 10000 = 100 %) ----

// From December of year - 1 to December of `year`; none when either is missing. Db.
Result<std::optional<std::int64_t>> year_inflation_bps(db::LedgerDb& db, std::int32_t year);
// From December of year - 1 to the latest stored month of `year`, with that month; none when
// either is missing. Db.
Result<std::optional<std::pair<std::int64_t, std::uint32_t>>> year_to_date_inflation_bps(db::LedgerDb& db,
                                                                                        std::int32_t year);

// ---- the day of the last download ----

// Whether meta "cpi.fetched" holds `day` ("YYYY-MM-DD"); false without it. Db.
Result<bool> fetched_on(db::LedgerDb& db, Date day);
// Writes `day` under "cpi.fetched". Db.
Result<void> set_fetched_on(db::LedgerDb& db, Date day);

// ---- download ----

// The months of the years first to last, in requests of at most ten years one after another,
// sorted by (year, month) with the first of a repeated month kept; first > last sends nothing.
// Invalid: "BLS answered HTTP {}", "BLS unreachable ({})", "BLS: bad response: {}" and the
// failures of parse_bls_response; one failing block fails the call.
Result<std::vector<CpiRow>> fetch_cpi_series(std::int32_t first_year, std::int32_t last_year,
                                             const BlsService& service = bls_service());

// The months of one answer: the usable data elements of the first series in order (period "M1"
// to "M12", a 32-bit year, a value above 0, times 1000 rounded half away from zero).
// Invalid "BLS: bad JSON: {}"; "BLS refused the request: {}" (the text messages joined with
// "; ") for an answer whose status is not "REQUEST_SUCCEEDED".
Result<std::vector<CpiRow>> parse_bls_response(std::string_view body);

// Upserts each row in order, each statement on its own; the first failure ends the call with the
// rows before it stored. Db.
Result<void> store_series(db::LedgerDb& db, const std::vector<CpiRow>& rows);

// A successful download as the retirement history keeps it: the rows, then `day` under
// "cpi.fetched", in one savepoint, so that a failure leaves neither and the next request of the
// day downloads again. Db.
Result<void> store_download(db::LedgerDb& db, const std::vector<CpiRow>& rows, Date day);

// ---- internal ----

// The body of one request: {"seriesid":["CUUR0000SA0"],"startyear":"{first}","endyear":"{last}"}.
std::string request_body(std::int32_t first_year, std::int32_t last_year);

// (later - earlier) x 10000 / earlier in double precision, rounded half away from zero,
// saturating (not-a-number gives 0).
std::int64_t change_bps(std::int64_t earlier, std::int64_t later);

}  // namespace tessary::cpi
