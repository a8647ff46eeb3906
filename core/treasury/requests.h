// Requests to TreasuryDirect's web server: a plain GET, a session that keeps cookies across a
// form exchange, the FedInvest price table of the latest day with prices, and the readers of what
// they answer (the form token, the price CSV, published decimals).
//
// Every request blocks its thread for up to 60 seconds, so callers run them in a blocking job.
// Failures are Invalid with the whole text: "TreasuryDirect answered HTTP {}",
// "TreasuryDirect unreachable ({})", "TreasuryDirect: {}" and "FedInvest: {}" for a body that does
// not read.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/base/http.h"
#include "core/money/amounts.h"

namespace tessary::treasury {

// Where TreasuryDirect is reached.
struct TreasuryService {
  std::string site;                           // base address without trailing "/"
  std::string ca_file;                        // PEM authorities; empty: the system's store
  std::chrono::milliseconds timeout{60'000};  // the whole exchange of one request
};

// The service of the settings: TESSARY_TREASURY_SITE (else the public host), the services'
// authority file, 60 seconds.
TreasuryService treasury_service();

// One attempt's cookies, name -> value, one value per name. Never stored.
struct CookieSession {
  const TreasuryService* service = nullptr;  // REQUIRES: set
  std::map<std::string, std::string> cookies;
};

// A security of the price table.
struct FedInvestPrice {
  std::string type;           // as published: "TIPS", "MARKET BASED NOTE", ...
  std::int64_t price_e6 = 0;  // the published price times 10^6, above 0
};

// The price table of one day.
struct FedInvestTable {
  Date date;                                     // the day the prices are for
  std::map<std::string, FedInvestPrice> prices;  // by CUSIP, ASCII letters upper-cased
};

// ---- requests ----

// GET `path` (below the service's address) without cookies. The texts of request_error_text, or
// "TreasuryDirect: {}" when the body is not text.
Result<std::string> get_text(const TreasuryService& service, std::string_view path);
// GET within the session: its cookies sent, the answer's kept. "FedInvest: {}" for a body that is
// not text; the texts of request_error_text (and no cookie kept) for a failed request.
Result<std::string> cookie_get(CookieSession& session, std::string_view path);
// As cookie_get, a POST of `fields` form-encoded in their order.
Result<std::string> cookie_post_form(CookieSession& session, std::string_view path,
                                     const std::vector<std::pair<std::string, std::string>>& fields);
// Keeps each "Set-Cookie" of `response`: the text before ";" split at its first "=", both sides
// trimmed, replacing a cookie of the same name; a text without "=" is ignored.
void store_set_cookies(CookieSession& session, const http::Response& response);
// "name=value" of every kept cookie joined with "; "; empty without cookies.
std::string cookie_header(const CookieSession& session);
// `request` with the session's "Cookie" header, which every request of a session carries: the
// kept cookies, or an empty header while none is kept (the server's first request sees one too).
http::Request with_session_cookies(const CookieSession& session, http::Request request);
// The failure of a request: "TreasuryDirect answered HTTP {}" for a status of 400 or above (pass
// it as `status`), else "TreasuryDirect unreachable ({})" with the client's text or "network error".
CoreError request_error_text(std::optional<int> status, const std::optional<CoreError>& failure);

// The price table of today or, day by day, of the latest of the seven days before it that has
// prices, each day tried with a fresh session. Invalid: a failed request (no other day tried),
// "FedInvest page has changed (no form token)", "FedInvest has no prices for the past week".
Result<FedInvestTable> fetch_fedinvest_prices(const TreasuryService& service, Date today);

// ---- readers ----

// The value after the first `name="_csrf" value="` up to the next '"' (or the end); none without it.
std::optional<std::string> form_token(std::string_view html);
// CUSIP -> (type, price) of the lines of eight or more fields whose eighth, else seventh, else
// sixth field reads as a decimal above 0; a later line of a CUSIP replaces an earlier one.
std::map<std::string, FedInvestPrice> parse_fedinvest_csv(std::string_view text);
// A decimal as an integer times 10^6: an optionally signed integer part of digits (within 64 bits
// once scaled), an optional "." and fraction digits of which the first six count (cut, not
// rounded). None for anything else: "", "-", ".5", "1.2x", an integer part too large to scale.
std::optional<std::int64_t> parse_decimal_e6(std::string_view text);

}  // namespace tessary::treasury
