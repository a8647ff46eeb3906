#include "core/base/http.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <string>
#include <thread>

#include "tests/support/https_server.h"

namespace tessary {
namespace {

using testing::FakeServer;

// Answers every request with what the server saw of it, as JSON.
void add_echo(httplib::Server& server) {
  auto echo = [](const httplib::Request& req, httplib::Response& res) {
    nlohmann::json seen = {
        {"method", req.method},
        {"user_agent", req.get_header_value("User-Agent")},
        {"cookie", req.get_header_value("Cookie")},
        {"accept", req.get_header_value("Accept")},
        {"content_type", req.get_header_value("Content-Type")},
        {"body", req.body},
    };
    res.set_header("Set-Cookie", "session=abc; Path=/");
    res.set_header("Set-Cookie", "theme=dark");
    res.set_content(seen.dump(), "application/json");
  };
  server.Get("/echo", echo);
  server.Post("/echo", echo);
}

http::Request request_to(const FakeServer& server, const std::string& path) {
  http::Request req;
  req.url = server.base_url() + path;
  req.ca_file = server.ca_file();
  return req;
}

TEST(Http, GetOverHttpsSendsUserAgentHeadersAndCookies) {
  FakeServer server;
  add_echo(server.routes());
  server.start();

  http::Request req = request_to(server, "/echo");
  req.cookies = "session=abc";
  req.headers.push_back({"Accept", "application/json"});
  auto res = http::send(req);
  ASSERT_TRUE(res.ok()) << res.error().display();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->header("content-type"), "application/json");
  EXPECT_EQ(res->set_cookies(), (std::vector<std::string>{"session=abc; Path=/", "theme=dark"}));
  auto seen = nlohmann::json::parse(res->body);
  EXPECT_EQ(seen["method"], "GET");
  EXPECT_EQ(seen["user_agent"], "Mozilla/5.0 (Tessary)");
  EXPECT_EQ(seen["cookie"], "session=abc");
  EXPECT_EQ(seen["accept"], "application/json");
}

// A header given with an empty value is sent, empty ("Name:"), not dropped. The test server reads
// the raw request: the usual test server leaves empty headers out of what it parses.
TEST(Http, AHeaderWithAnEmptyValueIsSentEmpty) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size), 0);
  std::string head;
  std::thread server([&] {
    const int peer = ::accept(listener, nullptr, nullptr);
    if (peer < 0) return;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(peer, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!::write(peer, answer.data(), answer.size());  // the client's result is what is checked
    ::close(peer);
  });
  http::Request req;
  req.url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  req.headers.push_back({"Cookie", ""});
  auto res = http::send(req);
  server.join();
  ::close(listener);
  ASSERT_TRUE(res.ok()) << res.error().display();
  EXPECT_NE(head.find("\r\nCookie:\r\n"), std::string::npos) << head;
}

