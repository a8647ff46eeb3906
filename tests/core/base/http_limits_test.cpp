// The http client's limits for answers from the open web: redirects with the final address, a
// body cut without failing, refusing private addresses, and the test-only host override.
#include "core/base/http.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/https_server.h"

namespace tessary {
namespace {

using testing::FakeServer;

class HttpLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.routes().Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(3'000'000, 'b'), "application/octet-stream");
    });
    server_.routes().Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      const int n = std::stoi(req.matches[1].str());
      if (n == 0) {
        res.set_content("landed", "text/plain");
      } else {
        res.set_redirect(server_.base_url() + "/hop/" + std::to_string(n - 1));
      }
    });
    server_.routes().Get("/to-localhost", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("https://localhost:" + std::to_string(server_.port()) + "/hop/0");
    });
    server_.routes().Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:" + std::to_string(server_.port()) + "/hop/0");
    });
    server_.routes().set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++requests_;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server_.start();
  }
  http::Request get(const std::string& path) {
    http::Request req;
    req.url = server_.base_url() + path;
    req.ca_file = server_.ca_file();
    req.max_redirects = 5;
    req.https_only = true;
    return req;
  }
  FakeServer server_;
  std::atomic<int> requests_{0};
};

TEST_F(HttpLimits, FollowsFiveRedirectsAndReportsTheFinalAddress) {
  auto five = http::send(get("/hop/5"));
  ASSERT_TRUE(five.ok()) << five.error().display();
  EXPECT_EQ(five->body, "landed");
  EXPECT_EQ(five->final_url, server_.base_url() + "/hop/0");
  auto six = http::send(get("/hop/6"));
  ASSERT_FALSE(six.ok());
  EXPECT_NE(six.error().display().find("redirect"), std::string::npos) << six.error().display();
  EXPECT_FALSE(http::send(get("/to-http")).ok());  // never down to plain http
}

TEST_F(HttpLimits, CutBodyKeepsTheLeadingBytesWithoutFailing) {
  http::Request req = get("/big");
  req.max_body = 2'000'000;
  req.cut_body = true;
  auto cut = http::send(req);
  ASSERT_TRUE(cut.ok()) << cut.error().display();
  EXPECT_EQ(cut->body, std::string(2'000'000, 'b'));
  req.cut_body = false;
  EXPECT_FALSE(http::send(req).ok());  // without the cut a longer body still fails
}

TEST_F(HttpLimits, PublicOnlyRefusesPrivateAddressesUnlessTrusted) {
  http::Request req = get("/hop/0");
  req.public_only = true;
  auto refused = http::send(req);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().display().find("127.0.0.1 is not a public address"), std::string::npos)
      << refused.error().display();
  EXPECT_EQ(requests_.load(), 0);  // refused before anything was sent

  req.trusted_hosts = {"127.0.0.1"};
  EXPECT_TRUE(http::send(req).ok());
  // A trusted host cannot hand the request on to an untrusted local one.
  req.url = server_.base_url() + "/to-localhost";
  auto redirected = http::send(req);
  ASSERT_FALSE(redirected.ok());
  EXPECT_NE(redirected.error().display().find("localhost is not a public address"), std::string::npos);
}

TEST_F(HttpLimits, ConnectToSendsANamedHostToTheLocalServer) {
  // "localhost" stands for a named site: the certificate names it, and the address asked for is
  // a port nobody listens on, so only the override reaches the server.
  http::Request req = get("/hop/0");
  req.url = "https://localhost:1/hop/0";
  req.connect_to = {"localhost:1:127.0.0.1:" + std::to_string(server_.port())};
  auto r = http::send(req);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->body, "landed");
  EXPECT_EQ(r->final_url, "https://localhost:1/hop/0");
}

}  // namespace
}  // namespace tessary
