#include "core/connect/plaid/records.h"

#include <cinttypes>
#include <cstdio>

#include "core/money/amounts.h"

namespace tessary::connect::plaid {

namespace {

using nlohmann::json;

const json& member(const json& object, const char* key) {
  static const json kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

std::optional<std::string> text(const json& object, const char* key) {
  const json& v = member(object, key);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::optional<std::string> trimmed_text(const json& object, const char* key) {
  std::optional<std::string> v = text(object, key);
  if (!v) return std::nullopt;
  std::string t(ledger::trim_text(*v));
  if (t.empty()) return std::nullopt;
  return t;
}

std::optional<std::string> non_empty_text(const json& object, const char* key) {
  std::optional<std::string> v = text(object, key);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

std::optional<double> number(const json& object, const char* key) {
  const json& v = member(object, key);
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

bool flag(const json& object, const char* key) {
  const json& v = member(object, key);
  return v.is_boolean() && v.get<bool>();
}

// A whole number for a statement's year or month: a JSON integer in the signed 64-bit range, or a
// string of an optional sign and decimal digits only.
std::optional<std::int64_t> whole_number(const json& v) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return std::nullopt;
    }
    return v.get<std::int64_t>();
  }
  if (!v.is_string()) return std::nullopt;
  const std::string& s = v.get_ref<const std::string&>();
  std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i == s.size()) return std::nullopt;
  const bool negative = s[0] == '-';
  std::uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(s[i] - '0');
    if (magnitude > (static_cast<std::uint64_t>(INT64_MAX) + 1 - d) / 10) return std::nullopt;
    magnitude = magnitude * 10 + d;
  }
  if (!negative && magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

std::string padded(std::int64_t n, int width) {
  char buf[32];
  if (n < 0) {
    std::snprintf(buf, sizeof buf, "-%0*" PRIu64, width, static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(n));
  } else {
    std::snprintf(buf, sizeof buf, "%0*" PRId64, width, n);
  }
  return buf;
}

std::optional<PlaidTransaction> transaction_of(const json& e) {
  auto id = text(e, "transaction_id");
  auto account = text(e, "account_id");
  auto date = text(e, "date");
  if (!date) date = text(e, "authorized_date");
  auto amount = number(e, "amount");
  if (!id || !account || !date || !amount) return std::nullopt;
  PlaidTransaction t;
  t.transaction_id = *id;
  t.account_id = *account;
  t.date = *date;
  t.name = text(e, "name").value_or("");
  t.iso_currency_code = text(e, "iso_currency_code");
  t.merchant_name = trimmed_text(e, "merchant_name");
  t.pending_transaction_id = text(e, "pending_transaction_id");
  t.amount = *amount;
  t.pending = flag(e, "pending");
  return t;
}

std::optional<PlaidAccount> account_of(const json& e) {
  auto id = text(e, "account_id");
  if (!id) return std::nullopt;
  PlaidAccount a;
  a.account_id = *id;
  a.name = non_empty_text(e, "official_name").value_or(text(e, "name").value_or(""));
  a.mask = text(e, "mask");
  a.type = text(e, "type");
  a.subtype = text(e, "subtype");
  const json& balances = member(e, "balances");
  a.current = number(balances, "current");
  a.available = number(balances, "available");
  a.iso_currency_code = text(balances, "iso_currency_code");
  a.last_updated_datetime = text(balances, "last_updated_datetime");
  return a;
}

std::optional<PlaidHolding> holding_of(const json& e) {
  auto account = text(e, "account_id");
  auto security = text(e, "security_id");
  auto price = number(e, "institution_price");
  if (!account || !security || !price) return std::nullopt;
  PlaidHolding h;
  h.account_id = *account;
  h.security_id = *security;
  h.quantity = number(e, "quantity").value_or(0);
  h.institution_price = *price;
  h.institution_price_as_of = text(e, "institution_price_as_of");
  h.institution_value = number(e, "institution_value");
  return h;
}

std::optional<PlaidSecurity> security_of(const json& e) {
  auto id = text(e, "security_id");
  if (!id) return std::nullopt;
  PlaidSecurity s;
  s.security_id = *id;
  s.name = trimmed_text(e, "name");
  s.ticker_symbol = trimmed_text(e, "ticker_symbol");
  s.type = text(e, "type");
  s.close_price = number(e, "close_price");
  s.close_price_as_of = text(e, "close_price_as_of");
  return s;
}

std::optional<PlaidInvestmentTransaction> investment_transaction_of(const json& e) {
  auto id = text(e, "investment_transaction_id");
  auto account = text(e, "account_id");
  auto date = text(e, "date");
  if (!id || !account || !date) return std::nullopt;
  PlaidInvestmentTransaction t;
  t.investment_transaction_id = *id;
  t.account_id = *account;
  t.security_id = text(e, "security_id");
  t.date = *date;
  t.name = std::string(ledger::trim_text(text(e, "name").value_or("")));
  t.quantity = number(e, "quantity").value_or(0);
  t.amount = number(e, "amount").value_or(0);
  t.price = number(e, "price").value_or(0);
  t.fees = number(e, "fees");
  t.type = text(e, "type").value_or("");
  t.subtype = text(e, "subtype").value_or("");
  t.iso_currency_code = text(e, "iso_currency_code");
  return t;
}

// The next element of `array` from `*index` on that `of` can read.
template <typename F>
auto next_of(const json& array, std::size_t* index, F of) -> decltype(of(array)) {
  if (!array.is_array()) return std::nullopt;
  while (*index < array.size()) {
    const json& e = array[(*index)++];
    if (!e.is_object()) continue;
    if (auto record = of(e)) return record;
  }
  return std::nullopt;
}

template <typename F>
auto all_of(const json& array, F of) {
  std::vector<typename decltype(of(array))::value_type> out;
  std::size_t i = 0;
  while (auto record = next_of(array, &i, of)) out.push_back(std::move(*record));
  return out;
}

}  // namespace

std::optional<PlaidTransaction> read_transaction(const json& array, std::size_t* index) {
  return next_of(array, index, transaction_of);
}
std::optional<PlaidAccount> read_account(const json& array, std::size_t* index) {
  return next_of(array, index, account_of);
}
std::optional<PlaidHolding> read_holding(const json& array, std::size_t* index) {
  return next_of(array, index, holding_of);
}
std::optional<PlaidSecurity> read_security(const json& array, std::size_t* index) {
  return next_of(array, index, security_of);
}
std::optional<PlaidInvestmentTransaction> read_investment_transaction(const json& array, std::size_t* index) {
  return next_of(array, index, investment_transaction_of);
}

std::vector<PlaidTransaction> read_transactions(const json& array) { return all_of(array, transaction_of); }
std::vector<PlaidAccount> read_accounts(const json& array) { return all_of(array, account_of); }

PlaidSyncPage read_sync_page(const json& answer) {
  PlaidSyncPage page;
  page.added = read_transactions(member(answer, "added"));
  page.modified = read_transactions(member(answer, "modified"));
  const json& removed = member(answer, "removed");
  if (removed.is_array()) {
    for (const json& e : removed) {
      if (auto id = text(e, "transaction_id")) page.removed.push_back(*id);
    }
  }
  page.next_cursor = text(answer, "next_cursor").value_or("");
  page.has_more = flag(answer, "has_more");
  return page;
}

PlaidInvestmentPage read_investment_transactions(const json& answer) {
  PlaidInvestmentPage page;
  page.transactions = all_of(member(answer, "investment_transactions"), investment_transaction_of);
  page.securities = all_of(member(answer, "securities"), security_of);
  const json& total = member(answer, "total_investment_transactions");
  if (total.is_number_unsigned()) page.total = total.get<std::uint64_t>();
  return page;
}

PlaidHoldings read_holdings(const json& answer) {
  PlaidHoldings h;
  h.holdings = all_of(member(answer, "holdings"), holding_of);
  h.securities = all_of(member(answer, "securities"), security_of);
  return h;
}

std::optional<PlaidInstitution> read_institution(const json& answer) {
  const json& inst = member(answer, "institution");
  auto id = text(inst, "institution_id");
  if (!id) return std::nullopt;
  PlaidInstitution out;
  out.institution_id = *id;
  out.name = text(inst, "name").value_or("");
  const json& products = member(inst, "products");
  if (products.is_array()) {
    for (const json& p : products) {
      if (p.is_string()) out.products.push_back(p.get<std::string>());
    }
  }
  out.logo = non_empty_text(inst, "logo");
  out.primary_color = non_empty_text(inst, "primary_color");
  return out;
}

std::vector<PlaidStatement> read_statements(const json& answer) {
  std::vector<PlaidStatement> out;
  const json& accounts = member(answer, "accounts");
  if (!accounts.is_array()) return out;
  for (const json& account : accounts) {
    const std::string account_id = text(account, "account_id").value_or("");
    const std::string account_name = non_empty_text(account, "account_name").value_or("account");
    const std::optional<std::string> mask = non_empty_text(account, "account_mask");
    const json& statements = member(account, "statements");
    if (!statements.is_array()) continue;
    for (const json& s : statements) {
      auto id = text(s, "statement_id");
      auto year = whole_number(member(s, "year"));
      auto month = whole_number(member(s, "month"));
      if (!id || !year || !month) continue;
      out.push_back(PlaidStatement{*id, account_id, account_name, mask, padded(*year, 4) + "-" + padded(*month, 2)});
    }
  }
  return out;
}

}  // namespace tessary::connect::plaid
