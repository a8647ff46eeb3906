// The price commands through the dispatcher, on a ledger file (the update runs need a second
// connection to it) and against a fake chart service.
#include <gtest/gtest.h>

#include <regex>

#include "apps/desktop/commands/prices.h"
#include "core/encrypt/protection.h"
#include "core/invest/entry.h"
#include "core/invest/securities.h"
#include "core/ledger/accounts.h"
#include "core/prices/store.h"
#include "tests/desktop/support/fake_responder.h"
#include "tests/support/chart_service.h"
#include "tests/support/https_server.h"
#include "tests/support/protected_ledger.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop {
namespace {

using ::tessary::testing::ChartService;
using ::tessary::testing::chart_time;
using ::tessary::testing::ScopedEnv;

Date ymd(int y, unsigned m, unsigned d) { return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}; }

class PriceCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chart_.install(server_.routes());
    server_.start();
    site_.emplace("TESSARY_QUOTES_SITE", server_.base_url());
    ca_.emplace("TESSARY_SERVICES_CA_FILE", server_.ca_file());
    ASSERT_TRUE(open_initial_ledger(state_, dir_.file("ledger.db")).ok());
  }
  // A brokerage (made once) holding 10 shares of `name`, with this symbol and price symbol.
  std::string hold(const std::string& name, const std::optional<std::string>& symbol,
                   const std::optional<std::string>& price_symbol = std::nullopt) {
    auto db = lock_ledger(state_);
    EXPECT_TRUE(db.ok());
    if (broker_.empty()) {
      ledger::NewAccount in;
      in.name = "Brokerage";
      in.kind = ledger::AccountKind::Brokerage;
      in.currency = "USD";
      auto made = ledger::create_account(**db, in);
      EXPECT_TRUE(made.ok());
      broker_ = made.ok() ? made->id : "";
    }
    invest::InvestInput buy;
    buy.account_id = broker_;
    buy.date = ymd(2024, 1, 2);
    buy.action = "Buy";
    buy.security = name;
    buy.quantity_e8 = 10 * 100000000LL;
    buy.amount = 100000;
    EXPECT_TRUE(invest::save_invest_transaction(**db, buy).ok());
    auto security = invest::find_security_by_name(**db, name);
    EXPECT_TRUE(security.ok() && *security);
    const std::string id = (security.ok() && *security) ? (*security)->id : "";
    EXPECT_TRUE((*db)->execute("UPDATE securities SET symbol = ?2, price_symbol = ?3 WHERE id = ?1", id, symbol,
                               price_symbol)
                    .ok());
    return id;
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
  std::string ok(const std::string& name, const std::string& json) {
    auto reply = call(name, json);
    EXPECT_TRUE(reply.ok) << name << ": " << reply.body;
    return reply.body;
  }
  std::string fail(const std::string& name, const std::string& json) {
    auto reply = call(name, json);
    EXPECT_FALSE(reply.ok) << name << " succeeded with " << reply.body;
    return reply.body;
  }
  std::int64_t prices_stored() {
    auto db = lock_ledger(state_);
    EXPECT_TRUE(db.ok());
    auto n = (*db)->query_one("SELECT COUNT(*) FROM prices", db::read_int0);
    return n.ok() ? *n : -1;
  }
  static std::string span(const std::string& key, const std::string& value, const std::string& from,
                          const std::string& to) {
    return "{\"" + key + "\":\"" + value + "\",\"from\":\"" + from + "\",\"to\":\"" + to + "\"}";
  }
  // Closes dated yesterday and the day before, so the missing-prices run finds them stale later.
  void recent(const std::string& symbol, double close) {
    chart_.answer(symbol, {200, ChartService::bars({{chart_time(2024, 1, 3), close}, {chart_time(2024, 1, 4), close + 1}})});
  }

  ::tessary::testing::TempDir dir_;
  ::tessary::testing::FakeServer server_;
  ChartService chart_;
  std::optional<ScopedEnv> site_, ca_;
  AppState state_;
  Runtime runtime_{3, 2};
  ::tessary::testing::RecordingShell shell_;
  CommandContext context_{state_, runtime_, shell_};
  std::string broker_;
};

TEST_F(PriceCommandsTest, UpdateRunsAnswerOneEntryPerHeldSecurity) {
  EXPECT_EQ(ok("update_prices", "{}"), "[]");
  EXPECT_EQ(ok("update_missing_prices", "{}"), "[]");
  hold("Apple", "AAPL");
  hold("Nothing", std::nullopt);
  recent("AAPL", 185);
  EXPECT_EQ(ok("update_prices", "{}"),
            R"([{"security":"Apple","symbol":"AAPL","price_e6":186000000,"date":"2024-01-04","error":null},)"
            R"({"security":"Nothing","symbol":"","price_e6":null,"date":null,"error":"no symbol"}])");
  EXPECT_EQ(prices_stored(), 2);
  // Both are stale today: the missing run asks again.
  EXPECT_NE(ok("update_missing_prices", "{}").find("\"error\":null"), std::string::npos);
  EXPECT_EQ(chart_.symbols(), (std::vector<std::string>{"AAPL", "AAPL"}));
}

