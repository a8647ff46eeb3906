// The program's one HTTP client: blocking GET and POST over libcurl.
//
// Every web request of the program goes through send(), so that the User-Agent, the time limits
// and TLS verification are decided here once. TLS peers are always verified (certificate chain and
// host name); only the set of trusted authorities can change, through Request::ca_file, which
// tests point at their own authority. Cookies are kept by the caller: it sends them in
// Request::cookies and reads new ones from Response::set_cookies(). Safe to call from any number
// of threads at once; each call uses its own connection.
//
//   http::Request req{.url = "https://example.invalid/rates.json"};
//   ASSIGN_OR_RETURN(http::Response res, http::send(req));
//   if (res.status != 200) return CoreError::invalid("...");
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"

namespace tessary::http {

// The User-Agent of the program's web requests unless a request names its own.
inline constexpr std::string_view kDefaultUserAgent = "Mozilla/5.0 (Tessary)";

// One header line; names compare without regard to letter case.
struct Header {
  std::string name;   // "Content-Type"
  std::string value;  // "application/json", leading and trailing blanks removed
};

// The status line and headers of the response whose body is being received.
struct ResponseHead {
  int status = 0;               // HTTP status code of the final response (after redirects)
  std::vector<Header> headers;  // in the order received; those of the final response only
  std::optional<std::uint64_t> content_length;  // "Content-Length" as an unsigned decimal, if valid

  // The value of the first header called `name` (letter case not counted); nullopt when absent.
  std::optional<std::string> header(std::string_view name) const;
};

// Called once per received piece of the body, in order, never with an empty piece. Returns false
// to stop the transfer (send() then fails with "the transfer was stopped").
using ChunkFn = std::function<bool(const ResponseHead& head, std::string_view chunk)>;

// A request body and its media type.
struct Body {
  std::string content_type;  // sent as "Content-Type"
  std::string data;          // the bytes sent
};

// One request. Only `url` is required.
struct Request {
  std::string method = "GET";   // "GET" or "POST"
  std::string url;              // absolute "http" or "https" address
  std::vector<Header> headers;  // extra headers, sent as given (after User-Agent and Cookie);
                                //   one with an empty value is sent empty
  std::optional<Body> body;     // POST only; nullopt sends an empty body without Content-Type
  std::string user_agent = std::string(kDefaultUserAgent);  // "User-Agent"; empty sends none
  std::string cookies;           // "Cookie" header ("a=1; b=2"); empty sends none
  bool default_accept = true;    // the client's own "Accept: */*"; false sends no Accept header
                                 //   but one named in `headers`
  std::string ca_file;           // PEM file of trusted authorities; empty: the system's store
  bool https_only = false;       // refuse "http", also as the target of a redirect
  bool follow_redirects = true;  // follow up to max_redirects redirects (never https to http)
  int max_redirects = 10;        // 0: a 3xx answer is the final response, like any other status
  // The longest body taken; a longer one breaks the transfer off with the read failure
  // "the answer is larger than {n} bytes". Unset: no limit.
  std::optional<std::uint64_t> max_body;
  // With max_body set: a longer body is cut to max_body bytes and the transfer ends there as a
  // success, instead of failing (icons take the leading bytes of whatever a site sends).
  bool cut_body = false;
  // Refuse to talk to a loopback, private, link-local, unique-local, multicast or unspecified
  // address (checked on the address connected, for every redirect too), except for the hosts of
  // `trusted_hosts`: addresses taken from web pages must not reach the user's own machine or LAN.
  // Refused: "error sending request for url ({url}): {host} is not a public address".
  bool public_only = false;
  std::vector<std::string> trusted_hosts;  // host names (no port) exempt from public_only
  // Test-only: "host:port:127.0.0.1:PORT" entries (curl's connect-to form) that make named hosts
  // connect to a local fake server while the address, TLS name and Host header stay the same.
  std::vector<std::string> connect_to;
  // Failure texts leave the address out ("error sending request: {reason}"): for addresses
  // that carry a secret, whose failures are shown and stored.
  bool hide_url = false;
  std::chrono::milliseconds connect_timeout{15'000};  // to open the connection
  std::chrono::milliseconds timeout{60'000};          // whole transfer; zero: none (big downloads)
  std::chrono::seconds stall_timeout{60};             // give up when no byte arrives for this long
  ChunkFn on_chunk;  // when set, receives the body; Response::body then stays empty
};

// A completed response.
struct Response {
  int status = 0;               // HTTP status code of the final response
  std::vector<Header> headers;  // of the final response, in the order received
  std::string body;             // whole body; empty when Request::on_chunk took it
  std::string final_url;        // the address that gave the final response, after redirects

  // The value of the first header called `name` (letter case not counted); nullopt when absent.
  std::optional<std::string> header(std::string_view name) const;
  // The values of every "Set-Cookie" header, in order.
  std::vector<std::string> set_cookies() const;
};

// The largest text body that a client of public data (quotes, rates, price pages) takes: their
// answers are kilobytes, so a body past 10 MiB is no answer of theirs and the transfer stops.
inline constexpr std::uint64_t kMaxTextBody = 10 * 1024 * 1024;

// ---- addresses ----

// `text` with every byte percent-encoded (%XX, upper-case hex) but the ASCII letters and digits,
// "-._~" and the characters of `also_plain`: a path segment or a query value that nothing in
// `text` can split or end.
std::string percent_encode(std::string_view text, std::string_view also_plain = {});

// ---- bodies ----

// A JSON body ("application/json"), written compactly.
Body json_body(const nlohmann::json& value);
// A form body ("application/x-www-form-urlencoded"), each name and value percent-encoded.
Body form_body(const std::vector<std::pair<std::string, std::string>>& fields);

// ---- sending ----

// Sends `request` and waits for the whole response, whatever its status.
// Returns the Response for every status code (a 404 or 500 is a Response, not an error).
// Invalid, with the text alone:
//   - "error sending request for url ({url}): {reason}" when no response arrived (bad address,
//     refused connection, TLS failure, time limit before the headers, an https-only refusal);
//   - "error reading response body from url ({url}): {reason}" when the transfer broke off after
//     the headers;
//   - "the transfer was stopped" when on_chunk returned false.
// With Request::hide_url the first two read "error sending request: {reason}" and
// "error reading response body: {reason}".
Result<Response> send(const Request& request);

// `body` as text. Invalid "the answer is not UTF-8 text" when it holds a byte sequence that is
// not well-formed UTF-8 (overlong forms, surrogates and code points past U+10FFFF included).
Result<std::string_view> utf8_text(std::string_view body);

// The scheme of an absolute address, in lower case ("https").
// Invalid "invalid url '{url}': {reason}" when the text is not an absolute address.
Result<std::string> url_scheme(std::string_view url);

// The standard reason phrase of an HTTP status code ("Not Found" for 404); empty when the code
// has none.
std::string_view reason_phrase(int status);

}  // namespace tessary::http
