// The yearly projection: from the gathered plan inputs to the plan, month by month from today to
// the plan-to age, in today's money (the real return; inflation only states the nominal gain).
// Money that cannot be spent yet (retirement accounts before their access age, lump sums not yet
// received) is kept apart; spending it would need counts as `bridge`, spending nothing covers as
// `short`. Pure: no database, no failure. The gathering is retire/plan.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ledger/accounts.h"
#include "core/money/amounts.h"
#include "core/retire/settings.h"
#include "core/retire/streams.h"
#include "core/retire/treatments.h"

namespace tessary::retire {

// One balance-sheet account as the plan counts it. Amounts are home minor units unless said.
struct PlanAccount {
  ledger::LedgerAccount account;              // as ledger::account_balances lists it
  Treatment treatment = Treatment::Excluded;  // its row's, else the default by kind
  bool is_explicit = false;                   // it has a `retirement_accounts` row ("explicit")
  std::int64_t home_balance = 0;              // its balance in the home currency
  std::optional<std::int64_t> monthly;        // the row's figure, the account's own currency
  std::optional<std::int64_t> monthly_home;   // `monthly` in the home currency
  std::optional<std::int64_t> lifetime_value;  // pensions with monthly_home: payments to come
  std::uint32_t minor_units = 2;              // digits of the account's currency
  std::string currency_symbol;                // display symbol, else the code
  std::optional<double> start_age;            // the row's
  std::optional<double> end_age;              // the row's
  std::int64_t cola_bps = 0;                  // the row's; 0 without one
  std::optional<double> access_age;           // spendable from; absent: now
  bool access_explicit = false;               // the row holds an access age
};

// One projected year (the user is `age` during it). Monthly figures are averaged over `months`.
struct RetirementYear {
  std::uint32_t age = 0;
  std::uint32_t months = 12;        // 12, or fewer in the first year
  std::int64_t draw = 0;            // a month: taken from savings
  std::int64_t pensions = 0;        // a month: pension accounts and pension streams
  std::int64_t streams = 0;         // a month: other streams plus pay from work
  std::int64_t total = 0;           // pensions + streams + draw
  std::int64_t could_draw = 0;      // level amount savings alone pay to the plan-to age
  std::int64_t available = 0;       // the same with income still to come and lump sums
  std::int64_t spending = 0;        // a month, planned
  std::int64_t short_ = 0;          // a month no money covers ("short")
  std::int64_t bridge = 0;          // a month only locked money could cover
  std::int64_t growth = 0;          // the year's real return on savings
  std::int64_t nominal_gain = 0;    // growth plus inflation on savings
  std::int64_t estate_end = 0;      // savings at the year's end, not below 0
  std::int64_t lump = 0;            // lump sums received in the year
};

// The plan (the result of retire::project_plan). Amounts are home minor units.
struct RetirementPlan {
  Settings settings;
  std::string home_currency;
  std::optional<double> age_today;                 // one decimal; absent without a birth date
  std::vector<PlanAccount> accounts;
  std::vector<Stream> streams;                     // monthly_home and lifetime_value filled
  std::int64_t liquid_today = 0;
  std::int64_t liquid_at_retirement = 0;
  std::uint32_t months_to_fund = 0;
  std::int64_t monthly_draw = 0;
  std::vector<RetirementYear> years;
  std::int64_t monthly_at_retirement = 0;
  std::int64_t monthly_when_all_started = 0;
  std::int64_t lifetime_resources = 0;
  std::uint32_t months_left_today = 0;
  std::int64_t monthly_if_today = 0;
  std::int64_t avg_monthly_spend = 0;
  std::uint32_t spend_months = 0;
  std::int64_t spend_monthly = 0;
  bool spend_is_override = false;
  std::int64_t estate_at_end = 0;
  std::optional<std::uint32_t> estate_runs_out_age;
  std::vector<std::string> warnings;
  std::string verdict;
  bool verdict_ok = false;
  std::optional<std::uint32_t> earliest_retirement;
  std::string work_note;
  std::string resources_note;
  std::optional<std::uint32_t> bridge_from_age;
  std::optional<double> bridge_until;
  std::int64_t bridge_yearly = 0;
  std::string bridge_note;
  bool retired = false;
  std::optional<std::uint32_t> later_age;
  std::optional<std::uint32_t> first_age;
  std::optional<std::int64_t> cover_today_pct;
  std::optional<std::int64_t> cover_later_pct;
};

// What project_plan gathers for the projection.
struct PlanInputs {
  Settings settings;
  std::string home_currency;
  std::string home_symbol;
  std::uint32_t home_digits = 2;
  std::vector<PlanAccount> accounts;
  std::vector<Stream> streams;           // monthly_home set
  std::vector<std::string> warnings;     // gathered so far
  std::int64_t avg_monthly_spend = 0;
  std::uint32_t spend_months = 0;
  std::int64_t liquid_today = 0;         // the liquid accounts' home balances
  Date today;
};

// Money short before locked money opens: from `from` until the age `until`, `yearly` a year over
// `months` months.
struct BridgeSummary {
  double until = 0;
  std::int64_t yearly = 0;
  std::uint32_t from = 0;
  std::uint32_t months = 0;
};

// The plan for the settings' retirement age (`retire_at` absent) or for retiring at `retire_at`
// (work streams then stop there at the latest).
RetirementPlan project_years(const PlanInputs& inputs, std::optional<std::uint32_t> retire_at = std::nullopt);

// The verdict sentence and whether it is good.
std::pair<std::string, bool> plan_verdict(std::uint32_t plan_to_age, std::optional<std::uint32_t> short_age,
                                          std::int64_t estate, const std::optional<BridgeSummary>& bridge,
                                          const std::string& symbol, std::uint32_t digits);

// "$1,234,567": whole units (truncated) grouped, right after the symbol.
std::string format_whole_money(const std::string& symbol, std::uint32_t digits, std::int64_t amount);
// 60 -> "60", 59.5 -> "59½", 62.4 -> "62.4".
std::string age_text(double age);
// 11 -> "11 months", 12 -> "1 year", 15 -> "1½ years", 24 -> "2 years".
std::string duration_text(std::uint32_t months);

// Today's age: whole days since the birth date / 365.25.
double age_on(const Date& birth, const Date& day);
// The birthday of `birth` in the year birth year + `years`; 29 February falls on 28 February in
// years without one.
Date birthday_at(const Date& birth, std::uint32_t years);
// The level monthly payment of `amount` over `months` at a yearly real return of `return_bps`:
// plain integer division at 0.
std::int64_t level_draw(std::int64_t amount, std::uint32_t months, std::int64_t return_bps);
// A float that becomes an amount: rounded half away from zero, saturating, NaN 0.
std::int64_t to_amount(double x);

}  // namespace tessary::retire