TEST_F(PriceCommandsTest, UpdateWorksOnAProtectedLedger) {
  const std::string path = dir_.file("protected.db");
  auto made = ::tessary::testing::make_protected_ledger(path, "secret words", 1, 1);
  ASSERT_TRUE(made.ok()) << made.error().display();
  auto raw = encrypt::open_with_key(path, made->key);
  ASSERT_TRUE(raw.ok());
  auto configured = db::configure_connection(std::move(*raw));
  ASSERT_TRUE(configured.ok()) << configured.error().display();
  {
    auto db = state_.ledger_db.lock();
    ASSERT_TRUE(db.ok());
    **db = std::move(*configured);
    const std::uint64_t generation = state_.generation.fetch_add(1) + 1;
    auto key = state_.ledger_key.lock();
    ASSERT_TRUE(key.ok());
    **key = LedgerKey{generation, made->key};
    auto working = state_.working_path.lock();
    ASSERT_TRUE(working.ok());
    **working = path;
  }
  hold("Apple", "AAPL");
  recent("AAPL", 10);
  EXPECT_NE(ok("update_prices", "{}").find("\"error\":null"), std::string::npos);
  EXPECT_EQ(prices_stored(), 2);
}

TEST_F(PriceCommandsTest, PriceHistoryReadsDatesInOrderAndStoredPrices) {
  const std::string id = hold("Apple", "AAPL");
  {
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(prices::upsert_price(**db, id, ymd(2024, 1, 3), 5000000, "quicken").ok());
  }
  const struct {
    const char* name;
    std::string id, from, to;
    const char* want;
    bool ok;
  } cases[] = {
      {"a stored day", id, "2024-01-01", "2024-01-31", R"([{"date":"2024-01-03","price_e6":5000000}])", true},
      {"from after to", id, "2024-02-01", "2024-01-01", "[]", true},
      {"unknown security", "nope", "2024-01-01", "2024-01-31", "[]", true},
      {"a month past 12", id, "2024-13-01", "2024-01-31", "input is out of range", false},
      {"both bad: from's text", id, "", "2024-01-05x", "premature end of input", false},
      {"to with trailing input", id, "2024-01-01", "2024-01-05x", "trailing input", false},
      {"a day past the month", id, "2024-01-01", "2024-02-30", "input is out of range", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = call("price_history", span("securityId", c.id, c.from, c.to));
    EXPECT_EQ(reply.ok, c.ok);
    EXPECT_EQ(reply.body, c.want);
  }
}

TEST_F(PriceCommandsTest, FetchPriceHistoryStoresWhatTheServiceGave) {
  const std::string id = hold("Apple", "AAPL");
  recent("AAPL", 100);
  EXPECT_EQ(ok("fetch_price_history", span("securityId", id, "2024-01-01", "2024-01-31")),
            R"({"symbol":"AAPL","count":2,"proxy":false})");
  EXPECT_EQ(prices_stored(), 2);
  EXPECT_EQ(chart_.requests().back().target,
            "/v8/finance/chart/AAPL?period1=1704067200&period2=1706745600&interval=1d");
}

TEST_F(PriceCommandsTest, FetchPriceHistoryRefusesBeforeAnyRequest) {
  const std::string bond = hold("Treasury Note", "912828zq6");
  const std::string none = hold("Unquoted", std::nullopt);
  const std::string aapl = hold("Apple", "AAPL");
  EXPECT_EQ(ok("fetch_price_history", span("securityId", bond, "2024-01-01", "2024-01-31")),
            R"({"symbol":"912828zq6","count":0,"proxy":false})");
  const struct {
    const char* name;
    std::string args;
    const char* want;
  } cases[] = {
      {"no symbol", span("securityId", none, "2024-01-01", "2024-01-31"), "Unquoted has no symbol to quote by"},
      {"unknown security", span("securityId", "nope", "2024-01-01", "2024-01-31"), "not found: security nope"},
      {"bad from", span("securityId", aapl, "2024-1-1x", "2024-01-31"), "trailing input"},
      {"bad to", span("securityId", aapl, "2024-01-01", "31/01/2024"), "input contains invalid characters"},
      {"missing key", R"({"securityId":"x","from":"2024-01-01"})",
       "invalid args `to` for command `fetch_price_history`: command fetch_price_history missing required key to"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fail("fetch_price_history", c.args), c.want);
  }
  EXPECT_TRUE(chart_.requests().empty());
  EXPECT_EQ(prices_stored(), 0);
}

TEST_F(PriceCommandsTest, QuoteHistoryShowsWithoutStoring) {
  hold("Apple", "AAPL");
  recent("AAPL", 100);
  EXPECT_EQ(ok("quote_history", span("symbol", "AAPL", "2024-01-01", "2024-01-31")),
            R"({"symbol":"AAPL","proxy":false,"points":[{"date":"2024-01-03","price_e6":100000000},)"
            R"({"date":"2024-01-04","price_e6":101000000}]})");
  EXPECT_EQ(fail("quote_history", span("symbol", "   ", "2024-01-01", "2024-01-31")), "no symbol to quote by");
  EXPECT_EQ(fail("quote_history", span("symbol", "MSFT", "2024-01-01", "2024-01-31")), "MSFT: HTTP status 404 Not Found");
  EXPECT_EQ(prices_stored(), 0);
}

TEST_F(PriceCommandsTest, ForgetDeletesOnlyFetchedPrices) {
  const std::string id = hold("ABC Fund", "ABC");
  {
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->execute("INSERT INTO prices(security_id, date, price_e6, source) VALUES "
                               "(?1, '2024-01-01', 1, 'yahoo:ABC'), (?1, '2024-01-02', 1, 'YAHOO:ABC'), "
                               "(?1, '2024-01-03', 1, NULL), (?1, '2024-01-04', 1, 'plaid')",
                               id)
                    .ok());
  }
  EXPECT_EQ(ok("forget_fetched_prices", R"({"id":"other"})"), "0");
  EXPECT_EQ(ok("forget_fetched_prices", "{\"id\":\"" + id + "\"}"), "2");
  EXPECT_EQ(prices_stored(), 2);
}

