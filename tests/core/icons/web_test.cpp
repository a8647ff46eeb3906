// The web look-up against a TLS fake that plays both favicon services and a site: which source
// answers, the size and type rules, the home page's links, the "www." retry, and the guards that
// keep typed domains and page links from steering requests.
#include "core/icons/web.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "tests/support/https_server.h"

namespace tessary::icons {
namespace {

using testing::FakeServer;

// A PNG-looking body of `size` bytes.
std::string png(std::size_t size) { return "\x89PNG" + std::string(size - 4, 'p'); }

struct Answer {
  int status = 200;
  std::string body;
};

class WebIcons : public ::testing::Test {
 protected:
  void SetUp() override {
    auto answer = [this](const std::map<std::string, Answer>& table, const std::string& key, httplib::Response& res) {
      std::lock_guard hold(mutex_);
      auto it = table.find(key);
      if (it == table.end()) {
        res.status = 404;
        return;
      }
      res.status = it->second.status;
      res.set_content(it->second.body, "application/octet-stream");
    };
    server_.routes().Get("/g1/faviconV2", [this, answer](const httplib::Request& req, httplib::Response& res) {
      answer(v2_, req.get_param_value("url"), res);
    });
    server_.routes().Get("/g2/s2/favicons", [this, answer](const httplib::Request& req, httplib::Response& res) {
      answer(s2_, req.get_param_value("domain"), res);
    });
    server_.routes().Get(R"(/.*)", [this, answer](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/slow.png") std::this_thread::sleep_for(std::chrono::milliseconds(4000));
      if (redirect_home_ && req.path == "/" && req.get_header_value("Host") == "localhost") {
        res.set_redirect("https://127.0.0.1:" + std::to_string(server_.port()) + "/landed/page");
        return;
      }
      answer(files_, req.get_header_value("Host").substr(0, req.get_header_value("Host").find(':')) + req.path, res);
    });
    // Logged before the answer is made, so the log is complete once a client has its answer.
    server_.routes().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard hold(mutex_);
      const std::string host = req.get_header_value("Host");
      log_.push_back(host.substr(0, host.find(':')) + req.path +
                     (req.has_param("url") ? " " + req.get_param_value("url") : "") +
                     (req.has_param("domain") ? " " + req.get_param_value("domain") : ""));
      std::string sent;  // the header lines as the client sent them, the server's own notes left out
      for (const auto& [name, value] : req.headers) {
        if (name.starts_with("REMOTE_") || name.starts_with("LOCAL_")) continue;
        sent += (sent.empty() ? "" : "\n") + name + ": " + value;
      }
      headers_.push_back(sent);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server_.start();
    const std::string port = std::to_string(server_.port());
    service_.favicon_site = server_.base_url() + "/g1";
    service_.s2_site = server_.base_url() + "/g2";
    service_.ca_file = server_.ca_file();
    // "localhost" stands for any named site: its https port leads to the fake. Every other site
    // meets a closed local port, so no test asks a name server or leaves the machine.
    service_.connect_to = {"localhost:443:127.0.0.1:" + port, ":443:127.0.0.1:9"};
  }
  void file(const std::string& key, Answer a) {
    std::lock_guard hold(mutex_);
    files_[key] = std::move(a);
  }
  std::vector<std::string> log() {
    std::lock_guard hold(mutex_);
    return log_;
  }

  WebService service_;
  std::mutex mutex_;  // guards the tables and the log
  std::map<std::string, Answer> v2_, s2_, files_;
  std::vector<std::string> log_;
  std::vector<std::string> headers_;  // each request's header lines, in name order
  bool redirect_home_ = false;  // localhost's home page moves to 127.0.0.1's "/landed/page"
  // Last, so that it goes first: a slow answer the client gave up on still reads the tables
  // above until the server has stopped.
  FakeServer server_;
};

TEST_F(WebIcons, ServiceAnswersNeedTheirSizeAndAnImageType) {
  struct Case {
    const char* name;
    Answer v2;
    Answer s2;
    std::optional<std::size_t> taken;  // the size of the icon found, none for nothing
  };
  const Case cases[] = {
      {"first service, 101 bytes", {200, png(101)}, {200, png(900)}, 101},
      {"first service, 100 bytes is too short", {200, png(100)}, {200, png(301)}, 301},
      {"second service needs more than 300", {200, png(100)}, {200, png(300)}, std::nullopt},
      {"an image under an error status", {404, png(500)}, {500, png(500)}, std::nullopt},
      {"text is no image", {200, std::string(500, 't')}, {200, "<html>" + std::string(500, ' ')}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard hold(mutex_);
      v2_ = {{"https://www.example.com", c.v2}};
      s2_ = {{"www.example.com", c.s2}};
    }
    auto icon = fetch_icon_for_domain(service_, "www.example.com");
    ASSERT_EQ(icon.has_value(), c.taken.has_value());
    if (icon) {
      EXPECT_EQ(icon->bytes.size(), *c.taken);
      EXPECT_EQ(icon->mime, "image/png");
    }
  }
  // The lookup names its User-Agent and nothing else: no Accept of the client's own either.
  ASSERT_FALSE(headers_.empty());
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server_.port());
  for (const std::string& sent : headers_) EXPECT_EQ(sent, host + "\nUser-Agent: Mozilla/5.0 (Tessary)");
}

TEST_F(WebIcons, NormalisesTheDomainAndRetriesWithWww) {
  {
    std::lock_guard hold(mutex_);
    s2_ = {{"www.Shop.example", {200, png(400)}}};
  }
  auto icon = fetch_web_icon(service_, "  https://https://Shop.example/ ");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->bytes.size(), 400u);
  const std::vector<std::string> expected = {
      "127.0.0.1/g1/faviconV2 https://Shop.example",   "127.0.0.1/g2/s2/favicons Shop.example",
      "127.0.0.1/g1/faviconV2 https://www.Shop.example", "127.0.0.1/g2/s2/favicons www.Shop.example"};
  // The site itself (Shop.example) is not reachable here, so only the services answered.
  std::vector<std::string> services;
  for (const std::string& line : log()) {
    if (line.starts_with("127.0.0.1/g")) services.push_back(line);
  }
  EXPECT_EQ(services, expected);

