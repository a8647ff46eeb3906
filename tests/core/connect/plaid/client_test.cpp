#include "core/connect/plaid/client.h"

#include <gtest/gtest.h>

#include <mutex>

#include "tests/support/https_server.h"

namespace tessary::connect::plaid {
namespace {

using nlohmann::json;

constexpr const char* kSecret = "s3cret-plaid-key";
constexpr const char* kClientId = "client-7";

// A fake Plaid: each route answers what the test set; every request body is kept.
class PlaidClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.routes().Post(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> hold(mutex_);
      bodies_.push_back(json::parse(req.body, nullptr, false));
      paths_.push_back(req.path);
      headers_.push_back(req.headers);
      handler_(req, res);
    });
    server_.start();
    client_ = PlaidClient{kClientId, kSecret, server_.base_url(), server_.ca_file()};
  }
  void answer(int status, std::string body, std::string type = "application/json") {
    handler_ = [=](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, type);
    };
  }

  testing::FakeServer server_;
  PlaidClient client_;
  std::mutex mutex_;
  std::function<void(const httplib::Request&, httplib::Response&)> handler_;
  std::vector<json> bodies_;
  std::vector<std::string> paths_;
  std::vector<httplib::Headers> headers_;
};

TEST_F(PlaidClientTest, FailureTextsFollowTheAnswer) {
  struct Row {
    const char* name;
    int status;
    std::string body;
    PlaidError want;
  };
  const Row rows[] = {
      {"empty message stays empty", 400, R"({"error_message":"","request_id":"r1"})", {"", "\n [request r1]"}},
      {"502 not json", 502, "<html>bad gateway</html>", {"", "HTTP 502 on /transactions/sync"}},
      {"code, message and request", 400,
       R"({"error_code":"ITEM_LOGIN_REQUIRED","error_message":"log in again","request_id":"abc"})",
       {"ITEM_LOGIN_REQUIRED", "log in again\n [request abc]"}},
      {"code without message", 400, R"({"error_code":"RATE_LIMIT"})", {"RATE_LIMIT", "HTTP 400 on /transactions/sync"}},
      {"a redirect is refused, not followed", 302, "", {"", "HTTP 302 on /transactions/sync"}},
      {"success that is not json", 200, "not json", {"", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    answer(row.status, row.body);
    PlaidResult<PlaidSyncPage> page = sync_transactions_page(client_, "access-1", std::nullopt);
    ASSERT_FALSE(page);
    if (row.want.message.empty()) {
      EXPECT_EQ(page.error().code, "");
      EXPECT_EQ(page.error().message.rfind("bad response: ", 0), 0u) << page.error().message;
    } else {
      EXPECT_EQ(page.error(), row.want);
    }
    EXPECT_EQ(page.error().message.find(kSecret), std::string::npos);
  }
  EXPECT_EQ(error_text({"ITEM_LOCKED", "locked"}), "locked (ITEM_LOCKED)");
  EXPECT_EQ(error_text({"", "locked"}), "locked");
  EXPECT_TRUE(needs_relink({"INVALID_ACCESS_TOKEN", ""}));
  EXPECT_FALSE(needs_relink({"", ""}));
}

TEST_F(PlaidClientTest, AClosedPortIsUnreachableWithoutKeysOrAddress) {
  PlaidClient closed = client_;
  {
    testing::FakeServer gone;
    gone.start();
    closed.base_url = gone.base_url();
  }
  PlaidResult<Nothing> checked = check_keys(closed);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().code, "");
  EXPECT_EQ(checked.error().message.rfind("Plaid unreachable (", 0), 0u) << checked.error().message;
  EXPECT_EQ(checked.error().message.find(kSecret), std::string::npos);
  EXPECT_EQ(checked.error().message.find(kClientId), std::string::npos);
}

TEST_F(PlaidClientTest, KeysTravelInTheBodyOnlyAndNoUserAgentIsSent) {
  answer(200, "{}");
  ASSERT_TRUE(check_keys(client_));
  ASSERT_EQ(bodies_.size(), 1u);
  EXPECT_EQ(bodies_[0], (json{{"count", 1}, {"offset", 0}, {"country_codes", {"US"}},
                             {"client_id", kClientId}, {"secret", kSecret}}));
  EXPECT_EQ(headers_[0].count("User-Agent"), 0u);
  EXPECT_EQ(headers_[0].find("Content-Type")->second, "application/json");
}

TEST_F(PlaidClientTest, TransactionPagesGoByOffsetUntilTheTotal) {
  handler_ = [](const httplib::Request& req, httplib::Response& res) {
    const json body = json::parse(req.body);
    const int offset = body["options"]["offset"];
    json rows = json::array();
    for (int i = offset; i < std::min(offset + 500, 1200); ++i) {
      rows.push_back({{"transaction_id", "t" + std::to_string(i)}, {"account_id", "a"}, {"date", "2024-01-02"},
                      {"amount", 1.5}});
    }
    res.set_content(json{{"transactions", rows}, {"total_transactions", 1200}}.dump(), "application/json");
  };
  PlaidResult<std::vector<PlaidTransaction>> rows = get_transactions(client_, "access-1", "2024-01-01", "2024-02-01");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 1200u);
  EXPECT_EQ(rows->back().transaction_id, "t1199");
  ASSERT_EQ(bodies_.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bodies_[i]["options"], (json{{"count", 500}, {"offset", 500 * i}}));

  bodies_.clear();
  answer(200, R"({"transactions":[{"transaction_id":"x","account_id":"a","date":"2024-01-01","amount":1}]})");
  ASSERT_TRUE(get_transactions(client_, "access-1", "2024-01-01", "2024-02-01"));
  EXPECT_EQ(bodies_.size(), 1u) << "without a total the first page is the last";
}

