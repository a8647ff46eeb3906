// The rate download against fake ECB and Bank of Israel services, the reading of their answers,
// and the rate store's small queries (newest day, currencies in use, a pair's history).
#include "core/rates/download.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/rates/store.h"
#include "tests/core/support/currency_fixture.h"
#include "tests/support/https_server.h"
#include "tests/support/rate_services.h"

namespace tessary::rates {
namespace {

using ledger::AccountKind;

Date day(const char* text) { return *ledger::parse_date(text); }

const Date kToday = day("2024-03-08");

class RateDownloadTest : public testing::CurrencyLedger {
 protected:
  void SetUp() override {
    CurrencyLedger::SetUp();
    ecb_.install(server_.routes());
    boi_.install(server_.routes());
    server_.start();
    services_ = RateServices{server_.base_url(), server_.base_url(), server_.ca_file(), std::chrono::seconds(10)};
  }

  void set_home(const std::string& code) { ASSERT_TRUE(db::meta_set(db_, "home_currency", code).ok()); }

  // A balance-sheet account in `currency` with one posting on each given day.
  void account_with_postings(const std::string& currency, const std::vector<std::string>& days) {
    const std::string id = account(currency + " Bank", AccountKind::Checking, currency);
    for (const std::string& d : days) post(txn(d), id, 100);
  }

  void stored(const std::string& quote, const std::string& date, std::int64_t rate_e9, const std::string& source) {
    run("INSERT INTO rates(base, quote, date, rate_e9, source) VALUES ('USD', ?1, ?2, ?3, ?4)", quote, date, rate_e9,
        source);
  }

  // "date rate source" of every row of (USD, quote), by date.
  std::vector<std::string> rows_of(const std::string& quote) {
    auto rows = db_.query_all(
        "SELECT date || ' ' || rate_e9 || ' ' || COALESCE(source, '-') FROM rates WHERE base = 'USD' AND quote = ?1 "
        "ORDER BY date",
        db::read_text0, quote);
    EXPECT_TRUE(rows.ok());
    return rows.ok() ? *rows : std::vector<std::string>{};
  }

  std::vector<RateUpdate> download() {
    auto done = download_rates(db_, kToday, services_);
    EXPECT_TRUE(done.ok()) << done.error().display();
    return done.ok() ? *done : std::vector<RateUpdate>{};
  }

  testing::FakeServer server_;
  testing::EcbService ecb_;
  testing::BoiService boi_;
  RateServices services_;
};

TEST_F(RateDownloadTest, StartsAfterTheSourcesLastDayElseAtTheFirstPostingWithinTheSourcesRange) {
  struct Row {
    const char* name;
    const char* currency;
    std::vector<std::string> postings;
    std::optional<std::string> last_own;  // a stored day of the currency's own source
    std::optional<std::string> from;      // expected first day; none: nothing asked
    bool backfilled;
  } rows[] = {
      {"own source's last day", "EUR", {"2020-01-01"}, "2024-03-05", "2024-03-06", false},
      {"own source up to date", "EUR", {"2020-01-01"}, "2024-03-08", std::nullopt, false},
      {"euro posting in 1985", "EUR", {"1985-06-01"}, std::nullopt, "1999-01-04", true},
      {"shekel posting in 1985", "ILS", {"1985-06-01"}, std::nullopt, "1990-01-01", true},
      {"no posting", "EUR", {}, std::nullopt, "2023-03-09", true},
      {"future postings only", "EUR", {"2024-04-01"}, std::nullopt, std::nullopt, true},
  };
  ecb_.answer("EUR", {200, "{}"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto fresh = db::open_in_memory();
    ASSERT_TRUE(fresh.ok());
    db_ = std::move(*fresh);
    const std::size_t asked_before = ecb_.requests().size() + boi_.requests().size();
    account_with_postings(row.currency, row.postings);
    const std::string source = std::string(row.currency) == "ILS" ? "BOI" : "ECB";
    if (row.last_own) stored(row.currency, *row.last_own, 900000000, source);

    const std::vector<RateUpdate> got = download();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].currency, row.currency);
    EXPECT_EQ(got[0].source, source);
    EXPECT_EQ(got[0].backfilled, row.backfilled);
    EXPECT_EQ(got[0].error, std::nullopt);
    EXPECT_EQ(got[0].days_added, 0u);
    const std::size_t asked = ecb_.requests().size() + boi_.requests().size() - asked_before;
    if (row.from) {
      EXPECT_EQ(got[0].from, day(row.from->c_str()));
      EXPECT_EQ(got[0].to, kToday);
      EXPECT_EQ(asked, 1u);
    } else {
      EXPECT_EQ(got[0].from, std::nullopt);
      EXPECT_EQ(got[0].to, std::nullopt);
      EXPECT_EQ(asked, 0u);
    }
  }
}

TEST_F(RateDownloadTest, ALedgerWithoutForeignAccountsAsksNothing) {
  account("Checking", AccountKind::Checking);
  account("Trip", AccountKind::Expense, "EUR");
  EXPECT_TRUE(download().empty());
  EXPECT_TRUE(ecb_.requests().empty());
}

TEST_F(RateDownloadTest, StoresTheEcbDaysOfTheRangeWithoutAUserAgent) {
  account_with_postings("EUR", {"2024-03-01"});
  ecb_.answer("EUR", {200, R"({"amount":1,"base":"USD","rates":{)"
                           R"("2024-03-01":{"EUR":0.92},"2024-03-04":{"GBP":0.79},"2024-03-05":{"EUR":0},)"
                           R"("2024-03-06":{"EUR":-1.5},"2024-03-07":{"EUR":"0.9"},"2024-03-08":{"EUR":0.9123456789},)"
                           R"("2024-03-09":{"EUR":0.95},"03/07/2024":{"EUR":0.91}}})"});
  const std::vector<RateUpdate> got = download();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].days_added, 2u);
  EXPECT_EQ(rows_of("EUR"), (std::vector<std::string>{"2024-03-01 920000000 ECB", "2024-03-08 912345679 ECB"}));

  const auto asked = ecb_.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].target, "/2024-03-01..2024-03-08?from=USD&to=EUR");
  EXPECT_FALSE(asked[0].had_user_agent);

  // Today is stored: the next run asks nothing.
  EXPECT_EQ(download()[0].from, std::nullopt);
  EXPECT_EQ(ecb_.requests().size(), 1u);
}

