// The libcurl wrapper behind http::send: one easy handle per call, torn down on every path.
#include "core/base/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

namespace tessary::http {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::optional<std::string> find_header(const std::vector<Header>& headers, std::string_view name) {
  for (const Header& h : headers) {
    if (same_name(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Digits only, no sign, no blanks, no overflow.
std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// What the callbacks of one transfer share.
struct Transfer {
  CURL* curl = nullptr;     // the easy handle, to ask for the status code
  const ChunkFn* on_chunk = nullptr;  // the caller's body receiver, or null
  ResponseHead head;        // the response being received; reset at each new status line
  bool follow_redirects = true;  // a 3xx with a Location is then not the final response
  int line_status = 0;      // status code read from the latest status line
  bool head_done = false;   // the blank line after the headers of a final response was seen
  std::string body;         // the body, when no receiver is set
  bool stopped = false;     // the receiver asked to stop
  std::optional<std::uint64_t> max_body;  // the request's cap on the body
  std::uint64_t received = 0;             // body bytes taken so far
  bool too_large = false;                 // the body went over max_body
  bool cut_body = false;                  // keep max_body bytes and end the transfer as a success
  bool cut = false;                       // the body was cut at max_body
  bool public_only = false;               // refuse private addresses (Request::public_only)
  const std::vector<std::string>* trusted_hosts = nullptr;
  std::string refused_host;               // the host refused as not public, if any
};

// Whether `ip` (numeric, v4 or v6) is one that no page may make the program reach: loopback,
// private, link-local, unique-local (fc00::/7), multicast or unspecified; v4-mapped v6 addresses
// are judged by their v4 part. An address that does not parse counts as private.
bool is_private_address(const std::string& ip) {
  unsigned char a[16];
  if (inet_pton(AF_INET, ip.c_str(), a) == 1) {
    const unsigned b0 = a[0], b1 = a[1];
    return b0 == 0 || b0 == 10 || b0 == 127 || (b0 == 169 && b1 == 254) || (b0 == 172 && (b1 & 0xF0) == 16) ||
           (b0 == 192 && b1 == 168) || (b0 >= 224 && b0 <= 239);
  }
  if (inet_pton(AF_INET6, ip.c_str(), a) != 1) return true;
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(a, mapped, 12) == 0) {
    return is_private_address(std::to_string(a[12]) + "." + std::to_string(a[13]) + "." + std::to_string(a[14]) +
                              "." + std::to_string(a[15]));
  }
  bool zero_to_14 = true;
  for (int i = 0; i < 15; ++i) zero_to_14 = zero_to_14 && a[i] == 0;
  if (zero_to_14 && (a[15] == 0 || a[15] == 1)) return true;  // :: and ::1
  return (a[0] & 0xFE) == 0xFC || (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) || a[0] == 0xFF;
}

// The host of an absolute address, lower-cased, without port, user or brackets.
std::string url_host(const char* url) {
  std::string out;
  CURLU* u = curl_url();
  if (!u) return out;
  char* host = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK && curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    out = host;
    curl_free(host);
  }
  curl_url_cleanup(u);
  if (out.size() >= 2 && out.front() == '[' && out.back() == ']') out = out.substr(1, out.size() - 2);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// Runs once a connection stands, before each request is sent (every redirect included).
int on_connected(void* user, char* ip, char* /*local_ip*/, int /*remote_port*/, int /*local_port*/) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->public_only || !is_private_address(ip)) return CURL_PREREQFUNC_OK;
  char* url = nullptr;
  curl_easy_getinfo(t->curl, CURLINFO_EFFECTIVE_URL, &url);
  const std::string host = url ? url_host(url) : std::string();
  if (t->trusted_hosts) {
    for (const std::string& trusted : *t->trusted_hosts) {
      if (!host.empty() && host == trusted) return CURL_PREREQFUNC_OK;
    }
  }
  t->refused_host = host;
  return CURL_PREREQFUNC_ABORT;
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line: an interim (100, redirect) response's headers are dropped.
    t->head = ResponseHead{};
    t->head_done = false;
    size_t blank = line.find(' ');
    t->line_status = blank == std::string_view::npos
                         ? 0
                         : std::atoi(std::string(line.substr(blank + 1, 3)).c_str());
    return line.size();
  }
  std::string_view content = trim(line);
  if (content.empty()) {
    // Interim answers and redirects that will be followed are not the final response.
    bool interim = t->line_status >= 100 && t->line_status < 200;
    bool redirect = t->follow_redirects && t->line_status >= 300 && t->line_status < 400 &&
                    find_header(t->head.headers, "Location").has_value();
    t->head_done = !interim && !redirect;
    return line.size();
  }
  size_t colon = content.find(':');
  if (colon == std::string_view::npos) return line.size();  // not a header; ignored
  t->head.headers.push_back(Header{std::string(trim(content.substr(0, colon))),
                                   std::string(trim(content.substr(colon + 1)))});
  return line.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (n == 0) return 0;
  t->received += n;
  if (t->max_body && t->received > *t->max_body && t->cut_body) {
    const std::uint64_t keep = n - (t->received - *t->max_body);
    if (keep > 0) t->body.append(data, static_cast<size_t>(keep));
    t->cut = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (t->max_body && t->received > *t->max_body) {
    t->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (!t->on_chunk || !*t->on_chunk) {
    t->body.append(data, n);
    return n;
  }
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  t->head.status = static_cast<int>(status);
  if (auto len = find_header(t->head.headers, "Content-Length")) {
    t->head.content_length = parse_unsigned(*len);
  } else {
    t->head.content_length.reset();
  }
  if (!(*t->on_chunk)(t->head, std::string_view(data, n))) {
    t->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// Appends one "Name: value" line; false when memory ran out (the list is then unchanged).
bool append_header(HeaderList& list, const std::string& line) {
  curl_slist* head = curl_slist_append(list.get(), line.c_str());
  if (!head) return false;
  if (!list) list.reset(head);  // the first append creates the list; later ones keep its head
  return true;
}

// Sets one option; the first failure is kept in `rc`.
template <typename V>
void set_option(CURL* c, CURLoption opt, V value, CURLcode& rc) {
  if (rc == CURLE_OK) rc = curl_easy_setopt(c, opt, value);
}

}  // namespace

std::optional<std::string> ResponseHead::header(std::string_view name) const {
  return find_header(headers, name);
}

std::optional<std::string> Response::header(std::string_view name) const {
  return find_header(headers, name);
}

std::vector<std::string> Response::set_cookies() const {
  std::vector<std::string> out;
  for (const Header& h : headers) {
    if (same_name(h.name, "Set-Cookie")) out.push_back(h.value);
  }
  return out;
}

std::string percent_encode(std::string_view text, std::string_view also_plain) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' ||
                       also_plain.find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

Body json_body(const nlohmann::json& value) { return Body{"application/json", value.dump()}; }

Body form_body(const std::vector<std::pair<std::string, std::string>>& fields) {
  // RFC 3986 unreserved characters stay; everything else is %XX (and a blank is "+", as forms do).
  auto encode = [](std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
        out.push_back(static_cast<char>(c));
      } else if (c == ' ') {
        out.push_back('+');
      } else {
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
      }
    }
    return out;
  };
  std::string data;
  for (const auto& [name, value] : fields) {
    if (!data.empty()) data.push_back('&');
    data += encode(name) + "=" + encode(value);
  }
  return Body{"application/x-www-form-urlencoded", std::move(data)};
}

Result<Response> send(const Request& request) {
  assert(request.method == "GET" || request.method == "POST");
  init_curl_once();
  const std::string sending_failed =
      request.hide_url ? std::string("error sending request: ")
                       : "error sending request for url (" + request.url + "): ";
  const std::string reading_failed =
      request.hide_url ? std::string("error reading response body: ")
                       : "error reading response body from url (" + request.url + "): ";

  EasyHandle easy(curl_easy_init());
  if (!easy) return CoreError::invalid(sending_failed + "the HTTP client could not start");
  CURL* c = easy.get();

  Transfer t;
  t.curl = c;
  t.on_chunk = &request.on_chunk;
  const bool follow = request.follow_redirects && request.max_redirects > 0;
  t.follow_redirects = follow;
  t.max_body = request.max_body;
  // A cut body is gathered here, so a cut needs no chunk receiver.
  t.cut_body = request.cut_body && request.max_body && !request.on_chunk;
  t.public_only = request.public_only;
  t.trusted_hosts = &request.trusted_hosts;
  HeaderList connect_to;
  for (const std::string& entry : request.connect_to) {
    if (!append_header(connect_to, entry)) return CoreError::invalid(sending_failed + "out of memory");
  }

  // Headers: Expect is switched off so that a POST is sent at once, not after a 100 Continue.
  HeaderList headers;
  bool headers_ok = append_header(headers, "Expect:");
  if (request.body) {
    headers_ok &= append_header(headers, "Content-Type: " + request.body->content_type);
  } else if (request.method == "POST") {
    headers_ok &= append_header(headers, "Content-Type:");  // an empty POST names no media type
  }
  if (!request.default_accept && !find_header(request.headers, "Accept")) {
    headers_ok &= append_header(headers, "Accept:");  // "Name:" alone drops the library's own
  }
  for (const Header& h : request.headers) {
    // "Name:" alone would drop the header; "Name;" is how the library sends one without a value.
    headers_ok &= append_header(headers, h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  if (!headers_ok) return CoreError::invalid(sending_failed + "out of memory");

  const char* protocols = request.https_only ? "https" : "http,https";
  CURLcode rc = CURLE_OK;
  set_option(c, CURLOPT_URL, request.url.c_str(), rc);
  set_option(c, CURLOPT_PROTOCOLS_STR, protocols, rc);
  // A redirect may never downgrade an https request to http.
  bool starts_https = request.url.rfind("https://", 0) == 0;
  set_option(c, CURLOPT_REDIR_PROTOCOLS_STR,
             (starts_https || request.https_only) ? "https" : protocols, rc);
  set_option(c, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L, rc);
  set_option(c, CURLOPT_MAXREDIRS, static_cast<long>(std::max(request.max_redirects, 0)), rc);
  set_option(c, CURLOPT_NOSIGNAL, 1L, rc);  // threads: no SIGALRM for name look-up time limits
  if (!request.user_agent.empty()) set_option(c, CURLOPT_USERAGENT, request.user_agent.c_str(), rc);
  set_option(c, CURLOPT_HTTPHEADER, headers.get(), rc);
  set_option(c, CURLOPT_SSL_VERIFYPEER, 1L, rc);
  set_option(c, CURLOPT_SSL_VERIFYHOST, 2L, rc);
  if (!request.ca_file.empty()) set_option(c, CURLOPT_CAINFO, request.ca_file.c_str(), rc);
  if (!request.cookies.empty()) set_option(c, CURLOPT_COOKIE, request.cookies.c_str(), rc);
  set_option(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()), rc);
  set_option(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()), rc);
  if (request.stall_timeout.count() > 0) {
    set_option(c, CURLOPT_LOW_SPEED_LIMIT, 1L, rc);
    set_option(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()), rc);
  }
  if (request.method == "POST") {
    const std::string& data = request.body ? request.body->data : std::string();
    set_option(c, CURLOPT_POST, 1L, rc);
    set_option(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()), rc);
    set_option(c, CURLOPT_COPYPOSTFIELDS, data.c_str(), rc);
  }
  if (connect_to) set_option(c, CURLOPT_CONNECT_TO, connect_to.get(), rc);
  if (request.public_only) {
    set_option(c, CURLOPT_PREREQFUNCTION, &on_connected, rc);
    set_option(c, CURLOPT_PREREQDATA, &t, rc);
  }
  set_option(c, CURLOPT_HEADERFUNCTION, &on_header_line, rc);
  set_option(c, CURLOPT_HEADERDATA, &t, rc);
  set_option(c, CURLOPT_WRITEFUNCTION, &on_body, rc);
  set_option(c, CURLOPT_WRITEDATA, &t, rc);
  if (rc != CURLE_OK) return CoreError::invalid(sending_failed + curl_easy_strerror(rc));

