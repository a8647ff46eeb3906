// How the liquid savings actually did, year by year: value at the start and end of each of the
// last N calendar years and of this year to date, the money moved in or out, the gain, the
// return, consumer-price inflation, the real return and the S&P 500 total return, with each
// account's share. Reads only what is stored: the market series are refreshed by the command
// (cpi and benchmark) before this runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"
#include "core/reports/side_reads.h"

namespace tessary::retire {

// The most years a history spans (plus this year to date).
inline constexpr std::uint32_t kMaxHistoryYears = 40;
// The first year of the CPI-U series: a download never asks for earlier years.
inline constexpr std::int32_t kFirstCpiYear = 1913;

// One account within a year. Amounts are home minor units.
struct HistoryAccount {
  std::string account_id;
  std::string name;
  std::int64_t start_value = 0;
  std::int64_t flows = 0;
  std::int64_t end_value = 0;
  std::int64_t gain = 0;
  std::optional<std::int64_t> return_bps;
};

struct HistoryYear {
  std::int32_t year = 0;
  bool to_date = false;                           // this year, while today is not 31 December
  std::int64_t start_value = 0;                   // at the end of the previous year
  std::int64_t end_value = 0;                     // at 31 December, or today
  std::int64_t flows = 0;                         // money in (+) or out (-)
  std::int64_t gain = 0;                          // end - start - flows
  std::optional<std::int64_t> return_bps;
  std::optional<std::int64_t> inflation_bps;
  std::optional<std::int64_t> real_bps;
  std::optional<std::uint32_t> inflation_to_month;  // the year to date: the latest month it reaches
  std::optional<std::int64_t> sp500_bps;
  std::vector<HistoryAccount> by_account;         // largest gain (either sign) first
};

struct RetirementHistory {
  std::vector<HistoryYear> years;          // oldest first
  std::uint64_t accounts = 0;              // liquid accounts counted, closed ones included
  std::int64_t target_bps = 0;             // the planner's real return
  std::optional<std::int64_t> avg_return_bps;  // full years only
  std::optional<std::int64_t> avg_real_bps;
  std::uint64_t years_met = 0;             // full years whose real return is at least the target
  std::uint64_t years_measured = 0;        // full years with a real return
  std::optional<Date> cpi_as_of;           // the first day of the latest stored CPI month
  std::optional<std::int64_t> sp500_avg_bps;
  std::vector<std::string> warnings;
};

// The history as of `today` over `years` full years (REQUIRES: 1 to kMaxHistoryYears), the
// postings of the span read in parts on `side`'s connections when it has any. Db.
Result<RetirementHistory> history(db::LedgerDb& db, const Date& today, std::uint32_t years,
                                  const reports::SideReaders& side = {});

// The geometric mean of yearly figures in basis points; none for an empty list; 0 for a NaN.
std::optional<std::int64_t> geometric_mean_bps(const std::vector<std::int64_t>& figures);

// ((return + 1) / (inflation + 1) - 1) in basis points, rounded half away from zero, saturating.
std::int64_t real_return_bps(std::int64_t return_bps, std::int64_t inflation_bps);

// The years a CPI download asks for when the history covers `years` (as the page sent them):
// from this year - years - 1, but not before kFirstCpiYear, to this year.
std::pair<std::int32_t, std::int32_t> cpi_span(const Date& today, std::uint32_t years);

}  // namespace tessary::retire
