// The consumer price index: the download against a fake BLS service, the reading of its answer,
// the stored months and the inflation figures from them.
#include "core/cpi/series.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/support/https_server.h"
#include "tests/support/rate_services.h"

namespace tessary::cpi {
namespace {

using testing::BlsService;

std::vector<std::string> as_texts(const std::vector<CpiRow>& rows) {
  std::vector<std::string> out;
  for (const CpiRow& r : rows) {
    out.push_back(std::to_string(r.year) + "-" + std::to_string(r.month) + " " + std::to_string(r.value_e3));
  }
  return out;
}

class CpiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::open_in_memory();
    ASSERT_TRUE(opened.ok());
    db_ = std::move(*opened);
  }
  void month(std::int32_t year, std::uint32_t m, std::int64_t value) {
    ASSERT_TRUE(store_series(db_, {CpiRow{year, m, value}}).ok());
  }
  db::LedgerDb db_;
};

class CpiDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bls_.install(server_.routes());
    server_.start();
    service_ = cpi::BlsService{server_.base_url(), server_.ca_file(), std::chrono::seconds(10)};
  }
  testing::FakeServer server_;
  BlsService bls_;
  cpi::BlsService service_;
};

TEST_F(CpiDownloadTest, AsksAtMostTenYearsARequestWithTheExactBody) {
  bls_.push({200, BlsService::series_json({{"2009", "M12", "215.949"}, {"2009", "M13", "214.537"}})});
  bls_.push({200, BlsService::series_json({{"2019", "M12", "256.974"}, {"2010", "M01", "216.687"}})});
  bls_.push({200, BlsService::series_json({{"2019", "M12", "999"}, {"2024", "M1", "308.417"}})});
  auto got = fetch_cpi_series(2000, 2024, service_);
  ASSERT_TRUE(got.ok()) << got.error().display();
  // Sorted by month; of the two answers for 2019-12 the earlier block's stays.
  EXPECT_EQ(as_texts(*got), (std::vector<std::string>{"2009-12 215949", "2010-1 216687", "2019-12 256974",
                                                      "2024-1 308417"}));
  const auto asked = bls_.requests();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].body, R"({"seriesid":["CUUR0000SA0"],"startyear":"2000","endyear":"2009"})");
  EXPECT_EQ(asked[1].body, R"({"seriesid":["CUUR0000SA0"],"startyear":"2010","endyear":"2019"})");
  EXPECT_EQ(asked[2].body, R"({"seriesid":["CUUR0000SA0"],"startyear":"2020","endyear":"2024"})");
  EXPECT_EQ(asked[0].target, "/publicAPI/v1/timeseries/data/");
  EXPECT_EQ(asked[0].content_type, "application/json");
  EXPECT_EQ(asked[0].user_agent, "Mozilla/5.0 (Tessary)");
}

TEST_F(CpiDownloadTest, AnEmptyRangeAsksNothingAndAFailingBlockFailsTheWhole) {
  auto none = fetch_cpi_series(2024, 2023, service_);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(bls_.requests().empty());

  bls_.push({200, BlsService::series_json({{"2009", "M12", "215.949"}})});
  bls_.push({503, "busy"});
  auto failed = fetch_cpi_series(2000, 2015, service_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display(), "BLS answered HTTP 503");

  cpi::BlsService nowhere = service_;
  nowhere.site = "https://127.0.0.1:1";
  auto unreachable = fetch_cpi_series(2024, 2024, nowhere);
  ASSERT_FALSE(unreachable.ok());
  EXPECT_TRUE(unreachable.error().display().starts_with("BLS unreachable (")) << unreachable.error().display();
}

