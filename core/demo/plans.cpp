// The demo's plans: the mortgage's loan terms, four monthly bills and the retirement plan with
// its pension readings and income streams.
#include <array>
#include <string>
#include <vector>

#include "core/demo/pass.h"
#include "core/ledger/amount_range.h"
#include "core/loan/schedule.h"
#include "core/loan/terms.h"
#include "core/retire/points.h"
#include "core/retire/settings.h"
#include "core/retire/streams.h"
#include "core/retire/treatments.h"
#include "core/schedule/records.h"

namespace tessary::demo {

namespace {

// One reading of a pension or stream figure, as a statement or the user gave it.
Result<void> add_income_point(DemoPass& pass, std::string_view kind, const std::string& source_id, const Date& as_of,
                              std::int64_t monthly, std::string_view source) {
  retire::NewIncomePoint p;
  p.source_kind = std::string(kind);
  p.source_id = source_id;
  p.as_of = as_of;
  p.monthly = monthly;
  p.start_age = kind == "account" ? 65 : 67;
  p.source = std::string(source);
  p.note = "demo statement";
  return retire::set_income_point(pass.db, p);
}

// A monthly bill due first on `first_due`, from `account` to its legs. The amount-range rule
// holds for bills as for postings: each figure is one that entering the bill will post.
Result<void> save_bill(DemoPass& pass, std::string_view name, const std::string& account, std::string_view payee,
                       std::int64_t amount, std::vector<schedule::Leg> legs, const Date& first_due) {
  TRY(ledger::check_posting_in_range(pass.db, account, -amount, std::nullopt));
  for (const schedule::Leg& leg : legs) TRY(ledger::check_posting_in_range(pass.db, leg.account_id, leg.amount, std::nullopt));
  schedule::ScheduleInput in;
  in.name = std::string(name);
  in.account_id = account;
  in.payee = std::string(payee);
  in.amount = -amount;
  in.legs = std::move(legs);
  in.frequency = schedule::Frequency::Monthly;
  in.next_date = first_due;
  in.auto_enter = false;
  in.lead_days = 5;
  TRY(schedule::save_schedule(pass.db, in));
  return Ok();
}

Result<void> add_bill(DemoPass& pass, std::string_view name, const std::string& account, std::string_view payee,
                      std::int64_t amount, std::string_view category_path, unsigned day) {
  const YearMonth next = next_month(month_of(pass.dates.today));
  return save_bill(pass, name, account, payee, amount, {{category(pass, category_path), amount, std::nullopt}},
                   day_in_month(next.year, next.month, day));
}

// The quarter's end after `d`: 31 March after October to December, else three months on, the
// day lowered to the month's end (30 June, 30 September, 31 December).
Date next_quarter_end(const Date& d) {
  const int year = static_cast<int>(d.year());
  const auto month = static_cast<unsigned>(d.month());
  if (month >= 10) return day_in_month(year + 1, 3, 31);
  return day_in_month(year, month + 3, 31);
}

}  // namespace

Result<void> write_loan_terms(DemoPass& pass) {
  loan::LoanTerms t;
  t.account_id = pass.accounts.mortgage;
  t.original_amount = kMortgageBorrowed;
  t.first_payment_date = pass.dates.start;
  t.term_months = 360;
  t.rate_e6 = kMortgageRateE6;
  t.interest_category_id = category(pass, "Housing:Mortgage Interest");
  TRY(loan::save_loan(pass.db, t));
  return Ok();
}

Result<void> write_bills(DemoPass& pass) {
  const DemoAccounts& a = pass.accounts;
  const YearMonth next = next_month(month_of(pass.dates.today));
  // The mortgage bill splits its payment by the balance the months left.
  const auto interest = static_cast<std::int64_t>(loan::monthly_interest(pass.mortgage_balance, kMortgageRateE6));
  TRY(save_bill(pass, "Mortgage", a.checking, "Mr. Cooper", kMortgagePayment,
                {{category(pass, "Housing:Mortgage Interest"), interest, std::nullopt},
                 {a.mortgage, kMortgagePayment - interest, std::nullopt}},
                day_in_month(next.year, next.month, 1)));
  TRY(add_bill(pass, "Internet", a.checking, "Comcast", 7999, "Utilities:Internet", 12));
  TRY(add_bill(pass, "Netflix", a.card, "Netflix", 1549, "Subscriptions", 5));
  TRY(add_bill(pass, "Car insurance", a.checking, "GEICO", 12850, "Auto:Insurance", 3));
  return Ok();
}

Result<void> write_retirement_plan(DemoPass& pass) {
  const Date& today = pass.dates.today;
  const int start_year = static_cast<int>(pass.dates.start.year());

  retire::Settings settings;
  settings.birth_date = Date{std::chrono::year(1975), std::chrono::month(5), std::chrono::day(20)};
  settings.retire_age = 65;
  settings.plan_to_age = 90;
  settings.real_return_bps = 400;
  settings.inflation_bps = 250;
  settings.ss_fra_monthly = 240000;
  settings.ss_claim_age = 67.0;
  settings.spend_monthly = std::nullopt;  // the spending is read from the ledger
  TRY(retire::set_settings(pass.db, settings));

  retire::AccountTreatment pension;
  pension.account_id = pass.accounts.pension;
  pension.treatment = retire::Treatment::Pension;
  pension.monthly = 150000;
  pension.start_age = 65.0;
  pension.cola_bps = 0;
  TRY(retire::set_treatment(pass.db, pension));

  // Quarterly statements of the pension's promised payout, growing a little each quarter.
  Date as_of = day_in_month(start_year, 3, 31);
  std::int64_t monthly = 138000;
  while (as_of < today) {
    TRY(add_income_point(pass, "account", pass.accounts.pension, as_of, monthly, "statement"));
    monthly += static_cast<std::int64_t>(pass.rng.next() % 1001) + 1500;
    as_of = next_quarter_end(as_of);
  }
  TRY(add_income_point(pass, "account", pass.accounts.pension, today, 150000, "typed"));

  retire::Stream social;
  social.name = "Social Security";
  social.monthly = 240000;
  social.start_age = 67;
  social.pension = true;
  ASSIGN_OR_RETURN(retire::Stream saved_social, retire::save_stream(pass.db, social));
  retire::Stream salary;
  salary.name = "Northwind Traders salary";
  salary.monthly = 552000;
  salary.start_age = 51;
  salary.end_age = 65;
  salary.work = true;
  TRY(retire::save_stream(pass.db, salary));

  TRY(add_income_point(pass, "stream", saved_social.id, day_in_month(start_year, 6, 30), 225000, "statement"));
  TRY(add_income_point(pass, "stream", saved_social.id, day_in_month(start_year + 1, 6, 30), 233000, "statement"));
  TRY(retire::record_stream_point(pass.db, saved_social.id, today));
  return Ok();
}

}  // namespace tessary::demo
