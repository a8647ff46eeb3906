#include "core/connect/ibkr/client.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "core/connect/ibkr/sync.h"
#include "tests/core/connect/ibkr/ibkr_fixture.h"
#include "tests/support/https_server.h"
#include "tests/support/scoped_env.h"

namespace tessary::connect::ibkr {
namespace {

using testing::ScopedEnv;

constexpr std::chrono::milliseconds kShort{20};
const FlexTiming kQuick{kShort, std::chrono::milliseconds{60}, std::chrono::milliseconds{60}};

std::string status_answer(const std::string& inner) { return "<FlexStatementResponse>" + inner + "</FlexStatementResponse>"; }
const std::string kAccepted = status_answer("<Status>Success</Status><ReferenceCode> 42 </ReferenceCode>");
const std::string kInProgress =
    status_answer("<Status>Warn</Status><ErrorCode>1019</ErrorCode><ErrorMessage>Statement generation in progress</ErrorMessage>");
const std::string kStatement =
    "<FlexQueryResponse><FlexStatements><FlexStatement accountId=\"U1\">"
    "<Trade tradeID=\"t1\" currency=\"USD\" symbol=\"AAPL\" tradeDate=\"20240105\" quantity=\"1\" netCash=\"-100\"/>"
    "</FlexStatement></FlexStatements></FlexQueryResponse>";

// A Flex service whose answers are queued per path; an empty queue answers the last one again.
class FlexServerTest : public testing::IbkrLedgerTest {
 protected:
  void SetUp() override {
    IbkrLedgerTest::SetUp();
    auto serve = [this](const char* path) {
      server_.routes().Get(path, [this, path](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> hold(mutex_);
        requests_.push_back(req);
        auto& queue = answers_[path];
        const auto [status, body] = queue.front();
        if (queue.size() > 1) queue.pop_front();
        res.status = status;
        res.set_content(body, "text/xml");
      });
    };
    serve("/AccountManagement/FlexWebService/SendRequest");
    serve("/AccountManagement/FlexWebService/GetStatement");
    server_.start();
    site_.emplace("TESSARY_IBKR_SITE", server_.base_url());
  }

  void answer(const std::string& path, std::deque<std::pair<int, std::string>> bodies) {
    std::lock_guard<std::mutex> hold(mutex_);
    answers_["/AccountManagement/FlexWebService/" + path] = std::move(bodies);
  }
  int asked(const std::string& path) {
    std::lock_guard<std::mutex> hold(mutex_);
    int n = 0;
    for (const auto& r : requests_) n += r.path == "/AccountManagement/FlexWebService/" + path;
    return n;
  }

