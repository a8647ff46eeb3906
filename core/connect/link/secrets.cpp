#include "core/connect/link/secrets.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "core/connect/credstore/store.h"
#include "core/money/amounts.h"

namespace tessary::connect::link {

namespace {

using credstore::kKorvo;
using credstore::kOwnService;

// Serialises the read-change-write of the own access-token map: two links finished at once, or
// a link finished during a connection-file import, must not lose each other's token.
std::mutex& token_map_mutex() {
  static std::mutex m;
  return m;
}

bool is_blank(std::string_view text) { return ledger::trim_text(text).empty(); }

std::optional<std::string> own_not_blank(std::string_view key) {
  std::optional<std::string> value = credstore::read_secret(key, kOwnService);
  if (!value || is_blank(*value)) return std::nullopt;
  return value;
}

std::optional<std::string> own_trimmed(std::string_view key) {
  std::optional<std::string> value = credstore::read_secret(key, kOwnService);
  if (!value) return std::nullopt;
  std::string trimmed(ledger::trim_text(*value));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<TokenMap> own_token_map() {
  std::optional<std::string> value = credstore::read_secret(kPlaidAccessTokens, kOwnService);
  if (!value) return std::nullopt;
  return read_token_map(*value);
}

void merge_into(TokenMap& map, std::string_view value) {
  std::optional<TokenMap> read = read_token_map(value);
  if (!read) return;
  for (auto& [label, token] : *read) map[label] = token;
}

}  // namespace

std::optional<TokenMap> read_token_map(std::string_view value) {
  nlohmann::json parsed = nlohmann::json::parse(value.begin(), value.end(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  TokenMap map;
  for (auto& [label, token] : parsed.items()) {
    if (!token.is_string()) return std::nullopt;
    map[label] = token.get<std::string>();
  }
  return map;
}

std::string write_token_map(const TokenMap& map) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [label, token] : map) object[label] = token;
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::string> load_plaid_client_id() {
  if (auto own = own_not_blank(kPlaidClientId)) return own;
  return load_korvo_config().client_id;
}

std::optional<std::string> load_plaid_client_secret() {
  if (auto own = own_not_blank(kPlaidClientSecret)) return own;
  std::vector<std::string> korvo = credstore::read_korvo_secrets(kPlaidClientSecret);
  if (korvo.empty()) return std::nullopt;
  return korvo.front();
}

TokenMap load_plaid_access_tokens() {
  TokenMap map;
  std::vector<std::string> korvo = credstore::read_korvo_secrets(kPlaidAccessTokens);
  for (auto it = korvo.rbegin(); it != korvo.rend(); ++it) merge_into(map, *it);
  if (auto own = credstore::read_secret(kPlaidAccessTokens, kOwnService)) merge_into(map, *own);
  return map;
}

std::vector<std::pair<std::string, std::string>> list_plaid_access_tokens() {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& [label, token] : load_plaid_access_tokens()) {
    if (label.rfind(kStatementsLabelPrefix, 0) == 0) continue;
    out.emplace_back(label, token);
  }
  return out;
}

std::optional<std::pair<std::string, std::string>> load_flex_credentials() {
  std::optional<std::string> query = own_trimmed(kFlexQuery);
  std::optional<std::string> token = own_trimmed(kFlexToken);
  if (!query || !token) return std::nullopt;
  return std::make_pair(std::move(*query), std::move(*token));
}

std::optional<std::string> load_simplefin_access_url() { return own_trimmed(kSimplefinAccessUrl); }

bool has_plaid_credentials() {
  if (!own_not_blank(kPlaidClientId) || !own_not_blank(kPlaidClientSecret)) return false;
  std::optional<TokenMap> map = own_token_map();
  return map && !map->empty();
}

Result<void> add_plaid_access_token(std::string_view label, std::string_view token) {
  std::lock_guard<std::mutex> hold(token_map_mutex());
  TokenMap map = own_token_map().value_or(TokenMap{});
  map[std::string(label)] = std::string(token);
  return credstore::write_secret(kPlaidAccessTokens, kOwnService, write_token_map(map));
}

Result<std::size_t> adopt_korvo_credentials() {
  std::lock_guard<std::mutex> hold(token_map_mutex());
  std::optional<TokenMap> own = own_token_map();
  TokenMap merged = load_plaid_access_tokens();
  std::size_t count = 0;
  for (const auto& entry : merged) {
    if (!own || own->count(entry.first) == 0) ++count;
  }
  if (count > 0) TRY(credstore::write_secret(kPlaidAccessTokens, kOwnService, write_token_map(merged)));
  if (!own_not_blank(kPlaidClientSecret)) {
    std::vector<std::string> korvo = credstore::read_korvo_secrets(kPlaidClientSecret);
    if (!korvo.empty()) TRY(credstore::write_secret(kPlaidClientSecret, kOwnService, korvo.front()));
  }
  if (!own_not_blank(kPlaidClientId)) {
    if (auto id = load_korvo_config().client_id) TRY(credstore::write_secret(kPlaidClientId, kOwnService, *id));
  }
  return count;
}

std::optional<std::string> korvo_config_path() {
  const char* home = std::getenv("USERPROFILE");
  if (home == nullptr) home = std::getenv("HOME");
  if (home == nullptr) return std::nullopt;
  return (std::filesystem::path(home) / ".korvo" / "config.toml").string();
}

KorvoConfig load_korvo_config() {
  std::optional<std::string> path = korvo_config_path();
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return {};
  return read_korvo_config(text.str());
}

KorvoConfig read_korvo_config(std::string_view text) {
  KorvoConfig config;
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error&) {
    return config;  // not TOML (a text that is not UTF-8 is refused by the parser too)
  }
  if (const toml::table* plaid = root["plaid"].as_table()) {
    if (auto id = (*plaid)["client_id"].value<std::string>()) {
      std::string trimmed(ledger::trim_text(*id));
      // "YOUR_..." is the placeholder of the tool's sample file, not a key.
      if (!trimmed.empty() && trimmed.rfind("YOUR_", 0) != 0) config.client_id = trimmed;
    }
  }
  if (const toml::table* statements = root["statements"].as_table()) {
    if (auto folder = (*statements)["folder"].value<std::string>()) {
      std::string trimmed(ledger::trim_text(*folder));
      if (!trimmed.empty()) config.statements_folder = trimmed;
    }
  }
  if (const toml::array* accounts = root["accounts"].as_array()) {
    for (const toml::node& element : *accounts) {
      const toml::table* account = element.as_table();
      if (account == nullptr) continue;
      const toml::node_view<const toml::node> view(*account);
      const auto* source = view["source"].as_string();
      const auto* id = view["source_account_id"].as_string();
      const auto* name = view["quicken_name"].as_string();
      if (source == nullptr || source->get() != "plaid" || id == nullptr || name == nullptr) continue;
      config.accounts[id->get()] = name->get();
    }
  }
  return config;
}

}  // namespace tessary::connect::link