TEST_F(RateDownloadTest, EcbFailuresAreTheCurrencysErrorAndWriteNothing) {
  account_with_postings("EUR", {"2024-03-01"});
  stored("EUR", "2024-02-01", 900000000, "ECB");
  struct Row {
    const char* name;
    int status;
    const char* body;
    const char* error;
  } rows[] = {
      {"404", 404, "{}", "ECB feed answered HTTP 404"},
      {"422", 422, "{}", "ECB feed answered HTTP 422"},
      {"not JSON", 200, "<html>", "ECB feed: bad response: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ecb_.answer("EUR", {row.status, row.body});
    const std::vector<RateUpdate> got = download();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].error.has_value());
    EXPECT_TRUE(got[0].error->starts_with(row.error)) << *got[0].error;
    EXPECT_EQ(got[0].days_added, 0u);
    EXPECT_EQ(got[0].from, day("2024-02-02"));
    EXPECT_EQ(rows_of("EUR"), (std::vector<std::string>{"2024-02-01 900000000 ECB"}));
  }
}

TEST_F(RateDownloadTest, BankOfIsraelReplacesTheEcbShekelRowsOnlyOnceItStoredARate) {
  account_with_postings("ILS", {"2024-03-04"});
  stored("ILS", "2024-03-01", 3600000000, "ECB");
  run("INSERT INTO rates(base, quote, date, rate_e9) VALUES ('USD', 'ILS', '2024-02-29', 3500000000)");

  // A 404 is an empty answer: no error, and the ECB rows stay.
  std::vector<RateUpdate> got = download();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].source, "BOI");
  EXPECT_TRUE(got[0].backfilled);
  EXPECT_EQ(got[0].error, std::nullopt);
  EXPECT_EQ(got[0].days_added, 0u);
  EXPECT_EQ(rows_of("ILS"), (std::vector<std::string>{"2024-02-29 3500000000 -", "2024-03-01 3600000000 ECB"}));

  boi_.answer({200, testing::BoiService::csv({{"2024-03-04", "3.612"}, {"2024-03-05", "3.6"}})});
  got = download();
  EXPECT_EQ(got[0].days_added, 2u);
  EXPECT_EQ(got[0].from, day("2024-03-04"));
  // Rows of no source are kept; the other source's go.
  EXPECT_EQ(rows_of("ILS"), (std::vector<std::string>{"2024-02-29 3500000000 -", "2024-03-04 3612000000 BOI",
                                                      "2024-03-05 3600000000 BOI"}));
  const auto asked = boi_.requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].target,
            "/FusionEdgeServer/sdmx/v2/data/dataflow/BOI.STATISTICS/EXR/1.0/RER_USD_ILS"
            "?startperiod=2024-03-04&endperiod=2024-03-08&format=csv");
  EXPECT_EQ(asked[1].user_agent, "Mozilla/5.0 (Tessary)");

  boi_.answer({503, ""});
  got = download();
  EXPECT_EQ(got[0].error, "Bank of Israel answered HTTP 503");
}

