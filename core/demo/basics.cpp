// The demo's accounts, categories and opening entries, and the two entry shapes every everyday
// step uses (a two-posting entry and a card charge).
#include <array>
#include <cassert>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/demo/pass.h"
#include "core/ledger/accounts.h"
#include "core/ledger/transactions.h"
#include "core/rates/exchange.h"

namespace tessary::demo {

namespace {

using ledger::AccountKind;
using ledger::ClearedStatus;

struct AccountRow {
  const char* name;
  AccountKind kind;
  const char* currency;
  std::string DemoAccounts::*id;
};

// Made in this order; the sort orders follow in kSortOrder.
const std::array<AccountRow, 10> kAccounts = {{
    {"Chase Total Checking", AccountKind::Checking, "USD", &DemoAccounts::checking},
    {"Bank of America Savings", AccountKind::Savings, "USD", &DemoAccounts::savings},
    {"Citi Double Cash", AccountKind::Credit, "USD", &DemoAccounts::card},
    {"Schwab Brokerage", AccountKind::Brokerage, "USD", &DemoAccounts::schwab},
    {"Interactive Brokers", AccountKind::Brokerage, "USD", &DemoAccounts::ibkr},
    {"Fidelity 401(k)", AccountKind::Retirement, "USD", &DemoAccounts::k401},
    {"Company Pension", AccountKind::Retirement, "USD", &DemoAccounts::pension},
    {"BBVA Madrid", AccountKind::Savings, "EUR", &DemoAccounts::euro},
    {"Home", AccountKind::Asset, "USD", &DemoAccounts::home},
    {"Mortgage", AccountKind::Loan, "USD", &DemoAccounts::mortgage},
}};

// Sort orders 0 to 9: the euro account goes last, after the house and its loan.
const std::array<std::string DemoAccounts::*, 10> kSortOrder = {
    &DemoAccounts::checking, &DemoAccounts::savings, &DemoAccounts::card, &DemoAccounts::schwab,
    &DemoAccounts::ibkr,     &DemoAccounts::k401,    &DemoAccounts::pension, &DemoAccounts::home,
    &DemoAccounts::mortgage, &DemoAccounts::euro};

struct CategoryRow {
  const char* path;
  AccountKind kind;
};

// The named categories, then the spending table's paths in the order of their first row.
const std::array<CategoryRow, 18> kCategories = {{
    {"Salary", AccountKind::Income},
    {"Interest Income", AccountKind::Income},
    {"Taxes:Federal", AccountKind::Expense},
    {"Taxes:State", AccountKind::Expense},
    {"Utilities:Electric", AccountKind::Expense},
    {"Utilities:Internet", AccountKind::Expense},
    {"Utilities:Mobile", AccountKind::Expense},
    {"Auto:Insurance", AccountKind::Expense},
    {"Subscriptions", AccountKind::Expense},
    {"Travel", AccountKind::Expense},
    {"Gifts", AccountKind::Expense},
    {"Housing:Mortgage Interest", AccountKind::Expense},
    {"Groceries", AccountKind::Expense},
    {"Dining", AccountKind::Expense},
    {"Auto:Fuel", AccountKind::Expense},
    {"Health:Pharmacy", AccountKind::Expense},
    {"Household", AccountKind::Expense},
    {"Entertainment", AccountKind::Expense},
}};

bool is_bank_account(const DemoPass& pass, const std::string& id) {
  return id == pass.accounts.checking || id == pass.accounts.savings || id == pass.accounts.card;
}

Result<std::string> add_account(DemoPass& pass, const AccountRow& row) {
  ledger::NewAccount in;
  in.name = row.name;
  in.kind = row.kind;
  in.currency = std::string(row.currency);
  ASSIGN_OR_RETURN(ledger::LedgerAccount made, ledger::create_account(pass.db, in));
  return made.id;
}

}  // namespace

Result<void> write_accounts_and_categories(DemoPass& pass) {
  TRY(pass.db.execute("INSERT INTO meta(key, value) VALUES (?1, '1') "
                      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                      "demo"));
  TRY(pass.db.execute("INSERT OR IGNORE INTO currencies(code, name, minor_units, symbol) "
                      "VALUES ('EUR', 'Euro', 2, '€')"));
  for (const AccountRow& row : kAccounts) {
    ASSIGN_OR_RETURN(pass.accounts.*row.id, add_account(pass, row));
  }
  for (std::size_t i = 0; i < kSortOrder.size(); ++i) {
    TRY(pass.db.execute("UPDATE accounts SET sort_order = ?1 WHERE id = ?2", static_cast<std::int64_t>(i),
                        pass.accounts.*kSortOrder[i]));
  }
  for (const CategoryRow& row : kCategories) {
    if (pass.categories.count(row.path) != 0) continue;
    ASSIGN_OR_RETURN(std::string id, ledger::ensure_category_path(pass.db, row.path, row.kind));
    pass.categories.emplace(row.path, std::move(id));
  }
  ASSIGN_OR_RETURN(pass.accounts.opening, ledger::ensure_account(pass.db, "Opening Balances", AccountKind::Equity));
  return Ok();
}

Result<void> write_opening_entries(DemoPass& pass) {
  const DemoAccounts& a = pass.accounts;
  struct Opening {
    const std::string& first;
    const std::string& second;
    std::int64_t amount;
  };
  // The card starts owing 420.00 and the house carries a 310,000.00 mortgage.
  const std::array<Opening, 5> rows = {{
      {a.opening, a.checking, 320000},
      {a.opening, a.savings, 1200000},
      {a.card, a.opening, 42000},
      {a.opening, a.home, 42000000},
      {a.mortgage, a.opening, kMortgageBorrowed},
  }};
  for (const Opening& row : rows) {
    TRY(add_entry(pass, pass.dates.opening, "Opening Balance", row.first, row.second, row.amount, std::nullopt));
  }
  return Ok();
}

Result<void> write_euro_opening(DemoPass& pass) {
  // 6,000.00 euros valued in dollars at the earliest rate (the opening date lies before it).
  const double rate = static_cast<double>(usd_eur_rate(pass, pass.dates.opening));
  const std::int64_t home = std::llround(6e14 / rate);
  ledger::TransactionRecord t;
  t.date = pass.dates.opening;
  t.payee = "Opening Balance";
  ledger::PostingRecord euro = posting(pass.accounts.euro, 600000, ClearedStatus::Reconciled);
  euro.home_amount = home;
  t.postings = {euro, posting(pass.accounts.opening, -home, ClearedStatus::None)};
  TRY(ledger::insert_transaction(pass.db, t));
  return Ok();
}

Result<void> add_entry(DemoPass& pass, const Date& date, std::string_view payee, const std::string& first,
                       const std::string& second, std::int64_t amount, std::optional<std::string_view> memo) {
  const ClearedStatus status = status_by_date(pass.dates, date);
  ledger::TransactionRecord t;
  t.date = date;
  t.payee = std::string(payee);
  if (memo) t.memo = std::string(*memo);
  t.postings = {posting(first, -amount, status),
                posting(second, amount, is_bank_account(pass, second) ? status : ClearedStatus::None)};
  TRY(ledger::insert_transaction(pass.db, t));
  return Ok();
}

Result<void> add_card_charge(DemoPass& pass, const Date& date, std::string_view payee,
                             std::string_view category_path, std::int64_t amount) {
  if (date > pass.dates.today) return Ok();
  ledger::TransactionRecord t;
  t.date = date;
  t.payee = std::string(payee);
  t.postings = {posting(pass.accounts.card, -amount, status_by_date(pass.dates, date)),
                posting(category(pass, category_path), amount, ClearedStatus::None)};
  TRY(ledger::insert_transaction(pass.db, t));
  pass.card_this_month += amount;
  return Ok();
}

ledger::PostingRecord posting(const std::string& account_id, std::int64_t amount, ledger::ClearedStatus status) {
  ledger::PostingRecord p;
  p.account_id = account_id;
  p.amount = amount;
  p.status = status;
  return p;
}

const std::string& category(const DemoPass& pass, std::string_view path) {
  const auto found = pass.categories.find(path);
  assert(found != pass.categories.end());
  return found->second;
}

std::int64_t usd_eur_rate(DemoPass& pass, const Date& date) {
  constexpr std::int64_t kFallback = 920000000;  // the series' starting rate
  Result<std::optional<rates::DatedRate>> found = rates::rate_on(pass.db, "USD", "EUR", date);
  if (!found.ok() || !found->has_value()) return kFallback;
  return (*found)->rate_e9;
}

}  // namespace tessary::demo
