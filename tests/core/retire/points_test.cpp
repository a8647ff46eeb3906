// Income readings: what a recording refuses, the upsert that keeps the first stamp, the source's
// currency, and the listing's order, names and filters.
#include "core/retire/points.h"

#include <gtest/gtest.h>

#include "core/retire/streams.h"
#include "tests/core/retire/fixture.h"

namespace tessary::retire {
namespace {

using ledger::AccountKind;
using ledger::testing::day;

class PointsTest : public testing::RetireTest {
 protected:
  void SetUp() override {
    RetireTest::SetUp();
    pension_ = account("Fund", AccountKind::Retirement, "EUR");
    Stream s;
    s.name = "Social Security";
    s.monthly = 100000;
    s.start_age = 67;
    auto saved = save_stream(db_, s);
    ASSERT_TRUE(saved.ok());
    stream_ = saved->id;
  }
  NewIncomePoint point(const std::string& kind, const std::string& id, const Date& as_of, std::int64_t monthly) {
    NewIncomePoint p;
    p.source_kind = kind;
    p.source_id = id;
    p.as_of = as_of;
    p.monthly = monthly;
    return p;
  }
  std::string pension_, stream_;
};

TEST_F(PointsTest, RefusalsWriteNothing) {
  struct Row {
    const char* name;
    NewIncomePoint p;
    std::string error;
  };
  auto own_upper = point("stream", stream_, day(2024, 1, 1), 1);
  own_upper.part = "Own";
  auto bad_currency = point("account", pension_, day(2024, 1, 1), 1);
  bad_currency.currency = "XYZ";
  auto lower_currency = point("account", pension_, day(2024, 1, 1), 1);
  lower_currency.currency = "eur";
  auto missing_with_currency = point("account", "nope", day(2024, 1, 1), 1);
  missing_with_currency.currency = "USD";
  const std::vector<Row> rows = {
      {"part in other case", own_upper, "unknown income part 'Own'"},
      {"unknown kind", point("pension", pension_, day(2024, 1, 1), 1), "unknown income source kind 'pension'"},
      {"missing account", point("account", "nope", day(2024, 1, 1), 1), "not found: account nope"},
      {"missing account with a currency", missing_with_currency, "not found: account nope"},
      {"missing stream", point("stream", "nope", day(2024, 1, 1), 1), "not found: income stream nope"},
      {"unknown currency", bad_currency, "not found: currency XYZ"},
      {"currency in other case", lower_currency, "not found: currency eur"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = set_income_point(db_, row.p);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), row.error);
    EXPECT_EQ(count("SELECT COUNT(*) FROM income_points"), 0);
  }
}

TEST_F(PointsTest, CurrencyComesFromTheSourceUnlessGiven) {
  ASSERT_TRUE(set_income_point(db_, point("account", pension_, day(2024, 1, 1), 1)).ok());
  ASSERT_TRUE(set_income_point(db_, point("stream", stream_, day(2024, 1, 1), 1)).ok());
  auto given = point("stream", stream_, day(2024, 2, 1), 1);
  given.currency = "GBP";
  ASSERT_TRUE(set_income_point(db_, given).ok());
  auto listed = list_income_points(db_, std::nullopt, std::nullopt);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].currency, "EUR");  // the account's
  EXPECT_EQ((*listed)[1].currency, "USD");  // home, for a stream without a currency
  EXPECT_EQ((*listed)[2].currency, "GBP");
}

TEST_F(PointsTest, SameKeyReplacesFiguresAndKeepsTheFirstStamp) {
  auto p = point("account", pension_, day(2024, 3, 31), 150000);
  p.start_age = 65;
  p.note = "statement";
  ASSERT_TRUE(set_income_point(db_, p).ok());
  ASSERT_TRUE(db_.exec_batch("UPDATE income_points SET created_at = '2000-01-01T00:00:00.000Z'").ok());
  p.monthly = 160000;
  p.start_age.reset();
  p.note.reset();
  p.estimate = true;
  p.source = "statement";
  ASSERT_TRUE(set_income_point(db_, p).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_points"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_points WHERE created_at = '2000-01-01T00:00:00.000Z' AND "
                  "monthly = 160000 AND start_age IS NULL AND note IS NULL AND estimate = 1 AND source = 'statement'"),
            1);
}

TEST_F(PointsTest, ListingOrdersFiltersAndNames) {
  for (const auto& [part, as_of] : std::vector<std::pair<std::string, Date>>{
           {"spousal", day(2024, 1, 1)}, {"own", day(2024, 2, 1)}, {"own", day(2024, 1, 1)}, {"", day(2023, 1, 1)}}) {
    auto p = point("stream", stream_, as_of, 5);
    p.part = part;
    ASSERT_TRUE(set_income_point(db_, p).ok());
  }
  ASSERT_TRUE(set_income_point(db_, point("account", pension_, day(2025, 1, 1), 7)).ok());
  // A reading whose source is gone is left out.
  ASSERT_TRUE(db_.exec_batch("INSERT INTO income_points (source_kind, source_id, as_of, monthly, currency, created_at) "
                             "VALUES ('stream', 'gone', '2024-01-01', 1, 'USD', 'x')")
                  .ok());
  auto all = list_income_points(db_, std::nullopt, std::nullopt);
  ASSERT_TRUE(all.ok());
  std::vector<std::string> seen;
  for (const IncomePoint& p : *all) seen.push_back(p.name + "|" + p.part + "|" + ledger::format_date(p.as_of));
  EXPECT_EQ(seen, (std::vector<std::string>{"Fund||2025-01-01", "Social Security||2023-01-01",
                                            "Social Security|own|2024-01-01", "Social Security|own|2024-02-01",
                                            "Social Security spousal|spousal|2024-01-01"}));
  EXPECT_EQ((*all)[0].minor_units, 2u);
  auto streams = list_income_points(db_, std::string("stream"), std::nullopt);
  ASSERT_TRUE(streams.ok());
  EXPECT_EQ(streams->size(), 4u);
  auto by_id = list_income_points(db_, std::nullopt, pension_);
  ASSERT_TRUE(by_id.ok());
  EXPECT_EQ(by_id->size(), 1u);
}

TEST_F(PointsTest, ListingFailsWholeOnAStoredTextThatIsNoDate) {
  ASSERT_TRUE(set_income_point(db_, point("account", pension_, day(2025, 1, 1), 7)).ok());
  ASSERT_TRUE(db_.exec_batch("UPDATE income_points SET as_of = '2025-02-30'").ok());
  auto r = list_income_points(db_, std::nullopt, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "invalid date '2025-02-30'");
}

TEST_F(PointsTest, DeleteRemovesExactlyTheKey) {
  ASSERT_TRUE(set_income_point(db_, point("account", pension_, day(2025, 1, 1), 7)).ok());
  ASSERT_TRUE(set_income_point(db_, point("account", pension_, day(2025, 1, 2), 7)).ok());
  ASSERT_TRUE(delete_income_point(db_, "account", pension_, "own", day(2025, 1, 1)).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_points"), 2);
  ASSERT_TRUE(delete_income_point(db_, "account", pension_, "", day(2025, 1, 1)).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_points WHERE as_of = '2025-01-02'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_points"), 1);
}

}  // namespace
}  // namespace tessary::retire
