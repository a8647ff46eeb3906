// The portfolio and retirement sections of the phone pack.
//
// Portfolio: the holdings of every brokerage and retirement account as the portfolio report
// values them, security by security, with each one's weight in the whole (a fraction; negative
// for a short position) and its part in each account. Largest value first, equal values by name
// in byte order, so a name in capitals comes before the same name in small letters.
//
// Retirement: the plan's projection, figure for figure, with its resources labelled (liquid
// assets today, then pension accounts, then income streams other than pay from work, each only
// with a lifetime value) and its years. Nothing without projected years (no birth date).
#include <algorithm>

#include "core/mobile/figures.h"
#include "core/mobile/figures_internal.h"
#include "core/reports/filter.h"
#include "core/reports/portfolio.h"
#include "core/retire/plan.h"
#include "core/retire/projection.h"

namespace tessary::mobile {
namespace {

// A symbol made of white space only is no symbol.
std::optional<std::string> shown_symbol(const std::optional<std::string>& symbol) {
  if (!symbol) return std::nullopt;
  if (symbol->find_first_not_of(" \t\n\v\f\r") == std::string::npos) return std::nullopt;
  return symbol;
}

PackPortfolioHolding to_holding(const reports::PortfolioLine& line) {
  PackPortfolioHolding out;
  out.name = line.security.name;
  out.symbol = shown_symbol(line.security.symbol);
  out.quantity_e8 = line.quantity_e8;
  out.price_e6 = line.price_e6;
  out.price_date = line.price_date;
  out.currency = line.security.currency;
  out.value = line.market_value;
  out.cost = line.cost_basis;
  out.accounts.reserve(line.accounts.size());
  for (const reports::PortfolioAccount& a : line.accounts) {
    out.accounts.push_back(PackPortfolioAccount{a.account_name, a.quantity_e8, a.market_value});
  }
  return out;
}

}  // namespace

Result<std::optional<PackPortfolio>> pack_portfolio(db::LedgerDb& db, Date today) {
  ASSIGN_OR_RETURN(std::vector<reports::PortfolioLine> lines, reports::portfolio(db, reports::ReportFilter{}, today));
  PackPortfolio out;
  out.holdings.reserve(lines.size());
  for (const reports::PortfolioLine& line : lines) {
    PackPortfolioHolding holding = to_holding(line);
    if (__builtin_sub_overflow(holding.value, holding.cost, &holding.gain)) return CoreError::db("integer overflow");
    ASSIGN_OR_RETURN(out.value, internal::add_checked(out.value, holding.value));
    ASSIGN_OR_RETURN(out.cost, internal::add_checked(out.cost, holding.cost));
    out.holdings.push_back(std::move(holding));
  }
  if (__builtin_sub_overflow(out.value, out.cost, &out.gain)) return CoreError::db("integer overflow");
  for (PackPortfolioHolding& holding : out.holdings) {
    holding.weight = out.value == 0 ? 0.0 : static_cast<double>(holding.value) / static_cast<double>(out.value);
  }
  std::stable_sort(out.holdings.begin(), out.holdings.end(),
                   [](const PackPortfolioHolding& a, const PackPortfolioHolding& b) {
                     if (a.value != b.value) return a.value > b.value;
                     return a.name < b.name;
                   });
  return std::optional<PackPortfolio>{std::move(out)};
}

Result<std::optional<PackRetirement>> pack_retirement(db::LedgerDb& db, Date today) {
  ASSIGN_OR_RETURN(retire::RetirementPlan plan, retire::project_plan(db, today));
  if (plan.years.empty()) return std::optional<PackRetirement>{};

  PackRetirement out;
  out.verdict = plan.verdict;
  out.verdict_ok = plan.verdict_ok;
  out.work_note = plan.work_note;
  out.resources_note = plan.resources_note;
  out.retired = plan.retired;
  out.plan_to_age = plan.settings.plan_to_age;
  out.retire_age = plan.settings.retire_age;
  out.monthly_if_today = plan.monthly_if_today;
  out.months_left_today = plan.months_left_today;
  out.lifetime_resources = plan.lifetime_resources;
  out.later_age = plan.later_age;
  out.first_age = plan.first_age;
  out.monthly_when_all_started = plan.monthly_when_all_started;
  out.monthly_at_retirement = plan.monthly_at_retirement;
  out.spend_monthly = plan.spend_monthly;
  out.spend_is_override = plan.spend_is_override;
  out.spend_months = plan.spend_months;
  out.cover_today_pct = plan.cover_today_pct;
  out.cover_later_pct = plan.cover_later_pct;
  out.estate_at_end = plan.estate_at_end;
  out.estate_runs_out_age = plan.estate_runs_out_age;
  out.bridge_note = plan.bridge_note;

  out.resources.push_back(PackRetirementResource{"Liquid assets today", plan.liquid_today});
  for (const retire::PlanAccount& a : plan.accounts) {
    if (a.treatment == retire::Treatment::Pension && a.lifetime_value) {
      out.resources.push_back(PackRetirementResource{a.account.name, *a.lifetime_value});
    }
  }
  for (const retire::Stream& s : plan.streams) {
    if (!s.work && s.lifetime_value) out.resources.push_back(PackRetirementResource{s.name, *s.lifetime_value});
  }

  out.years.reserve(plan.years.size());
  for (const retire::RetirementYear& y : plan.years) {
    out.years.push_back(PackRetirementYear{y.age, y.months, y.pensions, y.draw, y.streams, y.spending, y.short_,
                                           y.bridge, y.estate_end});
  }
  return std::optional<PackRetirement>{std::move(out)};
}

}  // namespace tessary::mobile
