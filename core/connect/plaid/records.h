// Plaid's answers as plain records, and the lenient readers that make them.
//
// A reader never fails: a field of the wrong type counts as missing (a text must be a JSON string,
// a number a JSON number, a flag a JSON boolean), a list key that is no array gives an empty list,
// and an element that lacks a required field is skipped without a trace. Amounts, prices and
// quantities stay as Plaid sends them (doubles with Plaid's signs: a positive transaction amount is
// money that left the account); the callers convert them into the ledger's units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessary::connect::plaid {

// One bank transaction ("transactions" of /transactions/get, "added"/"modified" of a sync page).
struct PlaidTransaction {
  std::string transaction_id;                     // required
  std::string account_id;                         // required
  std::string date;                               // "date", else "authorized_date"; required
  std::string name;                               // empty when missing
  std::optional<std::string> iso_currency_code;   // "" counts as present
  std::optional<std::string> merchant_name;       // trimmed; none when blank
  std::optional<std::string> pending_transaction_id;
  double amount = 0;                              // required; positive: money out
  bool pending = false;
  bool operator==(const PlaidTransaction&) const = default;
};

// One /transactions/sync answer.
struct PlaidSyncPage {
  std::vector<PlaidTransaction> added;
  std::vector<PlaidTransaction> modified;
  std::vector<std::string> removed;  // transaction ids
  std::string next_cursor;           // empty when missing
  bool has_more = false;
};

// One element of "accounts" of /accounts/get.
struct PlaidAccount {
  std::string account_id;                  // required
  std::string name;                        // non-empty "official_name", else "name", else empty
  std::optional<std::string> mask;         // "" counts as present (also type, subtype)
  std::optional<std::string> type;
  std::optional<std::string> subtype;
  std::optional<double> current;           // balances.current
  std::optional<double> available;         // balances.available
  std::optional<std::string> iso_currency_code;      // balances.iso_currency_code
  std::optional<std::string> last_updated_datetime;  // balances.last_updated_datetime
};

// One element of "holdings".
struct PlaidHolding {
  std::string account_id;                          // required
  std::string security_id;                         // required
  double quantity = 0;                             // 0 when missing
  double institution_price = 0;                    // required
  std::optional<std::string> institution_price_as_of;
  std::optional<double> institution_value;
};

// One element of "securities".
struct PlaidSecurity {
  std::string security_id;                   // required
  std::optional<std::string> name;           // trimmed; none when blank
  std::optional<std::string> ticker_symbol;  // trimmed; none when blank
  std::optional<std::string> type;           // "" counts as present
  std::optional<double> close_price;
  std::optional<std::string> close_price_as_of;  // "" counts as present
};

// One element of "investment_transactions".
struct PlaidInvestmentTransaction {
  std::string investment_transaction_id;  // required
  std::string account_id;                 // required
  std::optional<std::string> security_id; // "" counts as present
  std::string date;                       // required
  std::string name;                       // trimmed; empty when missing
  double quantity = 0;
  double amount = 0;
  double price = 0;
  std::optional<double> fees;
  std::string type;                       // Plaid's activity words; empty when missing
  std::string subtype;
  std::optional<std::string> iso_currency_code;
};

// One /investments/transactions/get answer.
struct PlaidInvestmentPage {
  std::vector<PlaidInvestmentTransaction> transactions;
  std::vector<PlaidSecurity> securities;
  std::uint64_t total = 0;  // "total_investment_transactions"; 0 when missing, negative or decimal
};

// Every page of an investment download: the transactions in order, one security per id (the
// first copy met).
struct PlaidInvestmentHistory {
  std::vector<PlaidInvestmentTransaction> transactions;
  std::vector<PlaidSecurity> securities;
};

// One /investments/holdings/get answer.
struct PlaidHoldings {
  std::vector<PlaidHolding> holdings;
  std::vector<PlaidSecurity> securities;
};

// The "institution" of /institutions/get_by_id.
struct PlaidInstitution {
  std::string institution_id;              // required
  std::string name;                        // empty when missing
  std::vector<std::string> products;       // the string elements of "products"
  std::optional<std::string> logo;         // Base64 PNG; none when empty
  std::optional<std::string> primary_color;  // none when empty
};

// One statement of /statements/list.
struct PlaidStatement {
  std::string statement_id;                // required
  std::string account_id;                  // of its account; empty when missing
  std::string account_name;                // non-empty "account_name", else "account"
  std::optional<std::string> account_mask; // none when empty
  std::string period;                      // "YYYY-MM" of "year" and "month" (not range-checked)
};

// ---- readers ----

// The next readable element of `array` at or after `*index`; moves `*index` past it. None at the
// end (also when `array` is no array).
std::optional<PlaidTransaction> read_transaction(const nlohmann::json& array, std::size_t* index);
std::optional<PlaidAccount> read_account(const nlohmann::json& array, std::size_t* index);
std::optional<PlaidHolding> read_holding(const nlohmann::json& array, std::size_t* index);
std::optional<PlaidSecurity> read_security(const nlohmann::json& array, std::size_t* index);
std::optional<PlaidInvestmentTransaction> read_investment_transaction(const nlohmann::json& array,
                                                                       std::size_t* index);

// Whole answers.
std::vector<PlaidTransaction> read_transactions(const nlohmann::json& array);
std::vector<PlaidAccount> read_accounts(const nlohmann::json& array);
PlaidSyncPage read_sync_page(const nlohmann::json& answer);
PlaidInvestmentPage read_investment_transactions(const nlohmann::json& answer);
PlaidHoldings read_holdings(const nlohmann::json& answer);
// None when "institution" is no object or has no string "institution_id".
std::optional<PlaidInstitution> read_institution(const nlohmann::json& answer);
// The statements of a /statements/list answer, account by account.
std::vector<PlaidStatement> read_statements(const nlohmann::json& answer);

}  // namespace tessary::connect::plaid