  // A domain already in its "www." form is searched once.
  {
    std::lock_guard hold(mutex_);
    log_.clear();
  }
  EXPECT_FALSE(fetch_web_icon(service_, "www.none.example"));
  EXPECT_EQ(log().size(), 2u);
}

TEST_F(WebIcons, HomePageLinksInOrderThenFavicon) {
  file("localhost/", {200, R"(<LINK REL="stylesheet" HREF="/icons.css"><link rel=icon href="data:x">)"
                           R"(<link rel="Shortcut Icon" href="/Img/Fav.PNG"><link rel=icon href=/late.png>)"});
  file("localhost/icons.css", {200, "body{}" + std::string(200, ' ')});
  file("localhost/Img/Fav.PNG", {200, png(150)});
  file("localhost/late.png", {200, png(999)});
  auto icon = fetch_web_icon(service_, "localhost");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->bytes.size(), 150u);
  const std::vector<std::string> expected = {"127.0.0.1/g1/faviconV2 https://localhost",
                                             "127.0.0.1/g2/s2/favicons localhost", "localhost/",
                                             "localhost/icons.css", "localhost/Img/Fav.PNG"};
  EXPECT_EQ(log(), expected);

  // Without usable links the site's favicon file is asked last.
  {
    std::lock_guard hold(mutex_);
    log_.clear();
  }
  file("localhost/", {200, "<p>no links</p>"});
  file("localhost/favicon.ico", {200, std::string("\0\0\1\0", 4) + std::string(200, 'i')});
  icon = fetch_web_icon(service_, "localhost");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->mime, "image/x-icon");
  EXPECT_EQ(log().back(), "localhost/favicon.ico");
}

TEST_F(WebIcons, RelativeLinksFollowTheHostThatAnswered) {
  // The home page redirects to another host; its relative link is taken against that host's root.
  redirect_home_ = true;
  file("127.0.0.1/landed/page", {200, "<link rel=icon href=logo.png>"});
  file("127.0.0.1/logo.png", {200, png(200)});
  file("localhost/logo.png", {200, png(300)});
  auto icon = fetch_icon_for_domain(service_, "localhost");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->bytes.size(), 200u);
  EXPECT_EQ(log().back(), "127.0.0.1/logo.png");
}

TEST_F(WebIcons, CutsLongBodiesAndGivesUpOnSlowOnes) {
  service_.timeout = std::chrono::milliseconds(1500);  // the slow icon answers after 4 seconds
  file("localhost/", {200, "<link rel=icon href=/slow.png><link rel=icon href=/big.png>"});
  file("localhost/slow.png", {200, png(500)});
  file("localhost/big.png", {200, png(3'000'000)});
  auto icon = fetch_web_icon(service_, "localhost");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->bytes.size(), kMaxWebIcon);
  EXPECT_EQ(icon->mime, "image/png");
}

TEST_F(WebIcons, TypedDomainsThatWouldChangeTheRequestAreSearchedNowhere) {
  for (const char* typed : {"a@127.0.0.1", "x#y", "https://", "", "a b.com", "shop.example/?q=1"}) {
    SCOPED_TRACE(typed);
    EXPECT_FALSE(fetch_web_icon(service_, typed));
  }
  EXPECT_TRUE(log().empty());
  // A path's reserved characters reach the services percent-encoded, as one value.
  {
    std::lock_guard hold(mutex_);
    s2_ = {{"shop.example/a&sz=1", {200, png(400)}}};
  }
  EXPECT_TRUE(fetch_web_icon(service_, "shop.example/a&sz=1"));
}

TEST_F(WebIcons, PageLinksReachNoPrivateAddressAndNoPlainHttp) {
  // Here the services too live on "localhost", so 127.0.0.1 is nobody's trusted host.
  const std::string port = std::to_string(server_.port());
  service_.favicon_site = "https://localhost:1/g1";
  service_.s2_site = "https://localhost:1/g2";
  service_.connect_to.insert(service_.connect_to.begin(), "localhost:1:127.0.0.1:" + port);
  file("localhost/", {200, "<link rel=icon href=https://127.0.0.1:" + port + "/private.png>" +
                               "<link rel=icon href=http://localhost/plain.png>"});
  file("127.0.0.1/private.png", {200, png(500)});
  file("localhost/plain.png", {200, png(600)});
  auto icon = fetch_icon_for_domain(service_, "localhost");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->bytes.size(), 600u);  // the http link, fetched over https
  for (const std::string& line : log()) EXPECT_FALSE(line.starts_with("127.0.0.1")) << line;
}

TEST_F(WebIcons, OnlyTheFirstTenLinksOfAPageAreTried) {
  std::string page;
  for (int i = 0; i < 12; ++i) page += "<link rel=icon href=/n" + std::to_string(i) + ".png>";
  file("localhost/", {200, page});
  file("localhost/n11.png", {200, png(500)});
  EXPECT_FALSE(fetch_icon_for_domain(service_, "localhost"));
  std::size_t links = 0;
  for (const std::string& line : log()) links += line.starts_with("localhost/n") ? 1 : 0;
  EXPECT_EQ(links, kMaxPageLinks);
}

}  // namespace
}  // namespace tessary::icons
