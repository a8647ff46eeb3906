// Income streams: what a save normalises and keeps, the readings a pension stream records, and a
// delete that takes the readings along.
#include "core/retire/streams.h"

#include <gtest/gtest.h>

#include "core/retire/points.h"
#include "tests/core/retire/fixture.h"

namespace tessary::retire {
namespace {

using ledger::testing::day;

class StreamsTest : public testing::RetireTest {
 protected:
  Stream stream(const std::string& name, std::int64_t monthly, double start_age) {
    Stream s;
    s.name = name;
    s.monthly = monthly;
    s.start_age = start_age;
    return s;
  }
  Stream saved(const Stream& s, const Date& today = day(2025, 6, 1)) {
    auto r = save_stream_and_point(db_, s, today);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    return r.ok() ? *r : Stream{};
  }
  std::vector<std::string> readings(const std::string& id) {
    auto points = list_income_points(db_, std::string("stream"), id);
    EXPECT_TRUE(points.ok());
    std::vector<std::string> out;
    if (points.ok()) {
      for (const IncomePoint& p : *points) {
        out.push_back(p.part + "|" + ledger::format_date(p.as_of) + "=" + std::to_string(p.monthly) + " " + p.currency +
                      (p.note ? " (" + *p.note + ")" : ""));
      }
    }
    return out;
  }
  void own_reading(const std::string& id, const Date& as_of, std::int64_t monthly, const std::string& currency = "USD") {
    NewIncomePoint p;
    p.source_kind = "stream";
    p.source_id = id;
    p.part = "own";
    p.as_of = as_of;
    p.monthly = monthly;
    p.currency = currency;
    ASSERT_TRUE(set_income_point(db_, p).ok());
  }
};

TEST_F(StreamsTest, NewThenUpdateKeepsTheFirstStamp) {
  Stream first = saved(stream("  Annuity \t", 50000, 62.5));
  ASSERT_EQ(first.id.size(), 36u);
  EXPECT_EQ(first.name, "  Annuity \t");  // answered as received
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_streams WHERE name = 'Annuity' AND typeof(start_age) = 'real'"), 1);
  ASSERT_TRUE(db_.exec_batch("UPDATE income_streams SET created_at = 'then', modified_at = 'then'").ok());
  first.monthly = 60000;
  saved(first);
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_streams WHERE created_at = 'then' AND modified_at <> 'then' AND "
                  "monthly = 60000"),
            1);
  Stream given = stream("Rent", 1, 70);
  given.id = "my-own-id";
  EXPECT_EQ(saved(given).id, "my-own-id");
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_streams"), 2);
}

TEST_F(StreamsTest, SaveRefusalsWriteNothing) {
  auto blank = save_stream_and_point(db_, stream(" \u3000 ", 1, 60), day(2025, 6, 1));
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().display(), "stream name is empty");
  Stream lower = stream("Pension", 1, 60);
  lower.currency = "usd";  // the home code in other letters is another code
  auto r = save_stream_and_point(db_, lower, day(2025, 6, 1));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "not found: currency usd");
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_streams"), 0);
}

