// The everyday months of the demo: pay, bills, savings, the mortgage, card spending and its
// payment, the investment steps and the wires abroad, month by month up to today.
//
// Inside a month the steps run in a fixed order, because some of them draw from the generator:
//
//   step  day        what                                                 draws
//   1     1st, 15th  pay into checking, taxes and the 401(k)              -
//   2     16th       the 401(k) fund purchase                             -
//   3     3rd        car insurance                                        -
//   4     8th        electricity (dearer in January, July and August)     1, only when due
//   5-7   12th-20th  internet, mobile, the transfer to savings            -
//   8     1st        the mortgage payment, split by the running balance   -
//   9     last day   savings interest                                     -
//   10    5th, 9th   two subscriptions on the card                        -
//   11    any        the spending table                                   always
//   12    any        travel in June and December, a gift in December      always
//   13    25th       last month's card charges paid                       -
//   14    15th       quarterly dividends                                  -
//   15    7th, 19th  the second year's sale and purchase                  -
//   16    10th       the quarterly wire to the euro account               -
//
// "Always" means the draws are made even for days after today, so that a month's draws do not
// depend on the day the build runs; only the entries dated after today are left out.
#include <array>
#include <cmath>
#include <vector>

#include "core/demo/pass.h"
#include "core/ledger/transactions.h"
#include "core/loan/schedule.h"

