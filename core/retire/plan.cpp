// The retirement plan's gathering; see retire/plan.h.
#include "core/retire/plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "core/ledger/balances.h"
#include "core/ledger/symbols.h"
#include "core/rates/exchange.h"
#include "core/reports/totals.h"
#include "core/retire/settings.h"

namespace tessary::retire {

namespace {

std::string month_text(int year, unsigned month) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u", year, month);
  return buf;
}

// The age at which retirement accounts open without a penalty, for one without its own.
constexpr double kRetirementAccessAge = 59.5;

struct TreatmentRow {
  Treatment treatment = Treatment::Liquid;
  std::optional<std::int64_t> monthly;
  std::optional<double> start_age, end_age, access_age;
  std::int64_t cola_bps = 0;
};

Result<std::map<std::string, TreatmentRow>> load_treatment_rows(db::LedgerDb& db) {
  using Entry = std::pair<std::string, TreatmentRow>;
  ASSIGN_OR_RETURN(std::vector<Entry> rows,
                   db.query_all("SELECT account_id, treatment, monthly, start_age, end_age, cola_bps, access_age "
                                "FROM retirement_accounts",
                                [](const db::Statement& r) -> Result<Entry> {
                                  Entry e;
                                  ASSIGN_OR_RETURN(e.first, r.text(0));
                                  ASSIGN_OR_RETURN(std::string text, r.text(1));
                                  e.second.treatment = treatment_from_text(text);
                                  ASSIGN_OR_RETURN(e.second.monthly, r.opt_integer(2));
                                  ASSIGN_OR_RETURN(e.second.start_age, r.opt_real(3));
                                  ASSIGN_OR_RETURN(e.second.end_age, r.opt_real(4));
                                  ASSIGN_OR_RETURN(e.second.cola_bps, r.integer(5));
                                  ASSIGN_OR_RETURN(e.second.access_age, r.opt_real(6));
                                  return e;
                                }));
  std::map<std::string, TreatmentRow> out;
  for (Entry& e : rows) out.emplace(std::move(e.first), std::move(e.second));
  return out;
}

// `monthly` of `currency` in home minor units at today's rate; none without any stored rate.
Result<std::optional<std::int64_t>> to_home(db::LedgerDb& db, const std::string& home, std::uint32_t home_digits,
                                            const std::string& currency, std::uint32_t digits, std::int64_t monthly,
                                            const Date& today) {
  ASSIGN_OR_RETURN(auto rate, rates::rate_on(db, home, currency, today));
  if (!rate) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(rates::convert_div(monthly, digits, home_digits, rate->rate_e9));
}

}  // namespace

Result<std::vector<Stream>> load_plan_streams(db::LedgerDb& db, const std::string& home, const Date& today,
                                              std::uint32_t home_digits, std::vector<std::string>& warnings) {
  ASSIGN_OR_RETURN(std::vector<Stream> streams, load_streams(db));
  for (Stream& s : streams) {
    s.monthly_home = s.monthly;
    if (!s.currency || *s.currency == home) continue;
    ASSIGN_OR_RETURN(std::uint32_t digits, ledger::currency_minor_units(db, *s.currency));
    ASSIGN_OR_RETURN(auto converted, to_home(db, home, home_digits, *s.currency, digits, s.monthly, today));
    if (converted) {
      s.monthly_home = *converted;
    } else {
      warnings.push_back("No " + *s.currency + " rate for " + s.name + "; it counts 1:1");
    }
  }
  return streams;
}

std::pair<std::int64_t, std::uint32_t> three_year_spending(const std::vector<reports::MonthTotal>& months, const Date& day) {
  const int year = static_cast<int>(day.year());
  const unsigned month = static_cast<unsigned>(day.month());
  const std::string first = month_text(year - 3, month), last = month_text(year, month);
  std::int64_t sum = 0;
  std::uint32_t count = 0;
  for (const reports::MonthTotal& m : months) {
    if (m.month < first || m.month > last || (m.income == 0 && m.expense == 0)) continue;
    sum += m.expense;
    ++count;
  }
  if (count == 0) return {0, 0};
  return {sum / static_cast<std::int64_t>(count), count};
}

Result<std::pair<std::int64_t, std::uint32_t>> ledger_spending(db::LedgerDb& db, const Date& today) {
  reports::ReportFilter filter;
  filter.from = Date{today.year() - std::chrono::years{3}, today.month(), std::chrono::day{1}};
  filter.to = today;
  ASSIGN_OR_RETURN(std::vector<reports::MonthTotal> months, reports::monthly_totals(db, filter));
  return three_year_spending(months, today);
}

