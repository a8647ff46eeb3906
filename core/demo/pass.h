// The inside of one demo build: the state a pass carries from step to step and the steps
// themselves, split by concern (basics.cpp: accounts, categories, opening and everyday entries;
// markets.cpp: rates, securities, prices and investment entries; months.cpp: the monthly loop;
// plans.cpp: the loan, bills and retirement plan; bank.cpp: the bank link and its downloads).
// Only the demo module's own files include this header.
//
// The generator is one stream for the whole pass. Draws happen only in the rate series, the price
// series, the monthly loop and the pension readings, in that order; changing the order of steps,
// months, spending rows or draws changes everything generated after it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/demo/calendar.h"
#include "core/demo/rng.h"
#include "core/ledger/rows.h"
#include "core/money/amounts.h"

namespace tessary::demo {

// The ids of the accounts the pass writes to.
struct DemoAccounts {
  std::string checking;  // Chase Total Checking
  std::string savings;   // Bank of America Savings
  std::string card;      // Citi Double Cash
  std::string schwab;    // Schwab Brokerage
  std::string ibkr;      // Interactive Brokers
  std::string k401;      // Fidelity 401(k)
  std::string pension;   // Company Pension
  std::string euro;      // BBVA Madrid (EUR)
  std::string home;      // Home
  std::string mortgage;  // Mortgage
  std::string opening;   // Opening Balances (equity)
};

// The mortgage: 4.9 % a year (rate_e6) on the running balance, a level 1,645.25 a month (what
// the loan's terms give for 310,000.00 over 360 months).
inline constexpr std::int64_t kMortgageRateE6 = 4900000;
inline constexpr std::int64_t kMortgagePayment = 164525;
inline constexpr std::int64_t kMortgageBorrowed = 31000000;

// The three securities, in table order.
enum class Stock { Apple, Microsoft, TotalMarket };

// What a pass keeps while it runs; it lives for one build only.
struct DemoPass {
  DemoPass(db::LedgerDb& conn, const DemoDates& d, std::uint64_t seed) : db(conn), dates(d), rng(seed) {}

  db::LedgerDb& db;
  DemoDates dates;
  DemoRng rng;
  DemoAccounts accounts;
  std::map<std::string, std::string, std::less<>> categories;  // path -> category id
  std::map<Stock, std::string> securities;                       // security id of each stock
  std::map<std::tuple<Stock, int, unsigned>, std::int64_t> prices;  // (stock, year, month) -> price_e6

  // Running figures (minor units unless said).
  std::int64_t savings_balance = 1200000;     // grows by transfers and interest entered
  std::int64_t mortgage_balance = kMortgageBorrowed;   // falls by each principal entered
  std::int64_t card_this_month = 0;           // card charges entered this month
  std::int64_t card_last_month = 0;           // last month's, paid on the 25th
  std::int64_t apple_at_schwab = 40;          // whole shares
};

// ---- ledger basics and everyday entries (basics.cpp) ----

// The demo flag, the euro row, the ten accounts with their sort orders, the categories and
// "Opening Balances".
Result<void> write_accounts_and_categories(DemoPass& pass);
// The five opening entries of the opening date.
Result<void> write_opening_entries(DemoPass& pass);
// The euro account's opening entry, valued at the earliest stored USD->EUR rate.
Result<void> write_euro_opening(DemoPass& pass);

// One two-posting transaction: `first` -amount (status by date), `second` +amount (status by date
// when it is one of the three bank accounts, else open); no home amounts.
Result<void> add_entry(DemoPass& pass, const Date& date, std::string_view payee, const std::string& first,
                       const std::string& second, std::int64_t amount, std::optional<std::string_view> memo);
// A posting of `amount` with `status` and nothing else.
ledger::PostingRecord posting(const std::string& account_id, std::int64_t amount, ledger::ClearedStatus status);
// A charge on the card to `category_path`; nothing (and not counted) when dated after today.
Result<void> add_card_charge(DemoPass& pass, const Date& date, std::string_view payee,
                             std::string_view category_path, std::int64_t amount);
// The id of a category the pass made. REQUIRES: write_accounts_and_categories made the path.
const std::string& category(const DemoPass& pass, std::string_view path);
// The stored USD->EUR rate_e9 on or before `date` (the earliest before the first); 920000000
// when there is none or the look-up fails.
std::int64_t usd_eur_rate(DemoPass& pass, const Date& date);

// ---- markets and investments (markets.cpp) ----

// The month's rate on the 1st of each month of the span: one draw each.
Result<void> write_rate_series(DemoPass& pass);
// The three securities.
Result<void> write_securities(DemoPass& pass);
// Each month's price of each security: three draws a month.
Result<void> write_price_series(DemoPass& pass);
// The deposits and first purchases of the three investment accounts.
Result<void> write_first_purchases(DemoPass& pass);
// The generated price of the month, or 100000000 (100.00) when the month has none.
std::int64_t month_price(const DemoPass& pass, Stock stock, int year, unsigned month);
// The investment steps inside month (year, month): the 401(k) buy of the 16th, the quarterly
// dividends of the 15th, and in the year after the start year the May sale and August purchase.
Result<void> write_fund_purchase(DemoPass& pass, YearMonth ym);
Result<void> write_dividends(DemoPass& pass, YearMonth ym);
Result<void> write_second_year_trades(DemoPass& pass, YearMonth ym);

// ---- the months of the span (months.cpp) ----

// Every month from the start month to today's month, in order.
Result<void> write_months(DemoPass& pass);

// ---- loan, bills and retirement (plans.cpp) ----

Result<void> write_loan_terms(DemoPass& pass);
Result<void> write_bills(DemoPass& pass);
Result<void> write_retirement_plan(DemoPass& pass);

// ---- the bank link (bank.cpp) ----

// The card's bank link with a bank balance 67.74 beyond the register, and the three downloads
// that make up the difference, waiting for review.
Result<void> write_bank_link(DemoPass& pass);

}  // namespace tessary::demo
