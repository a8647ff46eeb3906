// Page mode's HTTP interface, driven by a real HTTP client on 127.0.0.1.
#include "apps/desktop/shell/page_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <httplib.h>

namespace tessary::shell {
namespace {

class PageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop::open_initial_ledger(state_, std::nullopt).ok());
    auto port = server_.bind(0);
    ASSERT_TRUE(port.ok()) << port.error().display();
    port_ = *port;
    runner_ = std::thread([this] { server_.run(); });
  }
  void TearDown() override {
    server_.stop();
    runner_.join();
  }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(10, 0);
    return c;
  }
  httplib::Headers with_token() const { return {{"X-Tessary-Token", server_.token()}}; }

  desktop::AppState state_;
  desktop::Runtime runtime_{2, 1};
  PageServer server_{state_, runtime_};
  int port_ = 0;
  std::thread runner_;
};

TEST_F(PageServerTest, AddressLineNamesPortAndToken) {
  EXPECT_EQ(server_.address_line(),
            "Tessary page: http://127.0.0.1:" + std::to_string(port_) + "/?token=" + server_.token());
  EXPECT_EQ(server_.token().size(), 32u);
}

TEST_F(PageServerTest, InvokeAnswers200Or422WithJson) {
  auto c = client();
  struct Row {
    const char* name;
    std::string path;
    std::string body;
    int status;
    std::string want;
  };
  const std::vector<Row> rows = {
      {"result", "/invoke/path_exists", R"({"path":"/"})", 200, "false"},
      {"null result", "/invoke/take_opened_file", "", 200, "null"},
      {"argument failure", "/invoke/path_exists", "{}", 422,
       R"("invalid args `path` for command `path_exists`: command path_exists missing required key path")"},
      {"unknown command", "/invoke/Undo", "{}", 422, R"("Command Undo not found")"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto res = c.Post(row.path.c_str(), with_token(), row.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, row.status);
    EXPECT_EQ(res->body, row.want);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  }
}

TEST_F(PageServerTest, ArgumentsTextIsReadWithItsRepeatedKeys) {
  auto c = client();
  struct Row {
    const char* name;
    std::string body;
    std::string want;
  };
  const std::vector<Row> rows = {
      {"a key given twice", R"({"path":"/","path":"/nowhere"})",
       R"("invalid args `path` for command `path_exists`: duplicate field `path`")"},
      {"a repeat in a member nothing reads", R"({"path":"/","x":{"k":1,"k":2}})", "false"},
      {"text that is no JSON", R"({"path":)",
       R"("invalid arguments for command path_exists: [json.exception.parse_error.101] parse error at line 1, )"
       R"(column 9: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal")"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto res = c.Post("/invoke/path_exists", with_token(), row.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, row.want);
  }
}

TEST_F(PageServerTest, RefusesWithoutTokenOrWithForeignHost) {
  auto c = client();
  const std::string port = std::to_string(port_);
  struct Row {
    const char* name;
    httplib::Headers headers;
    std::string path;
    int status;
  };
  const std::vector<Row> rows = {
      {"no token", {}, "/invoke/path_exists", 403},
      {"wrong token", {{"X-Tessary-Token", "0123"}}, "/invoke/path_exists", 403},
      {"token in a POST's address", {}, "/invoke/path_exists?token=" + server_.token(), 403},
      {"token in a POST's address and a wrong header", {{"X-Tessary-Token", "0123"}},
       "/invoke/path_exists?token=" + server_.token(), 403},
      {"foreign host", {{"X-Tessary-Token", server_.token()}, {"Host", "evil.example:" + port}}, "/invoke/path_exists", 403},
      {"host with other port", {{"X-Tessary-Token", server_.token()}, {"Host", "127.0.0.1:1"}}, "/invoke/path_exists", 403},
      {"localhost", {{"X-Tessary-Token", server_.token()}, {"Host", "localhost:" + port}}, "/invoke/path_exists", 422},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto res = c.Post(row.path.c_str(), row.headers, "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, row.status);
  }
  // A form another page submits carries its fields as parameters too: never a token.
  auto form = c.Post("/invoke/path_exists", "token=" + server_.token(), "application/x-www-form-urlencoded");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 403);
  auto page = c.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403);
}

TEST_F(PageServerTest, ServesThePageWithoutCorsHeaders) {
  auto c = client();
  httplib::Headers origin = {{"Origin", "http://evil.example"}};
  auto page = c.Get(("/?token=" + server_.token()).c_str(), origin);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<title>Tessary</title>"), std::string::npos);
  EXPECT_NE(page->body.find("./app.js?token=" + server_.token()), std::string::npos);
  EXPECT_FALSE(page->has_header("Access-Control-Allow-Origin"));

  auto script = c.Get(("/app.js?token=" + server_.token()).c_str(), origin);
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_FALSE(script->body.empty());

  auto preflight = c.Options("/invoke/path_exists", origin);
  ASSERT_TRUE(preflight);
  EXPECT_FALSE(preflight->has_header("Access-Control-Allow-Origin"));
}

TEST_F(PageServerTest, EventsStreamCarriesEventsAndChannels) {
  std::atomic<bool> stop{false};
  std::string received;
  std::mutex mutex;
  std::thread reader([&] {
    auto c = client();
    c.Get(("/events?token=" + server_.token()).c_str(), [&](const char* data, std::size_t size) {
      std::lock_guard<std::mutex> hold(mutex);
      received.append(data, size);
      return !stop.load();
    });
  });
  // The stream only carries what is sent after it connected: send until it arrives.
  const std::string event = R"(data: {"event":"nav","payload":-1})";
  const std::string channel = R"(data: {"channel":3,"message":[10,null]})";
  bool got = false;
  for (int i = 0; i < 600 && !got; ++i) {  // up to 30 s on a busy machine
    server_.emit("nav", -1);
    server_.send_channel(3, nlohmann::json::array({10, nullptr}));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> hold(mutex);
    got = received.find(event) != std::string::npos && received.find(channel) != std::string::npos;
  }
  EXPECT_TRUE(got) << received;
  stop = true;
  server_.emit("nav", 1);  // lets the reader see that it should stop
  reader.join();
}

}  // namespace
}  // namespace tessary::shell
