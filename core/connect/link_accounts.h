// The outside accounts of the bank links (`link_accounts`): which ledger account each feeds,
// whether it is switched on, and what its bank last said about its balance. Plaid downloads are
// routed only through rows that are switched on and mapped.
//
// Bank figures are integers in register sign (a card's or loan's debt is negative), scaled by the
// minor units of the ledger account the row feeds; an unmapped row uses its bank currency when
// the ledger knows it, else the home currency. So 1000 yen stay 1000 in a dollar ledger.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/connect/plaid/client.h"
#include "core/db/connection.h"

namespace tessary::connect {

// One row of link_accounts with the ledger's balance on the bank's day.
struct BankLinkView {
  std::string source;                          // "plaid", "simplefin", "ibkr", "ofx", "demo"
  std::string item_label;                      // the link the account belongs to
  std::string source_account_id;               // the account's id at the source
  std::string name;                            // as the source sends it
  std::optional<std::string> mask;             // last digits of the number
  std::optional<std::string> subtype;          // the source's subtype
  std::optional<std::string> account_id;       // the ledger account fed; none: unmapped
  bool enabled = false;                        // downloads are routed
  std::optional<std::string> bank_type;        // the source's account type
  std::optional<std::int64_t> bank_current;    // minor units, register sign
  std::optional<std::int64_t> bank_available;  // same
  std::optional<std::string> bank_currency;    // currency of the figures
  std::optional<std::string> bank_as_of;       // RFC 3339 stamp of the figures
  std::optional<std::int64_t> register_on_as_of;  // ledger balance of account_id on the local day of bank_as_of
  bool operator==(const BankLinkView&) const = default;
};

// Every row by item label, then name, each mapped row with a readable bank_as_of carrying the
// sum of its account's postings up to the local calendar day of that instant. Db.
Result<std::vector<BankLinkView>> list_link_accounts(db::LedgerDb& db);
// The ledger account of the enabled Plaid row of that account; none otherwise. Db.
Result<std::optional<std::string>> linked_account_for(db::LedgerDb& db, std::string_view source_account_id);
// Re-points or switches off one row, in one savepoint: its waiting downloads are dropped and,
// when it now feeds another account than before, the link's cursor and investment date are
// cleared so the next sync fetches the history into the new account (ids already booked stay
// out). NotFound "linked account {id}"; Db (a foreign key for an unknown account).
Result<void> set_link(db::LedgerDb& db, std::string_view source, std::string_view source_account_id,
                      const std::optional<std::string>& account_id, bool enabled);

// Minor units for figures of `currency` fed into `account_id`: that account's currency's when
// mapped, else `currency`'s when the ledger knows it, else `home_minor_units`. Never fails: a
// failed read falls back the same way.
std::uint32_t figure_minor_units(db::LedgerDb& db, const std::optional<std::string>& account_id,
                                 const std::optional<std::string>& currency, std::uint32_t home_minor_units);
// A decimal figure as minor units: scaled, rounded half away from zero, saturated to 64 bits.
std::int64_t decimal_to_minor_units(double value, std::uint32_t minor_units);

// Fetches the link's accounts, inserts the ones not yet known (mapped through `account_links`,
// a table from the service's account id to a ledger account name) and refreshes every row's
// bank figures. Database failures are skipped per account. Returns the accounts that were new,
// or the account-list request's error (nothing written then).
plaid::PlaidResult<std::uint64_t> sync_plaid_link_accounts(db::LedgerDb& db, const plaid::PlaidClient& client,
                                                           std::string_view label, std::string_view access_token,
                                                           const std::map<std::string, std::string>& account_links,
                                                           std::uint32_t home_minor_units);

}  // namespace tessary::connect
