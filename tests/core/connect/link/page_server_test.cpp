#include "core/connect/link/page_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace tessary::connect::link {
namespace {

using namespace std::chrono_literals;

// A client connection to the server under test.
class Conn {
 public:
  explicit Conn(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~Conn() { ::close(fd_); }
  void send(std::string_view s) { ASSERT_EQ(::send(fd_, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size())); }
  std::string answer() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int fd_;
};

int port_of(const LinkListener& l) { return std::stoi(link_page_url(l).substr(17)); }

// An ephemeral loopback listener, so that these tests do not contend for the sign-in ports.
LinkListener any_port() {
  LinkListener l(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(l.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(::listen(l.fd(), 8), 0);
  return l;
}

std::string post(const std::string& host, const std::string& body, const std::string& length_line) {
  return "POST /done HTTP/1.1\r\nHost: " + host + "\r\n" + length_line + "\r\n\r\n" + body;
}

class LinkServerTest : public ::testing::Test {
 protected:
  void start(std::chrono::milliseconds limit = 30s) {
    result_ = std::async(std::launch::async, [this, limit] { return serve_link_page(listener_, kPage, kNonce, limit); });
  }
  std::string host() { return "127.0.0.1:" + std::to_string(port_of(listener_)); }
  std::string exchange(const std::string& request) {
    Conn c(port_of(listener_));
    c.send(request);
    return c.answer();
  }

  static constexpr const char* kPage = "<p>the page</p>";
  static constexpr const char* kNonce = "0c7e-nonce-42";
  LinkListener listener_ = any_port();
  std::future<Result<LinkPageResult>> result_;
};

TEST_F(LinkServerTest, ServesThePageAndTakesTheRightOutcome) {
  start();
  for (const char* path : {"/", "/favicon.ico"}) {
    const std::string got = exchange(std::string("GET ") + path + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
    EXPECT_EQ(got, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 15\r\n"
                   "Cache-Control: no-store\r\nConnection: close\r\n\r\n<p>the page</p>");
  }
  const std::string forbidden = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  // A wrong nonce, a body that is not JSON, a foreign Host (a rebound name) and a missing Host.
  std::string wrong = R"({"nonce":"0c7e-nonce-43","public_token":"p"})";
  EXPECT_EQ(exchange(post(host(), wrong, "Content-Length: " + std::to_string(wrong.size()))), forbidden);
  EXPECT_EQ(exchange(post(host(), "nope", "Content-Length: 4")), forbidden);
  EXPECT_EQ(exchange("GET / HTTP/1.1\r\nHost: evil.example:" + host().substr(10) + "\r\n\r\n"), forbidden);
  EXPECT_EQ(exchange("GET / HTTP/1.1\r\n\r\n"), forbidden);
  EXPECT_EQ(result_.wait_for(0s), std::future_status::timeout) << "serving goes on";

  // The right post, its 40-byte body in two pieces, length header in capitals.
  const std::string body = R"({"nonce":"0c7e-nonce-42","exit":"yes"}  )";
  ASSERT_EQ(body.size(), 40u);
  Conn c(port_of(listener_));
  c.send(post(host(), body.substr(0, 15), "CONTENT-LENGTH: +40"));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(result_.wait_for(0s), std::future_status::timeout);
  c.send(body.substr(15));
  EXPECT_EQ(c.answer(), "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  Result<LinkPageResult> outcome = result_.get();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, LinkPageResult{});
}

TEST_F(LinkServerTest, ReadsTheOutcomeMembers) {
  EXPECT_EQ(read_link_outcome(R"({"nonce":"n","public_token":"","institution":"Bank","exit":false})", "n"),
            (LinkPageResult{"", "Bank", std::nullopt, false}));
  EXPECT_EQ(read_link_outcome(R"({"nonce":"n","exit":true})", "n"), (LinkPageResult{std::nullopt, std::nullopt, std::nullopt, true}));
  EXPECT_EQ(read_link_outcome(R"({"nonce":"n","exit":true,"error":"ITEM_LOCKED","public_token":3})", "n")->error, "ITEM_LOCKED");
  EXPECT_FALSE(read_link_outcome(R"({"nonce":1})", "1"));
  EXPECT_FALSE(read_link_outcome(R"({"public_token":"p"})", "n"));
}

TEST(LinkRequestRead, LengthFormsAndLimits) {
  struct Row {
    const char* name;
    std::string bytes;
    std::optional<std::string> body;  // none: still waiting
  };
  const Row rows[] = {
      {"no length: no body", "POST /done HTTP/1.1\r\nHost: h\r\n\r\nextra", ""},
      {"a word counts as 0", "POST /done HTTP/1.1\r\ncontent-length: ten\r\n\r\nabc", ""},
      {"the last length wins", "POST /done HTTP/1.1\r\nContent-Length: 9\r\nContent-Length: 2\r\n\r\nabc", "ab"},
      {"incomplete body waits", "POST /done HTTP/1.1\r\nContent-Length: 5\r\n\r\nab", std::nullopt},
      {"incomplete header waits", "POST /done HTTP/1.1\r\nContent-Le", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = read_link_request(row.bytes);
    if (row.body) {
      ASSERT_TRUE(std::holds_alternative<LinkRequest>(got));
      EXPECT_EQ(std::get<LinkRequest>(got).body, *row.body);
    } else {
      EXPECT_EQ(std::get<RequestState>(got), RequestState::Waiting);
    }
  }
  EXPECT_EQ(std::get<RequestState>(read_link_request(std::string(kMaxRequest + 1, 'a'))), RequestState::Dropped);
  const std::string huge = "POST /done HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n" + std::string(kMaxRequest, 'a');
  EXPECT_EQ(std::get<RequestState>(read_link_request(huge)), RequestState::Dropped);
}

TEST_F(LinkServerTest, AStalledConnectionIsDroppedAndTheLimitEndsServing) {
  start(7s);
  Conn stalled(port_of(listener_));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(stalled.answer(), "");  // closed unanswered after the receive time-out
  EXPECT_GE(std::chrono::steady_clock::now() - before, 4s);
  Result<LinkPageResult> outcome = result_.get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(), "timed out waiting for the browser");
}

TEST(LinkPort, TakesTheFirstFreePort) {
  // A range of its own, away from the sign-in ports that other tests use at the same time.
  constexpr std::uint16_t kFirst = 28974;
  std::vector<LinkListener> held;
  for (int i = 0; i < 2; ++i) {
    Result<LinkListener> l = bind_link_port(kFirst);
    ASSERT_TRUE(l) << l.error().display();
    held.push_back(std::move(*l));
  }
  Result<LinkListener> third = bind_link_port(kFirst);
  ASSERT_TRUE(third);
  EXPECT_EQ(link_page_url(*third), "http://127.0.0.1:" + std::to_string(port_of(held[1]) + 1) + "/");
  held.push_back(std::move(*third));
  EXPECT_EQ(port_of(held[0]), kFirst);
  while (held.size() < 5) held.push_back(std::move(*bind_link_port(kFirst)));
  Result<LinkListener> none = bind_link_port(kFirst);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().display(), "no local port free for the sign-in page (28974-28978)");
}

TEST(LinkPort, IsFreeAgainRightAfterASignIn) {
  // The server closes its connections first; their TIME_WAIT must not hold the port.
  constexpr std::uint16_t kFirst = 28984;
  Result<LinkListener> first = bind_link_port(kFirst);
  ASSERT_TRUE(first);
  const int port = port_of(*first);
  auto served = std::async(std::launch::async, [&] { return serve_link_page(*first, "p", "n", 20s); });
  const std::string host = "127.0.0.1:" + std::to_string(port);
  Conn(port).send("GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
  {
    Conn done(port);
    done.send(post(host, R"({"nonce":"n"})", "Content-Length: 13"));
    done.answer();
  }
  ASSERT_TRUE(served.get());
  first->close();
  Result<LinkListener> again = bind_link_port(kFirst);
  ASSERT_TRUE(again);
  EXPECT_EQ(port_of(*again), port);
}

TEST(LinkPage, EscapesWhatItInserts) {
  const std::string page = render_link_page("link-</script><b>&\xE2\x80\xA8", "nonce\"", "Allow <x> & y", "https://cdn.example");
  EXPECT_NE(page.find("<title>Tessary \xC2\xB7 Allow &lt;x&gt; &amp; y</title>"), std::string::npos);
  EXPECT_NE(page.find("<h2>Allow &lt;x&gt; &amp; y</h2>"), std::string::npos);
  EXPECT_NE(page.find(R"(const TOKEN = "link-\u003c/script\u003e\u003cb\u003e\u0026\u2028";)"), std::string::npos);
  EXPECT_NE(page.find(R"(const NONCE = "nonce\"";)"), std::string::npos);
  EXPECT_NE(page.find(R"(<script src="https://cdn.example/link/v2/stable/link-initialize.js">)"), std::string::npos);
  Result<std::string> nonce = new_link_nonce();
  ASSERT_TRUE(nonce);
  EXPECT_EQ(nonce->substr(36), std::to_string(::getpid()));
}

}  // namespace
}  // namespace tessary::connect::link