  char detail[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);  // cannot fail for a valid handle
  rc = curl_easy_perform(c);
  if (t.stopped) return CoreError::invalid("the transfer was stopped");
  if (!t.refused_host.empty() || (rc == CURLE_ABORTED_BY_CALLBACK && request.public_only)) {
    return CoreError::invalid(sending_failed + (t.refused_host.empty() ? "the host" : t.refused_host) +
                              " is not a public address");
  }
  if (t.cut && rc == CURLE_WRITE_ERROR) rc = CURLE_OK;  // the cut is the wanted end
  if (t.too_large) {
    return CoreError::invalid(reading_failed + "the answer is larger than " +
                              std::to_string(*request.max_body) + " bytes");
  }
  if (rc != CURLE_OK) {
    std::string reason = detail[0] ? std::string(detail) : std::string(curl_easy_strerror(rc));
    if (!t.head_done) return CoreError::invalid(sending_failed + reason);
    return CoreError::invalid(reading_failed + reason);
  }

  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  Response res;
  res.status = static_cast<int>(status);
  res.headers = std::move(t.head.headers);
  res.body = std::move(t.body);
  char* final_url = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &final_url) == CURLE_OK && final_url) res.final_url = final_url;
  return res;
}

Result<std::string_view> utf8_text(std::string_view body) {
  const auto* p = reinterpret_cast<const unsigned char*>(body.data());
  const std::size_t n = body.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The lead byte fixes the length and the range of the second byte (which rules out overlong
    // forms, surrogates and values past U+10FFFF); later bytes are plain continuations.
    std::size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return CoreError::invalid("the answer is not UTF-8 text");
    }
    if (n - i < length || p[i + 1] < lo || p[i + 1] > hi) return CoreError::invalid("the answer is not UTF-8 text");
    for (std::size_t k = 2; k < length; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return CoreError::invalid("the answer is not UTF-8 text");
    }
    i += length;
  }
  return body;
}

Result<std::string> url_scheme(std::string_view url) {
  init_curl_once();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed) return CoreError::invalid("invalid url '" + std::string(url) + "': out of memory");
  std::string text(url);
  CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0);
  char* scheme = nullptr;
  if (rc == CURLUE_OK) rc = curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
  if (rc != CURLUE_OK) {
    return CoreError::invalid("invalid url '" + text + "': " + curl_url_strerror(rc));
  }
  std::string out(scheme);
  curl_free(scheme);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

std::string_view reason_phrase(int status) {
  // The phrases of the IANA HTTP status code registry.
  struct Phrase {
    int status;
    std::string_view text;
  };
  static constexpr Phrase kPhrases[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"},
      {207, "Multi-Status"}, {208, "Already Reported"}, {226, "IM Used"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"},
      {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
      {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"},
      {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"},
      {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
      {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
      {424, "Failed Dependency"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
      {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"},
      {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
      {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  for (const Phrase& p : kPhrases) {
    if (p.status == status) return p.text;
  }
  return "";
}

}  // namespace tessary::http
