// The small functions every bank-link and broker command uses before it reaches the network:
// which Plaid client and tokens to use, which stored SimpleFIN access URL counts, and whether
// this computer's bank links belong to another ledger. None holds a lock; links_belong_elsewhere
// runs on the connection its caller holds.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/connect/plaid/client.h"
#include "core/db/connection.h"

namespace tessary::desktop {

// The fixed refusal of a download in a ledger that is not the home of the bank links.
inline constexpr const char* kLinksElsewhereText =
    "This computer's bank links belong to another ledger. Online says how to use them in this one too.";
// The SimpleFIN service for trying the protocol with made-up accounts, unless
// TESSARY_SIMPLEFIN_BETA_SITE names another host.
inline constexpr const char* kSimplefinBetaHost = "beta-bridge.simplefin.org";

// A Plaid client with the stored keys (own, else the sibling tool's). Invalid
// "No Plaid client id stored (Tessary's or korvo's)", "No Plaid client secret stored (Tessary's
// or korvo's)".
Result<connect::plaid::PlaidClient> plaid_client_settings();

// What a Plaid download works with.
struct PlaidSession {
  connect::plaid::PlaidClient client;
  std::vector<std::pair<std::string, std::string>> tokens;  // (label, token), no "statements:"
  std::map<std::string, std::string> accounts;               // the sibling tool's account names
};
// None without keys or without a link.
std::optional<PlaidSession> plaid_session();

// The host that marks the beta bridge's access URLs.
std::string simplefin_beta_host();
// Whether `url` (an access or claim URL) is the beta bridge's: its host anywhere in it.
bool is_simplefin_beta(std::string_view url);
// The stored SimpleFIN access URL when whether it is the beta bridge's equals `beta`.
std::optional<std::string> simplefin_access_url_if(bool beta);

// The refusal of a SimpleFIN connection that would put the beta bridge's in place of this
// computer's own: a setup token is claimed once, so the own connection could not come back.
inline constexpr const char* kSimplefinKeptText =
    "This computer's own SimpleFIN connection is kept for your ledgers: the Bridge's demo token would replace it, "
    "so it was not connected.";
// Ok when `url` may be stored as this computer's SimpleFIN access URL. Invalid kSimplefinKeptText:
// `url` is the beta bridge's and the stored URL is not.
Result<void> check_simplefin_replacement(std::string_view url);

// Whether this computer holds bank or broker connections: a Plaid session, a client id with any
// token, the Flex pair, or a SimpleFIN URL that is not the beta bridge's. Reads the store only, so
// that callers ask it before they take the ledger lock (the store may wait for an unlock prompt).
bool computer_has_links();
// Whether downloads must be refused in this ledger: not a demo, not the home, and `has_links`
// (computer_has_links()). Invalid: the read of the home mark failed (its display text).
Result<bool> links_belong_elsewhere(db::LedgerDb& db, bool has_links);

}  // namespace tessary::desktop
