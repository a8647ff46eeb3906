#include "core/connect/simplefin/client.h"

#include <ctime>
#include <set>

#include <nlohmann/json.hpp>

#include "core/base/http.h"
#include "core/base/platform.h"
#include "core/base/services.h"
#include "core/encrypt/protection.h"
#include "core/money/amounts.h"

namespace tessary::connect::simplefin {

namespace {

using nlohmann::json;

constexpr const char* kNotBase64 =
    "that is not a SimpleFIN setup token (it should be one long line of letters and digits)";
constexpr const char* kNotToken = "that is not a SimpleFIN setup token";
constexpr std::string_view kHttps = "https://";

// The byte forms of the multi-byte White_Space characters (U+0085, U+00A0, U+1680, U+2000..200A,
// U+2028, U+2029, U+202F, U+205F, U+3000).
std::size_t white_space_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  const unsigned char c = b(0);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;
  if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF)) {
    return 3;
  }
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;
  return 0;
}

std::string without_white_space(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (std::size_t n = white_space_at(s, i)) {
      i += n;
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

http::Request request_to(std::string url) {
  http::Request req;
  req.url = std::move(url);
  req.user_agent.clear();
  req.default_accept = false;  // the protocol names every header a request carries
  req.ca_file = services::ca_file();
  req.https_only = true;
  req.max_redirects = 0;
  req.hide_url = true;
  req.connect_timeout = std::chrono::seconds(30);
  req.timeout = std::chrono::seconds(60);
  req.max_body = kMaxAnswer;
  return req;
}

// The transport failure as the user reads it: no answer, or an answer that broke off.
CoreError transport_failure(const CoreError& e) {
  if (e.text().rfind("error reading response body", 0) == 0) return CoreError::invalid("SimpleFIN: " + e.text());
  return CoreError::invalid("SimpleFIN unreachable: " + e.text());
}

// ---- the strict answer reader ----

struct Unreadable {
  std::string reason;
};

[[noreturn]] void unreadable(std::string reason) { throw Unreadable{std::move(reason)}; }

const json* find(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string where(const std::string& path, const char* key) { return "`" + std::string(key) + "` of " + path; }

std::string required_text(const json& object, const char* key, const std::string& path) {
  const json* v = find(object, key);
  if (v == nullptr) unreadable("missing field " + where(path, key));
  if (!v->is_string()) unreadable("invalid type for " + where(path, key) + ", expected a string");
  return v->get<std::string>();
}

std::optional<std::string> optional_text(const json& object, const char* key, const std::string& path,
                                         bool null_allowed) {
  const json* v = find(object, key);
  if (v == nullptr || (null_allowed && v->is_null())) return std::nullopt;
  if (!v->is_string()) unreadable("invalid type for " + where(path, key) + ", expected a string");
  return v->get<std::string>();
}

std::optional<std::int64_t> optional_integer(const json& object, const char* key, const std::string& path,
                                             bool null_allowed) {
  const json* v = find(object, key);
  if (v == nullptr || (null_allowed && v->is_null())) return std::nullopt;
  if (!v->is_number_integer() ||
      (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
    unreadable("invalid value for " + where(path, key) + ", expected a 64-bit integer");
  }
  return v->get<std::int64_t>();
}

const json& object_at(const json& v, const std::string& path) {
  if (!v.is_object()) unreadable("invalid type for " + path + ", expected an object");
  return v;
}

const json* array_member(const json& object, const char* key, const std::string& path) {
  const json* v = find(object, key);
  if (v == nullptr) return nullptr;
  if (!v->is_array()) unreadable("invalid type for " + where(path, key) + ", expected an array");
  return v;
}

Txn read_txn(const json& v, const std::string& path) {
  const json& o = object_at(v, path);
  Txn t;
  t.id = required_text(o, "id", path);
  t.posted = optional_integer(o, "posted", path, false).value_or(0);
  t.amount = required_text(o, "amount", path);
  t.description = optional_text(o, "description", path, false).value_or("");
  t.payee = optional_text(o, "payee", path, true);
  t.memo = optional_text(o, "memo", path, true);
  if (const json* pending = find(o, "pending")) {
    if (!pending->is_boolean()) unreadable("invalid type for " + where(path, "pending") + ", expected a boolean");
    t.pending = pending->get<bool>();
  }
  return t;
}

Account read_account(const json& v, const std::string& path) {
  const json& o = object_at(v, path);
  Account a;
  a.id = required_text(o, "id", path);
  a.name = required_text(o, "name", path);
  a.currency = optional_text(o, "currency", path, false).value_or("");
  a.balance = optional_text(o, "balance", path, true);
  a.available_balance = optional_text(o, "available-balance", path, true);
  a.balance_date = optional_integer(o, "balance-date", path, true);
  if (const json* org = find(o, "org"); org != nullptr && !org->is_null()) {
    const std::string org_path = "`org` of " + path;
    const json& oo = object_at(*org, org_path);
    a.org = Org{optional_text(oo, "name", org_path, true), optional_text(oo, "domain", org_path, true)};
  }
  if (const json* txns = array_member(o, "transactions", path)) {
    for (std::size_t i = 0; i < txns->size(); ++i) {
      a.transactions.push_back(read_txn((*txns)[i], "transactions[" + std::to_string(i) + "] of " + path));
    }
  }
  return a;
}

}  // namespace

Result<std::string> decode_setup_token(std::string_view token) {
  const std::string compact = without_white_space(token);
  std::optional<encrypt::Bytes> bytes = encrypt::base64_decode(compact);
  if (!bytes && compact.find_first_of("+/") == std::string::npos) {
    std::string standard = compact;
    for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
    bytes = encrypt::base64_decode(standard);
  }
  if (!bytes) return CoreError::invalid(kNotBase64);
  const std::string text(bytes->begin(), bytes->end());
  if (platform::lossy_utf8(text) != text || text.rfind(kHttps, 0) != 0) return CoreError::invalid(kNotToken);
  return std::string(ledger::trim_text(text));
}

Result<std::string> claim_setup_token(std::string_view token) {
  ASSIGN_OR_RETURN(std::string claim_url, decode_setup_token(token));
  http::Request req = request_to(claim_url);
  req.method = "POST";
  Result<http::Response> sent = http::send(req);
  if (!sent) return transport_failure(sent.error());
  if (sent->status == 403) {
    return CoreError::invalid(
        "SimpleFIN refused the token: it has been used already, or it expired. Make a new one at the Bridge and "
        "paste that.");
  }
  if (sent->status >= 300) {
    return CoreError::invalid("SimpleFIN refused the token (HTTP " + std::to_string(sent->status) + ")");
  }
  std::string access(ledger::trim_text(sent->body));
  if (access.rfind(kHttps, 0) != 0) {
    return CoreError::invalid("SimpleFIN answered with something that is not an access URL");
  }
  return access;
}

Result<AccountSet> fetch_accounts(std::string_view access_url, Date first_day) {
  if (access_url.rfind(kHttps, 0) != 0) return CoreError::invalid("the SimpleFIN access URL is not https");
  const std::string_view rest = access_url.substr(kHttps.size());
  const std::size_t at = rest.find('@');
  if (at == std::string_view::npos) return CoreError::invalid("the SimpleFIN access URL carries no credentials");
  const std::string_view credentials = rest.substr(0, at);
  std::string_view host = rest.substr(at + 1);
  while (!host.empty() && host.back() == '/') host.remove_suffix(1);

  http::Request req = request_to(std::string(kHttps) + std::string(host) +
                                 "/accounts?start-date=" + std::to_string(local_midnight(first_day)) + "&pending=1");
  req.headers.push_back(http::Header{
      "Authorization",
      "Basic " + encrypt::base64_encode(reinterpret_cast<const unsigned char*>(credentials.data()), credentials.size())});
  Result<http::Response> sent = http::send(req);
  if (!sent) return transport_failure(sent.error());
  if (sent->status == 402) return CoreError::invalid("SimpleFIN says the Bridge subscription needs paying");
  if (sent->status == 403) {
    return CoreError::invalid(
        "SimpleFIN no longer accepts this connection (the access was revoked at the Bridge, or the subscription "
        "ended). Connect again with a new setup token.");
  }
  if (sent->status >= 300) {
    return CoreError::invalid("SimpleFIN download failed (HTTP " + std::to_string(sent->status) + ")");
  }
  return parse_answer(sent->body);
}

Result<AccountSet> parse_answer(std::string_view body) {
  const std::string prefix = "SimpleFIN sent something unreadable: ";
  // A key given twice in one object is refused: the reader would otherwise keep one silently.
  std::vector<std::set<std::string>> keys;
  std::optional<std::string> repeated;
  const json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) keys.emplace_back();
    if (event == json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
    if (event == json::parse_event_t::key && !keys.empty() && !keys.back().insert(parsed.get<std::string>()).second &&
        !repeated) {
      repeated = parsed.get<std::string>();
    }
    return true;
  };
  json root;
  try {
    root = json::parse(body.begin(), body.end(), watch);
  } catch (const json::exception& e) {  // a syntax error, or a number beyond any double
    return CoreError::invalid(prefix + e.what());
  }
  if (repeated) return CoreError::invalid(prefix + "duplicate field `" + *repeated + "`");
  try {
    const json& o = object_at(root, "the answer");
    AccountSet set;
    if (const json* errors = array_member(o, "errors", "the answer")) {
      for (std::size_t i = 0; i < errors->size(); ++i) {
        if (!(*errors)[i].is_string()) unreadable("invalid type for errors[" + std::to_string(i) + "], expected a string");
        set.errors.push_back((*errors)[i].get<std::string>());
      }
    }
    if (const json* accounts = array_member(o, "accounts", "the answer")) {
      for (std::size_t i = 0; i < accounts->size(); ++i) {
        set.accounts.push_back(read_account((*accounts)[i], "accounts[" + std::to_string(i) + "]"));
      }
    }
    return set;
  } catch (const Unreadable& u) {
    return CoreError::invalid(prefix + u.reason);
  }
}

std::int64_t local_midnight(Date day) {
  std::optional<std::int64_t> earliest;
  for (int dst : {1, 0}) {
    std::tm t{};
    t.tm_year = static_cast<int>(day.year()) - 1900;
    t.tm_mon = static_cast<int>(static_cast<unsigned>(day.month())) - 1;
    t.tm_mday = static_cast<int>(static_cast<unsigned>(day.day()));
    t.tm_isdst = dst;
    const std::time_t at = std::mktime(&t);
    // mktime moves a time that does not exist (or the wrong DST flag) elsewhere: keep only exact hits.
    if (at == static_cast<std::time_t>(-1) || t.tm_isdst != dst || t.tm_hour != 0 || t.tm_min != 0 ||
        t.tm_mday != static_cast<int>(static_cast<unsigned>(day.day()))) {
      continue;
    }
    if (!earliest || at < *earliest) earliest = at;
  }
  return earliest.value_or(0);
}

}  // namespace tessary::connect::simplefin
