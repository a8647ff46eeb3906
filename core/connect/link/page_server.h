// The local sign-in page of a Plaid link: a listener on 127.0.0.1 (the first free port of
// 8974..8978), the page that starts Plaid's hosted Link script, and the server that hands the page
// out and waits for the page's one outcome post to "/done".
//
// The outcome counts only when it carries this sign-in's nonce, and a request is answered only
// when its Host is "127.0.0.1:{port}": a web site that rebinds its own name to 127.0.0.1 would
// otherwise read the page, and with it the link token and the nonce (403 and no page; serving goes
// on). Connections are served one at a time, each closed after its one answer; one that stalls
// 5 seconds, breaks off or sends more than 1 MiB without a whole request is dropped unanswered.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/error.h"

namespace tessary::connect::link {

inline constexpr std::uint16_t kFirstLinkPort = 8974;
inline constexpr int kLinkPortCount = 5;
inline constexpr std::size_t kMaxRequest = 1u << 20;
inline constexpr std::chrono::seconds kSignInLimit{900};
// Where Plaid's hosted Link script lives, unless TESSARY_PLAID_LINK_SITE names another.
inline constexpr std::string_view kLinkScriptSite = "https://cdn.plaid.com";

// What the page posted.
struct LinkPageResult {
  std::optional<std::string> public_token;  // "public_token" when a string ("" included)
  std::optional<std::string> institution;   // "institution" when a string
  std::optional<std::string> error;         // "error" when a string
  bool exit = false;                        // "exit" when a JSON true
  bool operator==(const LinkPageResult&) const = default;
};

// A listening socket, closed when it goes away.
class LinkListener {
 public:
  explicit LinkListener(int fd = -1) : fd_(fd) {}
  LinkListener(LinkListener&& o) noexcept : fd_(o.release()) {}
  LinkListener& operator=(LinkListener&& o) noexcept;
  LinkListener(const LinkListener&) = delete;
  LinkListener& operator=(const LinkListener&) = delete;
  ~LinkListener();
  int fd() const { return fd_; }
  int release();
  void close();

 private:
  int fd_;
};

// Binds 127.0.0.1 at the first free port of `first` .. `first`+4. Invalid
// "no local port free for the sign-in page (8974-8978)" (with the range tried).
Result<LinkListener> bind_link_port(std::uint16_t first = kFirstLinkPort);
// "http://127.0.0.1:{port}/"; 8974 when the socket cannot tell its port.
std::string link_page_url(const LinkListener& listener);
// A random version-4 UUID followed by the process id.
Result<std::string> new_link_nonce();
// The page: the heading as escaped HTML, the link token and nonce as JavaScript literals (with
// "<", ">", "&", U+2028 and U+2029 escaped), Plaid's script from `script_site`.
std::string render_link_page(std::string_view link_token, std::string_view nonce, std::string_view heading,
                             std::string_view script_site);

// One request as read from a connection.
struct LinkRequest {
  std::string method;
  std::string path;
  std::string host;  // the last "Host" header, trimmed; empty without one
  std::string body;
};
// Reads a request from the bytes received so far. A request: the header is complete and the body
// length (the last Content-Length, unsigned decimal with an optional "+", else 0) has arrived.
// Waiting: more bytes are needed. Dropped: over `kMaxRequest` without a whole request.
enum class RequestState { Waiting, Dropped };
std::variant<LinkRequest, RequestState> read_link_request(std::string_view received);
// The outcome of a posted body, when it carries `nonce`; none otherwise (not JSON, no nonce).
std::optional<LinkPageResult> read_link_outcome(std::string_view body, std::string_view nonce);

// Serves the page until the outcome arrives. Invalid: "timed out waiting for the browser" after
// `limit`, or the system's text when the listener fails.
Result<LinkPageResult> serve_link_page(const LinkListener& listener, std::string_view page, std::string_view nonce,
                                       std::chrono::milliseconds limit);

}  // namespace tessary::connect::link
