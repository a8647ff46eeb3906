// retirement_history on a ledger file with the S&P 500 chart and the BLS faked on 127.0.0.1: the
// once-a-day refresh, failed downloads, and the result's form.
#include <gtest/gtest.h>

#include "apps/desktop/commands/retirement.h"
#include "tests/desktop/support/commands_fixture.h"
#include "tests/desktop/support/fake_responder.h"
#include "tests/support/chart_service.h"
#include "tests/support/https_server.h"
#include "tests/support/rate_services.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop {
namespace {

using ::tessary::testing::BlsService;
using ::tessary::testing::ChartService;

class RetirementHistoryCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chart_.install(server_.routes());
    bls_.install(server_.routes());
    server_.start();
    quotes_site_.emplace("TESSARY_QUOTES_SITE", server_.base_url());
    bls_site_.emplace("TESSARY_BLS_SITE", server_.base_url());
    ca_.emplace("TESSARY_SERVICES_CA_FILE", server_.ca_file());
    ASSERT_TRUE(open_initial_ledger(state_, dir_.file("ledger.db")).ok());
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    ledger::NewAccount in;
    in.name = "Savings";
    in.kind = ledger::AccountKind::Savings;
    ASSERT_TRUE(ledger::create_account(**db, in).ok());
  }
  ::tessary::testing::Reply call(const std::string& json) {
    auto responder = std::make_shared<::tessary::testing::FakeResponder>();
    auto payload = payloads::parse_payload(json);
    EXPECT_TRUE(payload.ok());
    Invocation inv{"retirement_history", payload.ok() ? *payload : payloads::Payload(payloads::InJson::parse("{}")),
                   ReplyHandle(responder)};
    EXPECT_TRUE(dispatch_with(command_table(), context_, inv));
    auto reply = responder->wait();
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(::tessary::testing::Reply{});
  }
  std::int64_t count(const std::string& sql) {
    auto db = lock_ledger(state_);
    auto n = (*db)->query_one(sql, db::read_int0);
    return n.ok() ? *n : -1;
  }
  void good_answers() {
    // Monthly closes of December 2023 and 2024 (timestamps of the first of the month).
    chart_.answer("^SP500TR", {200, ChartService::bars({{1701388800, 100.0}, {1733011200, 125.0}})});
    bls_.push({200, BlsService::series_json({{"2024", "M12", "315.605"}, {"2023", "M12", "306.746"}})});
  }

  ::tessary::testing::TempDir dir_;
  ::tessary::testing::FakeServer server_;
  ChartService chart_;
  BlsService bls_;
  std::optional<::tessary::testing::ScopedEnv> quotes_site_, bls_site_, ca_;
  AppState state_;
  Runtime runtime_{3, 2};
  ::tessary::testing::RecordingShell shell_;
  CommandContext context_{state_, runtime_, shell_};
};

TEST_F(RetirementHistoryCommandTest, FetchesOncePerDay) {
  good_answers();
  auto first = call(R"({"years":3})");
  ASSERT_TRUE(first.ok) << first.body;
  ASSERT_EQ(chart_.requests().size(), 1u);
  ASSERT_EQ(bls_.requests().size(), 1u);
  const int year = static_cast<int>(ledger::today_local().year());
  EXPECT_NE(bls_.requests()[0].body.find("\"startyear\":\"" + std::to_string(year - 4) + "\""), std::string::npos)
      << bls_.requests()[0].body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM cpi"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM meta WHERE key IN ('cpi.fetched', 'bench.sp500tr')"), 2);
  auto body = payloads::InJson::parse(first.body);
  EXPECT_EQ(body["accounts"], 1);
  EXPECT_EQ(body["warnings"], payloads::InJson::parse(R"(["No history yet for the liquid accounts."])"))
      << first.body;
  // The same day, even asking for more years: nothing is fetched again.
  ASSERT_TRUE(call(R"({"years":30})").ok);
  EXPECT_EQ(chart_.requests().size(), 1u);
  EXPECT_EQ(bls_.requests().size(), 1u);
}

TEST_F(RetirementHistoryCommandTest, FailedDownloadsLeaveAStderrLineEachAndNothingStored) {
  chart_.answer("^SP500TR", {500, "{}"});
  // The BLS fake answers in turn and repeats its last answer: the failure, then good figures.
  bls_.push({500, "{}"});
  bls_.push({200, BlsService::series_json({{"2024", "M12", "315.605"}, {"2023", "M12", "306.746"}})});
  ::testing::internal::CaptureStderr();
  auto reply = call(R"({"years":0})");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(err.rfind("bench: ", 0), 0u) << err;
  EXPECT_NE(err.find("\ncpi: "), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM meta WHERE key IN ('cpi.fetched', 'bench.sp500tr')"), 0);
  // The next call tries again.
  chart_.answer("^SP500TR", {200, ChartService::bars({{1701388800, 100.0}, {1733011200, 125.0}})});
  ASSERT_TRUE(call(R"({"years":0})").ok);
  EXPECT_EQ(count("SELECT COUNT(*) FROM meta WHERE key IN ('cpi.fetched', 'bench.sp500tr')"), 2);
}

TEST_F(RetirementHistoryCommandTest, YearsMustBeAWholeNumber) {
  EXPECT_EQ(call(R"({"years":-1})").body,
            "invalid args `years` for command `retirement_history`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(call("{}").body,
            "invalid args `years` for command `retirement_history`: command retirement_history missing required key "
            "years");
  EXPECT_TRUE(chart_.requests().empty());
}

// resources_series reads on a connection of its own, so it answers while the ledger is held.
TEST_F(RetirementHistoryCommandTest, ResourcesAnswerWhileTheLedgerIsHeld) {
  auto held = lock_ledger(state_);
  ASSERT_TRUE(held.ok());
  auto responder = std::make_shared<::tessary::testing::FakeResponder>();
  Invocation inv{"resources_series", payloads::InJson::parse("{}"), ReplyHandle(responder)};
  ASSERT_TRUE(dispatch_with(command_table(), context_, inv));
  auto reply = responder->wait();
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->ok) << reply->body;
  EXPECT_EQ(reply->body,
            R"({"home_currency":"USD","home_minor_units":2,"points":[],"spend_plan":0,"warnings":["Enter a birth )"
            R"(date to see what retiring on an earlier date would have paid."]})");
}

}  // namespace
}  // namespace tessary::desktop
