// The yearly projection; see retire/projection.h.
//
// Design notes. One pass over the income rows (one per age from today's to the plan-to age less
// one); inside each, one step per month. Three pots of money:
//   X       accessible savings (may go negative only through rounding of growth; never drawn below 0)
//   locked  liquid money not yet spendable, grouped by access age, released when the age is reached
//   future  lump sums not yet received, received in the month their age is reached
// Savings W at a year's end is X plus what is still locked; future lumps are not savings yet.
#include "core/retire/projection.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <tuple>

namespace tessary::retire {

namespace {

constexpr double kAgeEpsilon = 0.000000001;  // ages closer than this are the same age

std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}
std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}
std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) {
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  return out;
}

// An age or month count from a float: held between 0 and 2^32 - 1, fraction dropped.
std::uint32_t to_u32(double x) {
  if (std::isnan(x) || x <= 0) return 0;
  if (x >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(x);
}

std::int64_t days_between(const Date& from, const Date& to) {
  return (std::chrono::sys_days(to) - std::chrono::sys_days(from)).count();
}

struct Source {
  double start;
  std::optional<double> end;
  std::int64_t cola_bps;
  std::int64_t monthly;
};

// What a source adds to the row from lo to hi: its share of the span, its increases so far.
std::int64_t row_amount(const Source& s, std::uint32_t age, double lo, double hi, double span) {
  const double end = s.end ? std::min(*s.end, hi) : hi;
  const double share = std::clamp((end - std::max(s.start, lo)) / span, 0.0, 1.0);
  if (share == 0) return 0;
  std::int64_t m = s.monthly;
  const std::uint32_t k = to_u32(std::floor(static_cast<double>(age) - s.start));
  if (s.cola_bps != 0 && k != 0) {
    m = to_amount(std::pow(1.0 + static_cast<double>(s.cola_bps) / 10000.0, static_cast<double>(k)) *
                  static_cast<double>(m));
  }
  return to_amount(share * static_cast<double>(m));
}

// Months from max(start, today's age) to min(end, plan-to age), rounded, not below 0.
std::int64_t lifetime_months(double start, std::optional<double> end, double age_now, std::uint32_t plan_to) {
  const double last = end ? std::min(*end, static_cast<double>(plan_to)) : static_cast<double>(plan_to);
  return std::max<std::int64_t>(0, to_amount((last - std::max(start, age_now)) * 12.0));
}

struct IncomeRow {
  std::uint32_t age;
  std::uint32_t months;
  double lo;
  std::int64_t pensions = 0, streams = 0, work = 0;
};

}  // namespace

