// What the broker says each linked investment account holds, as of the last download: one
// `link_holdings` row per service account and security, with the broker's price and, when sent,
// its own value of the position (its price is shown to four places, so shares times price can
// miss its total by a cent). The bank check values a linked account's shares with these.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/connect/plaid/records.h"
#include "core/db/connection.h"
#include "core/invest/securities.h"

namespace tessary::connect {

// One security of a ledger account as its broker reports it.
struct LinkHolding {
  std::int64_t quantity_e8 = 0;            // shares x 10^8, signed
  std::int64_t price_e6 = 0;               // price per share x 10^6
  std::optional<std::int64_t> value_minor; // the broker's value, minor units of the account
  bool operator==(const LinkHolding&) const = default;
};

// The ledger security a service security stands for: by its ticker, else by its name; none when
// neither finds one (none is created). Db.
Result<std::optional<invest::Security>> ledger_security_for(db::LedgerDb& db, const plaid::PlaidSecurity& security);
// Whether the service types the security "fixed income" (ASCII case ignored).
bool is_fixed_income(const plaid::PlaidSecurity& security);

// Replaces the rows of the link's service accounts (enabled or not) with the usable holdings of
// the answer, in "SAVEPOINT link_holdings", and stores each holding's price (source "plaid").
// Holdings of securities the ledger does not know, cash, derivatives and unpriced ones are left
// out; no security is created. A "fixed income" security with no kind becomes a "Bond". Values
// are scaled by the minor units of the ledger account the service account feeds (else the home
// currency's). All or nothing. Db; the price multiplier's.
Result<void> replace_link_holdings(db::LedgerDb& db, std::string_view label,
                                   const std::vector<plaid::PlaidHolding>& holdings,
                                   const std::vector<plaid::PlaidSecurity>& securities,
                                   std::uint32_t home_minor_units);

// The holdings of the enabled service accounts feeding the ledger account, by ledger security
// id; of two rows of one security, the one with the later service account id stands. Db.
Result<std::map<std::string, LinkHolding>> linked_holdings(db::LedgerDb& db, std::string_view account_id);

}  // namespace tessary::connect
