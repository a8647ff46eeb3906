#include "core/connect/link/page_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/base/platform.h"
#include "core/money/amounts.h"

namespace tessary::connect::link {

namespace {

using Clock = std::chrono::steady_clock;

// "{message} (os error {code})".
CoreError system_error(int code) {
  return CoreError::invalid(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
}

std::uint16_t port_of(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET) {
    return kFirstLinkPort;
  }
  return ntohs(addr.sin_port);
}

std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// A JavaScript string literal that cannot end the script element or the line it stands in.
std::string script_literal(std::string_view text) {
  const std::string quoted =
      nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    const char c = quoted[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < quoted.size() && quoted[i + 1] == '\x80' &&
               (quoted[i + 2] == '\xA8' || quoted[i + 2] == '\xA9')) {
      out += quoted[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool same_ascii_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// An unsigned decimal with an optional "+"; 0 for anything else (an overflow included).
std::size_t length_value(std::string_view v) {
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  if (v.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return 0;
    if (n > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) return 0;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return static_cast<std::size_t>(std::min<std::uint64_t>(n, SIZE_MAX));
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;  // the browser went away; nothing to tell it
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

constexpr std::string_view kForbidden = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kNoContent = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Reads one request from a connection; none when it stalls, breaks off or grows too long.
std::optional<LinkRequest> receive_request(int fd) {
  std::string received;
  char buf[4096];
  while (true) {
    auto state = read_link_request(received);
    if (auto* request = std::get_if<LinkRequest>(&state)) return std::move(*request);
    if (std::get<RequestState>(state) == RequestState::Dropped) return std::nullopt;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    received.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

LinkListener& LinkListener::operator=(LinkListener&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.release();
  }
  return *this;
}

LinkListener::~LinkListener() { close(); }

int LinkListener::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void LinkListener::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<LinkListener> bind_link_port(std::uint16_t first) {
  for (int i = 0; i < kLinkPortCount; ++i) {
    LinkListener listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.fd() < 0) continue;
    // The server closes each connection first, leaving it in TIME_WAIT for a minute; without
    // this the port of the last sign-in could not be bound again meanwhile. (On Linux it never
    // lets two listeners share a port.)
    const int on = 1;
    ::setsockopt(listener.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // best effort
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(first + i));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(listener.fd(), 16) == 0) {
      return listener;
    }
  }
  return CoreError::invalid("no local port free for the sign-in page (" + std::to_string(first) + "-" +
                            std::to_string(first + kLinkPortCount - 1) + ")");
}

std::string link_page_url(const LinkListener& listener) {
  return "http://127.0.0.1:" + std::to_string(port_of(listener.fd())) + "/";
}

Result<std::string> new_link_nonce() {
  ASSIGN_OR_RETURN(std::string uuid, ledger::new_id());
  return uuid + std::to_string(::getpid());
}

std::string render_link_page(std::string_view link_token, std::string_view nonce, std::string_view heading,
                             std::string_view script_site) {
  const std::string title = html_escape(heading);
  std::string page;
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<title>Tessary \xC2\xB7 " + title + "</title>\n";
  page +=
      "<style>\n"
      "body { font: 15px system-ui, sans-serif; max-width: 520px; margin: 60px auto 0; color: #1d1c19; }\n"
      "button { font: inherit; padding: 8px 18px; border-radius: 8px; border: 1px solid #234c8a; "
      "background: #2f6fd0; color: #fff; cursor: pointer; }\n"
      "#msg { margin-top: 18px; color: #555; }\n"
      "</style>\n</head>\n<body>\n";
  page += "<h2>" + title + "</h2>\n";
  page += "<p>Plaid will open the bank's own sign-in. Tessary is waiting; close this tab when it says done.</p>\n";
  page += "<button id=\"go\">Open the bank sign-in</button>\n<p id=\"msg\"></p>\n";
  page += "<script src=\"" + html_escape(script_site) + "/link/v2/stable/link-initialize.js\"></script>\n";
  page += "<script>\n";
  page += "const NONCE = " + script_literal(nonce) + ";\n";
  page += "const TOKEN = " + script_literal(link_token) + ";\n";
  page +=
      "const msg = document.getElementById('msg');\n"
      "function send(body) {\n"
      "  return fetch('/done', { method: 'POST', headers: { 'Content-Type': 'application/json' },\n"
      "    body: JSON.stringify(Object.assign({ nonce: NONCE }, body)) });\n"
      "}\n"
      "let lastError = null;\n"
      "const handler = Plaid.create({\n"
      "  token: TOKEN,\n"
      "  onSuccess(publicToken, metadata) {\n"
      "    const institution = metadata && metadata.institution ? metadata.institution.name : null;\n"
      "    send({ public_token: publicToken || '', institution }).finally(() => {\n"
      "      msg.textContent = 'Done. You can close this tab and go back to Tessary.';\n"
      "    });\n"
      "  },\n"
      "  onEvent(name, metadata) {\n"
      "    if (metadata && (metadata.error_code || metadata.error_message)) {\n"
      "      lastError = metadata.error_message || metadata.error_code;\n"
      "    }\n"
      "  },\n"
      "  onExit(err, metadata) {\n"
      "    const reason = err ? (err.display_message || err.error_message || err.error_code || null) : lastError;\n"
      "    const body = { exit: true };\n"
      "    if (reason) body.error = reason;\n"
      "    send(body).finally(() => {\n"
      "      msg.textContent = reason\n"
      "        ? 'The bank did not finish: ' + reason + '. Tessary explains what to do; you can close this tab.'\n"
      "        : 'Closed without finishing. You can close this tab.';\n"
      "    });\n"
      "  },\n"
      "});\n"
      "document.getElementById('go').addEventListener('click', () => handler.open());\n"
      "setTimeout(() => handler.open(), 400);\n"
      "</script>\n</body>\n</html>\n";
  return page;
}

std::variant<LinkRequest, RequestState> read_link_request(std::string_view received) {
  const std::size_t end = received.size() >= 4 ? received.find("\r\n\r\n") : std::string_view::npos;
  if (end == std::string_view::npos) {
    return received.size() > kMaxRequest ? RequestState::Dropped : RequestState::Waiting;
  }
  const std::string header = platform::lossy_utf8(received.substr(0, end));
  LinkRequest request;
  std::size_t body_length = 0;
  std::size_t line_start = 0;
  bool first = true;
  while (line_start <= header.size()) {
    std::size_t line_end = header.find("\r\n", line_start);
    if (line_end == std::string::npos) line_end = header.size();
    const std::string_view line(header.data() + line_start, line_end - line_start);
    if (first) {
      // Method and path: the first two words of the request line.
      std::size_t i = 0;
      auto word = [&]() {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        const std::size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        return std::string(line.substr(start, i - start));
      };
      request.method = word();
      request.path = word();
      first = false;
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      const std::string_view name = line.substr(0, colon);
      const std::string_view value = ledger::trim_text(line.substr(colon + 1));
      if (same_ascii_name(name, "content-length")) body_length = length_value(value);
      if (same_ascii_name(ledger::trim_text(name), "host")) request.host = std::string(value);
    }
    line_start = line_end + 2;
  }
  const std::size_t body_start = end + 4;
  if (body_length > kMaxRequest || received.size() - body_start < body_length) {
    if (received.size() > kMaxRequest) return RequestState::Dropped;
    return RequestState::Waiting;
  }
  request.body = platform::lossy_utf8(received.substr(body_start, body_length));
  return request;
}

std::optional<LinkPageResult> read_link_outcome(std::string_view body, std::string_view nonce) {
  const nlohmann::json posted = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (posted.is_discarded() || !posted.is_object()) return std::nullopt;
  auto it = posted.find("nonce");
  if (it == posted.end() || !it->is_string() || it->get_ref<const std::string&>() != nonce) return std::nullopt;
  const auto text = [&](const char* key) -> std::optional<std::string> {
    auto m = posted.find(key);
    if (m == posted.end() || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
  };
  LinkPageResult result;
  result.public_token = text("public_token");
  result.institution = text("institution");
  result.error = text("error");
  auto exit = posted.find("exit");
  result.exit = exit != posted.end() && exit->is_boolean() && exit->get<bool>();
  return result;
}

Result<LinkPageResult> serve_link_page(const LinkListener& listener, std::string_view page, std::string_view nonce,
                                       std::chrono::milliseconds limit) {
  const int flags = ::fcntl(listener.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(listener.fd(), F_SETFL, flags | O_NONBLOCK) != 0) return system_error(errno);
  const std::string host = "127.0.0.1:" + std::to_string(port_of(listener.fd()));
  const std::string page_answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                  std::to_string(page.size()) +
                                  "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + std::string(page);
  const auto start = Clock::now();
  while (true) {
    if (Clock::now() - start > limit) return CoreError::invalid("timed out waiting for the browser");
    const int conn = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        continue;
      }
      return system_error(errno);
    }
    timeval wait{5, 0};
    ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);  // best effort
    const int conn_flags = ::fcntl(conn, F_GETFL);
    if (conn_flags >= 0) ::fcntl(conn, F_SETFL, conn_flags & ~O_NONBLOCK);
    std::optional<LinkRequest> request = receive_request(conn);
    if (!request) {
      ::close(conn);
      continue;
    }
    if (request->host != host) {
      send_all(conn, kForbidden);
      ::close(conn);
      continue;
    }
    if (request->method != "POST" || request->path.size() < 5 || request->path.rfind("/done", 0) != 0) {
      send_all(conn, page_answer);
      ::close(conn);
      continue;
    }
    if (std::optional<LinkPageResult> outcome = read_link_outcome(request->body, nonce)) {
      send_all(conn, kNoContent);
      ::close(conn);
      return std::move(*outcome);
    }
    send_all(conn, kForbidden);
    ::close(conn);
  }
}

}  // namespace tessary::connect::link