  testing::FakeServer server_;
  ScopedEnv ca_{"TESSARY_SERVICES_CA_FILE", server_.ca_file()};
  std::optional<ScopedEnv> site_;  // set once the server has its port
  std::mutex mutex_;
  std::map<std::string, std::deque<std::pair<int, std::string>>> answers_;
  std::vector<httplib::Request> requests_;
};

TEST(FlexStatus, ReadsStatusAnswers) {
  struct Case {
    std::string body;
    FlexRequestStatus want;
  };
  const Case cases[] = {
      {kAccepted, FlexReference{"42"}},
      {status_answer("<Status>success</Status><ReferenceCode>1</ReferenceCode>"), FlexFailure{"unknown error"}},
      {status_answer("<Status>Success</Status>"), FlexFailure{"unknown error"}},
      {status_answer("<Status>Fail</Status><ErrorCode>1012</ErrorCode><ErrorMessage>Token expired.</ErrorMessage>"),
       FlexFailure{"1012 Token expired."}},
      {status_answer("<Status>Fail</Status><ErrorMessage>Bad query</ErrorMessage>"), FlexFailure{"Bad query"}},
      {status_answer("<Status>Fail</Status><ErrorCode>1003</ErrorCode>"), FlexFailure{"1003 unknown error"}},
      {status_answer("<a><Status/></a><Status>Success</Status><ReferenceCode>9</ReferenceCode>"),
       FlexFailure{"unknown error"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto got = read_flex_status(c.body);
    ASSERT_TRUE(got.ok()) << got.error().display();
    EXPECT_EQ(*got, c.want);
  }
  for (std::string_view bad : {"", "<a", "<!DOCTYPE a><a/>"}) {
    auto got = read_flex_status(bad);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().display().rfind("IBKR sent something that is not XML: ", 0), 0u);
  }
}

TEST_F(FlexServerTest, SendRequestGivesTheCodeWithTheFixedQuery) {
  answer("SendRequest", {{200, kAccepted}});
  auto code = flex_send_request("tok en", "123");
  ASSERT_TRUE(code.ok()) << code.error().display();
  EXPECT_EQ(*code, "42");
  EXPECT_EQ(requests_.at(0).get_header_value("User-Agent"), "Tessary");
  EXPECT_EQ(requests_.at(0).get_param_value("t"), "tok en");
  EXPECT_EQ(requests_.at(0).get_param_value("q"), "123");
  EXPECT_EQ(requests_.at(0).get_param_value("v"), "3");

  answer("SendRequest", {{200, status_answer("<Status>Fail</Status><ErrorCode>C</ErrorCode><ErrorMessage>M</ErrorMessage>")}});
  EXPECT_EQ(flex_send_request("t", "q").error().display(), "IBKR refused the request: C M");
  answer("SendRequest", {{500, "oops"}});
  const std::string failed = flex_send_request("secret-token", "q").error().display();
  EXPECT_EQ(failed.rfind("IBKR: ", 0), 0u);
  EXPECT_EQ(failed.find("secret-token"), std::string::npos);
  EXPECT_EQ(asked("SendRequest"), 3);
}

TEST_F(FlexServerTest, GetStatementWaitsWhileNotReady) {
  answer("GetStatement", {{200, kInProgress}, {200, "junk before " + kStatement}});
  auto got = flex_get_statement("t", "42", std::chrono::seconds(5), kQuick);
  ASSERT_TRUE(got.ok()) << got.error().display();
  EXPECT_EQ(*got, "junk before " + kStatement);
  EXPECT_EQ(asked("GetStatement"), 2);

  answer("GetStatement", {{200, kInProgress}});
  auto late = flex_get_statement("t", "42", std::chrono::milliseconds(0), kQuick);
  ASSERT_TRUE(late.ok());
  EXPECT_FALSE(late->has_value());

  answer("GetStatement", {{200, kAccepted}});
  EXPECT_EQ(flex_get_statement("t", "42", kShort, kQuick).error().display(), "IBKR returned no statement");
  answer("GetStatement", {{200, status_answer("<Status>Fail</Status><ErrorMessage>Query invalid</ErrorMessage>")}});
  EXPECT_EQ(flex_get_statement("t", "42", kShort, kQuick).error().display(), "IBKR: Query invalid");
  answer("GetStatement", {{200, "<!DOCTYPE x><x/>"}});
  EXPECT_EQ(flex_get_statement("t", "42", kShort, kQuick).error().display().rfind("IBKR sent something that is not XML", 0),
            0u);
}

TEST_F(FlexServerTest, SyncKeepsAnUnfinishedCodeForOneMoreSync) {
  account("IBKR Margin");
  auto cursor = [&] { return text("SELECT cursor FROM sync_state WHERE source = 'ibkr' AND item_label = 'ibkr'"); };
  auto last_error = [&] { return text("SELECT last_error FROM sync_state WHERE source = 'ibkr'"); };

  // Not ready in time: the fresh code is kept.
  answer("SendRequest", {{200, kAccepted}});
  answer("GetStatement", {{200, kInProgress}});
  SyncItemResult first = sync_flex_query(db_, "t", "q", kQuick);
  EXPECT_EQ(first.label, "ibkr");
  EXPECT_EQ(first.error, std::string(kStillBuilding));
  EXPECT_EQ(cursor(), "42");
  EXPECT_EQ(last_error(), std::string(kStillBuilding));

  // The stored code is tried once, without a new request; still not ready: it is dropped.
  SyncItemResult second = sync_flex_query(db_, "t", "q", kQuick);
  EXPECT_EQ(second.error, std::string(kStillBuilding));
  EXPECT_EQ(asked("SendRequest"), 1);
  EXPECT_FALSE(cursor().has_value());

  // The next sync asks anew and imports.
  answer("GetStatement", {{200, kStatement}});
  SyncItemResult third = sync_flex_query(db_, "t", "q", kQuick);
  EXPECT_EQ(asked("SendRequest"), 2);
  EXPECT_FALSE(third.error.has_value());
  EXPECT_EQ(third.added, 1u);
  EXPECT_FALSE(cursor().has_value());
  EXPECT_FALSE(last_error().has_value());
  EXPECT_TRUE(text("SELECT last_run FROM sync_state WHERE source = 'ibkr'").has_value());

  // A blank cursor counts as none; a refusal is recorded.
  ASSERT_TRUE(db_.execute("UPDATE sync_state SET cursor = '  '").ok());
  answer("SendRequest", {{200, status_answer("<Status>Fail</Status>")}});
  SyncItemResult refused = sync_flex_query(db_, "t", "q", kQuick);
  EXPECT_EQ(refused.error, "IBKR refused the request: unknown error");
  EXPECT_EQ(asked("SendRequest"), 3);
}

TEST_F(FlexServerTest, BackfillLeavesTheSyncRowAlone) {
  account("IBKR Margin");
  answer("SendRequest", {{200, kAccepted}});
  answer("GetStatement", {{200, kStatement}});
  SyncItemResult got = backfill_flex_query(db_, "t", "777", kQuick);
  EXPECT_EQ(got.label, "ibkr query 777");
  EXPECT_EQ(got.added, 1u);
  answer("SendRequest", {{500, ""}});
  SyncItemResult failed = backfill_flex_query(db_, "t", "777", kQuick);
  EXPECT_EQ(failed.added, 0u);
  EXPECT_EQ(failed.error->rfind("IBKR: ", 0), 0u);
  EXPECT_EQ(count("sync_state"), 0);
}

}  // namespace
}  // namespace tessary::connect::ibkr
