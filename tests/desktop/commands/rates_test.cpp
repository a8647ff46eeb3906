// The exchange-rate commands through the dispatcher: the reads on the shared connection, and the
// download on a ledger file (its job needs a second connection) against fake rate services.
#include <gtest/gtest.h>

#include "apps/desktop/commands/rates.h"
#include "core/ledger/accounts.h"
#include "tests/desktop/support/commands_fixture.h"
#include "tests/desktop/support/fake_responder.h"
#include "tests/support/https_server.h"
#include "tests/support/rate_services.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop {
namespace {

using testing::CommandsTest;

class RatesCommandsTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->exec_batch("INSERT INTO rates(base, quote, date, rate_e9) VALUES "
                                  "('USD', 'EUR', '2024-01-01', 900000000), ('USD', 'EUR', '2024-02-01', 925000000), "
                                  "('EUR', 'JPY', '2024-01-01', 160000000000)")
                    .ok());
  }
  std::string args(const std::string& currency, const std::string& date) {
    return R"({"currency":")" + currency + R"(","date":")" + date + "\"}";
  }
};

TEST_F(RatesCommandsTest, AnswersTheLatestRateOnOrBeforeTheDay) {
  const struct {
    const char* name;
    const char* currency;
    const char* date;
    const char* want;
  } cases[] = {
      {"on a stored day", "EUR", "2024-02-01", "0.925"},
      {"between stored days", "EUR", "2024-01-20", "0.9"},
      {"before the first stored day: the earliest", "EUR", "2023-06-01", "0.9"},
      {"a pair with no rate at all", "JPY", "2024-03-01", "null"},
      {"the home currency, date not read", "USD", "not a date", "1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ok("rate_on", args(c.currency, c.date)), c.want);
  }
}

TEST_F(RatesCommandsTest, RefusesADateThatDoesNotRead) {
  EXPECT_EQ(fail("rate_on", args("EUR", "2024-13-01")), "input is out of range");
  EXPECT_EQ(fail("rate_on", args("EUR", "1/5/24")), "input contains invalid characters");
  EXPECT_EQ(fail("rate_on", R"({"currency":"EUR"})"), "invalid args `date` for command `rate_on`: command rate_on missing required key date");
}

TEST_F(RatesCommandsTest, HistoryStartsAtTheAskedDayWithTheRateInForce) {
  const struct {
    const char* name;
    const char* args;
    const char* want;
  } cases[] = {
      {"no first day: every stored rate up to the last",
       R"({"currency":"EUR","from":null,"to":"2024-03-01"})", R"([["2024-01-01",0.9],["2024-02-01",0.925]])"},
      {"first day left out", R"({"currency":"EUR","to":"2024-01-15"})", R"([["2024-01-01",0.9]])"},
      {"a first day between stored days", R"({"currency":"EUR","from":"2024-01-15","to":"2024-03-01"})",
       R"([["2024-01-15",0.9],["2024-02-01",0.925]])"},
      {"first day after the last", R"({"currency":"EUR","from":"2024-02-10","to":"2024-02-01"})",
       R"([["2024-02-10",0.925]])"},
      {"a pair without rates", R"({"currency":"JPY","from":"2024-01-01","to":"2024-03-01"})", "[]"},
      {"the home currency with a first day", R"({"currency":"USD","from":"2024-01-01","to":"2024-03-01"})",
       R"([["2024-01-01",1.0]])"},
      {"the home currency without one", R"({"currency":"USD","from":null,"to":"2024-03-01"})", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ok("rate_history", c.args), c.want);
  }
  EXPECT_EQ(fail("rate_history", R"({"currency":"EUR","from":"2024-02-30","to":"x"})"), "input is out of range");
  EXPECT_EQ(fail("rate_history", R"({"currency":"EUR","from":"2024-01-01","to":"2024-01-05x"})"), "trailing input");
  EXPECT_EQ(fail("rate_history", R"({"currency":"EUR","from":null,"to":""})"), "premature end of input");
}

TEST_F(RatesCommandsTest, LatestRatesFailOnADamagedNewestDate) {
  auto db = lock_ledger(state_);
  ASSERT_TRUE(db.ok());
  ledger::NewAccount in;
  in.name = "Euro";
  in.kind = ledger::AccountKind::Checking;
  in.currency = "EUR";
  ASSERT_TRUE(ledger::create_account(**db, in).ok());
  auto quotes = current_fx_rates(**db);
  ASSERT_TRUE(quotes.ok());
  ASSERT_EQ(quotes->size(), 1u);
  EXPECT_EQ((*quotes)[0].as_of, "2024-02-01");
  EXPECT_EQ((*quotes)[0].rate, 0.925);
  ASSERT_TRUE((**db).exec_batch("INSERT INTO rates(base, quote, date, rate_e9) VALUES ('USD', 'EUR', '2024/03/01', 1)").ok());
  EXPECT_FALSE(current_fx_rates(**db).ok());
}

// update_rates on a ledger file, its services faked on 127.0.0.1.
class UpdateRatesCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ecb_.install(server_.routes());
    boi_.install(server_.routes());
    server_.start();
    ecb_site_.emplace("TESSARY_ECB_SITE", server_.base_url());
    boi_site_.emplace("TESSARY_BOI_SITE", server_.base_url());
    ca_.emplace("TESSARY_SERVICES_CA_FILE", server_.ca_file());
    ASSERT_TRUE(open_initial_ledger(state_, dir_.file("ledger.db")).ok());
  }
  void account(const std::string& name, const std::string& currency) {
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    ledger::NewAccount in;
    in.name = name;
    in.kind = ledger::AccountKind::Checking;
    in.currency = currency;
    ASSERT_TRUE(ledger::create_account(**db, in).ok());
  }
  ::tessary::testing::Reply call(const std::string& name, const std::string& json) {
    auto responder = std::make_shared<::tessary::testing::FakeResponder>();
    auto payload = payloads::parse_payload(json);
    EXPECT_TRUE(payload.ok());
    Invocation inv{name, payload.ok() ? *payload : payloads::Payload(payloads::InJson::parse("{}")),
                   ReplyHandle(responder)};
    EXPECT_TRUE(dispatch_with(command_table(), context_, inv)) << name << " is not handled";
    auto reply = responder->wait();
    EXPECT_TRUE(reply.has_value()) << name << " gave no reply";
    return reply.value_or(::tessary::testing::Reply{});
  }

  ::tessary::testing::TempDir dir_;
  ::tessary::testing::FakeServer server_;
  ::tessary::testing::EcbService ecb_;
  ::tessary::testing::BoiService boi_;
  std::optional<::tessary::testing::ScopedEnv> ecb_site_, boi_site_, ca_;
  AppState state_;
  Runtime runtime_{3, 2};
  ::tessary::testing::RecordingShell shell_;
  CommandContext context_{state_, runtime_, shell_};
};

