// The resources series; see retire/resources.h.
#include "core/retire/resources.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/ledger/accounts.h"
#include "core/rates/exchange.h"
#include "core/reports/valuation.h"
#include "core/retire/income.h"
#include "core/retire/plan.h"
#include "core/retire/projection.h"
#include "core/retire/settings.h"
#include "core/retire/streams.h"
#include "core/retire/treatments.h"

namespace tessary::retire {

namespace {

// A source of income as the series counts it.
struct Source {
  std::string key;                      // "account:{id}:" or "stream:{id}:"
  std::string name;
  std::optional<std::int64_t> monthly;  // minor units of `currency`
  std::optional<std::string> currency;  // absent: left out where it has no readings
  double start_age = 0;
  std::optional<double> end_age;
  std::int64_t cola_bps = 0;
  bool pension = false;
};

// A lump sum as the series counts it: received by a date or still ahead of it.
struct Lump {
  double age = 0;           // it arrives then
  std::int64_t amount = 0;  // minor units of `currency`
  std::string currency;
};

struct Sources {
  std::vector<Source> sources;  // the pension accounts, then the streams
  std::vector<Lump> lumps;
};

Result<Sources> load_sources(db::LedgerDb& db, const Settings& settings, const std::string& home) {
  // Account-list order, so the warnings come in the order the user sees the accounts.
  ASSIGN_OR_RETURN(std::vector<Source> sources,
                   db.query_all("SELECT r.account_id, a.name, a.currency, r.monthly, r.start_age, r.end_age, r.cola_bps "
                                "FROM retirement_accounts r JOIN accounts a ON a.id = r.account_id "
                                "WHERE r.treatment = 'pension' ORDER BY a.sort_order, a.name",
                                [&](const db::Statement& r) -> Result<Source> {
                                  Source s;
                                  ASSIGN_OR_RETURN(std::string id, r.text(0));
                                  s.key = "account:" + id + ":";
                                  ASSIGN_OR_RETURN(s.name, r.text(1));
                                  ASSIGN_OR_RETURN(std::string currency, r.text(2));
                                  ASSIGN_OR_RETURN(s.monthly, r.opt_integer(3));
                                  if (s.monthly) s.currency = currency;
                                  ASSIGN_OR_RETURN(auto start, r.opt_real(4));
                                  s.start_age = start.value_or(settings.retire_age);
                                  ASSIGN_OR_RETURN(s.end_age, r.opt_real(5));
                                  ASSIGN_OR_RETURN(s.cola_bps, r.integer(6));
                                  s.pension = true;
                                  return s;
                                }));
  Sources out;
  out.sources = std::move(sources);
  ASSIGN_OR_RETURN(std::vector<Stream> streams, load_streams(db));
  for (const Stream& st : streams) {
    // Past points count what today's point does: every lump before the plan-to age, received by
    // the date (one without an age is received at any date) or still ahead, and no pay from work,
    // which stops on retiring.
    if (st.lump) {
      out.lumps.push_back({st.start_age, st.monthly, st.currency.value_or(home)});
      continue;
    }
    if (st.work) continue;
    out.sources.push_back({"stream:" + st.id + ":", st.name, st.monthly, st.currency.value_or(home), st.start_age,
                           st.end_age, st.cola_bps, st.pension});
  }
  return out;
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// `amount` of `currency` in home minor units at the rate on `day`; one to one without any stored
// rate. Errors of the look-ups.
Result<std::int64_t> home_amount_on(db::LedgerDb& db, const std::string& home, std::uint32_t home_minor,
                                    const std::string& currency, std::int64_t amount, const Date& day) {
  if (currency == home) return amount;
  ASSIGN_OR_RETURN(auto rate, rates::rate_on(db, home, currency, day));
  if (!rate) return amount;
  ASSIGN_OR_RETURN(std::uint32_t digits, ledger::currency_minor_units(db, currency));
  return rates::convert_div(amount, digits, home_minor, rate->rate_e9);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return b < 0 ? INT64_MIN : INT64_MAX;
  return out;
}

}  // namespace

ResourcesAt resources_at(std::int64_t return_bps, std::uint32_t P, double A, std::int64_t L,
                         const std::vector<SourceAt>& sources, const std::vector<LumpAt>& lumps) {
  ResourcesAt out;
  const std::uint32_t a0 = A > 0 ? static_cast<std::uint32_t>(std::min(A, 4294967295.0)) : 0;
  out.lifetime = L;
  for (const SourceAt& s : sources) {
    const double last = s.end_age ? std::min(*s.end_age, static_cast<double>(P)) : static_cast<double>(P);
    const std::int64_t months = std::max<std::int64_t>(0, to_amount((last - std::max(s.start_age, A)) * 12.0));
    std::int64_t value = 0;
    if (__builtin_mul_overflow(months, s.monthly, &value)) value = s.monthly < 0 ? INT64_MIN : INT64_MAX;
    out.lifetime = saturating_add(out.lifetime, value);
  }
  // A lump received by the date joins the savings, as the plan counts one received by today; one
  // still ahead is income to come.
  std::vector<LumpAt> ahead;
  std::int64_t savings = L;
  for (const LumpAt& lump : lumps) {
    if (!(lump.age < static_cast<double>(P))) continue;
    out.lifetime = saturating_add(out.lifetime, lump.amount);
    if (lump.age > A) {
      ahead.push_back(lump);
    } else {
      savings = saturating_add(savings, lump.amount);
    }
  }
  if (a0 >= P) return out;
  const double r = static_cast<double>(return_bps) / 10000.0;
  const std::int64_t m0 = std::clamp<std::int64_t>(to_amount((static_cast<double>(a0) + 1.0 - A) * 12.0), 1, 12);
  double income_sum = 0;
  std::uint32_t months_sum = 0;
  for (std::uint32_t y = a0; y < P; ++y) {
    const double lo = y == a0 ? A : static_cast<double>(y);
    const double hi = static_cast<double>(y) + 1.0;
    const double span = std::max(hi - lo, 1.0 / 12.0);
    std::int64_t income = 0;
    for (const SourceAt& s : sources) {
      const double end = s.end_age ? std::min(*s.end_age, hi) : hi;
      const double share = std::clamp((end - std::max(s.start_age, lo)) / span, 0.0, 1.0);
      if (share == 0) continue;
      std::int64_t value = s.monthly;
      const double whole = std::floor(static_cast<double>(y) - s.start_age);
      const double k = whole > 0 ? whole : 0;
      if (k != 0 && s.cola_bps != 0) {
        value = to_amount(static_cast<double>(value) * std::pow(1.0 + static_cast<double>(s.cola_bps) / 10000.0, k));
      }
      income += to_amount(share * static_cast<double>(value));
    }
    const std::int64_t months = y == a0 ? m0 : 12;
    double year_income = static_cast<double>(income) * static_cast<double>(months);
    if (r != 0) year_income = static_cast<double>(to_amount(year_income / std::pow(1.0 + r, y - a0)));
    income_sum += year_income;
    months_sum += static_cast<std::uint32_t>(months);
  }
  for (const LumpAt& lump : ahead) {
    double amount = static_cast<double>(lump.amount);
    const double years = std::floor(lump.age) - static_cast<double>(a0);
    if (r != 0) amount = static_cast<double>(to_amount(amount / std::pow(1.0 + r, std::max(years, 0.0))));
    income_sum += amount;
  }
  out.months_left = months_sum;
  out.monthly = level_draw(to_amount(income_sum + static_cast<double>(std::max<std::int64_t>(savings, 0))), months_sum,
                           return_bps);
  return out;
}

std::optional<std::int64_t> recent_monthly_spend(const std::vector<reports::MonthTotal>& months, const Date& day) {
  const auto [average, count] = three_year_spending(months, day);
  if (count == 0) return std::nullopt;
  return average;
}

Result<ResourcesSeries> resources_series(db::LedgerDb& db, const Date& today, const reports::SideReaders& side) {
  ASSIGN_OR_RETURN(Settings settings, load_settings(db));
  ASSIGN_OR_RETURN(IncomeSeries income, income_series(db, today));
  // The dates are the income series' past quarter ends. The monthly totals reach back three years
  // before the first of them and hold the plan's three years too, so the plan reads none itself.
  std::vector<const SeriesPoint*> past;
  std::vector<Date> dates;
  for (const SeriesPoint& p : income.points) {
    if (p.as_of < today) {
      past.push_back(&p);
      dates.push_back(p.as_of);
    }
  }
  reports::ReportFilter filter;
  const Date base = dates.empty() || !settings.birth_date ? today : dates.front();
  filter.from = Date{base.year() - std::chrono::years{3}, base.month(), std::chrono::day{1}};
  filter.to = today;
  ASSIGN_OR_RETURN(std::vector<reports::MonthTotal> months, reports::monthly_totals(db, filter, side));
  ASSIGN_OR_RETURN(RetirementPlan plan, project_plan(db, today, months));
  ResourcesSeries out;
  out.home_currency = income.home_currency;
  out.home_minor_units = income.home_minor_units;
  out.spend_plan = plan.spend_monthly;
  if (!settings.birth_date) {
    out.warnings = {"Enter a birth date to see what retiring on an earlier date would have paid."};
    return out;
  }
  const std::int64_t R = settings.real_return_bps;
  const std::uint32_t P = settings.plan_to_age;

  ASSIGN_OR_RETURN(std::vector<std::string> liquid_ids, load_treatments(db, true));
  ASSIGN_OR_RETURN(std::vector<ledger::LedgerAccount> all_accounts, ledger::list_accounts(db));
  const std::set<std::string> liquid_set(liquid_ids.begin(), liquid_ids.end());
  std::vector<ledger::LedgerAccount> liquid_accounts;
  for (const ledger::LedgerAccount& a : all_accounts) {
    if (liquid_set.count(a.id)) liquid_accounts.push_back(a);
  }
  ASSIGN_OR_RETURN(std::vector<std::int64_t> liquid_values, reports::holdings_value_by_date(db, liquid_accounts, dates));

  ASSIGN_OR_RETURN(Sources loaded, load_sources(db, settings, out.home_currency));
  const std::vector<Source>& sources = loaded.sources;

  // Sources that have a band with a reading before today take their figures from the series.
  std::vector<bool> has_readings(sources.size(), false);
  for (std::size_t s = 0; s < sources.size(); ++s) {
    for (const SeriesBand& band : income.bands) {
      if (starts_with(band.key, sources[s].key) && band.first < today) has_readings[s] = true;
    }
  }
  std::vector<std::string> warned;
  for (std::size_t d = 0; d < past.size(); ++d) {
    const Date D = dates[d];
    std::vector<SourceAt> at;
    std::int64_t guaranteed = 0;
    for (std::size_t s = 0; s < sources.size(); ++s) {
      const Source& src = sources[s];
      std::int64_t value = 0;
      if (has_readings[s]) {
        for (const SeriesCell& c : past[d]->cells) {
          if (starts_with(c.key, src.key)) value += c.home;
        }
      } else if (!src.currency || !src.monthly) {
        continue;
      } else {
        if (std::find(warned.begin(), warned.end(), src.name) == warned.end()) warned.push_back(src.name);
        ASSIGN_OR_RETURN(value, home_amount_on(db, out.home_currency, out.home_minor_units, *src.currency,
                                               *src.monthly, D));
      }
      if (src.pension) guaranteed += value;
      at.push_back({src.end_age, value, src.cola_bps, src.start_age});
    }
    std::vector<LumpAt> lumps;
    for (const Lump& lump : loaded.lumps) {
      ASSIGN_OR_RETURN(std::int64_t amount,
                       home_amount_on(db, out.home_currency, out.home_minor_units, lump.currency, lump.amount, D));
      lumps.push_back({lump.age, amount});
    }
    const double age = age_on(*settings.birth_date, D);
    const ResourcesAt figures = resources_at(R, P, age, liquid_values[d], at, lumps);
    ResourcesPoint point;
    point.as_of = D;
    point.liquid = liquid_values[d];
    point.guaranteed = guaranteed;
    point.lifetime_resources = figures.lifetime;
    point.months_left = figures.months_left;
    point.monthly_if_then = figures.monthly;
    point.savings_draw = level_draw(point.liquid, figures.months_left, R);
    point.spend_then = recent_monthly_spend(months, D);
    out.points.push_back(point);
  }
  for (const std::string& name : warned) {
    out.warnings.push_back(name + " has no readings on file, so today's figure counts on every date.");
  }

  ResourcesPoint now;
  now.as_of = today;
  now.liquid = plan.liquid_today;
  now.savings_draw = level_draw(plan.liquid_today, plan.months_left_today, R);
  for (const PlanAccount& a : plan.accounts) {
    if (a.treatment == Treatment::Pension) now.guaranteed += a.monthly_home.value_or(0);
  }
  for (const Stream& s : plan.streams) {
    if (s.pension) now.guaranteed += s.monthly_home.value_or(s.monthly);
  }
  now.lifetime_resources = plan.lifetime_resources;
  now.monthly_if_then = plan.monthly_if_today;
  now.months_left = plan.months_left_today;
  if (plan.spend_months > 0) now.spend_then = plan.avg_monthly_spend;
  out.points.push_back(now);
  return out;
}

}  // namespace tessary::retire