std::int64_t to_amount(double x) {
  if (std::isnan(x)) return 0;
  const double r = std::round(x);
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

double age_on(const Date& birth, const Date& day) {
  return static_cast<double>(days_between(birth, day)) / 365.25;
}

Date birthday_at(const Date& birth, std::uint32_t years) {
  const int year = static_cast<int>(std::min<std::int64_t>(static_cast<int>(birth.year()) + std::int64_t{years}, 32767));
  Date d{std::chrono::year{year}, birth.month(), birth.day()};
  if (!d.ok()) d = Date{std::chrono::year_month_day_last{std::chrono::year{year}, std::chrono::month_day_last{birth.month()}}};
  return d;
}

std::int64_t level_draw(std::int64_t amount, std::uint32_t months, std::int64_t return_bps) {
  if (months == 0) return 0;
  if (return_bps == 0) return amount / static_cast<std::int64_t>(months);
  const double v = std::pow(1.0 + static_cast<double>(return_bps) / 10000.0, 1.0 / 12.0) - 1.0;
  return to_amount(static_cast<double>(amount) * v / (1.0 - std::pow(1.0 + v, -static_cast<double>(months))));
}

std::string format_whole_money(const std::string& symbol, std::uint32_t digits, std::int64_t amount) {
  std::int64_t scale = 1;
  for (std::uint32_t i = 0; i < digits && i < 18; ++i) scale *= 10;
  return symbol + money::format_grouped(amount / scale, 0);
}

std::string age_text(double x) {
  const double f = std::floor(x);
  if (std::fabs(x - f) < kAgeEpsilon) return std::to_string(static_cast<long long>(f));
  if (std::fabs(x - f - 0.5) < kAgeEpsilon) return std::to_string(static_cast<long long>(f)) + "½";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", x);
  return buf;
}

std::string duration_text(std::uint32_t n) {
  if (n >= 12) {
    const std::int64_t h = to_amount(static_cast<double>(n) / 6.0);
    const std::int64_t w = h / 2;
    if (h % 2 == 1) return std::to_string(w) + "½ years";
    return w == 1 ? "1 year" : std::to_string(w) + " years";
  }
  if (n == 1) return "1 month";
  return std::to_string(n) + " months";
}

std::pair<std::string, bool> plan_verdict(std::uint32_t plan_to_age, std::optional<std::uint32_t> short_age,
                                          std::int64_t estate, const std::optional<BridgeSummary>& bridge,
                                          const std::string& symbol, std::uint32_t digits) {
  if (bridge) {
    std::string text = "Your savings run short at " + std::to_string(bridge->from) +
                       ", before your retirement accounts open at " + age_text(bridge->until) + ": about " +
                       format_whole_money(symbol, digits, bridge->yearly) + " a year for " +
                       duration_text(bridge->months) + ".";
    if (short_age) text += " After that they run out at " + std::to_string(*short_age) + ".";
    return {text, false};
  }
  if (short_age) return {"Your savings run out at " + std::to_string(*short_age) + ".", false};
  if (estate >= 1) {
    return {"Your savings last to " + std::to_string(plan_to_age) + " and leave " +
                format_whole_money(symbol, digits, estate) + ".",
            true};
  }
  return {"Your savings last to " + std::to_string(plan_to_age) + ".", true};
}

RetirementPlan project_years(const PlanInputs& in, std::optional<std::uint32_t> retire_at) {
  RetirementPlan plan;
  plan.settings = in.settings;
  plan.home_currency = in.home_currency;
  plan.accounts = in.accounts;
  plan.streams = in.streams;
  plan.avg_monthly_spend = in.avg_monthly_spend;
  plan.spend_months = in.spend_months;
  plan.spend_is_override = in.settings.spend_monthly.has_value();

  // 1-2. The mode, the spending, today's savings.
  const std::uint32_t R = retire_at.value_or(in.settings.retire_age);
  const std::uint32_t P = in.settings.plan_to_age;
  if (retire_at) {
    plan.settings.retire_age = *retire_at;
    for (Stream& s : plan.streams) {
      if (s.work) s.end_age = s.end_age ? std::min(*s.end_age, static_cast<double>(*retire_at)) : *retire_at;
    }
  }
  const std::int64_t S = in.settings.spend_monthly.value_or(in.avg_monthly_spend);
  const std::int64_t L0 = in.liquid_today;
  plan.spend_monthly = S;
  plan.liquid_today = L0;

  // 3. Nothing to project without a birth date.
  if (!in.settings.birth_date) {
    plan.warnings = {"Enter a birth date to project the plan."};
    plan.liquid_at_retirement = L0;
    plan.lifetime_resources = L0;
    plan.estate_at_end = L0;
    return plan;
  }
  const Date birth = *in.settings.birth_date;
  const double A = age_on(birth, in.today);
  const double r = static_cast<double>(in.settings.real_return_bps) / 10000.0;
  const bool growing = in.settings.real_return_bps != 0;
  const double v = growing ? std::pow(1.0 + r, 1.0 / 12.0) - 1.0 : 0.0;
  const double i = in.settings.inflation_bps != 0
                       ? std::pow(1.0 + static_cast<double>(in.settings.inflation_bps) / 10000.0, 1.0 / 12.0) - 1.0
                       : 0.0;
  auto level = [&](std::int64_t x, std::uint32_t n) { return level_draw(x, n, in.settings.real_return_bps); };
  plan.warnings = in.warnings;

  // 4-7. Dates, months to fund and the first estimates.
  const Date retire_date = birthday_at(birth, R);
  const Date plan_to_date = birthday_at(birth, P);
  const Date start = std::max(in.today, retire_date);
  if (!(plan_to_date > start)) plan.warnings.push_back("The plan-to age is already reached.");
  plan.months_to_fund = to_u32(std::round(static_cast<double>(days_between(start, plan_to_date)) / 365.25 * 12.0));
  plan.liquid_at_retirement = L0;
  const double years_to_retire = static_cast<double>(days_between(in.today, retire_date)) / 365.25;
  if (growing && years_to_retire > 0) {
    plan.liquid_at_retirement = to_amount(static_cast<double>(L0) * std::pow(1.0 + r, years_to_retire));
  }
  plan.monthly_draw = level(plan.liquid_at_retirement, plan.months_to_fund);

  // 8-10. The first age, accessible and locked money, lump sums.
  const std::uint32_t a0 = std::min(to_u32(A), P);
  std::int64_t accessible = 0;
  std::vector<std::pair<double, std::int64_t>> locked;
  for (const PlanAccount& a : plan.accounts) {
    if (a.treatment != Treatment::Liquid) continue;
    if (!a.access_age || !(*a.access_age > A)) {
      accessible = sat_add(accessible, a.home_balance);
    } else {
      locked.emplace_back(*a.access_age, a.home_balance);
    }
  }
  std::stable_sort(locked.begin(), locked.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::pair<double, std::int64_t>> groups;
  for (const auto& g : locked) {
    if (!groups.empty() && std::fabs(groups.back().first - g.first) < kAgeEpsilon) {
      groups.back().second = sat_add(groups.back().second, g.second);
    } else {
      groups.push_back(g);
    }
  }
  std::int64_t lumps_now = 0;
  std::vector<std::pair<double, std::int64_t>> future;
  for (const Stream& s : plan.streams) {
    if (!s.lump || !(s.start_age < static_cast<double>(P))) continue;
    const std::int64_t amount = s.monthly_home.value_or(s.monthly);
    if (!(s.start_age > A)) {
      lumps_now = sat_add(lumps_now, amount);
    } else {
      future.emplace_back(s.start_age, amount);
    }
  }
  std::stable_sort(future.begin(), future.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  accessible = sat_add(accessible, lumps_now);

  // 11. Income rows.
  std::vector<Source> pension_sources, stream_sources, work_sources;
  for (const PlanAccount& a : plan.accounts) {
    if (a.treatment == Treatment::Pension && a.monthly_home) {
      pension_sources.push_back({a.start_age.value_or(R), a.end_age, a.cola_bps, *a.monthly_home});
    }
  }
  for (const Stream& s : plan.streams) {
    if (s.lump) continue;
    Source src{s.start_age, s.end_age, s.cola_bps, s.monthly_home.value_or(s.monthly)};
    (s.work ? work_sources : s.pension ? pension_sources : stream_sources).push_back(src);
  }
  std::vector<IncomeRow> rows;
  for (std::uint32_t y = a0; y < P; ++y) {
    IncomeRow row;
    row.age = y;
    row.lo = y == a0 ? A : static_cast<double>(y);
    const double hi = static_cast<double>(y) + 1.0;
    const double span = std::max(hi - row.lo, 1.0 / 12.0);
    for (const Source& s : pension_sources) row.pensions = sat_add(row.pensions, row_amount(s, y, row.lo, hi, span));
    for (const Source& s : stream_sources) row.streams = sat_add(row.streams, row_amount(s, y, row.lo, hi, span));
    for (const Source& s : work_sources) row.work = sat_add(row.work, row_amount(s, y, row.lo, hi, span));
    row.months = y == a0 ? static_cast<std::uint32_t>(std::clamp<std::int64_t>(
                               to_amount((static_cast<double>(a0) + 1.0 - A) * 12.0), 1, 12))
                         : 12;
    rows.push_back(row);
  }

  // 12. The years.
  std::int64_t X = accessible;
  std::int64_t W = sat_add(L0, lumps_now);
  double F = 1.0;
  std::vector<std::pair<std::uint32_t, std::int64_t>> retirement_list;
  std::int64_t bridge_sum = 0;
  std::uint32_t bridge_months = 0;
  std::size_t next_group = 0, next_lump = 0;  // groups and lumps before these are released
  auto locked_sum = [&]() {
    std::int64_t sum = 0;
    for (std::size_t g = next_group; g < groups.size(); ++g) sum = sat_add(sum, groups[g].second);
    return sum;
  };
  for (std::size_t j = 0; j < rows.size(); ++j) {
    const IncomeRow& row = rows[j];
    RetirementYear year;
    year.age = row.age;
    year.months = row.months;
    std::uint32_t remaining_months = 0;
    std::int64_t remaining_income = 0;
    for (std::size_t k = j; k < rows.size(); ++k) {
      remaining_months += rows[k].months;
      std::int64_t income = sat_mul(sat_add(rows[k].pensions, rows[k].streams), rows[k].months);
      if (growing) {
        income = to_amount(static_cast<double>(income) /
                           std::pow(1.0 + r, static_cast<double>(rows[k].age) - static_cast<double>(row.age)));
      }
      remaining_income = sat_add(remaining_income, income);
    }
    std::int64_t remaining_lumps = 0;
    for (std::size_t k = next_lump; k < future.size(); ++k) {
      std::int64_t amount = future[k].second;
      if (growing) {
        const double whole = std::floor(future[k].first) - static_cast<double>(row.age);
        amount = to_amount(static_cast<double>(amount) / std::pow(1.0 + r, std::max(whole, 0.0)));
      }
      remaining_lumps = sat_add(remaining_lumps, amount);
    }
    const std::int64_t w_plus = std::max<std::int64_t>(W, 0);
    if (remaining_months != 0) {
      year.available = level(sat_add(sat_add(remaining_income, w_plus), remaining_lumps), remaining_months);
      year.could_draw = level(w_plus, remaining_months);
    }
    if (row.age >= R) retirement_list.emplace_back(row.age, year.available);
    year.spending = S > 0 ? S : sat_add(sat_add(year.could_draw, row.pensions), row.streams);
    const std::int64_t income = sat_add(sat_add(row.pensions, row.streams), row.work);
    const std::int64_t need = sat_sub(year.spending, income);
    year.lump = j == 0 ? lumps_now : 0;
    std::int64_t drawn = 0, short_total = 0, bridge_total = 0;
    double growth = 0, nominal = 0;
    for (std::uint32_t n = 0; n < row.months; ++n) {
      const double x = row.lo + static_cast<double>(n) / 12.0;
      while (next_group < groups.size() && !(groups[next_group].first > x + kAgeEpsilon)) {
        X = sat_add(X, groups[next_group++].second);
      }
      while (next_lump < future.size() && !(future[next_lump].first > x + kAgeEpsilon)) {
        X = sat_add(X, future[next_lump].second);
        year.lump = sat_add(year.lump, future[next_lump++].second);
      }
      const std::int64_t before = sat_add(X, locked_sum());
      if (v != 0) {
        X = to_amount(static_cast<double>(X) * (1.0 + v));
        for (std::size_t g = next_group; g < groups.size(); ++g) {
          groups[g].second = to_amount(static_cast<double>(groups[g].second) * (1.0 + v));
        }
      }
      const std::int64_t after = sat_add(X, locked_sum());
      const std::int64_t g = sat_sub(after, before);
      if (need <= 0) {
        X = sat_sub(X, need);
      } else {
        const std::int64_t take = std::min(std::max<std::int64_t>(X, 0), need);
        X -= take;
        drawn = sat_add(drawn, take);
        const std::int64_t unmet = need - take;
        if (unmet > 0) {
          std::optional<double> opens;
          for (std::size_t k = next_group; k < groups.size(); ++k) {
            if (groups[k].second > 0) {
              opens = groups[k].first;
              break;
            }
          }
          for (std::size_t k = next_lump; k < future.size(); ++k) {
            if (future[k].second > 0) {
              opens = opens ? std::min(*opens, future[k].first) : future[k].first;
              break;
            }
          }
          if (opens) {
            bridge_total = sat_add(bridge_total, unmet);
            ++bridge_months;
            if (!plan.bridge_until) plan.bridge_until = opens;
          } else {
            short_total = sat_add(short_total, unmet);
          }
        }
      }
      growth += static_cast<double>(g);
      nominal += static_cast<double>(g) * F + static_cast<double>(std::max<std::int64_t>(after, 0)) * F * i;
      F *= 1.0 + i;
    }
    W = sat_add(X, locked_sum());
    const std::int64_t months = row.months;
    year.draw = drawn / months;
    year.short_ = short_total / months;
    year.bridge = bridge_total / months;
    year.pensions = row.pensions;
    year.streams = sat_add(row.streams, row.work);
    year.total = sat_add(income, year.draw);
    year.growth = to_amount(growth);
    year.nominal_gain = to_amount(nominal);
    year.estate_end = std::max<std::int64_t>(W, 0);
    if (short_total > 0 && !plan.estate_runs_out_age) plan.estate_runs_out_age = row.age;
    if (bridge_total > 0 && !plan.bridge_from_age) plan.bridge_from_age = row.age;
    bridge_sum = sat_add(bridge_sum, bridge_total);
    plan.years.push_back(year);
  }

  // 13-16. Retirement year and the level figures.
  std::optional<std::size_t> retire_row;
  for (std::size_t j = 0; j < plan.years.size(); ++j) {
    if (plan.years[j].age >= R) {
      retire_row = j;
      break;
    }
  }
  if (retire_row && *retire_row > 0) {
    plan.liquid_at_retirement = plan.years[*retire_row - 1].estate_end;
    plan.monthly_draw = plan.years[*retire_row].could_draw;
  }
  plan.estate_at_end = plan.years.empty() ? plan.liquid_at_retirement : plan.years.back().estate_end;
  plan.monthly_at_retirement = retirement_list.empty() ? 0 : retirement_list.front().second;
  double all_started = a0;
  for (const PlanAccount& a : plan.accounts) {
    if (a.treatment == Treatment::Pension && a.start_age) all_started = std::max(all_started, *a.start_age);
  }
  for (const Stream& s : plan.streams) {
    if (!s.lump) all_started = std::max(all_started, s.start_age);
  }
  const std::uint32_t G = to_u32(std::ceil(all_started));
  plan.monthly_when_all_started = plan.monthly_at_retirement;
  for (const auto& [age, available] : retirement_list) {
    if (age >= G) {
      plan.monthly_when_all_started = available;
      break;
    }
  }

  // 17-21. Pension warnings, months left, lifetime values.
  for (const PlanAccount& a : plan.accounts) {
    if (a.treatment == Treatment::Pension && !a.monthly) {
      plan.warnings.push_back(a.account.name + ": pension has no monthly amount yet.");
    }
  }
  for (const IncomeRow& row : rows) plan.months_left_today += row.months;
  plan.lifetime_resources = L0;
  for (PlanAccount& a : plan.accounts) {
    if (a.treatment != Treatment::Pension || !a.monthly_home) continue;
    a.lifetime_value = sat_mul(lifetime_months(a.start_age.value_or(R), a.end_age, A, P), *a.monthly_home);
    plan.lifetime_resources = sat_add(plan.lifetime_resources, *a.lifetime_value);
  }
  std::vector<std::string> work_names;
  for (Stream& s : plan.streams) {
    const std::int64_t m = s.monthly_home.value_or(s.monthly);
    if (s.lump) {
      s.lifetime_value = s.start_age < static_cast<double>(P) ? m : 0;
    } else {
      s.lifetime_value = sat_mul(lifetime_months(s.start_age, s.end_age, A, P), m);
    }
    if (s.work) {
      work_names.push_back(s.name);
    } else {
      plan.lifetime_resources = sat_add(plan.lifetime_resources, *s.lifetime_value);
    }
  }
  plan.monthly_if_today = plan.years.empty() ? 0 : plan.years.front().available;

  // 22-23. Notes.
  if (work_names.empty() && A < static_cast<double>(R)) {
    plan.work_note = "No pay from work is entered, so spending before " + std::to_string(R) +
                     " comes out of savings.";
  }
  const std::string base = "Savings today and every payment still to come, if you retired today.";
  if (work_names.size() == 1) {
    plan.resources_note = base + " Not counted: " + work_names[0] + ", which stops when you retire.";
  } else if (work_names.size() > 1) {
    std::string first;
    for (std::size_t k = 0; k + 1 < work_names.size(); ++k) first += (k == 0 ? "" : ", ") + work_names[k];
    plan.resources_note = base + " Not counted: " + first + " and " + work_names.back() + ", which stop when you retire.";
  } else {
    plan.resources_note = base;
  }

  // 24-27. Summary ages, verdict, cover and bridge.
  if (!plan.years.empty()) {
    plan.first_age = retire_row ? plan.years[*retire_row].age : plan.years.front().age;
    for (const RetirementYear& y : plan.years) {
      if (y.age >= R && y.available == plan.monthly_when_all_started) {
        plan.later_age = y.age;
        break;
      }
    }
    if (!plan.later_age) plan.later_age = plan.first_age;
    std::optional<BridgeSummary> bridge;
    if (plan.bridge_from_age && plan.bridge_until && bridge_months > 0) {
      bridge = BridgeSummary{*plan.bridge_until, sat_mul(bridge_sum, 12) / bridge_months, *plan.bridge_from_age,
                             bridge_months};
    }
    std::tie(plan.verdict, plan.verdict_ok) =
        plan_verdict(P, plan.estate_runs_out_age, plan.estate_at_end, bridge, in.home_symbol, in.home_digits);
  }
  if (S > 0) {
    plan.cover_today_pct = to_amount(static_cast<double>(plan.monthly_if_today) * 100.0 / static_cast<double>(S));
    plan.cover_later_pct =
        to_amount(static_cast<double>(plan.monthly_when_all_started) * 100.0 / static_cast<double>(S));
  }
  if (bridge_months > 0) plan.bridge_yearly = sat_mul(bridge_sum, 12) / bridge_months;
  if (plan.bridge_until && plan.bridge_from_age) {
    plan.bridge_note = "short from " + std::to_string(*plan.bridge_from_age) + " until " + age_text(*plan.bridge_until);
  }

  // 28.
  plan.age_today = std::round(A * 10.0) / 10.0;
  plan.retired = !(A < static_cast<double>(R));
  return plan;
}

}  // namespace tessary::retire