TEST_F(RateDownloadTest, AHomeCurrencyOtherThanTheDollarFetchesShekelsFromTheEcb) {
  set_home("EUR");
  account_with_postings("ILS", {"2024-03-04"});
  account_with_postings("USD", {"2024-03-04"});
  ecb_.answer("USD", {200, testing::EcbService::rates_json("USD", {{"2024-03-04", 1.08}})});
  const std::vector<RateUpdate> got = download();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].currency, "ILS");
  EXPECT_EQ(got[0].source, "ECB");
  EXPECT_EQ(got[0].error, "ECB feed answered HTTP 404");
  EXPECT_EQ(got[1].currency, "USD");
  EXPECT_EQ(got[1].days_added, 1u);
  EXPECT_EQ(ecb_.requests()[1].target, "/2024-03-04..2024-03-08?from=EUR&to=USD");
  EXPECT_TRUE(boi_.requests().empty());
}

TEST_F(RateDownloadTest, OneUnreachableServiceLeavesTheOtherCurrencyWorking) {
  account_with_postings("EUR", {"2024-03-07"});
  account_with_postings("ILS", {"2024-03-07"});
  ecb_.answer("EUR", {200, testing::EcbService::rates_json("EUR", {{"2024-03-07", 0.92}})});
  services_.boi_site = "https://127.0.0.1:1";
  const std::vector<RateUpdate> got = download();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].days_added, 1u);
  ASSERT_TRUE(got[1].error.has_value());
  EXPECT_TRUE(got[1].error->starts_with("Bank of Israel unreachable (")) << *got[1].error;
  EXPECT_EQ(got[1].days_added, 0u);
}

TEST_F(RateDownloadTest, RefusesAPlainHttpService) {
  testing::FakeServer plain(testing::FakeServer::Scheme::Http);
  ecb_.install(plain.routes());
  plain.start();
  services_.ecb_site = plain.base_url();
  account_with_postings("EUR", {"2024-03-07"});
  ecb_.answer("EUR", {200, testing::EcbService::rates_json("EUR", {{"2024-03-07", 0.92}})});
  const std::vector<RateUpdate> got = download();
  ASSERT_TRUE(got[0].error.has_value());
  EXPECT_TRUE(got[0].error->starts_with("ECB feed unreachable (")) << *got[0].error;
  EXPECT_TRUE(rows_of("EUR").empty());
}

TEST_F(RateDownloadTest, ADatabaseFailureEndsTheDownloadKeepingTheCurrenciesBefore) {
  for (const char* currency : {"EUR", "GBP", "JPY"}) {
    account_with_postings(currency, {"2024-03-07"});
    ecb_.answer(currency, {200, testing::EcbService::rates_json(currency, {{"2024-03-07", 0.5}, {"2024-03-08", 0.6}})});
  }
  // The second currency's second rate cannot be written.
  run("CREATE TEMP TRIGGER refuse_gbp BEFORE INSERT ON rates WHEN NEW.quote = 'GBP' AND NEW.date = '2024-03-08' "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  auto done = download_rates(db_, kToday, services_);
  ASSERT_FALSE(done.ok());
  EXPECT_NE(done.error().display().find("disk full"), std::string::npos);
  EXPECT_EQ(rows_of("EUR").size(), 2u);
  EXPECT_TRUE(rows_of("GBP").empty());
  EXPECT_EQ(ecb_.requests().size(), 2u);  // JPY was never asked
}

TEST(BankOfIsraelCsv, KeepsWellFormedPositiveLinesAndTheFirstOfADay) {
  const std::string body =
      "SERIES_CODE,FREQ,TIME_PERIOD,OBS_VALUE,UNIT\r\n"
      "RER_USD_ILS,D,2024-03-05,3.6,ILS\r\n"
      "\r\n"
      "D,2024-03-01,3.5\n"
      "RER_USD_ILS,D,2024-03-04,0,ILS\n"
      "RER_USD_ILS,D,2024-03-06,NaN,ILS\n"
      "RER_USD_ILS,D,2024-03-07,abc,ILS\n"
      "RER_USD_ILS,D,2024-02-30,3.7,ILS\n"
      "  RER_USD_ILS,D, 2024-03-01 , 3.55 ,ILS  \n"
      "RER_USD_ILS,D,2024-03-05,3.9,ILS\n"
      "extra,RER_USD_ILS,D,2024-03-08,3.612345679,ILS";
  const auto got = read_boi_csv(body);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], std::pair(day("2024-03-01"), std::int64_t{3550000000}));
  EXPECT_EQ(got[1], std::pair(day("2024-03-05"), std::int64_t{3600000000}));
  EXPECT_EQ(got[2], std::pair(day("2024-03-08"), std::int64_t{3612345679}));
  EXPECT_TRUE(read_boi_csv("").empty());
  EXPECT_TRUE(read_boi_csv("RER_USD_ILS,D,2024-03-05,3.6,ILS").empty());  // the first line is the header
}

