// The quote service client: reading a chart answer, the service's symbols, and the fetches
// against a fake chart service on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/prices/quotes.h"
#include "tests/support/chart_service.h"
#include "tests/support/https_server.h"

namespace tessary::prices {
namespace {

using testing::ChartService;
using testing::chart_time;

Date ymd(int y, unsigned m, unsigned d) { return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}; }

const Date kToday = ymd(2024, 1, 5);

std::string describe(const Result<std::vector<PricePoint>>& r) {
  if (!r) return r.error().display();
  std::string out;
  for (const PricePoint& p : *r) out += ledger::format_date(p.date) + "=" + std::to_string(p.price_e6) + " ";
  return out;
}

TEST(ReadChart, PairsClosesWithTheirDays) {
  const std::string t2 = std::to_string(chart_time(2024, 1, 2)), t3 = std::to_string(chart_time(2024, 1, 3)),
                    t4 = std::to_string(chart_time(2024, 1, 4)), t5 = std::to_string(chart_time(2024, 1, 5));
  const struct {
    const char* name;
    std::string body;
    const char* want;
  } cases[] = {
      {"plain closes", ChartService::raw_bars("[" + t2 + "," + t3 + "]", "[10.5,11]"),
       "2024-01-02=10500000 2024-01-03=11000000 "},
      {"nulls and texts are skipped", ChartService::raw_bars("[" + t2 + "," + t3 + "," + t4 + "]", "[null,11,\"x\"]"),
       "2024-01-03=11000000 "},
      {"a fractional timestamp is skipped", ChartService::raw_bars("[1700000000.5," + t3 + "]", "[9,11]"),
       "2024-01-03=11000000 "},
      {"timestamps past the closes are ignored", ChartService::raw_bars("[" + t2 + "," + t3 + "]", "[10]"),
       "2024-01-02=10000000 "},
      {"two bars on one day keep the lower", ChartService::raw_bars("[" + t2 + "," + t2 + "]", "[12,10]"),
       "2024-01-02=10000000 "},
      {"the latest price replaces today's close",
       ChartService::raw_bars("[" + t4 + "," + t5 + "]", "[10,11]", "11.25"),
       "2024-01-04=10000000 2024-01-05=11250000 "},
      {"the latest price adds today after an earlier close", ChartService::raw_bars("[" + t4 + "]", "[10]", "11.25"),
       "2024-01-04=10000000 2024-01-05=11250000 "},
      {"the latest price alone", ChartService::raw_bars("[]", "[]", "7"), "2024-01-05=7000000 "},
      {"half a millionth rounds away from zero", ChartService::raw_bars("[" + t2 + "]", "[1.0000005]"),
       "2024-01-02=1000001 "},
      {"before 1970 counts down", ChartService::raw_bars("[-1]", "[3]"), "1969-12-31=3000000 "},
      // A bad quote must never overwrite a good price.
      {"zero, negative and huge closes are skipped",
       ChartService::raw_bars("[" + t2 + "," + t3 + "," + t4 + "]", "[0,-4,1e300]"), "nope: no prices in response"},
      {"a day past year 9999 is skipped", ChartService::raw_bars("[253402300800]", "[5]"),
       "nope: no prices in response"},
      {"a timestamp past 64 bits is skipped", ChartService::raw_bars("[18446744073709551615]", "[5]"),
       "nope: no prices in response"},
      {"a result without bars or price", R"({"chart":{"result":[{"meta":{}}]}})", "nope: no prices in response"},
      {"no result", R"({"chart":{"result":null,"error":{"code":"Not Found"}}})", "nope: not found"},
      {"a result that is no array", R"({"chart":{"result":"x"}})", "nope: not found"},
      {"an answer that is no object", "[1,2]", "nope: not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(read_chart("nope", c.body, kToday)), c.want);
  }
  auto bad = read_chart("nope", "{\"chart\":", kToday);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().display().rfind("nope: bad response: ", 0), 0u) << bad.error().display();
}

TEST(ServiceSymbol, TranslatesOptionsAndDatedFutures) {
  const struct {
    const char* symbol;
    int year;
    const char* want;
  } cases[] = {
      {"ESZ5", 2025, "ESZ25.CME"},   {"ESZ25", 2025, "ESZ25.CME"}, {"CLF6", 2025, "CLF26.NYM"},
      {"ESZ2", 2025, "ESZ32.CME"},   {"ESZ3", 2025, "ESZ23.CME"},  {"esz5", 2025, "ESZ25.CME"},
      {"XYZZ5", 2025, "XYZZ5"},      {"AAPL", 2025, "AAPL"},       {" aapl ", 2025, "AAPL"},
      {"ES=F", 2025, "ES=F"},        {"BRK-B", 2025, "BRK-B"},     {"TEVA.TA", 2025, "TEVA.TA"},
      {"AAPL JAN 17 '25 $150 CALL", 2025, "AAPL250117C00150000"},  {"MESH9", 2099, "MESH99.CME"},
      {"MESH0", 2099, "MESH00.CME"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    EXPECT_EQ(service_symbol(c.symbol, ymd(c.year, 6, 1)), c.want);
  }
}

// A fake chart service and a client that trusts it, with today pinned.
class QuoteClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chart_.install(server_.routes());
    server_.start();
    service_ = QuoteService{server_.base_url(), server_.ca_file(), std::chrono::milliseconds(5000), [] { return kToday; }};
  }
  void closes(const std::string& symbol, double close) {
    chart_.answer(symbol, {200, ChartService::bars({{chart_time(2024, 1, 3), close}})});
  }
  testing::FakeServer server_;
  ChartService chart_;
  QuoteService service_;
};

