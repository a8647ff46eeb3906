// The retirement history; see retire/history.h.
#include "core/retire/history.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <map>

#include "core/benchmark/levels.h"
#include "core/cpi/series.h"
#include "core/ledger/accounts.h"
#include "core/reports/series.h"
#include "core/retire/projection.h"
#include "core/retire/settings.h"
#include "core/retire/treatments.h"

namespace tessary::retire {

namespace {

RetirementHistory empty_history(std::uint64_t accounts, std::int64_t target, std::string warning) {
  RetirementHistory h;
  h.accounts = accounts;
  h.target_bps = target;
  h.warnings = {std::move(warning)};
  return h;
}

}  // namespace

std::optional<std::int64_t> geometric_mean_bps(const std::vector<std::int64_t>& figures) {
  if (figures.empty()) return std::nullopt;
  double product = 1.0;
  for (std::int64_t x : figures) product *= 1.0 + static_cast<double>(x) / 10000.0;
  return to_amount((std::pow(product, 1.0 / static_cast<double>(figures.size())) - 1.0) * 10000.0);
}

std::int64_t real_return_bps(std::int64_t ret, std::int64_t inflation) {
  return to_amount(((static_cast<double>(ret) + 10000.0) / (static_cast<double>(inflation) + 10000.0) - 1.0) * 10000.0);
}

std::pair<std::int32_t, std::int32_t> cpi_span(const Date& today, std::uint32_t years) {
  const std::int64_t year = static_cast<int>(today.year());
  const std::int64_t first = std::max<std::int64_t>(year - std::int64_t{years} - 1, kFirstCpiYear);
  return {static_cast<std::int32_t>(std::min(first, year)), static_cast<std::int32_t>(year)};
}

Result<RetirementHistory> history(db::LedgerDb& db, const Date& today, std::uint32_t years,
                                  const reports::SideReaders& side) {
  assert(years >= 1 && years <= kMaxHistoryYears);
  ASSIGN_OR_RETURN(Settings settings, load_settings(db));
  const std::int64_t target = settings.real_return_bps;
  ASSIGN_OR_RETURN(std::vector<std::string> liquid, load_treatments(db, true));
  if (liquid.empty()) return empty_history(0, target, "No liquid accounts.");

  const int this_year = static_cast<int>(today.year());
  const int first_year = this_year - static_cast<int>(years);
  reports::ReportFilter filter;
  filter.account_ids = liquid;
  filter.from = Date{std::chrono::year{first_year - 1}, std::chrono::December, std::chrono::day{1}};
  filter.to = today;
  filter.include_separate = true;
  // The whole set and each account alone, from one read of the flows and one valuation.
  ASSIGN_OR_RETURN(reports::PortfolioParts series, reports::portfolio_series_with_parts(db, filter, 12, today, side));
  const std::vector<reports::PortfolioPeriod>& whole = series.whole;
  ASSIGN_OR_RETURN(std::vector<ledger::LedgerAccount> accounts, ledger::list_accounts(db));
  std::map<std::string, std::string> names;
  for (const ledger::LedgerAccount& a : accounts) names.emplace(a.id, a.name);
  std::vector<std::pair<std::string, std::vector<reports::PortfolioPeriod>>> per_account;
  for (const std::string& id : liquid) {
    auto part = std::find_if(series.parts.begin(), series.parts.end(), [&](const auto& p) { return p.first == id; });
    if (part != series.parts.end()) per_account.emplace_back(id, std::move(part->second));
  }
  ASSIGN_OR_RETURN(benchmark::BenchmarkLevels levels, benchmark::load_levels(db));

  RetirementHistory h;
  h.accounts = liquid.size();
  h.target_bps = target;
  const bool year_end_today = today.month() == std::chrono::December && today.day() == std::chrono::day{31};
  for (const reports::PortfolioPeriod& period : whole) {
    const bool to_date = period.date == today && !year_end_today;
    const int year = static_cast<int>(period.date.year());
    const bool december_31 = period.date.month() == std::chrono::December && period.date.day() == std::chrono::day{31};
    if (year < first_year || (!to_date && !december_31)) continue;
    HistoryYear y;
    y.year = year;
    y.to_date = to_date;
    y.start_value = period.start_value;
    y.end_value = period.end_value;
    y.flows = period.flows;
    y.gain = period.gain;
    y.return_bps = period.return_bps;
    y.sp500_bps = to_date ? benchmark::year_to_date_return_bps(levels.levels, year)
                          : benchmark::year_return_bps(levels.levels, year);
    for (const auto& [id, periods] : per_account) {
      auto match = std::find_if(periods.begin(), periods.end(),
                                [&](const reports::PortfolioPeriod& p) { return p.date == period.date; });
      if (match == periods.end()) continue;
      if (match->start_value == 0 && match->end_value == 0 && match->flows == 0 && match->gain == 0) continue;
      auto name = names.find(id);
      y.by_account.push_back({id, name != names.end() ? name->second : id, match->start_value, match->flows,
                              match->end_value, match->gain, match->return_bps});
    }
    std::stable_sort(y.by_account.begin(), y.by_account.end(), [](const HistoryAccount& a, const HistoryAccount& b) {
      // Compared as unsigned so that the most negative gain has a size too.
      auto size = [](std::int64_t g) { return g < 0 ? 0 - static_cast<std::uint64_t>(g) : static_cast<std::uint64_t>(g); };
      return size(a.gain) > size(b.gain);
    });
    if (to_date) {
      ASSIGN_OR_RETURN(auto inflation, cpi::year_to_date_inflation_bps(db, year));
      if (inflation) {
        y.inflation_bps = inflation->first;
        y.inflation_to_month = inflation->second;
      }
    } else {
      ASSIGN_OR_RETURN(y.inflation_bps, cpi::year_inflation_bps(db, year));
    }
    if (y.return_bps && y.inflation_bps) y.real_bps = real_return_bps(*y.return_bps, *y.inflation_bps);
    h.years.push_back(std::move(y));
  }
  if (h.years.empty()) return empty_history(liquid.size(), target, "No history yet for the liquid accounts.");

  std::vector<std::int64_t> returns, reals, sp500;
  for (const HistoryYear& y : h.years) {
    if (y.to_date) continue;
    if (y.return_bps) returns.push_back(*y.return_bps);
    if (y.real_bps) {
      reals.push_back(*y.real_bps);
      if (*y.real_bps >= target) ++h.years_met;
    }
    if (y.return_bps && y.sp500_bps) sp500.push_back(*y.sp500_bps);
  }
  h.avg_return_bps = geometric_mean_bps(returns);
  h.avg_real_bps = geometric_mean_bps(reals);
  h.years_measured = reals.size();
  h.sp500_avg_bps = geometric_mean_bps(sp500);
  ASSIGN_OR_RETURN(h.cpi_as_of, cpi::latest_month(db));
  if (!h.cpi_as_of) h.warnings.push_back("No consumer price data yet; real returns need an internet connection once.");
  if (levels.levels.empty()) {
    h.warnings.push_back("No S&P 500 history yet; the benchmark column needs an internet connection once.");
  }
  return h;
}

}  // namespace tessary::retire