TEST(EcbAnswer, WithoutARatesObjectHasNoRates) {
  for (const char* body : {"{}", R"({"rates":[]})", "[]", "3"}) {
    SCOPED_TRACE(body);
    auto got = read_ecb_rates(body, "EUR");
    ASSERT_TRUE(got.ok());
    EXPECT_TRUE(got->empty());
  }
}

// ---- the store ----

TEST_F(RateDownloadTest, UpsertOverwritesTheDayWhateverItsSource) {
  stored("EUR", "2024-03-01", 900000000, "demo");
  ASSERT_TRUE(upsert_rate(db_, "USD", "EUR", day("2024-03-01"), 910000000, "ECB").ok());
  EXPECT_EQ(rows_of("EUR"), (std::vector<std::string>{"2024-03-01 910000000 ECB"}));
  auto last = last_rate_date(db_, "USD", "EUR");
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(*last, day("2024-03-01"));
  EXPECT_EQ(*last_rate_date(db_, "USD", "GBP"), std::nullopt);
  stored("EUR", "2024/03/09", 1, "hand");
  EXPECT_FALSE(last_rate_date(db_, "USD", "EUR").ok());
}

TEST_F(RateDownloadTest, CurrenciesInUseAreThoseOfBalanceSheetAccounts) {
  account("Checking", AccountKind::Checking);
  account("Euro", AccountKind::Checking, "EUR");
  account("Yen card", AccountKind::Credit, "JPY");
  account("Trip", AccountKind::Expense, "GBP");
  auto got = foreign_currencies_in_use(db_);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, (std::vector<std::string>{"EUR", "JPY"}));
}

TEST_F(RateDownloadTest, HistoryStartsAtTheAskedDayWithTheRateInForce) {
  stored("EUR", "2024-03-01", 910000000, "ECB");  // a Friday
  stored("EUR", "2024-03-04", 920000000, "ECB");
  stored("EUR", "2024-03-05", 930000000, "ECB");
  using Points = std::vector<std::pair<std::string, std::int64_t>>;
  auto history = [&](const char* base, std::optional<const char*> from, const char* to) {
    auto got = rate_history(db_, base, "EUR", from ? std::optional(day(*from)) : std::nullopt, day(to));
    EXPECT_TRUE(got.ok());
    Points out;
    if (got.ok()) {
      for (const RatePoint& p : *got) out.emplace_back(ledger::format_date(p.date), p.rate_e9);
    }
    return out;
  };
  EXPECT_EQ(history("USD", std::nullopt, "2024-03-04"),
            (Points{{"2024-03-01", 910000000}, {"2024-03-04", 920000000}}));
  EXPECT_EQ(history("USD", "2024-03-02", "2024-03-08"),
            (Points{{"2024-03-02", 910000000}, {"2024-03-04", 920000000}, {"2024-03-05", 930000000}}));
  EXPECT_EQ(history("USD", "2024-03-04", "2024-03-04"), (Points{{"2024-03-04", 920000000}}));
  EXPECT_EQ(history("USD", "2024-02-01", "2024-02-10"), (Points{{"2024-02-01", 910000000}}));
  EXPECT_EQ(history("USD", "2024-03-06", "2024-03-01"), (Points{{"2024-03-06", 930000000}}));
  EXPECT_EQ(history("GBP", "2024-03-06", "2024-03-08"), Points{});
  EXPECT_EQ(history("EUR", "2024-03-06", "2024-03-08"), (Points{{"2024-03-06", 1000000000}}));
  EXPECT_EQ(history("EUR", std::nullopt, "2024-03-08"), Points{});
}

}  // namespace
}  // namespace tessary::rates
