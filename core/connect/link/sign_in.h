// The Plaid requests and texts around one sign-in: the link token that starts Plaid's Link, the
// exchange of the public token it hands back, the label a new link gets, the page's heading, and
// the message for a sign-in that was left or refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/connect/link/secrets.h"
#include "core/connect/plaid/client.h"
#include "core/money/amounts.h"

namespace tessary::connect::link {

// What a link-token request is built from.
struct LinkTokenRequest {
  std::vector<std::string> products;         // "transactions", "investments", "statements"
  std::optional<std::string> access_token;   // present when renewing a link
  bool account_selection = false;            // renewal only: pick the link's accounts again
};

// Asks /link/token/create. A new link: one request ("transactions" when no product is given). A
// renewal with products: first with "products", then, after an INVALID_FIELD refusal, with
// "additional_consented_products". Errors: the refusal, "no link_token in the answer",
// "link token could not be created".
plaid::PlaidResult<std::string> create_link_token(const plaid::PlaidClient& client, const LinkTokenRequest& request,
                                                  Date today);
// The access token of a public token. Errors: the refusal, "no access_token in the answer".
plaid::PlaidResult<std::string> exchange_public_token(const plaid::PlaidClient& client, std::string_view public_token);
// The institution's name trimmed and in lower case ("bank" without one), followed by "-2", "-3"
// ... when `taken` already holds it.
std::string unique_link_label(const std::optional<std::string>& institution, const TokenMap& taken);
// "Link a new bank" for a new link; a renewal's heading by what it asks for.
std::string link_heading(bool is_new, std::string_view label, const std::vector<std::string>& products,
                         bool pick_accounts);
// The message for a sign-in that ended without success.
std::string exit_message(const std::optional<std::string>& reason);

}  // namespace tessary::connect::link
