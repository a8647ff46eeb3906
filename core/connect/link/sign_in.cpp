#include "core/connect/link/sign_in.h"

#include <algorithm>
#include <chrono>

#include <unicode/unistr.h>

namespace tessary::connect::link {

namespace {

using nlohmann::json;
using plaid::PlaidError;
using plaid::PlaidResult;

bool has(const std::vector<std::string>& products, std::string_view p) {
  return std::find(products.begin(), products.end(), p) != products.end();
}

std::string lower_case(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).toLower().toUTF8String(out);
  return out;
}

std::string iso(Date d) { return ledger::format_date(d); }

}  // namespace

PlaidResult<std::string> create_link_token(const plaid::PlaidClient& client, const LinkTokenRequest& request,
                                           Date today) {
  json common{{"client_name", "Tessary"},
              {"user", json{{"client_user_id", "tessary-local"}}},
              {"country_codes", json::array({"US"})},
              {"language", "en"}};
  const Date from = std::chrono::sys_days(today) - std::chrono::days(730);
  const json window{{"start_date", iso(from)}, {"end_date", iso(today)}};
  std::vector<json> tries;
  if (!request.access_token) {
    json body = common;
    body["products"] = request.products.empty() ? std::vector<std::string>{"transactions"} : request.products;
    if (has(request.products, "statements")) body["statements"] = window;
    tries.push_back(std::move(body));
  } else {
    common["access_token"] = *request.access_token;
    if (request.account_selection) common["update"] = json{{"account_selection_enabled", true}};
    if (request.products.empty()) {
      tries.push_back(common);
    } else {
      json first = common;
      first["products"] = request.products;
      if (has(request.products, "statements")) first["statements"] = window;
      json second = common;
      second["additional_consented_products"] = request.products;
      tries.push_back(std::move(first));
      tries.push_back(std::move(second));
    }
  }
  std::optional<PlaidError> remembered;
  for (std::size_t i = 0; i < tries.size(); ++i) {
    PlaidResult<json> answer = plaid::post_json(client, "/link/token/create", tries[i]);
    if (answer) {
      if (answer->is_object() && answer->contains("link_token") && (*answer)["link_token"].is_string()) {
        return (*answer)["link_token"].get<std::string>();
      }
      remembered = PlaidError{"", "no link_token in the answer"};
      continue;
    }
    if (answer.error().code == "INVALID_FIELD" && i + 1 < tries.size()) {
      remembered = answer.error();
      continue;
    }
    return answer.error();
  }
  return remembered.value_or(PlaidError{"", "link token could not be created"});
}

PlaidResult<std::string> exchange_public_token(const plaid::PlaidClient& client, std::string_view public_token) {
  PlaidResult<json> answer = plaid::post_json(client, "/item/public_token/exchange", json{{"public_token", public_token}});
  if (!answer) return answer.error();
  if (answer->is_object() && answer->contains("access_token") && (*answer)["access_token"].is_string()) {
    return (*answer)["access_token"].get<std::string>();
  }
  return PlaidError{"", "no access_token in the answer"};
}

std::string unique_link_label(const std::optional<std::string>& institution, const TokenMap& taken) {
  std::string base = institution ? lower_case(ledger::trim_text(*institution)) : std::string();
  if (base.empty()) base = "bank";
  if (taken.count(base) == 0) return base;
  for (int n = 2;; ++n) {
    std::string label = base + "-" + std::to_string(n);
    if (taken.count(label) == 0) return label;
  }
}

std::string link_heading(bool is_new, std::string_view label, const std::vector<std::string>& products,
                         bool pick_accounts) {
  if (is_new) return "Link a new bank";
  if (pick_accounts) return "Pick the accounts for " + std::string(label);
  if (!products.empty()) {
    std::string joined;
    for (const std::string& p : products) joined += (joined.empty() ? "" : ", ") + p;
    return "Allow " + joined + " for " + std::string(label);
  }
  return "Sign in again for " + std::string(label);
}

std::string exit_message(const std::optional<std::string>& reason) {
  const std::string trimmed = reason ? std::string(ledger::trim_text(*reason)) : std::string();
  if (trimmed.empty()) return "Closed before finishing; nothing changed.";
  return "Plaid stopped with: " + trimmed +
         ". First look under Bank connections: the account may have come through anyway (a new Chase card did). If "
         "not, usually: the account is new, and banks often hold a new card or account back for a few days, so try "
         "again in a day or two; or the bank's own sharing settings leave it out (on the bank's site, look for "
         "linked or connected apps, Plaid, and tick the account); or the bank does not share that kind of account. "
         "Linking the bank again as a new link would meet the same answer. Meanwhile, download a QFX, OFX or CSV "
         "file from the bank's site and import it into the account.";
}

}  // namespace tessary::connect::link