namespace tessary::demo {

namespace {

using ledger::ClearedStatus;

struct SpendingRow {
  const char* payee;
  const char* category;
  std::int64_t lowest;
  std::int64_t highest;
  int tries;  // purchases that may happen in a month
};

const std::array<SpendingRow, 12> kSpending = {{
    {"Whole Foods Market", "Groceries", 4200, 16800, 4},
    {"Trader Joe's", "Groceries", 2800, 9500, 3},
    {"Costco", "Groceries", 11000, 28000, 1},
    {"Chipotle", "Dining", 1100, 2600, 2},
    {"Blue Bottle Coffee", "Dining", 500, 1400, 4},
    {"Olive Garden", "Dining", 4500, 9800, 1},
    {"Shell", "Auto:Fuel", 3800, 7200, 3},
    {"CVS Pharmacy", "Health:Pharmacy", 900, 4800, 1},
    {"Home Depot", "Household", 1800, 14000, 1},
    {"Amazon", "Household", 1200, 8900, 3},
    {"AMC Theatres", "Entertainment", 2400, 4800, 1},
    {"Steam", "Entertainment", 999, 5999, 1},
}};

Result<void> write_pay(DemoPass& pass, const Date& day) {
  ledger::TransactionRecord t;
  t.date = day;
  t.payee = "Northwind Traders Payroll";
  t.memo = "Semi-monthly pay";
  t.postings = {posting(pass.accounts.checking, 276000, status_by_date(pass.dates, day)),
                posting(category(pass, "Salary"), -400000, ClearedStatus::None),
                posting(category(pass, "Taxes:Federal"), 72000, ClearedStatus::None),
                posting(category(pass, "Taxes:State"), 20000, ClearedStatus::None),
                posting(pass.accounts.k401, 32000, ClearedStatus::None)};
  TRY(ledger::insert_transaction(pass.db, t));
  return Ok();
}

Result<void> write_mortgage_payment(DemoPass& pass, const Date& day) {
  const auto interest = static_cast<std::int64_t>(loan::monthly_interest(pass.mortgage_balance, kMortgageRateE6));
  const std::int64_t principal = kMortgagePayment - interest;
  ledger::TransactionRecord t;
  t.date = day;
  t.payee = "Mr. Cooper";
  t.postings = {posting(pass.accounts.checking, -kMortgagePayment, status_by_date(pass.dates, day)),
                posting(category(pass, "Housing:Mortgage Interest"), interest, ClearedStatus::None),
                posting(pass.accounts.mortgage, principal, ClearedStatus::None)};
  TRY(ledger::insert_transaction(pass.db, t));
  pass.mortgage_balance -= principal;
  return Ok();
}

Result<void> write_wire(DemoPass& pass, const Date& day) {
  // The euros 1,000.00 buys at the month's rate.
  const double rate = static_cast<double>(usd_eur_rate(pass, day));
  const std::int64_t euros = std::llround(rate * 100000.0 / 1e9);
  const ClearedStatus status = status_by_date(pass.dates, day);
  ledger::TransactionRecord t;
  t.date = day;
  t.payee = "Wire to BBVA Madrid";
  ledger::PostingRecord euro = posting(pass.accounts.euro, euros, status);
  euro.home_amount = 100000;
  t.postings = {posting(pass.accounts.checking, -100000, status), euro};
  TRY(ledger::insert_transaction(pass.db, t));
  return Ok();
}

// One month's spending draws and charges (steps 11 and 12).
Result<void> write_spending(DemoPass& pass, YearMonth ym) {
  for (const SpendingRow& row : kSpending) {
    for (int i = 0; i < row.tries; ++i) {
      if (pass.rng.next() % 100 > 79) continue;  // a try without a purchase
      const auto day = static_cast<unsigned>(pass.rng.next() % 28) + 1;
      const std::int64_t amount = random_between(pass.rng, row.lowest, row.highest);
      TRY(add_card_charge(pass, day_in_month(ym.year, ym.month, day), row.payee, row.category, amount));
    }
  }
  struct Trip {
    const char* payee;
    const char* category;
    std::uint64_t day_spread;  // day = first_day + draw mod spread
    unsigned first_day;
    std::int64_t base;
    std::uint64_t amount_spread;  // amount = base + draw mod spread
  };
  std::vector<Trip> trips;
  if (ym.month == 6 || ym.month == 12) {
    trips.push_back({"Delta Air Lines", "Travel", 19, 2, 38000, 26001});
    trips.push_back({"Marriott", "Travel", 19, 2, 21000, 21001});
  }
  if (ym.month == 12) trips.push_back({"Etsy", "Gifts", 13, 10, 6000, 12001});
  for (const Trip& trip : trips) {
    const auto day = static_cast<unsigned>(pass.rng.next() % trip.day_spread) + trip.first_day;
    const std::int64_t amount = trip.base + static_cast<std::int64_t>(pass.rng.next() % trip.amount_spread);
    TRY(add_card_charge(pass, day_in_month(ym.year, ym.month, day), trip.payee, trip.category, amount));
  }
  return Ok();
}

Result<void> write_month(DemoPass& pass, YearMonth ym) {
  const DemoAccounts& a = pass.accounts;
  const auto on = [&](unsigned day) { return day_in_month(ym.year, ym.month, day); };
  const auto due = [&](unsigned day) { return on(day) <= pass.dates.today; };

  for (unsigned day : {1u, 15u}) {
    if (due(day)) TRY(write_pay(pass, on(day)));
  }
  TRY(write_fund_purchase(pass, ym));
  if (due(3)) TRY(add_entry(pass, on(3), "GEICO", a.checking, category(pass, "Auto:Insurance"), 12850, "Auto policy"));
  if (due(8)) {
    std::int64_t electric = 6200 + static_cast<std::int64_t>(pass.rng.next() % 8601);
    if (ym.month == 1 || ym.month == 7 || ym.month == 8) electric += 4000;
    TRY(add_entry(pass, on(8), "City Light & Power", a.checking, category(pass, "Utilities:Electric"), electric,
                  std::nullopt));
  }
  if (due(12)) TRY(add_entry(pass, on(12), "Comcast", a.checking, category(pass, "Utilities:Internet"), 7999, std::nullopt));
  if (due(20)) TRY(add_entry(pass, on(20), "T-Mobile", a.checking, category(pass, "Utilities:Mobile"), 6500, std::nullopt));
  if (due(16)) {
    TRY(add_entry(pass, on(16), "Transfer to savings", a.checking, a.savings, 40000, std::nullopt));
    pass.savings_balance += 40000;
  }
  if (due(1)) TRY(write_mortgage_payment(pass, on(1)));
  if (due(31)) {
    // 3.75 % a year, a twelfth of it each month, cents truncated.
    const std::int64_t interest = pass.savings_balance * 375 / 120000;
    TRY(add_entry(pass, on(31), "Interest", category(pass, "Interest Income"), a.savings, interest, std::nullopt));
    pass.savings_balance += interest;
  }
  TRY(add_card_charge(pass, on(5), "Netflix", "Subscriptions", 1549));
  TRY(add_card_charge(pass, on(9), "Spotify", "Subscriptions", 1099));
  TRY(write_spending(pass, ym));
  if (pass.card_last_month > 0 && due(25)) {
    TRY(add_entry(pass, on(25), "Citi card payment", a.checking, a.card, pass.card_last_month, "Statement balance"));
  }
  pass.card_last_month = pass.card_this_month;
  pass.card_this_month = 0;
  TRY(write_dividends(pass, ym));
  TRY(write_second_year_trades(pass, ym));
  if ((ym.month == 2 || ym.month == 5 || ym.month == 8 || ym.month == 11) && due(10)) TRY(write_wire(pass, on(10)));
  return Ok();
}

}  // namespace

Result<void> write_months(DemoPass& pass) {
  YearMonth ym = month_of(pass.dates.start);
  for (int i = 0; i < kSpanMonths; ++i, ym = next_month(ym)) TRY(write_month(pass, ym));
  return Ok();
}

}  // namespace tessary::demo