TEST_F(PlaidClientTest, InvestmentPagesKeepTheFirstCopyOfASecurity) {
  handler_ = [](const httplib::Request& req, httplib::Response& res) {
    const int offset = json::parse(req.body)["options"]["offset"];
    json txns = json::array({{{"investment_transaction_id", "i" + std::to_string(offset)}, {"account_id", "a"},
                              {"date", "2024-01-02"}}});
    json securities = json::array({{{"security_id", "s1"}, {"name", offset == 0 ? "first" : "second"}}});
    res.set_content(json{{"investment_transactions", txns}, {"securities", securities},
                         {"total_investment_transactions", 2}}.dump(),
                    "application/json");
  };
  PlaidResult<PlaidInvestmentHistory> history = get_investment_transactions(client_, "t", "2024-01-01", "2024-02-01");
  ASSERT_TRUE(history);
  EXPECT_EQ(history->transactions.size(), 2u);
  ASSERT_EQ(history->securities.size(), 1u);
  EXPECT_EQ(history->securities[0].name, "first");
}

TEST_F(PlaidClientTest, ACursorIsSentWhenGivenEvenEmpty) {
  answer(200, R"({"next_cursor":"c2","has_more":"true"})");
  PlaidResult<PlaidSyncPage> page = sync_transactions_page(client_, "t", std::string());
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->has_more);
  EXPECT_EQ(page->next_cursor, "c2");
  ASSERT_TRUE(sync_transactions_page(client_, "t", std::nullopt));
  EXPECT_EQ(bodies_[0]["cursor"], "");
  EXPECT_FALSE(bodies_[1].contains("cursor"));
  EXPECT_EQ(bodies_[1]["count"], 500);
}

TEST_F(PlaidClientTest, StatementDownloadKeepsBytesAndHash) {
  handler_ = [](const httplib::Request&, httplib::Response& res) {
    res.set_header("plaid-content-hash", "ABC123");
    res.set_content(std::string("%PDF\0binary", 11), "application/pdf");
  };
  PlaidResult<StatementDownload> pdf = download_statement(client_, "t", "st-1");
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->bytes, std::string("%PDF\0binary", 11));
  EXPECT_EQ(pdf->content_hash, "ABC123");
  answer(200, "%PDF", "application/pdf");
  EXPECT_FALSE(download_statement(client_, "t", "st-1")->content_hash);
  answer(404, R"({"request_id":"r9"})");
  EXPECT_EQ(download_statement(client_, "t", "st-1").error(), (PlaidError{"", "HTTP 404 on /statements/download"}));
}

TEST_F(PlaidClientTest, InstitutionAndItemLookups) {
  answer(200, R"({"item":{"institution_id":"ins_3"},"status":{"transactions":{"last_successful_update":"2024-01-01T00:00:00Z"}}})");
  EXPECT_EQ(*get_item_institution_id(client_, "t"), std::optional<std::string>("ins_3"));
  EXPECT_EQ(get_item_status(client_, "t"), "2024-01-01T00:00:00Z");
  answer(200, R"({"item":{"institution_id":null}})");
  EXPECT_EQ(*get_item_institution_id(client_, "t"), std::nullopt);
  EXPECT_EQ(get_item_status(client_, "t"), std::nullopt);
  answer(500, "oops");
  EXPECT_EQ(get_item_status(client_, "t"), std::nullopt);
  answer(200, R"({"nothing":1})");
  PlaidResult<PlaidInstitution> bare = get_institution(client_, "ins_9");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->institution_id, "ins_9");
  EXPECT_EQ(bare->name, "");
  EXPECT_EQ(bodies_.back()["country_codes"], (json{"US", "IL"}));
}

}  // namespace
}  // namespace tessary::connect::plaid
