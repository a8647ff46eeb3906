// The benchmark series: the fetch against a fake chart service, the reading of its bars, the
// stored value and its damaged forms, and the year and year-to-date returns.
#include "core/benchmark/levels.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/chart_service.h"
#include "tests/support/https_server.h"

namespace tessary::benchmark {
namespace {

using testing::chart_time;
using testing::ChartService;

const Date kFetchDay = Date(std::chrono::year(2025) / 3 / 14);

class BenchmarkFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chart_.install(server_.routes());
    server_.start();
    service_ = prices::QuoteService{server_.base_url(), server_.ca_file(), std::chrono::seconds(10),
                                    [] { return kFetchDay; }};
  }
  testing::FakeServer server_;
  ChartService chart_;
  prices::QuoteService service_;
};

TEST_F(BenchmarkFetchTest, KeepsTheLastUsableBarOfEachMonth) {
  chart_.answer("^SP500TR", {200, ChartService::raw_bars(
                                      "[" + std::to_string(chart_time(2025, 2, 3)) + "," +
                                          std::to_string(chart_time(2025, 3, 3)) + "," +
                                          std::to_string(chart_time(2025, 3, 14)) + "," +
                                          std::to_string(chart_time(2025, 3, 15)) + "," +
                                          std::to_string(chart_time(2025, 1, 2)) + ".5," +
                                          std::to_string(chart_time(2025, 4, 1)) + "]",
                                      "[5432.1,12000.004,12345.678,null,1,0]")});
  auto got = fetch_levels(kFetchDay, service_);
  ASSERT_TRUE(got.ok()) << got.error().display();
  EXPECT_EQ(got->fetched, kFetchDay);
  EXPECT_EQ(got->levels, (LevelMap{{"2025-02", 543210}, {"2025-03", 1234568}}));
  ASSERT_EQ(chart_.requests().size(), 1u);
  EXPECT_EQ(chart_.requests()[0].target, "/v8/finance/chart/%5ESP500TR?range=40y&interval=1mo");
  EXPECT_EQ(chart_.requests()[0].user_agent, "Mozilla/5.0 (Tessary)");
}

TEST_F(BenchmarkFetchTest, NamesTheIndexInEveryFailure) {
  const struct {
    const char* name;
    int status;
    std::string body;
    const char* want;
  } cases[] = {
      {"all closes null", 200, ChartService::raw_bars("[1740000000,1741000000]", "[null,null]"),
       "S&P 500: no levels in response"},
      {"no result", 200, R"({"chart":{"result":[],"error":null}})", "S&P 500: not found"},
      {"not JSON", 200, "<html>", "S&P 500: bad response: "},
      {"status 404", 404, "{}", "S&P 500: HTTP status 404 Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    chart_.answer("^SP500TR", {c.status, c.body});
    auto got = fetch_levels(kFetchDay, service_);
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().display().starts_with(c.want)) << got.error().display();
  }
}

class BenchmarkStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::open_in_memory();
    ASSERT_TRUE(opened.ok());
    db_ = std::move(*opened);
  }
  db::LedgerDb db_;
};

TEST_F(BenchmarkStoreTest, SavesTheStoredFormAndReadsItBack) {
  const BenchmarkLevels levels{kFetchDay, {{"2024-12", 1290000}, {"2024-11", 1301234}}};
  ASSERT_TRUE(save_levels(db_, levels).ok());
  auto text = db::meta_get(db_, "bench.sp500tr");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"({"fetched":"2025-03-14","levels":{"2024-11":1301234,"2024-12":1290000}})");
  auto back = load_levels(db_);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->fetched, kFetchDay);
  EXPECT_EQ(back->levels, levels.levels);
  EXPECT_TRUE(*levels_fetched_on(db_, kFetchDay));
  EXPECT_FALSE(*levels_fetched_on(db_, Date(std::chrono::year(2025) / 3 / 15)));
  // A later save replaces the whole value.
  ASSERT_TRUE(save_levels(db_, BenchmarkLevels{std::nullopt, {{"2025-01", 5}}}).ok());
  EXPECT_EQ(*db::meta_get(db_, "bench.sp500tr"), R"({"fetched":null,"levels":{"2025-01":5}})");
}

TEST_F(BenchmarkStoreTest, ADamagedValueLoadsAsNeverFetched) {
  EXPECT_FALSE(*levels_fetched_on(db_, kFetchDay));
  for (const char* damaged : {
           "not json",
           R"({"fetched":"2025-03-14"})",
           R"({"fetched":"2025-03-14","levels":{"2024-12":1},"levels":{"2024-12":2}})",
           R"({"fetched":"2025-03-14","levels":{"2024-12":1,"2024-12":2}})",
           R"({"fetched":"2025-03-14","levels":{"2024-12":1.5}})",
           R"({"fetched":"2025-03-14","levels":{"2024-12":"1"}})",
           R"({"fetched":"2025-03-14","levels":{"2024-12":18446744073709551615}})",
           R"({"fetched":20250314,"levels":{}})",
           R"({"fetched":"2025-02-30","levels":{}})",
           R"({"levels":{}})",
           R"([1])",
       }) {
    SCOPED_TRACE(damaged);
    ASSERT_TRUE(db::meta_set(db_, "bench.sp500tr", damaged).ok());
    auto got = load_levels(db_);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->fetched, std::nullopt);
    EXPECT_TRUE(got->levels.empty());
    EXPECT_FALSE(*levels_fetched_on(db_, kFetchDay));
  }
}

TEST(BenchmarkReturns, RunFromDecemberOfTheYearBefore) {
  const LevelMap levels{{"2022-12", 0},       {"2023-06", 900000},  {"2023-12", 1000000}, {"2024-12", 1250000},
                        {"2025-01", 1260000}, {"2025-03", 1300000}, {"2026-01", 5}};
  EXPECT_EQ(december_level(levels, 2024), 1250000);
  EXPECT_EQ(year_return_bps(levels, 2024), 2500);
  EXPECT_EQ(year_return_bps(levels, 2023), std::nullopt);  // the earlier level is 0
  EXPECT_EQ(year_return_bps(levels, 2022), std::nullopt);  // no December 2021
  EXPECT_EQ(year_return_bps(levels, 2025), std::nullopt);  // no December 2025 yet
  EXPECT_EQ(year_to_date_return_bps(levels, 2025), 400);  // 2024-12 to 2025-03
  EXPECT_EQ(year_to_date_return_bps(levels, 2024), 2500);
  EXPECT_EQ(year_to_date_return_bps(levels, 2026), std::nullopt);  // no December 2025
  EXPECT_EQ(year_to_date_return_bps(LevelMap{{"2024-12", 100}}, 2025), std::nullopt);  // no month of 2025
}

}  // namespace
}  // namespace tessary::benchmark
