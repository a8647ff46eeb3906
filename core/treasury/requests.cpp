// TreasuryDirect requests of treasury/requests.h.
//
// The FedInvest price pages are a form application: each form carries a hidden "_csrf" token and
// the server keeps the chosen date in the session's cookies, so one day's table takes
//   1. GET  selectSecurityPriceDate      its token (none: the pages have changed)
//   2. POST selectSecurityPriceDate      priceDate, _csrf, submit
//   3. GET  securityPriceDetail          its token (none: the day has no prices)
//   4. POST securityPriceDetail          the day's fields, fileType csv, _csrf -> the CSV
// A day without prices moves on to the day before with a fresh session, for at most eight days.
#include "core/treasury/requests.h"

#include <cassert>
#include <charconv>
#include <limits>

#include "core/base/services.h"
#include "core/ledger/accounts.h"

namespace tessary::treasury {

namespace {

// The public host of TreasuryDirect; TESSARY_TREASURY_SITE replaces it.
constexpr std::string_view kTreasurySite = "https://www.treasurydirect.gov";
constexpr std::string_view kFedInvest = "/GA-FI/FedInvest";
// Today and the seven days before it: a week covers weekends and holidays.
constexpr int kDaysTried = 8;

http::Request base_request(const TreasuryService& service, std::string_view path) {
  http::Request request;
  request.url = service.site + std::string(path);
  request.ca_file = service.ca_file;
  request.https_only = true;
  request.max_redirects = 5;
  request.max_body = http::kMaxTextBody;
  request.timeout = service.timeout;
  return request;
}

// Sends and turns a failure or an error status into its text.
Result<http::Response> send_checked(const http::Request& request) {
  auto sent = http::send(request);
  if (!sent) return request_error_text(std::nullopt, sent.error());
  if (sent->status >= 400) return request_error_text(sent->status, std::nullopt);
  return std::move(*sent);
}

Result<std::string> session_send(CookieSession& session, http::Request request) {
  ASSIGN_OR_RETURN(http::Response response, send_checked(with_session_cookies(session, std::move(request))));
  store_set_cookies(session, response);
  auto text = http::utf8_text(response.body);
  if (!text) return CoreError::invalid("FedInvest: " + text.error().display());
  return std::string(*text);
}

std::string_view trimmed(std::string_view text) { return ledger::trim_text(text); }

// One day's table; none when the day has no prices.
Result<std::optional<FedInvestTable>> fetch_day(const TreasuryService& service, Date day) {
  CookieSession session{&service, {}};
  const std::string select = std::string(kFedInvest) + "/selectSecurityPriceDate";
  const std::string detail = std::string(kFedInvest) + "/securityPriceDetail";
  ASSIGN_OR_RETURN(std::string select_page, cookie_get(session, select));
  const std::optional<std::string> select_token = form_token(select_page);
  if (!select_token) return CoreError::invalid("FedInvest page has changed (no form token)");
  ASSIGN_OR_RETURN(std::string chosen, cookie_post_form(session, select,
                                                        {{"priceDate", ledger::format_date(day)},
                                                         {"_csrf", *select_token},
                                                         {"submit", "Show Prices"}}));
  (void)chosen;  // the answer only moves the session on
  ASSIGN_OR_RETURN(std::string detail_page, cookie_get(session, detail));
  const std::optional<std::string> detail_token = form_token(detail_page);
  if (!detail_token) return std::optional<FedInvestTable>();
  ASSIGN_OR_RETURN(std::string csv,
                   cookie_post_form(session, detail,
                                    {{"priceDateDay", std::to_string(static_cast<unsigned>(day.day()))},
                                     {"priceDateMonth", std::to_string(static_cast<unsigned>(day.month()))},
                                     {"priceDateYear", std::to_string(static_cast<int>(day.year()))},
                                     {"fileType", "csv"},
                                     {"csv", "CSV FORMAT"},
                                     {"_csrf", *detail_token}}));
  std::map<std::string, FedInvestPrice> prices = parse_fedinvest_csv(csv);
  if (prices.empty()) return std::optional<FedInvestTable>();
  return std::optional<FedInvestTable>(FedInvestTable{day, std::move(prices)});
}

}  // namespace

TreasuryService treasury_service() {
  return TreasuryService{services::site("TREASURY", kTreasurySite), services::ca_file(),
                         std::chrono::milliseconds(60'000)};
}

CoreError request_error_text(std::optional<int> status, const std::optional<CoreError>& failure) {
  if (status) return CoreError::invalid("TreasuryDirect answered HTTP " + std::to_string(*status));
  std::string text = failure ? failure->display() : std::string();
  if (text.empty()) text = "network error";
  return CoreError::invalid("TreasuryDirect unreachable (" + text + ")");
}

Result<std::string> get_text(const TreasuryService& service, std::string_view path) {
  ASSIGN_OR_RETURN(http::Response response, send_checked(base_request(service, path)));
  auto text = http::utf8_text(response.body);
  if (!text) return CoreError::invalid("TreasuryDirect: " + text.error().display());
  return std::string(*text);
}

Result<std::string> cookie_get(CookieSession& session, std::string_view path) {
  assert(session.service != nullptr);
  return session_send(session, base_request(*session.service, path));
}

Result<std::string> cookie_post_form(CookieSession& session, std::string_view path,
                                     const std::vector<std::pair<std::string, std::string>>& fields) {
  assert(session.service != nullptr);
  http::Request request = base_request(*session.service, path);
  request.method = "POST";
  request.body = http::form_body(fields);
  return session_send(session, std::move(request));
}

void store_set_cookies(CookieSession& session, const http::Response& response) {
  for (const std::string& line : response.set_cookies()) {
    std::string_view pair = line;
    if (const std::size_t semi = pair.find(';'); semi != std::string_view::npos) pair = pair.substr(0, semi);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    session.cookies[std::string(trimmed(pair.substr(0, eq)))] = std::string(trimmed(pair.substr(eq + 1)));
  }
}

http::Request with_session_cookies(const CookieSession& session, http::Request request) {
  std::string cookies = cookie_header(session);
  if (cookies.empty()) {
    request.headers.push_back({"Cookie", ""});
  } else {
    request.cookies = std::move(cookies);
  }
  return request;
}

std::string cookie_header(const CookieSession& session) {
  std::string out;
  for (const auto& [name, value] : session.cookies) {
    if (!out.empty()) out += "; ";
    out += name + "=" + value;
  }
  return out;
}

Result<FedInvestTable> fetch_fedinvest_prices(const TreasuryService& service, Date today) {
  for (int k = 0; k < kDaysTried; ++k) {
    const Date day(std::chrono::sys_days(today) - std::chrono::days(k));
    ASSIGN_OR_RETURN(std::optional<FedInvestTable> table, fetch_day(service, day));
    if (table) return std::move(*table);
  }
  return CoreError::invalid("FedInvest has no prices for the past week");
}

std::optional<std::string> form_token(std::string_view html) {
  constexpr std::string_view kMarker = R"(name="_csrf" value=")";
  const std::size_t at = html.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = html.substr(at + kMarker.size());
  return std::string(rest.substr(0, rest.find('"')));
}

std::map<std::string, FedInvestPrice> parse_fedinvest_csv(std::string_view text) {
  std::map<std::string, FedInvestPrice> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    for (;;) {
      const std::size_t comma = line.find(',', from);
      fields.push_back(trimmed(line.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from)));
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    if (fields.size() < 8) continue;
    std::optional<std::int64_t> price;
    for (std::size_t i : {7u, 6u, 5u}) {
      const std::optional<std::int64_t> value = parse_decimal_e6(fields[i]);
      if (value && *value > 0) {
        price = value;
        break;
      }
    }
    if (!price) continue;
    std::string cusip(fields[0]);
    for (char& c : cusip) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    out[cusip] = FedInvestPrice{std::string(fields[1]), *price};
  }
  return out;
}

std::optional<std::int64_t> parse_decimal_e6(std::string_view text) {
  const std::size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  const bool negative = !whole.empty() && whole.front() == '-';
  if (!whole.empty() && (whole.front() == '-' || whole.front() == '+')) whole.remove_prefix(1);
  if (whole.empty()) return std::nullopt;
  for (char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t integer = 0;
  const auto [ptr, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), integer);
  if (ec != std::errc() || ptr != whole.data() + whole.size()) return std::nullopt;
  std::int64_t frac = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    const char c = i < fraction.size() ? fraction[i] : '0';
    if (c < '0' || c > '9') return std::nullopt;
    frac = frac * 10 + (c - '0');
  }
  // An integer part whose millionfold leaves 64 bits names no price the ledger can keep.
  if (integer > (std::numeric_limits<std::int64_t>::max() - frac) / 1'000'000) return std::nullopt;
  const std::int64_t value = integer * 1'000'000 + frac;
  return negative ? -value : value;
}

}  // namespace tessary::treasury
