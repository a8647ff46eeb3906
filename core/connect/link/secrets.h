// The bank-link and broker secrets of this computer, by key, on top of the secret store
// (credstore): the Plaid keys, the access-token map of the Plaid links, the broker's Flex pair
// and the SimpleFIN access URL; and the fallback to the sibling tool korvo, whose entries and
// configuration file are read where the program's own values are absent.
//
// Keys and forms:
//   plaid_client_id, plaid_client_secret   text
//   plaid_access_tokens                    compact JSON object: link label -> access token, by label
//   ibkr_flex_query, ibkr_flex_token       text
//   simplefin_access_url                   text, credentials included
// Blank values (empty after Unicode white space is trimmed) count as absent. Nothing is cached:
// every call reads the store again. A label beginning "statements:" is kept in the map but never
// offered as a link.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"

namespace tessary::connect::link {

inline constexpr std::string_view kPlaidClientId = "plaid_client_id";
inline constexpr std::string_view kPlaidClientSecret = "plaid_client_secret";
inline constexpr std::string_view kPlaidAccessTokens = "plaid_access_tokens";
inline constexpr std::string_view kFlexQuery = "ibkr_flex_query";
inline constexpr std::string_view kFlexToken = "ibkr_flex_token";
inline constexpr std::string_view kSimplefinAccessUrl = "simplefin_access_url";
// Labels with this prefix belong to the statement download; they are not links.
inline constexpr std::string_view kStatementsLabelPrefix = "statements:";

// Link label -> access token, ordered byte-wise by label.
using TokenMap = std::map<std::string, std::string>;

// What the sibling tool's configuration file gives.
struct KorvoConfig {
  std::optional<std::string> client_id;          // [plaid] client_id, trimmed; none for "YOUR_..."
  std::optional<std::string> statements_folder;  // [statements] folder, trimmed
  std::map<std::string, std::string> accounts;   // [[accounts]] of source "plaid":
                                                 // source_account_id -> quicken_name, as written
  bool operator==(const KorvoConfig&) const = default;
};

// ---- the access-token map ----

// The map a stored value holds: one JSON object of texts (blanks around it allowed; a repeated
// label keeps its later token); none for anything else, the empty text included.
std::optional<TokenMap> read_token_map(std::string_view value);
// The stored form: compact JSON, members by label.
std::string write_token_map(const TokenMap& map);

// ---- loading ----

// The own id when not blank (as stored), else the configuration file's client_id.
std::optional<std::string> load_plaid_client_id();
// The own secret when not blank (as stored), else the sibling tool's first secret for the key.
std::optional<std::string> load_plaid_client_secret();
// The merged map: the sibling tool's "korvo" entry, then its own entry for the key, then the
// program's own entry, each later one replacing the tokens of the labels it holds.
TokenMap load_plaid_access_tokens();
// The merged map as (label, token) pairs in label order, without "statements:" labels.
std::vector<std::pair<std::string, std::string>> list_plaid_access_tokens();
// Both own Flex entries, trimmed, when both are non-empty.
std::optional<std::pair<std::string, std::string>> load_flex_credentials();
// The own SimpleFIN access URL, trimmed, when non-empty.
std::optional<std::string> load_simplefin_access_url();
// True when the program's own entries alone hold a client id and a secret (not blank) and a
// map with at least one member.
bool has_plaid_credentials();

// ---- changing ----

// Puts `label` -> `token` into the program's own map (a value that is no map starts a new one).
// Changes of the map are serialised within the process. Errors: the store's refusal.
Result<void> add_plaid_access_token(std::string_view label, std::string_view token);
// Copies the sibling tool's links and keys into the program's own entries where they are missing;
// returns the number of links that were new. A failed write stops there with the store's text.
Result<std::size_t> adopt_korvo_credentials();

// ---- the sibling tool's configuration ----

// "{home}/.korvo/config.toml" with home from USERPROFILE, else HOME; none without either.
std::optional<std::string> korvo_config_path();
// The file read by read_korvo_config; empty when there is no path or no readable UTF-8 file.
KorvoConfig load_korvo_config();
// The three values of a configuration text; empty for text that is not TOML.
KorvoConfig read_korvo_config(std::string_view text);

}  // namespace tessary::connect::link
