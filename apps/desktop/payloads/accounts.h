// The JSON forms of the account side: the account list, the currency table, the opening
// balance, and the argument records of creating and changing an account.
//
// Each record is one field list (payloads/json.h): its keys in order, read and written from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/payloads/json.h"
#include "core/ledger/admin.h"

namespace tessary::payloads {

// ---- argument records ----

// Argument "input" of create_account.
struct NewAccountInput {
  std::string name;                          // as typed; the command trims it
  ledger::AccountKind kind = ledger::AccountKind::Checking;  // any of the twelve kinds
  std::optional<std::string> currency;       // absent: the home currency
  std::int64_t opening_balance = 0;          // minor units; 0: no opening transaction
  std::optional<std::string> opening_date;   // "YYYY-MM-DD"; read as text; absent or "": today
};

// Argument "update" of update_account: the settings to change, every one optional. Members in
// the order of the array form.
struct AccountUpdate {
  std::optional<std::string> name;                  // new name
  std::optional<std::string> description;           // new notes; "" clears them
  std::optional<ledger::AccountKind> kind;          // new kind
  std::optional<std::string> currency;              // new currency code
  std::optional<bool> closed;                       // close or reopen
  std::optional<bool> separate;                     // own group, out of net worth
  std::optional<std::vector<std::string>> aliases;  // the complete alias list
  std::optional<std::int64_t> credit_limit;         // minor units; 0 or less removes it
};

template <>
struct RecordTraits<NewAccountInput> {
  static const RecordShape<NewAccountInput>& shape();
};
template <>
struct RecordTraits<AccountUpdate> {
  static const RecordShape<AccountUpdate>& shape();
};

ledger::AccountChanges to_account_changes(const AccountUpdate& update);

// ---- results ----

// An entry of the `accounts` list.
template <>
struct RecordTraits<ledger::AccountListEntry> {
  static const RecordShape<ledger::AccountListEntry>& shape();
};
// A row of the `currencies` list.
template <>
struct RecordTraits<ledger::CurrencyRow> {
  static const RecordShape<ledger::CurrencyRow>& shape();
};
// The opening balance of an account.
template <>
struct RecordTraits<ledger::OpeningBalance> {
  static const RecordShape<ledger::OpeningBalance>& shape();
};

}  // namespace tessary::payloads
