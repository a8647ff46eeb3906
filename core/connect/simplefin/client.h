// The client side of the SimpleFIN protocol: a setup token decodes to a claim URL, one POST to it
// answers with the access URL (the user's secret: "https://{credentials}@{host and path}"), and a
// GET of "{base}/accounts" with the credentials in a Basic header answers the accounts with their
// transactions. Keeps no state and touches no ledger.
//
// Every failure is Invalid with a text for the user that never holds the claim or access URL:
// requests follow no redirect (a 3xx is refused like an error status), send no User-Agent, give up
// after 60 seconds (30 to connect) and take at most 10 MiB.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/money/amounts.h"

namespace tessary::connect::simplefin {

inline constexpr std::uint64_t kMaxAnswer = 10ull << 20;

// An institution of an account.
struct Org {
  std::optional<std::string> name;
  std::optional<std::string> domain;
  bool operator==(const Org&) const = default;
};

// One transaction. Amounts stay decimal texts as sent.
struct Txn {
  std::string id;                    // within its account; required
  std::int64_t posted = 0;           // Unix seconds; 0 while not posted or when missing
  std::string amount;                // decimal text, negative for money out; required
  std::string description;           // empty when missing
  std::optional<std::string> payee;
  std::optional<std::string> memo;
  bool pending = false;
  bool operator==(const Txn&) const = default;
};

// One account.
struct Account {
  std::string id;                                // required
  std::string name;                              // required
  std::string currency;                          // code or custom-currency URL; empty when missing
  std::optional<std::string> balance;            // decimal text
  std::optional<std::string> available_balance;  // "available-balance"
  std::optional<std::int64_t> balance_date;      // "balance-date", Unix seconds
  std::optional<Org> org;
  std::vector<Txn> transactions;
  bool operator==(const Account&) const = default;
};

// A whole answer.
struct AccountSet {
  std::vector<std::string> errors;  // the server's messages about connections that failed
  std::vector<Account> accounts;
  bool operator==(const AccountSet&) const = default;
};

// The claim URL of a setup token: white space anywhere removed, then standard Base64, else the
// URL-safe alphabet (padding strict in both). Invalid:
//   "that is not a SimpleFIN setup token (it should be one long line of letters and digits)"
//   "that is not a SimpleFIN setup token" (not UTF-8, or not an https address)
Result<std::string> decode_setup_token(std::string_view token);
// Decodes and claims the token; Ok: the access URL. Invalid: the decoding texts,
// "SimpleFIN unreachable: {}", "SimpleFIN refused the token: it has been used already, or it
// expired. Make a new one at the Bridge and paste that." (403), "SimpleFIN refused the token
// (HTTP {})", "SimpleFIN: {}" (the body broke off or was too long), "SimpleFIN answered with
// something that is not an access URL".
Result<std::string> claim_setup_token(std::string_view token);
// The accounts with their transactions from local midnight of `first_day` on, pending included.
// Invalid: "the SimpleFIN access URL is not https", "the SimpleFIN access URL carries no
// credentials", "SimpleFIN unreachable: {}", "SimpleFIN says the Bridge subscription needs
// paying" (402), "SimpleFIN no longer accepts this connection (...)" (403), "SimpleFIN download
// failed (HTTP {})", "SimpleFIN: {}", and the texts of parse_answer.
Result<AccountSet> fetch_accounts(std::string_view access_url, Date first_day);
// The strict reading of an answer: exactly the shape above, integers as JSON integers, texts as
// JSON strings, a key twice in one object refused, nothing but white space after the value.
// Invalid "SimpleFIN sent something unreadable: {reason}".
Result<AccountSet> parse_answer(std::string_view body);

// Unix seconds of local midnight at the start of `day`: the earlier instant where midnight
// happens twice, 0 where it does not happen.
std::int64_t local_midnight(Date day);

}  // namespace tessary::connect::simplefin
