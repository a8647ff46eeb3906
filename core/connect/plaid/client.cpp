#include "core/connect/plaid/client.h"

#include <set>

#include "core/base/http.h"
#include "core/base/services.h"

namespace tessary::connect::plaid {

namespace {

using nlohmann::json;

constexpr std::string_view kTooLarge = "the answer is larger than";
constexpr std::uint64_t kPageSize = 500;

http::Request request_for(const PlaidClient& client, std::string_view path, const json& body) {
  http::Request req;
  req.method = "POST";
  req.url = client.base_url + std::string(path);
  req.body = http::json_body(body);
  req.user_agent.clear();
  req.ca_file = client.ca_file;
  req.https_only = true;
  req.max_redirects = 0;
  req.hide_url = true;
  req.timeout = std::chrono::seconds(60);
  req.max_body = kMaxJsonAnswer;
  return req;
}

json with_keys(const PlaidClient& client, json body) {
  if (!body.is_object()) body = json::object();
  body["client_id"] = client.client_id;
  body["secret"] = client.secret;
  return body;
}

PlaidError unreachable(const CoreError& failure) {
  const std::string& reason = failure.text();
  return PlaidError{"", "Plaid unreachable (" + (reason.empty() ? std::string("network error") : reason) + ")"};
}

bool is_success(int status) { return status >= 200 && status < 300; }

PlaidResult<Nothing> dropped(PlaidResult<json> answer) {
  if (!answer) return answer.error();
  return Nothing{};
}

json access(std::string_view token) { return json{{"access_token", token}}; }

// The text at a path of object members; none when a step is missing or the end is no string.
std::optional<std::string> text_at(const json& value, std::initializer_list<const char*> path) {
  const json* at = &value;
  for (const char* key : path) {
    if (!at->is_object()) return std::nullopt;
    auto it = at->find(key);
    if (it == at->end()) return std::nullopt;
    at = &*it;
  }
  if (!at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

}  // namespace

PlaidClient client_with(std::string client_id, std::string secret) {
  return PlaidClient{std::move(client_id), std::move(secret), services::site("PLAID", kProductionSite),
                     services::ca_file()};
}

PlaidError read_refusal(int status, const std::string& body, std::string_view fallback_path, bool with_request) {
  json parsed = json::parse(body, nullptr, false);
  if (parsed.is_discarded()) parsed = nullptr;
  const auto member = [&](const char* key) -> const json* {
    if (!parsed.is_object()) return nullptr;
    auto it = parsed.find(key);
    return it == parsed.end() || !it->is_string() ? nullptr : &*it;
  };
  PlaidError e;
  if (const json* code = member("error_code")) e.code = code->get<std::string>();
  if (const json* message = member("error_message")) {
    e.message = message->get<std::string>();
  } else {
    e.message = "HTTP " + std::to_string(status) + " on " + std::string(fallback_path);
  }
  if (const json* id = member("request_id"); id && with_request) {
    e.message += "\n [request " + id->get<std::string>() + "]";
  }
  return e;
}

std::string error_text(const PlaidError& error) {
  if (error.code.empty()) return error.message;
  return error.message + " (" + error.code + ")";
}

bool needs_relink(const PlaidError& error) {
  return error.code == "ITEM_LOCKED" || error.code == "ITEM_NOT_FOUND" || error.code == "ITEM_LOGIN_REQUIRED" ||
         error.code == "INVALID_ACCESS_TOKEN";
}

PlaidResult<json> post_json(const PlaidClient& client, std::string_view path, json body) {
  Result<http::Response> sent = http::send(request_for(client, path, with_keys(client, std::move(body))));
  if (!sent) {
    if (sent.error().text().find(kTooLarge) != std::string::npos) {
      return PlaidError{"", "bad response: " + sent.error().text()};
    }
    return unreachable(sent.error());
  }
  if (!is_success(sent->status)) return read_refusal(sent->status, sent->body, path, true);
  try {
    return json::parse(sent->body);
  } catch (const json::exception& e) {
    return PlaidError{"", std::string("bad response: ") + e.what()};
  }
}

PlaidResult<Nothing> check_keys(const PlaidClient& client) {
  return dropped(post_json(client, "/institutions/get",
                           json{{"count", 1}, {"offset", 0}, {"country_codes", json::array({"US"})}}));
}

PlaidResult<std::vector<PlaidStatement>> list_statements(const PlaidClient& client, std::string_view access_token) {
  PlaidResult<json> answer = post_json(client, "/statements/list", access(access_token));
  if (!answer) return answer.error();
  return read_statements(*answer);
}

std::optional<std::string> get_item_status(const PlaidClient& client, std::string_view access_token) {
  PlaidResult<json> answer = post_json(client, "/item/get", access(access_token));
  if (!answer) return std::nullopt;
  return text_at(*answer, {"status", "transactions", "last_successful_update"});
}

PlaidResult<std::vector<PlaidTransaction>> get_transactions(const PlaidClient& client, std::string_view access_token,
                                                            std::string_view start_date, std::string_view end_date) {
  std::vector<PlaidTransaction> rows;
  while (true) {
    json body = access(access_token);
    body["start_date"] = start_date;
    body["end_date"] = end_date;
    body["options"] = json{{"count", kPageSize}, {"offset", rows.size()}};
    PlaidResult<json> answer = post_json(client, "/transactions/get", std::move(body));
    if (!answer) return answer.error();
    std::vector<PlaidTransaction> page = read_transactions(answer->is_object() && answer->contains("transactions")
                                                               ? (*answer)["transactions"]
                                                               : json());
    std::uint64_t total = 0;
    if (answer->is_object() && answer->contains("total_transactions") &&
        (*answer)["total_transactions"].is_number_unsigned()) {
      total = (*answer)["total_transactions"].get<std::uint64_t>();
    }
    if (page.empty()) break;
    rows.insert(rows.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    if (rows.size() >= total) break;
  }
  return rows;
}

PlaidResult<StatementDownload> download_statement(const PlaidClient& client, std::string_view access_token,
                                                  std::string_view statement_id) {
  json body = access(access_token);
  body["statement_id"] = statement_id;
  http::Request req = request_for(client, "/statements/download", with_keys(client, std::move(body)));
  req.timeout = std::chrono::seconds(120);
  req.max_body = kMaxStatement;
  Result<http::Response> sent = http::send(req);
  if (!sent) {
    const std::string& text = sent.error().text();
    if (text.rfind("error reading response body", 0) == 0) {
      return PlaidError{"", "download broke off: " + text};
    }
    return unreachable(sent.error());
  }
  if (!is_success(sent->status)) return read_refusal(sent->status, sent->body, "/statements/download", false);
  return StatementDownload{std::move(sent->body), sent->header("Plaid-Content-Hash")};
}

PlaidResult<Nothing> refresh_statements(const PlaidClient& client, std::string_view access_token,
                                        std::string_view start_date, std::string_view end_date) {
  json body = access(access_token);
  body["start_date"] = start_date;
  body["end_date"] = end_date;
  return dropped(post_json(client, "/statements/refresh", std::move(body)));
}

PlaidResult<Nothing> refresh_transactions(const PlaidClient& client, std::string_view access_token) {
  return dropped(post_json(client, "/transactions/refresh", access(access_token)));
}

PlaidResult<PlaidSyncPage> sync_transactions_page(const PlaidClient& client, std::string_view access_token,
                                                  const std::optional<std::string>& cursor) {
  json body = access(access_token);
  body["count"] = kPageSize;
  if (cursor) body["cursor"] = *cursor;
  PlaidResult<json> answer = post_json(client, "/transactions/sync", std::move(body));
  if (!answer) return answer.error();
  return read_sync_page(*answer);
}

PlaidResult<std::vector<PlaidAccount>> get_accounts(const PlaidClient& client, std::string_view access_token) {
  PlaidResult<json> answer = post_json(client, "/accounts/get", access(access_token));
  if (!answer) return answer.error();
  return read_accounts(answer->is_object() && answer->contains("accounts") ? (*answer)["accounts"] : json());
}

PlaidResult<PlaidInvestmentHistory> get_investment_transactions(const PlaidClient& client,
                                                                std::string_view access_token,
                                                                std::string_view start_date,
                                                                std::string_view end_date) {
  PlaidInvestmentHistory history;
  std::set<std::string> known;
  std::uint64_t offset = 0;
  while (true) {
    json body = access(access_token);
    body["start_date"] = start_date;
    body["end_date"] = end_date;
    body["options"] = json{{"count", kPageSize}, {"offset", offset}};
    PlaidResult<json> answer = post_json(client, "/investments/transactions/get", std::move(body));
    if (!answer) return answer.error();
    PlaidInvestmentPage page = read_investment_transactions(*answer);
    const std::size_t got = page.transactions.size();
    history.transactions.insert(history.transactions.end(), std::make_move_iterator(page.transactions.begin()),
                                std::make_move_iterator(page.transactions.end()));
    for (PlaidSecurity& s : page.securities) {
      if (known.insert(s.security_id).second) history.securities.push_back(std::move(s));
    }
    if (got == 0) break;
    offset += got;
    if (offset >= page.total) break;
  }
  return history;
}

PlaidResult<PlaidHoldings> get_holdings(const PlaidClient& client, std::string_view access_token) {
  PlaidResult<json> answer = post_json(client, "/investments/holdings/get", access(access_token));
  if (!answer) return answer.error();
  return read_holdings(*answer);
}

PlaidResult<std::optional<PlaidInstitution>> find_institution(const PlaidClient& client,
                                                              std::string_view institution_id) {
  json body{{"institution_id", institution_id},
            {"country_codes", json::array({"US", "IL"})},
            {"options", json{{"include_optional_metadata", true}}}};
  PlaidResult<json> answer = post_json(client, "/institutions/get_by_id", std::move(body));
  if (!answer) return answer.error();
  return read_institution(*answer);
}

PlaidResult<PlaidInstitution> get_institution(const PlaidClient& client, std::string_view institution_id) {
  PlaidResult<std::optional<PlaidInstitution>> found = find_institution(client, institution_id);
  if (!found) return found.error();
  if (*found) return std::move(**found);
  PlaidInstitution bare;
  bare.institution_id = std::string(institution_id);
  return bare;
}

PlaidResult<std::optional<std::string>> get_item_institution_id(const PlaidClient& client,
                                                                std::string_view access_token) {
  PlaidResult<json> answer = post_json(client, "/item/get", access(access_token));
  if (!answer) return answer.error();
  return text_at(*answer, {"item", "institution_id"});
}

}  // namespace tessary::connect::plaid