TEST(Http, PercentEncodeKeepsTheUnreservedAndTheGivenBytes) {
  struct Row {
    const char* name;
    std::string text;
    const char* also_plain;
    const char* encoded;
  };
  const Row rows[] = {
      {"empty", "", "", ""},
      {"unreserved stay", "AZaz09-._~", "", "AZaz09-._~"},
      {"delimiters, blank, non-ASCII", "a b/c?d#e%f\xc3\xa9", "", "a%20b%2Fc%3Fd%23e%25f%C3%A9"},
      {"control and top bytes", std::string("\0\x1f\x7f\xff", 4), "", "%00%1F%7F%FF"},
      {"given bytes stay", "a:b/c@d", ":/", "a:b/c%40d"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(http::percent_encode(row.text, row.also_plain), row.encoded);
  }
}

TEST(Http, PostSendsJsonAndFormBodies) {
  FakeServer server;
  add_echo(server.routes());
  server.start();

  struct Row {
    const char* name;
    http::Body body;
    const char* content_type;
    const char* data;
  };
  const Row rows[] = {
      {"json", http::json_body({{"a", 1}, {"b", "x y"}}), "application/json",
       R"({"a":1,"b":"x y"})"},
      {"form escapes", http::form_body({{"q", "a b&c=d"}, {"ü", "~ok-._"}}),
       "application/x-www-form-urlencoded", "q=a+b%26c%3Dd&%C3%BC=~ok-._"},
      {"empty form", http::form_body({}), "application/x-www-form-urlencoded", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    http::Request req = request_to(server, "/echo");
    req.method = "POST";
    req.body = row.body;
    auto res = http::send(req);
    ASSERT_TRUE(res.ok()) << res.error().display();
    auto seen = nlohmann::json::parse(res->body);
    EXPECT_EQ(seen["method"], "POST");
    EXPECT_EQ(seen["content_type"], row.content_type);
    EXPECT_EQ(seen["body"], row.data);
  }
}

TEST(Http, ErrorStatusesAreResponsesNotFailures) {
  FakeServer server;
  server.routes().Get("/gone", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no such thing", "text/plain");
  });
  server.routes().Get("/broken",
                      [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  server.start();

  auto gone = http::send(request_to(server, "/gone"));
  ASSERT_TRUE(gone.ok()) << gone.error().display();
  EXPECT_EQ(gone->status, 404);
  EXPECT_EQ(gone->body, "no such thing");
  auto broken = http::send(request_to(server, "/broken"));
  ASSERT_TRUE(broken.ok()) << broken.error().display();
  EXPECT_EQ(broken->status, 500);
}

TEST(Http, RefusesPeersItCannotVerify) {
  FakeServer server;
  add_echo(server.routes());
  server.start();

  // The system's authorities do not know the test authority.
  http::Request req = request_to(server, "/echo");
  req.ca_file.clear();
  auto res = http::send(req);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().display().rfind("error sending request for url (" + req.url + "): ", 0), 0u)
      << res.error().display();

  // Another authority's certificate for the same name is refused too.
  FakeServer other;
  other.start();
  req.ca_file = other.ca_file();
  EXPECT_FALSE(http::send(req).ok());
}

TEST(Http, HttpsOnlyRefusesHttpAndDowngradingRedirects) {
  FakeServer plain(FakeServer::Scheme::Http);
  add_echo(plain.routes());
  plain.start();
  FakeServer secure;
  const std::string plain_echo = plain.base_url() + "/echo";
  secure.routes().Get("/moved", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain_echo);
  });
  secure.start();

  http::Request direct = request_to(plain, "/echo");
  EXPECT_TRUE(http::send(direct).ok());  // plain http is allowed unless refused
  direct.https_only = true;
  auto refused = http::send(direct);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().display().find("sending request"), std::string::npos);

  // An https request never follows a redirect to http, even without https_only.
  auto redirected = http::send(request_to(secure, "/moved"));
  ASSERT_FALSE(redirected.ok());
  EXPECT_NE(redirected.error().display().find("sending request"), std::string::npos);
}

TEST(Http, UnreachableServerIsASendingError) {
  std::string url;
  {
    FakeServer gone;
    gone.start();
    url = gone.base_url() + "/x";
  }  // the port is closed again
  http::Request req;
  req.url = url;
  auto res = http::send(req);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().display().rfind("error sending request for url (" + url + "): ", 0), 0u)
      << res.error().display();
}

