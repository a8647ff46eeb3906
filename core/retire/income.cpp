// Income series; see retire/income.h.
#include "core/retire/income.h"

#include <algorithm>
#include <map>
#include <optional>

#include "core/ledger/accounts.h"
#include "core/rates/exchange.h"
#include "core/retire/points.h"
#include "core/retire/streams.h"

namespace tessary::retire {

namespace {

std::string band_key(const std::string& kind, const std::string& id, const std::string& part) {
  return kind + ":" + id + ":" + part;
}

std::string_view without_spousal(std::string_view name) {
  constexpr std::string_view kSuffix = " spousal";
  while (name.size() >= kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix) {
    name.remove_suffix(kSuffix.size());
  }
  return name;
}

int part_rank(const std::string& part) {
  if (part.empty()) return 0;
  if (part == "own") return 1;
  return 2;
}

// The home amount at a rate, or none when the pair has no rate at all.
Result<std::optional<std::int64_t>> home_amount(db::LedgerDb& db, const std::string& home, std::uint32_t home_digits,
                                                const std::string& currency, std::uint32_t digits,
                                                std::int64_t monthly, const Date& day) {
  if (currency == home) return std::optional<std::int64_t>(monthly);
  ASSIGN_OR_RETURN(auto rate, rates::rate_on(db, home, currency, day));
  if (!rate) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(rates::convert_div(monthly, digits, home_digits, rate->rate_e9));
}

Date next_quarter_end(const Date& q) {
  const auto ym = std::chrono::year_month{q.year(), q.month()} + std::chrono::months{3};
  return Date{std::chrono::year_month_day_last{ym.year(), std::chrono::month_day_last{ym.month()}}};
}

}  // namespace

Date quarter_end(const Date& day) {
  const unsigned m = static_cast<unsigned>(day.month());
  const unsigned last = ((m - 1) / 3 + 1) * 3;
  return Date{std::chrono::year_month_day_last{day.year(), std::chrono::month_day_last{std::chrono::month{last}}}};
}

Result<IncomeSeries> series_from_readings(db::LedgerDb& db) {
  IncomeSeries series;
  ASSIGN_OR_RETURN(series.home_currency, ledger::home_currency(db));
  ASSIGN_OR_RETURN(series.home_minor_units, ledger::currency_minor_units(db, series.home_currency));
  ASSIGN_OR_RETURN(std::vector<IncomePoint> readings, list_income_points(db, std::nullopt, std::nullopt));
  if (readings.empty()) return series;

  // Readings come grouped by key, oldest first within a key.
  std::map<std::string, std::vector<const IncomePoint*>> by_key;
  Date earliest = readings.front().as_of, latest = readings.front().as_of;
  for (const IncomePoint& p : readings) {
    const std::string key = band_key(p.source_kind, p.source_id, p.part);
    auto& list = by_key[key];
    if (list.empty()) series.bands.push_back({key, p.name, p.currency, p.as_of, p.source_kind, p.part});
    list.push_back(&p);
    earliest = std::min(earliest, p.as_of);
    latest = std::max(latest, p.as_of);
  }
  std::stable_sort(series.bands.begin(), series.bands.end(), [](const SeriesBand& a, const SeriesBand& b) {
    const bool a_account = a.source_kind == "account", b_account = b.source_kind == "account";
    if (a_account != b_account) return a_account;
    if (a_account && a.first != b.first) return a.first < b.first;
    const std::string_view an = without_spousal(a.name), bn = without_spousal(b.name);
    if (an != bn) return an < bn;
    return part_rank(a.part) < part_rank(b.part);
  });

  std::map<std::pair<std::string, Date>, std::optional<rates::DatedRate>> rate_memo;
  for (Date d = quarter_end(earliest); d <= latest; d = next_quarter_end(d)) {
    SeriesPoint point;
    point.as_of = d;
    for (const SeriesBand& band : series.bands) {
      const IncomePoint* reading = nullptr;
      for (const IncomePoint* p : by_key[band.key]) {
        if (p->as_of <= d) reading = p;
      }
      if (reading == nullptr) continue;
      std::int64_t home = reading->monthly;
      if (reading->currency != series.home_currency) {
        auto memo = rate_memo.find({reading->currency, d});
        if (memo == rate_memo.end()) {
          ASSIGN_OR_RETURN(auto rate, rates::rate_on(db, series.home_currency, reading->currency, d));
          memo = rate_memo.emplace(std::make_pair(reading->currency, d), rate).first;
        }
        if (!memo->second) continue;
        home = rates::convert_div(reading->monthly, reading->minor_units, series.home_minor_units,
                                  memo->second->rate_e9);
      }
      point.cells.push_back({band.key, home, reading->monthly, reading->currency, reading->minor_units,
                             reading->estimate, reading->as_of});
      point.total_home += home;
    }
    series.points.push_back(std::move(point));
  }
  return series;
}

Result<IncomeSeries> income_series(db::LedgerDb& db, const Date& today) {
  ASSIGN_OR_RETURN(IncomeSeries series, series_from_readings(db));
  std::erase_if(series.points, [&](const SeriesPoint& p) { return p.as_of >= today; });

  struct Figure {
    std::string key, name, currency;
    std::int64_t monthly;
  };
  std::vector<Figure> figures;
  ASSIGN_OR_RETURN(auto accounts,
                   db.query_all("SELECT r.account_id, a.name, a.currency, r.monthly FROM retirement_accounts r "
                                "JOIN accounts a ON a.id = r.account_id "
                                "WHERE r.treatment = 'pension' AND r.monthly IS NOT NULL "
                                "ORDER BY a.sort_order, a.name",
                                [](const db::Statement& r) -> Result<Figure> {
                                  Figure f;
                                  ASSIGN_OR_RETURN(std::string id, r.text(0));
                                  f.key = band_key("account", id, "");
                                  ASSIGN_OR_RETURN(f.name, r.text(1));
                                  ASSIGN_OR_RETURN(f.currency, r.text(2));
                                  ASSIGN_OR_RETURN(f.monthly, r.integer(3));
                                  return f;
                                }));
  figures = std::move(accounts);
  ASSIGN_OR_RETURN(std::vector<Stream> streams, load_streams(db));
  for (const Stream& s : streams) {
    if (!s.pension) continue;
    const std::string currency = s.currency.value_or(series.home_currency);
    ASSIGN_OR_RETURN(std::vector<IncomePoint> readings, list_income_points(db, std::string("stream"), s.id));
    const IncomePoint* own = nullptr;
    for (const IncomePoint& p : readings) {
      if (p.part == "own" && p.as_of <= today && p.currency == currency) own = &p;
    }
    if (own != nullptr) {
      figures.push_back({band_key("stream", s.id, "own"), s.name, currency, std::min(s.monthly, own->monthly)});
      if (own->monthly < s.monthly) {
        figures.push_back({band_key("stream", s.id, "spousal"), s.name + " spousal", currency, s.monthly - own->monthly});
      }
    } else {
      figures.push_back({band_key("stream", s.id, ""), s.name, currency, s.monthly});
    }
  }
  if (figures.empty()) return series;

  SeriesPoint point;
  point.as_of = today;
  for (const Figure& f : figures) {
    ASSIGN_OR_RETURN(std::uint32_t digits, ledger::currency_minor_units(db, f.currency));
    ASSIGN_OR_RETURN(auto converted, home_amount(db, series.home_currency, series.home_minor_units, f.currency, digits,
                                                 f.monthly, today));
    const std::int64_t home = converted.value_or(f.monthly);
    const bool known = std::any_of(series.bands.begin(), series.bands.end(),
                                   [&](const SeriesBand& b) { return b.key == f.key; });
    if (!known) series.bands.push_back({f.key, f.name, f.currency, today, "", ""});
    point.cells.push_back({f.key, home, f.monthly, f.currency, digits, false, today});
    point.total_home += home;
  }
  auto position = [&](const std::string& key) {
    for (std::size_t i = 0; i < series.bands.size(); ++i) {
      if (series.bands[i].key == key) return i;
    }
    return series.bands.size();
  };
  std::stable_sort(point.cells.begin(), point.cells.end(),
                   [&](const SeriesCell& a, const SeriesCell& b) { return position(a.key) < position(b.key); });
  series.points.push_back(std::move(point));
  return series;
}

}  // namespace tessary::retire