TEST_F(StreamsTest, CurrencyAndLumpAreNormalised) {
  struct Row {
    std::optional<std::string> currency;
    std::optional<std::string> stored;
  };
  for (const Row& row : std::vector<Row>{{"  ", std::nullopt}, {"USD", std::nullopt}, {" EUR ", "EUR"}, {std::nullopt, std::nullopt}}) {
    SCOPED_TRACE(row.currency.value_or("(absent)"));
    Stream s = stream("S", 1, 60);
    s.currency = row.currency;
    EXPECT_EQ(saved(s).currency, row.stored);
  }
  Stream lump = stream("Inheritance", 5000000, 70);
  lump.lump = true;
  lump.pension = true;
  lump.work = true;
  lump.end_age = 80;
  lump.cola_bps = 200;
  Stream stored = saved(lump);
  EXPECT_FALSE(stored.pension || stored.work || stored.end_age);
  EXPECT_EQ(stored.cola_bps, 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_streams WHERE lump = 1 AND pension = 0 AND work = 0 AND "
                  "end_age IS NULL AND cola_bps = 0"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_points"), 0);
}

TEST_F(StreamsTest, PensionFigureBecomesAReadingWhenItChanges) {
  Stream s = stream("Social Security", 250000, 67);
  s.pension = true;
  s = saved(s);
  saved(s);
  EXPECT_EQ(readings(s.id), (std::vector<std::string>{"|2025-06-01=250000 USD"}));
  s.monthly = 260000;
  saved(s);  // the same day: that day's reading changes
  EXPECT_EQ(readings(s.id), (std::vector<std::string>{"|2025-06-01=260000 USD"}));
  Stream zero = stream("Nothing yet", 0, 67);
  zero.pension = true;
  EXPECT_TRUE(readings(saved(zero).id).empty());
  EXPECT_TRUE(readings(saved(stream("Rent", 100000, 60)).id).empty());
}

TEST_F(StreamsTest, AnOwnReadingTurnsTheRestIntoTheSpousalPart) {
  Stream s = stream("Social Security", 100, 67);
  s.pension = true;
  s = saved(s);  // the whole benefit, before any own reading
  own_reading(s.id, day(2025, 5, 1), 180000);
  own_reading(s.id, day(2025, 7, 1), 1);        // after today: not the one
  own_reading(s.id, day(2025, 5, 2), 5, "EUR");  // other currency: not the one
  s.monthly = 250000;
  saved(s);
  EXPECT_EQ(readings(s.id),
            (std::vector<std::string>{"|2025-06-01=100 USD", "own|2025-05-01=180000 USD", "own|2025-05-02=5 EUR",
                                      "own|2025-07-01=1 USD",
                                      "spousal|2025-06-01=70000 USD (the planner's figure less the own benefit read "
                                      "on 2025-05-01)"}));
  s.monthly = 180000;  // no spousal part left
  saved(s, day(2025, 6, 2));
  EXPECT_EQ(readings(s.id).size(), 5u);
}

TEST_F(StreamsTest, AnOwnReadingInAnotherCurrencyIsIgnored) {
  Stream s = stream("Bituach Leumi", 250000, 67);
  s.pension = true;
  s.id = "bl";
  ASSERT_TRUE(save_stream(db_, s).ok());
  own_reading("bl", day(2025, 5, 1), 180000, "EUR");
  ASSERT_TRUE(record_stream_point(db_, "bl", day(2025, 6, 1)).ok());
  EXPECT_EQ(readings("bl"), (std::vector<std::string>{"|2025-06-01=250000 USD", "own|2025-05-01=180000 EUR"}));
  EXPECT_EQ(record_stream_point(db_, "gone", day(2025, 6, 1)).error().display(), "not found: income stream gone");
}

TEST_F(StreamsTest, AReadingOfThePartDatedAheadBlocksTheRecording) {
  Stream s = stream("Pension", 250000, 67);
  s.pension = true;
  s.id = "p";
  ASSERT_TRUE(save_stream(db_, s).ok());
  NewIncomePoint ahead;
  ahead.source_kind = "stream";
  ahead.source_id = "p";
  ahead.as_of = day(2025, 12, 31);
  ahead.monthly = 1;
  ASSERT_TRUE(set_income_point(db_, ahead).ok());
  ASSERT_TRUE(record_stream_point(db_, "p", day(2025, 6, 1)).ok());
  EXPECT_EQ(readings("p"), (std::vector<std::string>{"|2025-12-31=1 USD"}));
}

TEST_F(StreamsTest, LoadOrdersByStartAgeThenName) {
  saved(stream("b", 1, 67));
  saved(stream("a", 1, 67));
  saved(stream("Z", 1, 62.5));
  Stream ends = stream("c", 1, 60);
  ends.end_age = 70.5;
  ends.currency = "EUR";
  saved(ends);
  auto loaded = load_streams(db_);
  ASSERT_TRUE(loaded.ok());
  std::vector<std::string> names;
  for (const Stream& s : *loaded) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"c", "Z", "a", "b"}));
  EXPECT_EQ((*loaded)[0].end_age, 70.5);
  EXPECT_EQ((*loaded)[0].currency, "EUR");
  EXPECT_EQ((*loaded)[1].start_age, 62.5);
  EXPECT_FALSE((*loaded)[1].monthly_home);
}

TEST_F(StreamsTest, DeleteTakesTheReadingsAlongOrNothing) {
  Stream s = stream("Pension", 250000, 67);
  s.pension = true;
  s = saved(s);
  fail_deletes("income_streams");
  auto failed = delete_stream(db_, s.id);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_points"), 1);
  ASSERT_TRUE(db_.exec_batch("DROP TRIGGER temp.injected_failure").ok());
  ASSERT_TRUE(delete_stream(db_, s.id).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_points"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_streams"), 0);
  EXPECT_TRUE(delete_stream(db_, "never").ok());
}

TEST_F(StreamsTest, AFailedReadingTakesTheSaveBack) {
  Stream s = stream("Pension", 250000, 67);
  s.pension = true;
  fail_inserts("income_points");
  auto r = save_stream_and_point(db_, s, day(2025, 6, 1));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "database error: injected failure");
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_streams"), 0);
}

}  // namespace
}  // namespace tessary::retire