TEST(BlsAnswer, KeepsMonthsWithAYearAndAValueAboveZero) {
  const std::string body = BlsService::series_json({
      {"2024", "M03", "307.789"},
      {"2024", "M13", "300"},
      {"2024", "S01", "300"},
      {"2024", "M00", "300"},
      {"2024", "M02", "-"},
      {"2024", "M04", "0"},
      {"2024", "M1", "0.0005"},   // a thousandfold of exactly one half rounds up
      {"+2023", "M+12", "299.5"},
      {"2023x", "M11", "299"},
      {"2023", "M-1", "299"},
      {"3000000000", "M01", "1"},
  });
  auto got = parse_bls_response(body);
  ASSERT_TRUE(got.ok()) << got.error().display();
  EXPECT_EQ(as_texts(*got), (std::vector<std::string>{"2024-3 307789", "2024-1 1", "2023-12 299500"}));

  const struct {
    const char* name;
    const char* body;
    const char* want;  // rows as a count, or the failure text
  } cases[] = {
      {"no results", R"({"status":"REQUEST_SUCCEEDED"})", "0"},
      {"data not an array", R"({"status":"REQUEST_SUCCEEDED","Results":{"series":[{"data":{}}]}})", "0"},
      {"series not an array", R"({"status":"REQUEST_SUCCEEDED","Results":{"series":7}})", "0"},
      {"elements of other shapes", R"({"status":"REQUEST_SUCCEEDED","Results":{"series":[{"data":[1,{"year":2024,"period":"M01","value":"1"}]}]}})", "0"},
      {"refused with messages",
       R"({"status":"REQUEST_NOT_PROCESSED","message":["daily threshold reached",3,"try tomorrow"]})",
       "BLS refused the request: daily threshold reached; try tomorrow"},
      {"refused without messages", R"({"status":"REQUEST_FAILED"})", "BLS refused the request: "},
      {"no status", R"([1,2])", "BLS refused the request: "},
      {"not JSON", "<html>", "BLS: bad JSON: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_bls_response(c.body);
    if (r.ok()) {
      EXPECT_EQ(std::to_string(r->size()), c.want);
    } else {
      EXPECT_TRUE(r.error().display().starts_with(c.want)) << r.error().display();
      EXPECT_NE(std::string(c.want), "0");
    }
  }
}

TEST_F(CpiTest, InflationRunsFromDecemberOfTheYearBefore) {
  month(2022, 12, 300000);
  month(2023, 12, 309000);
  month(2024, 1, 309300);
  month(2024, 3, 310001);
  EXPECT_EQ(*year_inflation_bps(db_, 2023), 300);
  EXPECT_EQ(*year_inflation_bps(db_, 2022), std::nullopt);  // December 2021 missing
  EXPECT_EQ(*year_inflation_bps(db_, 2024), std::nullopt);  // December 2024 not yet
  auto ytd = year_to_date_inflation_bps(db_, 2024);
  ASSERT_TRUE(ytd.ok());
  EXPECT_EQ(*ytd, std::pair(std::int64_t{32}, 3u));  // 309000 -> 310001
  EXPECT_EQ(*year_to_date_inflation_bps(db_, 2023), std::pair(std::int64_t{300}, 12u));
  EXPECT_EQ(*year_to_date_inflation_bps(db_, 2025), std::nullopt);
  month(2023, 12, 310001);  // a later download overwrites a month
  EXPECT_EQ(*year_inflation_bps(db_, 2023), 333);
  EXPECT_EQ(*latest_month(db_), Date(std::chrono::year(2024) / 3 / 1));
  EXPECT_EQ(*latest_month_of_year(db_, 2024), std::pair(3u, std::int64_t{310001}));
  EXPECT_EQ(*cpi_value(db_, 2024, 2), std::nullopt);
}

TEST_F(CpiTest, LatestMonthIsNoneWhenEmptyOrNotAMonth) {
  EXPECT_EQ(*latest_month(db_), std::nullopt);
  ASSERT_TRUE(db_.exec_batch("INSERT INTO cpi(year, month, value_e3) VALUES (2024, 13, 1)").ok());
  EXPECT_EQ(*latest_month(db_), std::nullopt);
  ASSERT_TRUE(db_.exec_batch("INSERT INTO cpi(year, month, value_e3) VALUES (9999999999, 1, 1)").ok());
  EXPECT_FALSE(latest_month(db_).ok());
}

TEST_F(CpiTest, FetchedOnIsTheRecordedDayOnly) {
  const Date day = Date(std::chrono::year(2025) / 3 / 14);
  EXPECT_FALSE(*fetched_on(db_, day));
  ASSERT_TRUE(set_fetched_on(db_, day).ok());
  EXPECT_TRUE(*fetched_on(db_, day));
  EXPECT_FALSE(*fetched_on(db_, Date(std::chrono::year(2025) / 3 / 15)));
  auto stored = db::meta_get(db_, "cpi.fetched");
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(*stored, "2025-03-14");
}

TEST_F(CpiTest, AStoredDownloadKeepsRowsAndDayTogether) {
  const Date day = Date(std::chrono::year(2025) / 3 / 14);
  ASSERT_TRUE(store_download(db_, {CpiRow{2024, 12, 315605}}, day).ok());
  EXPECT_TRUE(*fetched_on(db_, day));
  EXPECT_EQ(*cpi_value(db_, 2024, 12), 315605);
  // A row that cannot be written leaves neither the rows before it nor the day.
  ASSERT_TRUE(db_.exec_batch("CREATE TEMP TRIGGER refuse BEFORE INSERT ON cpi WHEN NEW.month = 2 "
                             "BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                  .ok());
  const Date next = Date(std::chrono::year(2025) / 3 / 15);
  EXPECT_FALSE(store_download(db_, {CpiRow{2025, 1, 317671}, CpiRow{2025, 2, 319082}}, next).ok());
  EXPECT_EQ(*cpi_value(db_, 2025, 1), std::nullopt);
  EXPECT_FALSE(*fetched_on(db_, next));
}

TEST(InflationFigure, RoundsAndSaturates) {
  EXPECT_EQ(change_bps(300000, 309000), 300);
  EXPECT_EQ(change_bps(300000, 310001), 333);
  EXPECT_EQ(change_bps(20000, 19999), -1);  // -0.5 rounds away from zero
  EXPECT_EQ(change_bps(0, 0), 0);           // not a number
  EXPECT_EQ(change_bps(0, 5), std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace tessary::cpi