// A ticker corrected and set back: the chart's fetch under the corrected ticker lands on the
// days of the first one, and both histories stay stored; the first counts again when it is back.
TEST_F(PriceCommandsTest, ATickerCorrectedAndSetBackKeepsItsFetchedHistory) {
  const std::string id = hold("Open Co", "OPEN");
  // The ten trading days from Monday 2026-11-02 to Friday 2026-11-13, one answer per ticker.
  std::vector<std::pair<std::int64_t, double>> open, opn2;
  std::string open_points = "[", opn2_points = "[";
  for (unsigned day : {2u, 3u, 4u, 5u, 6u, 9u, 10u, 11u, 12u, 13u}) {
    open.emplace_back(chart_time(2026, 11, day), 40.0 + day);
    opn2.emplace_back(chart_time(2026, 11, day), 60.0 + day);
    const std::string date = std::string(day < 10 ? "\"2026-11-0" : "\"2026-11-") + std::to_string(day) + "\"";
    const std::string sep = open_points.size() > 1 ? "," : "";
    open_points += sep + "{\"date\":" + date + ",\"price_e6\":" + std::to_string((40 + day) * 1000000) + "}";
    opn2_points += sep + "{\"date\":" + date + ",\"price_e6\":" + std::to_string((60 + day) * 1000000) + "}";
  }
  open_points += "]";
  opn2_points += "]";
  chart_.answer("OPEN", {200, ChartService::bars(open)});
  chart_.answer("OPN2", {200, ChartService::bars(opn2)});
  const std::string range = span("securityId", id, "2026-11-02", "2026-11-13");
  const auto ticker = [&](const std::string& symbol) {
    ok("rename_security", R"({"id":")" + id + R"(","name":"Open Co","symbol":")" + symbol + R"(","kind":null})");
  };

  EXPECT_EQ(ok("fetch_price_history", range), R"({"symbol":"OPEN","count":10,"proxy":false})");
  ticker("OPN2");
  EXPECT_EQ(ok("price_history", range), "[]");
  EXPECT_EQ(ok("fetch_price_history", range), R"({"symbol":"OPN2","count":10,"proxy":false})");
  EXPECT_EQ(ok("price_history", range), opn2_points);
  ticker("OPEN");
  EXPECT_EQ(ok("price_history", range), open_points);
  ticker("OPN2");
  EXPECT_EQ(ok("price_history", range), opn2_points);
  EXPECT_EQ(chart_.symbols(), (std::vector<std::string>{"OPEN", "OPN2"}));
  EXPECT_EQ(prices_stored(), 10);
  auto db = lock_ledger(state_);
  ASSERT_TRUE(db.ok());
  auto aside = (*db)->query_one("SELECT COUNT(*) FROM prices_aside", db::read_int0);
  ASSERT_TRUE(aside.ok());
  EXPECT_EQ(*aside, 10) << "the first ticker's history waits aside";
}

TEST_F(PriceCommandsTest, AJobThatThrowsGivesThePanicText) {
  auto worker = open_worker_connection(state_);
  ASSERT_TRUE(worker.ok());
  hold("Apple", "AAPL");
  auto holder = std::make_shared<std::optional<WorkerConnection>>(std::move(*worker));
  prices::QuoteService broken = prices::quote_service();
  broken.today = []() -> Date { throw std::runtime_error("the clock stopped"); };
  auto run = runtime_.run_blocking<std::vector<prices::PriceUpdate>>([holder, broken] {
    WorkerConnection connection(std::move(**holder));
    holder->reset();
    return run_update_missing_prices_job(std::move(connection), broken);
  });
  ASSERT_FALSE(run.ok());
  EXPECT_TRUE(std::regex_match(run.error().display(), std::regex(R"(task \d+ panicked with message "the clock stopped")")))
      << run.error().display();
}

}  // namespace
}  // namespace tessary::desktop