TEST_F(QuoteClientTest, FetchesOneChartAndReportsEveryFailureWithTheSymbol) {
  closes("AAPL", 185.5);
  chart_.answer("BAD", {200, "<html>"});
  chart_.answer("GONE", {404, R"({"chart":{"result":null}})"});
  chart_.answer("DOWN", {500, "{}"});
  chart_.answer("SLOW", {200, ChartService::bars({{chart_time(2024, 1, 3), 1}}), std::chrono::milliseconds(3000)});
  chart_.answer("HUGE", {200, std::string(11 * 1024 * 1024, ' ')});
  chart_.answer("LATIN", {200, "{\"x\":\"\xE9\"}"});
  closes("A/B C?#%", 3);
  // Only the stalled answer meets the short limit; the others keep the roomy one of the fixture.
  QuoteService impatient = service_;
  impatient.timeout = std::chrono::milliseconds(800);

  EXPECT_EQ(describe(fetch_chart(service_, "AAPL", "range=5d")), "2024-01-03=185500000 ");
  const struct {
    const char* symbol;
    const char* starts;
  } failures[] = {
      {"BAD", "BAD: bad response: "},
      {"GONE", "GONE: HTTP status 404 Not Found"},
      {"DOWN", "DOWN: HTTP status 500 Internal Server Error"},
      {"SLOW", "SLOW: error sending request for url ("},
      {"HUGE", "HUGE: error reading response body from url ("},
      {"LATIN", "LATIN: the answer is not UTF-8 text"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.symbol);
    const bool stalled = std::string(f.symbol) == "SLOW";
    const std::string got = describe(fetch_chart(stalled ? impatient : service_, f.symbol, "range=5d"));
    EXPECT_EQ(got.rfind(f.starts, 0), 0u) << got;
  }
  // A symbol holding path and query characters stays inside its path segment.
  EXPECT_EQ(describe(fetch_chart(service_, "A/B C?#%", "range=5d")), "2024-01-03=3000000 ");
  const auto log = chart_.requests();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front().target, "/v8/finance/chart/AAPL?range=5d&interval=1d");
  EXPECT_EQ(log.front().user_agent, "Mozilla/5.0 (Tessary)");
  EXPECT_EQ(log.back().target, "/v8/finance/chart/A%2FB%20C%3F%23%25?range=5d&interval=1d");
}

TEST_F(QuoteClientTest, RefusesAPlainHttpService) {
  testing::FakeServer plain(testing::FakeServer::Scheme::Http);
  chart_.install(plain.routes());
  plain.start();
  closes("AAPL", 1);
  service_.site = plain.base_url();
  auto got = fetch_chart(service_, "AAPL", "range=5d");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(chart_.requests().empty());
}

