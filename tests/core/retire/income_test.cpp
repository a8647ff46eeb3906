// The income series: the history from readings at quarter ends, the order of the bands, and
// today's point from the planner's current figures.
#include "core/retire/income.h"

#include <gtest/gtest.h>

#include "core/rates/store.h"
#include "core/retire/points.h"
#include "core/retire/streams.h"
#include "core/retire/treatments.h"
#include "tests/core/retire/fixture.h"

namespace tessary::retire {
namespace {

using ledger::AccountKind;
using ledger::testing::day;

class IncomeSeriesTest : public testing::RetireTest {
 protected:
  void reading(const std::string& kind, const std::string& id, const Date& as_of, std::int64_t monthly,
               const std::string& part = "", std::optional<std::string> currency = std::nullopt) {
    NewIncomePoint p;
    p.source_kind = kind;
    p.source_id = id;
    p.part = part;
    p.as_of = as_of;
    p.monthly = monthly;
    p.currency = std::move(currency);
    ASSERT_TRUE(set_income_point(db_, p).ok());
  }
  std::string pension_stream(const std::string& name, std::int64_t monthly) {
    Stream s;
    s.name = name;
    s.monthly = monthly;
    s.start_age = 67;
    s.pension = true;
    auto saved = save_stream(db_, s);
    EXPECT_TRUE(saved.ok());
    return saved.ok() ? saved->id : "";
  }
  void pension_account(const std::string& id, std::int64_t monthly) {
    AccountTreatment t;
    t.account_id = id;
    t.treatment = Treatment::Pension;
    t.monthly = monthly;
    ASSERT_TRUE(set_treatment(db_, t).ok());
  }
  IncomeSeries series(const Date& today) {
    auto s = income_series(db_, today);
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().display());
    return s.ok() ? *s : IncomeSeries{};
  }
  // "date: key=home/native ..." per point.
  static std::vector<std::string> lines(const IncomeSeries& s) {
    std::vector<std::string> out;
    for (const SeriesPoint& p : s.points) {
      std::string line = ledger::format_date(p.as_of) + " " + std::to_string(p.total_home) + ":";
      for (const SeriesCell& c : p.cells) {
        line += " " + c.key.substr(0, c.key.find(':')) + c.key.substr(c.key.rfind(':')) + "=" + std::to_string(c.home) +
                "/" + std::to_string(c.native) + "@" + ledger::format_date(c.reading_as_of);
      }
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(IncomeSeriesTest, ThePartsExample) {
  const std::string a = account("A", AccountKind::Retirement, "EUR");
  pension_account(a, 110000);
  reading("account", a, day(2024, 2, 10), 100000);
  reading("account", a, day(2024, 8, 20), 105000);
  const std::string s = pension_stream("S", 220000);
  reading("stream", s, day(2024, 5, 1), 150000, "own");
  ASSERT_TRUE(rates::upsert_rate(db_, "USD", "EUR", day(2024, 3, 31), 900000000, "test").ok());
  ASSERT_TRUE(rates::upsert_rate(db_, "USD", "EUR", day(2024, 6, 30), 1000000000, "test").ok());
  ASSERT_TRUE(rates::upsert_rate(db_, "USD", "EUR", day(2025, 1, 15), 1100000000, "test").ok());
  IncomeSeries got = series(day(2025, 1, 15));
  EXPECT_EQ(got.home_currency, "USD");
  ASSERT_EQ(got.bands.size(), 3u);
  EXPECT_EQ(got.bands[0].key, "account:" + a + ":");
  EXPECT_EQ(got.bands[0].first, day(2024, 2, 10));
  EXPECT_EQ(got.bands[1].key, "stream:" + s + ":own");
  EXPECT_EQ(got.bands[2].key, "stream:" + s + ":spousal");
  EXPECT_EQ(got.bands[2].name, "S spousal");
  EXPECT_EQ(got.bands[2].first, day(2025, 1, 15));
  EXPECT_EQ(lines(got), (std::vector<std::string>{
                            "2024-03-31 111111: account:=111111/100000@2024-02-10",
                            "2024-06-30 250000: account:=100000/100000@2024-02-10 stream:own=150000/150000@2024-05-01",
                            "2025-01-15 320000: account:=100000/110000@2025-01-15 stream:own=150000/150000@2025-01-15 "
                            "stream:spousal=70000/70000@2025-01-15",
                        }));
}

TEST_F(IncomeSeriesTest, NothingAtAllAndTodayAlone) {
  EXPECT_TRUE(series(day(2025, 1, 15)).points.empty());
  EXPECT_TRUE(series(day(2025, 1, 15)).bands.empty());
  const std::string s = pension_stream("Social Security", 220000);
  IncomeSeries got = series(day(2025, 1, 15));
  ASSERT_EQ(got.bands.size(), 1u);
  EXPECT_EQ(got.bands[0].key, "stream:" + s + ":");
  EXPECT_EQ(lines(got), (std::vector<std::string>{"2025-01-15 220000: stream:=220000/220000@2025-01-15"}));
}

TEST_F(IncomeSeriesTest, QuarterEndsStopAtTheLatestReadingAndBeforeToday) {
  const std::string a = account("A", AccountKind::Retirement);
  reading("account", a, day(2024, 3, 31), 100);
  reading("account", a, day(2024, 4, 15), 200);
  reading("account", a, day(2024, 7, 1), 300);
  EXPECT_EQ(lines(series(day(2025, 6, 1))),
            (std::vector<std::string>{"2024-03-31 100: account:=100/100@2024-03-31",
                                      "2024-06-30 200: account:=200/200@2024-04-15"}));
  // A quarter end that is today is dropped; no figures, so no point for today.
  EXPECT_EQ(lines(series(day(2024, 6, 30))), (std::vector<std::string>{"2024-03-31 100: account:=100/100@2024-03-31"}));
}

TEST_F(IncomeSeriesTest, BandsOrderAccountsByFirstReadingThenNamesThenParts) {
  const std::string zeta = account("Zeta", AccountKind::Retirement);
  const std::string alpha = account("Alpha", AccountKind::Retirement);
  const std::string s = pension_stream("Ben", 100);
  const std::string b = pension_stream("B", 100);
  reading("account", alpha, day(2024, 5, 1), 1);
  reading("account", zeta, day(2024, 1, 1), 1);
  reading("stream", s, day(2024, 1, 1), 1, "spousal");
  reading("stream", s, day(2024, 1, 1), 1, "own");
  reading("stream", b, day(2024, 1, 1), 1);
  auto got = series_from_readings(db_);
  ASSERT_TRUE(got.ok());
  std::vector<std::string> names;
  for (const SeriesBand& band : got->bands) names.push_back(band.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "Alpha", "B", "Ben", "Ben spousal"}));
}

TEST_F(IncomeSeriesTest, ACurrencyWithoutRatesGivesNoHistoryCellsAndCountsTodayUnconverted) {
  const std::string a = account("A", AccountKind::Retirement, "GBP");
  pension_account(a, 5000);
  reading("account", a, day(2024, 1, 1), 4000);
  reading("account", a, day(2024, 4, 1), 4000);  // so that 31 March is shown
  EXPECT_EQ(lines(series(day(2025, 1, 15))),
            (std::vector<std::string>{"2024-03-31 0:", "2025-01-15 5000: account:=5000/5000@2025-01-15"}));
  ASSERT_TRUE(rates::upsert_rate(db_, "USD", "GBP", day(2020, 1, 1), 0, "test").ok());
  EXPECT_EQ(lines(series(day(2025, 1, 15))),
            (std::vector<std::string>{"2024-03-31 0: account:=0/4000@2024-01-01",
                                      "2025-01-15 0: account:=0/5000@2025-01-15"}));
}

TEST_F(IncomeSeriesTest, OwnReadingsSplitOnlyInTheStreamsCurrencyUpToToday) {
  const std::string s = pension_stream("S", 220000);
  reading("stream", s, day(2024, 1, 1), 250000, "own");
  IncomeSeries got = series(day(2025, 1, 15));
  EXPECT_EQ(lines(got).back(), "2025-01-15 220000: stream:own=220000/220000@2025-01-15");
  ASSERT_TRUE(db_.exec_batch("DELETE FROM income_points").ok());
  reading("stream", s, day(2024, 1, 1), 150000, "own", "EUR");
  reading("stream", s, day(2026, 1, 1), 150000, "own");
  EXPECT_EQ(lines(series(day(2025, 1, 15))).back(), "2025-01-15 220000: stream:=220000/220000@2025-01-15");
}

TEST_F(IncomeSeriesTest, QuarterEnds) {
  EXPECT_EQ(quarter_end(day(2024, 1, 1)), day(2024, 3, 31));
  EXPECT_EQ(quarter_end(day(2024, 6, 30)), day(2024, 6, 30));
  EXPECT_EQ(quarter_end(day(2024, 8, 20)), day(2024, 9, 30));
  EXPECT_EQ(quarter_end(day(2024, 12, 1)), day(2024, 12, 31));
}

}  // namespace
}  // namespace tessary::retire
