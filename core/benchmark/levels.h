// One stock-market benchmark, the S&P 500 total-return index (dividends reinvested): its monthly
// levels fetched from the chart/quote service, kept as one JSON value under meta "bench.sp500tr",
// and the index's return of a calendar year and of a year so far, in basis points.
//
// The fetch holds no connection and blocks for up to 30 seconds, so callers run it in a blocking
// job; the load and the save run on the caller's connection under its lock. A stored value that
// does not read is no failure: it loads as never fetched, and the next fetch replaces it.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"
#include "core/prices/quotes.h"

namespace tessary::benchmark {

// Month "YYYY-MM" -> the month's closing level times 100; ordered by key, which is calendar order.
using LevelMap = std::map<std::string, std::int64_t>;

// The stored record.
struct BenchmarkLevels {
  std::optional<Date> fetched;  // the day passed to the fetch that produced the levels
  LevelMap levels;              // one entry per month
};

// ---- stored levels ----

// The levels under "bench.sp500tr"; an empty map and no date when there is no value or it does not
// read (not JSON, no "levels", a member given twice, a member of another type, a level that is no
// 64-bit integer). Db.
Result<BenchmarkLevels> load_levels(db::LedgerDb& db);
// Replaces the stored value with `levels`: {"fetched":"YYYY-MM-DD"|null,"levels":{...}} compact,
// months ascending. Db.
Result<void> save_levels(db::LedgerDb& db, const BenchmarkLevels& levels);
// Whether the stored levels were fetched on `day`. Db.
Result<bool> levels_fetched_on(db::LedgerDb& db, Date day);

// ---- fetching ----

// GET /v8/finance/chart/%5ESP500TR?range=40y&interval=1mo and parse_levels of the answer, with
// `day` as `fetched`. Nothing is stored. Invalid "S&P 500: {}" (no answer, a status of 400 or
// above, an answer that is too large or not UTF-8), "S&P 500: bad response: {}" (not JSON), and the
// failures of parse_levels.
Result<BenchmarkLevels> fetch_levels(Date day, const prices::QuoteService& service = prices::quote_service());

// The months of a chart answer: each bar's UTC month and close times 100 (rounded half away from
// zero), the last usable bar of a month winning. A bar is skipped unless its timestamp is a 64-bit
// integer of a day in years 0 to 9999 and its close a number giving a level above 0.
// Invalid "S&P 500: not found" (no "/chart/result/0"), "S&P 500: no levels in response".
Result<LevelMap> parse_levels(const nlohmann::json& answer);

// The stored form's text, and its reading (none: the value does not read as the stored form).
std::string levels_text(const BenchmarkLevels& levels);
std::optional<BenchmarkLevels> read_levels_text(std::string_view text);

// ---- returns (basis points: 10000 = 100 %) ----

// The level of December of `year`; none when missing.
std::optional<std::int64_t> december_level(const LevelMap& levels, std::int32_t year);
// From December of year - 1 to December of `year`; none when either is missing or the earlier
// level is not above 0.
std::optional<std::int64_t> year_return_bps(const LevelMap& levels, std::int32_t year);
// From December of year - 1 to the latest stored month of `year`; none as above or without a
// month of `year`.
std::optional<std::int64_t> year_to_date_return_bps(const LevelMap& levels, std::int32_t year);

}  // namespace tessary::benchmark