TEST(Http, ChunksCarryTheHeadAndCanStopTheTransfer) {
  const std::string payload(200'000, 'x');
  FakeServer server;
  server.routes().Get("/sized", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(payload, "application/octet-stream");
  });
  server.routes().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    auto send_in_pieces = [&](size_t, httplib::DataSink& sink) {
      for (size_t at = 0; at < payload.size(); at += 50'000) {
        sink.write(payload.data() + at, 50'000);
      }
      sink.done();
      return true;
    };
    res.set_chunked_content_provider("application/octet-stream", send_in_pieces);
  });
  server.start();

  struct Row {
    const char* path;
    std::optional<std::uint64_t> length;
  };
  for (const Row& row : {Row{"/sized", payload.size()}, Row{"/chunked", std::nullopt}}) {
    SCOPED_TRACE(row.path);
    std::string got;
    http::Request req = request_to(server, row.path);
    req.on_chunk = [&](const http::ResponseHead& head, std::string_view chunk) {
      EXPECT_EQ(head.status, 200);
      EXPECT_EQ(head.content_length, row.length);
      EXPECT_FALSE(chunk.empty());
      got.append(chunk);
      return true;
    };
    auto res = http::send(req);
    ASSERT_TRUE(res.ok()) << res.error().display();
    EXPECT_TRUE(res->body.empty());
    EXPECT_EQ(got, payload);
  }

  http::Request stop = request_to(server, "/sized");
  stop.on_chunk = [](const http::ResponseHead&, std::string_view) { return false; };
  auto stopped = http::send(stop);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().display(), "the transfer was stopped");
}

TEST(Http, BodyThatBreaksOffIsAReadingError) {
  FakeServer server;
  server.routes().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
    // Promises 5000 bytes, sends 1000, then drops the connection.
    res.set_content_provider(5000, "application/octet-stream",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;
                               sink.write(std::string(1000, 'x').data(), 1000);
                               return true;
                             });
  });
  server.start();

  http::Request req = request_to(server, "/cut");
  auto res = http::send(req);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().display().rfind("error reading response body from url (" + req.url + "): ", 0),
            0u)
      << res.error().display();
}

TEST(Http, UrlSchemeAndReasonPhrases) {
  EXPECT_EQ(*http::url_scheme("HTTPS://example.invalid/a"), "https");
  EXPECT_EQ(*http::url_scheme("http://127.0.0.1:8/"), "http");
  auto bad = http::url_scheme("not an address");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().display().rfind("invalid url 'not an address': ", 0), 0u);

  EXPECT_EQ(http::reason_phrase(404), "Not Found");
  EXPECT_EQ(http::reason_phrase(500), "Internal Server Error");
  EXPECT_EQ(http::reason_phrase(299), "");
}

}  // namespace
}  // namespace tessary

namespace tessary {
namespace {

TEST(HttpText, AcceptsWellFormedUtf8Only) {
  const struct {
    const char* name;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"ASCII", "{\"a\":1}", true},
      {"two, three and four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"empty", "", true},
      {"a lone continuation byte", "\x80", false},
      {"Latin-1", "caf\xE9", false},
      {"an overlong slash", "\xC0\xAF", false},
      {"an overlong three-byte form", "\xE0\x80\xAF", false},
      {"a surrogate", "\xED\xA0\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"cut short", "\xE2\x82", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = http::utf8_text(c.bytes);
    EXPECT_EQ(text.ok(), c.ok);
    if (!text.ok()) {
      EXPECT_EQ(text.error().display(), "the answer is not UTF-8 text");
    }
  }
}

TEST(HttpText, ABodyOverTheCapStopsTheTransfer) {
  testing::FakeServer server;
  server.routes().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(http::kMaxTextBody + 1, 'x'), "text/plain");
  });
  server.routes().Get("/fits", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(http::kMaxTextBody, 'x'), "text/plain");
  });
  server.start();
  http::Request req;
  req.url = server.base_url() + "/big";
  req.ca_file = server.ca_file();
  req.max_body = http::kMaxTextBody;
  auto big = http::send(req);
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.error().display().find("the answer is larger than 10485760 bytes"), std::string::npos)
      << big.error().display();
  req.url = server.base_url() + "/fits";
  auto fits = http::send(req);
  ASSERT_TRUE(fits.ok()) << fits.error().display();
  EXPECT_EQ(fits->body.size(), http::kMaxTextBody);
}

}  // namespace
}  // namespace tessary