TEST_F(QuoteClientTest, TriesTheServiceSymbolFirstThenTheCallersOwn) {
  closes("ESZ24.CME", 5000);
  auto futures = fetch_quotes(service_, "ESZ4", "range=5d");
  ASSERT_TRUE(futures.ok()) << futures.error().display();
  EXPECT_EQ(futures->symbol, "ESZ24.CME");

  closes("aapl", 2);  // only the lower-case form is known
  auto lower = fetch_quotes(service_, "aapl", "range=5d");
  ASSERT_TRUE(lower.ok()) << lower.error().display();
  EXPECT_EQ(lower->symbol, "aapl");

  auto neither = fetch_quotes(service_, "zzzz", "range=5d");
  ASSERT_FALSE(neither.ok());
  EXPECT_EQ(neither.error().display(), "zzzz: HTTP status 404 Not Found");  // the caller's symbol's failure
  EXPECT_EQ(chart_.symbols(), (std::vector<std::string>{"ESZ24.CME", "AAPL", "aapl", "ZZZZ", "zzzz"}));
}

TEST_F(QuoteClientTest, HistoryFallsBackToTheContinuousContract) {
  closes("ES=F", 4800);
  auto expired = fetch_history(service_, " ESZ4 ", ymd(2024, 1, 1), ymd(2024, 1, 31));
  ASSERT_TRUE(expired.ok()) << expired.error().display();
  EXPECT_EQ(expired->symbol, "ES=F");
  EXPECT_TRUE(expired->proxy);
  EXPECT_EQ(chart_.requests().back().target,
            "/v8/finance/chart/ES=F?period1=1704067200&period2=1706745600&interval=1d");

  closes("AAPL", 180);
  auto shares = fetch_history(service_, "AAPL", ymd(2024, 1, 1), ymd(2024, 1, 31));
  ASSERT_TRUE(shares.ok());
  EXPECT_FALSE(shares->proxy);
  EXPECT_EQ(shares->symbol, "AAPL");

  auto unknown = fetch_history(service_, "MSFT", ymd(2024, 1, 1), ymd(2024, 1, 31));
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().display(), "MSFT: HTTP status 404 Not Found");

  const std::size_t sent = chart_.requests().size();
  for (const char* blank : {"", "   "}) {
    auto refused = fetch_history(service_, blank, ymd(2024, 1, 1), ymd(2024, 1, 31));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(), "no symbol to quote by");
  }
  auto past = fetch_history(service_, "AAPL", ymd(2024, 1, 1), Date{std::chrono::year{32767} / 12 / 31});
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(chart_.requests().size(), sent);  // nothing sent for any of them
}

TEST_F(QuoteClientTest, ParallelFetchFillsOneSlotPerEntry) {
  std::vector<std::optional<std::string>> entries;
  for (int i = 0; i < 10; ++i) {
    if (i % 3 == 1) {
      entries.emplace_back();  // 3 without a symbol
    } else {
      const std::string symbol = "S" + std::to_string(i) + "X";
      if (i != 5) closes(symbol, i + 1);  // S5X is not known
      entries.emplace_back(symbol);
    }
  }
  const std::vector<QuoteOutcome> slots = fetch_quotes_parallel(service_, entries);
  ASSERT_EQ(slots.size(), 10u);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    SCOPED_TRACE(i);
    if (!entries[i]) {
      EXPECT_FALSE(slots[i].has_value());
    } else if (i == 5) {
      ASSERT_TRUE(slots[i].has_value());
      EXPECT_FALSE(slots[i]->ok());
    } else {
      ASSERT_TRUE(slots[i].has_value() && slots[i]->ok());
      EXPECT_EQ((*slots[i])->points.back().price_e6, static_cast<std::int64_t>(i + 1) * 1000000);
    }
  }
  std::vector<std::string> asked = chart_.symbols();
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"S0X", "S2X", "S3X", "S5X", "S6X", "S8X", "S9X"}));
  EXPECT_TRUE(fetch_quotes_parallel(service_, {}).empty());
}

}  // namespace
}  // namespace tessary::prices