TEST_F(UpdateRatesCommandTest, WithoutForeignAccountsAnswersEmptyListsAndAsksNothing) {
  auto reply = call("update_rates", "{}");
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(reply.body,
            R"({"updates":[],"revaluation":{"postings_valued":0,"transactions_touched":0,"missing_rate":0},"rates":[]})");
  EXPECT_TRUE(ecb_.requests().empty());
}

TEST_F(UpdateRatesCommandTest, OneFailingCurrencyLeavesTheOtherStoredAndListed) {
  account("Euro", "EUR");
  account("Pound", "GBP");
  // The range runs up to the computer's local date; the answer's day lies within it.
  const std::string yesterday =
      ledger::format_date(Date(std::chrono::sys_days(ledger::today_local()) - std::chrono::days(1)));
  ecb_.answer("EUR", {200, ::tessary::testing::EcbService::rates_json("EUR", {{yesterday, 0.92}})});
  ecb_.answer("GBP", {503, ""});
  auto reply = call("update_rates", "{}");
  ASSERT_TRUE(reply.ok) << reply.body;
  auto body = payloads::InJson::parse(reply.body);
  ASSERT_EQ(body["updates"].size(), 2u);
  EXPECT_EQ(body["updates"][0]["currency"], "EUR");
  EXPECT_EQ(body["updates"][0]["days_added"], 1);
  EXPECT_EQ(body["updates"][0]["source"], "ECB");
  EXPECT_EQ(body["updates"][0]["backfilled"], true);
  EXPECT_TRUE(body["updates"][0]["error"].is_null());
  EXPECT_EQ(body["updates"][1]["error"], "ECB feed answered HTTP 503");
  EXPECT_EQ(body["updates"][1]["days_added"], 0);
  EXPECT_EQ(body["rates"].dump(),
            R"([{"as_of":")" + yesterday + R"(","currency":"EUR","rate":0.92},{"as_of":null,"currency":"GBP","rate":null}])");
  // The reads of the page see what the job stored.
  auto on = call("rate_on", R"({"currency":"EUR","date":")" + yesterday + R"("})");
  EXPECT_EQ(on.body, "0.92");
}

}  // namespace
}  // namespace tessary::desktop