namespace {

// The plan, with the spending from `months` when given, else read.
Result<RetirementPlan> plan_with(db::LedgerDb& db, const Date& today, const std::vector<reports::MonthTotal>* months) {
  PlanInputs in;
  in.today = today;
  ASSIGN_OR_RETURN(in.settings, load_settings(db));
  ASSIGN_OR_RETURN(in.home_currency, ledger::home_currency(db));
  ASSIGN_OR_RETURN(in.home_digits, ledger::currency_minor_units(db, in.home_currency));
  ASSIGN_OR_RETURN(auto rows, load_treatment_rows(db));
  ASSIGN_OR_RETURN(std::vector<ledger::AccountBalance> balances, ledger::account_balances_as_of(db, today));
  for (const ledger::AccountBalance& b : balances) {
    const ledger::LedgerAccount& account = b.account;
    auto treatment = default_treatment(account, false);
    if (!treatment) continue;  // categories and equity
    PlanAccount a;
    a.account = account;
    auto row = rows.find(account.id);
    a.is_explicit = row != rows.end();
    if (a.is_explicit) {
      a.treatment = row->second.treatment;
      a.monthly = row->second.monthly;
      a.start_age = row->second.start_age;
      a.end_age = row->second.end_age;
      a.cola_bps = row->second.cola_bps;
    } else {
      a.treatment = *treatment;
    }
    if (a.is_explicit && row->second.access_age) {
      a.access_explicit = true;
      if (*row->second.access_age > 0) a.access_age = row->second.access_age;
    } else if (account.kind == ledger::AccountKind::Retirement) {
      a.access_age = kRetirementAccessAge;
    }
    ASSIGN_OR_RETURN(a.minor_units, ledger::currency_minor_units(db, account.currency));
    auto symbol = ledger::prepare_currency_symbol(db, account.currency);
    a.currency_symbol = symbol.ok() ? *symbol : account.currency;
    if (a.monthly) {
      if (account.currency == in.home_currency) {
        a.monthly_home = a.monthly;
      } else {
        ASSIGN_OR_RETURN(auto converted, to_home(db, in.home_currency, in.home_digits, account.currency,
                                                 a.minor_units, *a.monthly, today));
        a.monthly_home = converted.value_or(*a.monthly);
        if (!converted) {
          in.warnings.push_back("No " + account.currency + " rate for " + account.name + "; its pension counts 1:1");
        }
      }
    }
    a.home_balance = b.home_balance;
    if (a.treatment == Treatment::Liquid) in.liquid_today += a.home_balance;
    in.accounts.push_back(std::move(a));
  }
  ASSIGN_OR_RETURN(in.streams, load_plan_streams(db, in.home_currency, today, in.home_digits, in.warnings));
  std::pair<std::int64_t, std::uint32_t> spending;
  if (months) {
    spending = three_year_spending(*months, today);
  } else {
    ASSIGN_OR_RETURN(spending, ledger_spending(db, today));
  }
  in.avg_monthly_spend = spending.first;
  in.spend_months = spending.second;
  auto home_symbol = ledger::prepare_currency_symbol(db, in.home_currency);
  in.home_symbol = home_symbol.ok() ? *home_symbol : in.home_currency;

  RetirementPlan plan = project_years(in);
  bool has_work = false;
  for (const Stream& s : plan.streams) has_work = has_work || s.work;
  if (plan.verdict_ok && !plan.retired && has_work && plan.age_today) {
    const double first = std::clamp(std::ceil(*plan.age_today), 0.0, 4294967295.0);
    for (std::uint64_t a = static_cast<std::uint64_t>(first); a < in.settings.retire_age; ++a) {
      RetirementPlan trial = project_years(in, static_cast<std::uint32_t>(a));
      if (!trial.estate_runs_out_age && !trial.bridge_from_age) {
        plan.earliest_retirement = static_cast<std::uint32_t>(a);
        plan.verdict += " You could retire as early as " + std::to_string(a) + " and they would still last to " +
                        std::to_string(in.settings.plan_to_age) + ".";
        break;
      }
    }
  }
  return plan;
}

}  // namespace

Result<RetirementPlan> project_plan(db::LedgerDb& db, const Date& today) { return plan_with(db, today, nullptr); }

Result<RetirementPlan> project_plan(db::LedgerDb& db, const Date& today, const std::vector<reports::MonthTotal>& months) {
  return plan_with(db, today, &months);
}

}  // namespace tessary::retire
