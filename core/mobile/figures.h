// The figure sections of the phone pack: monthly category history, this month's budget, the four
// spending reports, the portfolio, the retirement projection and the home screen. Each section
// only reads the ledger, through the reports, budget, allocation, investment and retirement
// modules, and never computes again what those modules already give.
//
// The records are the phone app's wire format: members are declared in the order of their JSON
// keys and carry the keys' names (two keys are C++ keywords: `class` and `short`, whose members
// get a trailing underscore). The pack writer turns them into JSON; nothing here writes text.
//
// Shared rules: money is home-currency minor units; dates are calendar dates written
// "YYYY-MM-DD", months are texts "YYYY-MM"; an optional member is written as null when absent.
// Every section takes `today`, the local calendar date the pack is written on. A section with
// nothing to show is an empty list or nothing; a failure of any service it reads fails the
// section whole with that service's CoreError (no partial section).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"

namespace tessary::mobile {

// ---- monthly history and budget ----

// One category's total in one month.
struct PackMonthly {
  std::string month;         // "YYYY-MM"
  std::string category;      // the category's full path, names joined with ":"
  std::string kind;          // "income" or "expense"
  std::int64_t amount = 0;   // the month's total as stored (income negative), never 0
  std::int64_t entries = 0;  // postings behind the total
};

// One line of this month's budget.
struct PackBudgetLine {
  std::string name;            // the category path for a top-level line, its own name deeper down
  std::string kind;            // "expense" or "income"
  std::uint32_t depth = 0;     // 0 for a top-level category
  std::int64_t budget = 0;     // budgeted for the month
  std::int64_t carried = 0;    // carried into the month
  std::int64_t spent = 0;      // spent in the month
  std::int64_t pace = 0;       // the line's pace figure for the month so far
  bool yearly = false;         // a yearly line
  std::int64_t ytd_spent = 0;  // spent in the year so far
  std::string status;          // "none", "ok", "short", "over" or "ahead"
};

// This month's budget, as the budget module's month gives it, with the lines the phone shows.
struct PackBudget {
  std::string month;                  // "YYYY-MM"
  std::uint32_t day = 0;              // the day of the month the figures run to
  std::uint32_t days_in_month = 0;    // 28 to 31
  std::int64_t budget = 0;            // the month's budget total
  std::int64_t spent = 0;             // spent in the month
  std::int64_t unbudgeted = 0;        // the month's unbudgeted figure
  std::int64_t income_budget = 0;     // the month's income budget
  std::int64_t income = 0;            // the month's income
  std::vector<PackBudgetLine> lines;  // expense lines, then income lines; monthly before yearly
};

// ---- reports ----

// One entry of a report category's breakdown.
struct PackReportPart {
  std::string name;          // path below the report category, or "{name} (itself)"
  std::int64_t amount = 0;   // that category's own total, signed like the report category's
  std::int64_t entries = 0;  // postings behind it
};

// One posting of a report category.
struct PackReportRecent {
  Date date;                         // the posting's date
  std::optional<std::string> payee;  // the payee's name; absent without one
  std::string account;               // the transaction's first balance-sheet account; "" if none
  std::int64_t amount = 0;           // home amount (else amount), signed like the category's
};

// One top-level category within a report.
struct PackReportCategory {
  std::string name;                       // the category's name
  std::int64_t amount = 0;                // total with everything beneath it; spending and earning positive
  std::int64_t entries = 0;               // postings behind `amount`
  std::vector<PackReportPart> parts;      // subcategories with postings, and its own postings
  std::vector<PackReportRecent> recent;   // at most 40 latest postings, newest first
};

// Spending and earning over one named period, compared with the same days a year earlier.
struct PackReport {
  std::string period;                                // "This month", "Last month", "Year to date", "Last year"
  Date from;                                         // first day of the period
  Date to;                                           // last day of the period
  Date before_from;                                  // first day of the comparison period
  Date before_to;                                    // last day of the comparison period
  std::int64_t spent = 0;                            // total of the expense categories
  std::int64_t earned = 0;                           // total of the income categories, sign turned
  std::int64_t saved = 0;                            // earned - spent
  std::optional<std::int64_t> spent_before;          // absent when the ledger starts after before_from
  std::optional<std::int64_t> earned_before;         // absent likewise
  std::optional<std::int64_t> spent_change_pct;      // whole percent; absent without spent_before or at 0
  std::optional<std::int64_t> earned_change_pct;     // whole percent; absent likewise
  std::vector<PackReportCategory> spending;          // top-level expense categories, largest first
  std::vector<PackReportCategory> earning;           // top-level income categories, largest first
};

// ---- portfolio and retirement ----

// The part of a holding in one account.
struct PackPortfolioAccount {
  std::string name;              // the account's name
  std::int64_t quantity_e8 = 0;  // shares held there, times 10^8
  std::int64_t value = 0;        // their market value
};

// One security held.
struct PackPortfolioHolding {
  std::string name;                            // the security's name
  std::optional<std::string> symbol;           // absent when it has none or it is blank
  std::int64_t quantity_e8 = 0;                // shares held, times 10^8
  std::optional<std::int64_t> price_e6;        // the price used, times 10^6; absent when unpriced
  std::optional<Date> price_date;              // that price's date
  std::optional<std::string> currency;         // the security's currency
  std::int64_t value = 0;                      // market value (negative for a short position)
  std::int64_t cost = 0;                       // cost basis
  std::int64_t gain = 0;                       // value - cost
  double weight = 0.0;                         // value / the portfolio's value; 0 when that is 0
  std::vector<PackPortfolioAccount> accounts;  // where the shares are held
};

// The investment holdings as a whole.
struct PackPortfolio {
  std::int64_t value = 0;                      // sum of the holdings' values
  std::int64_t cost = 0;                       // sum of their cost bases
  std::int64_t gain = 0;                       // value - cost
  std::vector<PackPortfolioHolding> holdings;  // largest value first, equal values by name
};

// One resource the retirement plan counts on.
struct PackRetirementResource {
  std::string label;       // "Liquid assets today", a pension account's or an income stream's name
  std::int64_t value = 0;  // its amount
};

// One year of the retirement projection.
struct PackRetirementYear {
  std::uint32_t age = 0;        // the age of that year
  std::uint32_t months = 0;     // months of the year the plan covers
  std::int64_t pensions = 0;    // the year's pensions
  std::int64_t draw = 0;        // the year's draw on savings
  std::int64_t streams = 0;     // the year's income from income streams
  std::int64_t spending = 0;    // the year's spending
  std::int64_t short_ = 0;      // JSON key `short`: the year's shortfall
  std::int64_t bridge = 0;      // the year's bridge amount
  std::int64_t estate_end = 0;  // left at the end of the year
};

// The retirement plan's outcome, figure for figure from the projection; ages in whole years,
// `_pct` fields in whole percent.
struct PackRetirement {
  std::string verdict;                                // the plan's verdict sentence
  bool verdict_ok = false;                            // the flag that goes with the verdict
  std::string work_note;                              // the note on pay from work
  std::string resources_note;                         // the note on the resources
  bool retired = false;                               // the user counts as retired
  std::uint32_t plan_to_age = 0;                      // the age the plan runs to
  std::uint32_t retire_age = 0;                       // the retirement age
  std::int64_t monthly_if_today = 0;                  // monthly figure for retiring today
  std::uint32_t months_left_today = 0;                // months left for retiring today
  std::int64_t lifetime_resources = 0;                // lifetime resources
  std::optional<std::uint32_t> later_age;             // the later age, when the plan has one
  std::optional<std::uint32_t> first_age;             // the first age, when the plan has one
  std::int64_t monthly_when_all_started = 0;          // monthly figure once every income started
  std::int64_t monthly_at_retirement = 0;             // monthly figure at retirement
  std::int64_t spend_monthly = 0;                     // the monthly spending the plan uses
  bool spend_is_override = false;                     // that spending figure is an override
  std::uint32_t spend_months = 0;                     // number of spending months
  std::optional<std::int64_t> cover_today_pct;        // cover for retiring today
  std::optional<std::int64_t> cover_later_pct;        // cover at the later age
  std::int64_t estate_at_end = 0;                     // left at the end of the plan
  std::optional<std::uint32_t> estate_runs_out_age;   // the age the money runs out, when it does
  std::string bridge_note;                            // the plan's bridge note
  std::vector<PackRetirementResource> resources;      // "Liquid assets today" first
  std::vector<PackRetirementYear> years;              // the projection year by year
};

// ---- home screen ----

// One point of the net worth line.
struct PackHomeNetWorth {
  Date date;             // the date of the point
  std::int64_t net = 0;  // assets minus liabilities on that date
};

// One asset class of the allocation.
struct PackHomeAllocationClass {
  std::string class_;           // JSON key `class`: the asset class
  std::int64_t value = 0;       // its value
  std::int64_t pct_bps = 0;     // its share of the total, basis points
  std::int64_t target_bps = 0;  // its target share, basis points
};

// The asset allocation, present only when it counts a positive total.
struct PackHomeAllocation {
  std::int64_t total = 0;                        // total value counted, > 0
  bool within_band = false;                      // every class lies within its band
  std::vector<PackHomeAllocationClass> classes;  // in the allocation view's order
};

// The home screen's figures.
struct PackHome {
  Date today;                                   // the date the figures run to
  std::int64_t earned = 0;                      // earned from the 1st of the month to today
  std::int64_t spent = 0;                       // spent over that span
  std::int64_t earned_before = 0;               // earned over the same span a year earlier
  std::int64_t spent_before = 0;                // spent over that span
  std::vector<std::int64_t> daily;              // spending per day of this month, day 1 first
  std::vector<std::int64_t> daily_before;       // the same month a year earlier, as many entries
  std::vector<PackHomeNetWorth> net_worth;      // month by month over the last year
  std::optional<PackHomeAllocation> allocation;  // absent when nothing is allocated
};

// ---- the sections ----

// Every category's non-zero total for each of the 63 months ending with today's month (the whole
// of today's month counts), oldest month first; empty when nothing was booked then.
Result<std::vector<PackMonthly>> pack_monthly(db::LedgerDb& db, Date today);
// Today's month of the budget with the lines worth showing; nothing when the month has no budget.
Result<std::optional<PackBudget>> pack_budget(db::LedgerDb& db, Date today);
// "This month", "Last month", "Year to date" and "Last year", in this order.
Result<std::vector<PackReport>> pack_reports(db::LedgerDb& db, Date today);
// The holdings of every investment account, valued on `today` as the portfolio report values
// them; always present (all zero, no holdings, without any).
Result<std::optional<PackPortfolio>> pack_portfolio(db::LedgerDb& db, Date today);
// The retirement projection for today; nothing when no plan can be projected (no birth date).
Result<std::optional<PackRetirement>> pack_retirement(db::LedgerDb& db, Date today);
// The home screen's figures for today; always present.
Result<std::optional<PackHome>> pack_home(db::LedgerDb& db, Date today);

// ---- helpers the sections share (exposed for tests) ----

// Change of `now` against `before` in whole percent, rounded half away from zero in 128-bit
// arithmetic: 150 against 100 is 50, 1005 against 1000 is 1, 1 against 3 is -67.
// REQUIRES: before != 0.
std::int64_t change_pct(std::int64_t now, std::int64_t before);

}  // namespace tessary::mobile
