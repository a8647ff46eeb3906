// The planner settings: what each stored text reads as, what a write stores, and that a write is
// all or nothing.
#include "core/retire/settings.h"

#include <gtest/gtest.h>

#include "tests/core/retire/fixture.h"

namespace tessary::retire {
namespace {

using ledger::testing::day;

class SettingsTest : public testing::RetireTest {};

TEST_F(SettingsTest, NewLedgerHasTheDefaults) {
  auto s = load_settings(db_);
  ASSERT_TRUE(s.ok());
  EXPECT_FALSE(s->birth_date);
  EXPECT_EQ(s->retire_age, 65u);
  EXPECT_EQ(s->plan_to_age, 90u);
  EXPECT_EQ(s->real_return_bps, 0);
  EXPECT_EQ(s->inflation_bps, 250);
  EXPECT_FALSE(s->ss_fra_monthly);
  EXPECT_FALSE(s->ss_claim_age);
  EXPECT_FALSE(s->spend_monthly);
}

TEST_F(SettingsTest, StoredTextsReadLenientlyPerKey) {
  struct Row {
    const char* key;
    const char* text;
    std::function<std::string(const Settings&)> read;
    std::string expected;
  };
  auto retire = [](const Settings& s) { return std::to_string(s.retire_age); };
  auto plan_to = [](const Settings& s) { return std::to_string(s.plan_to_age); };
  auto ret = [](const Settings& s) { return std::to_string(s.real_return_bps); };
  auto infl = [](const Settings& s) { return std::to_string(s.inflation_bps); };
  auto spend = [](const Settings& s) { return s.spend_monthly ? std::to_string(*s.spend_monthly) : "absent"; };
  auto claim = [](const Settings& s) { return s.ss_claim_age ? format_claim_age(*s.ss_claim_age) : "absent"; };
  auto birth = [](const Settings& s) { return s.birth_date ? ledger::format_date(*s.birth_date) : "absent"; };
  const std::vector<Row> rows = {
      {"retire.retire_age", "70", retire, "70"},
      {"retire.retire_age", "+70", retire, "70"},
      {"retire.retire_age", "70.5", retire, "65"},
      {"retire.retire_age", "-5", retire, "65"},
      {"retire.retire_age", " 70", retire, "65"},
      {"retire.retire_age", "abc", retire, "65"},
      {"retire.retire_age", "4294967296", retire, "65"},
      {"retire.retire_age", "151", retire, "65"},  // beyond any plan
      {"retire.plan_to_age", "150", plan_to, "150"},
      {"retire.plan_to_age", "4000000000", plan_to, "90"},
      {"retire.real_return_bps", "+300", ret, "300"},
      {"retire.real_return_bps", "-150", ret, "-150"},
      {"retire.real_return_bps", "9223372036854775808", ret, "0"},
      {"retire.inflation_bps", "2.5", infl, "250"},
      {"retire.spend_monthly", "abc", spend, "absent"},
      {"retire.spend_monthly", "-100", spend, "-100"},
      {"retire.ss_claim_age", "66.5", claim, "66.5"},
      {"retire.ss_claim_age", "sixty", claim, "absent"},
      {"retire.birth_date", "1961-03-14", birth, "1961-03-14"},
      {"retire.birth_date", "1961-02-30", birth, "absent"},
      {"retire.birth_date", "1961-3-14", birth, "absent"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.key) + " = " + row.text);
    ASSERT_TRUE(db_.exec_batch("DELETE FROM meta WHERE key LIKE 'retire.%'").ok());
    plant(row.key, row.text);
    auto s = load_settings(db_);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(row.read(*s), row.expected);
  }
}

TEST_F(SettingsTest, ReadsNoCrossCheck) {
  plant("retire.retire_age", "95");
  auto s = load_settings(db_);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->retire_age, 95u);
  EXPECT_EQ(s->plan_to_age, 90u);
}

TEST_F(SettingsTest, WriteStoresEveryKeyAndRemovesAbsentOnes) {
  Settings s;
  s.birth_date = day(1961, 3, 14);
  s.retire_age = 67;
  s.plan_to_age = 68;
  s.real_return_bps = -150;
  s.ss_fra_monthly = 250000;
  s.ss_claim_age = 67.0;
  s.spend_monthly = 400000;
  ASSERT_TRUE(set_settings(db_, s).ok());
  EXPECT_EQ(meta("retire.birth_date"), "1961-03-14");
  EXPECT_EQ(meta("retire.retire_age"), "67");
  EXPECT_EQ(meta("retire.plan_to_age"), "68");
  EXPECT_EQ(meta("retire.real_return_bps"), "-150");
  EXPECT_EQ(meta("retire.inflation_bps"), "250");
  EXPECT_EQ(meta("retire.ss_fra_monthly"), "250000");
  EXPECT_EQ(meta("retire.ss_claim_age"), "67");
  EXPECT_EQ(meta("retire.spend_monthly"), "400000");
  auto back = load_settings(db_);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->ss_claim_age, 67.0);
  EXPECT_EQ(back->real_return_bps, -150);

  s.birth_date.reset();
  s.ss_fra_monthly.reset();
  s.ss_claim_age = 66.5;
  s.spend_monthly.reset();
  ASSERT_TRUE(set_settings(db_, s).ok());
  EXPECT_FALSE(meta("retire.birth_date"));
  EXPECT_FALSE(meta("retire.ss_fra_monthly"));
  EXPECT_EQ(meta("retire.ss_claim_age"), "66.5");
  EXPECT_FALSE(meta("retire.spend_monthly"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM meta WHERE key LIKE 'retire.%'"), 5);
}

TEST_F(SettingsTest, AgesAreCheckedBeforeAnythingIsWritten) {
  struct Row {
    std::uint32_t retire, plan_to;
    std::string error;  // empty: accepted
  };
  const std::vector<Row> rows = {
      {67, 67, "plan-to age must be after retirement age"},
      {67, 66, "plan-to age must be after retirement age"},
      {67, 68, ""},
      {0, 1, ""},
      {100, 150, ""},
      {100, 151, "plan-to age must be 150 or less"},
      {65, 4000000000u, "plan-to age must be 150 or less"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.retire) + "/" + std::to_string(row.plan_to));
    ASSERT_TRUE(db_.exec_batch("DELETE FROM meta WHERE key LIKE 'retire.%'").ok());
    Settings s;
    s.retire_age = row.retire;
    s.plan_to_age = row.plan_to;
    auto r = set_settings(db_, s);
    if (row.error.empty()) {
      EXPECT_TRUE(r.ok());
      EXPECT_EQ(meta("retire.plan_to_age"), std::to_string(row.plan_to));
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().display(), row.error);
      EXPECT_EQ(count("SELECT COUNT(*) FROM meta WHERE key LIKE 'retire.%'"), 0);
    }
  }
}

TEST_F(SettingsTest, AFailurePartWayLeavesTheOldSettings) {
  Settings s;
  s.birth_date = day(1970, 1, 1);
  s.retire_age = 60;
  ASSERT_TRUE(set_settings(db_, s).ok());
  // The fifth statement fails: the four before it must not stay written.
  fail_inserts("meta", "NEW.key = 'retire.inflation_bps'");
  Settings changed = s;
  changed.birth_date = day(1980, 5, 5);
  changed.retire_age = 62;
  changed.real_return_bps = 400;
  changed.inflation_bps = 300;
  auto r = set_settings(db_, changed);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "database error: injected failure");
  EXPECT_EQ(meta("retire.birth_date"), "1970-01-01");
  EXPECT_EQ(meta("retire.retire_age"), "60");
  EXPECT_EQ(meta("retire.real_return_bps"), "0");
}

}  // namespace
}  // namespace tessary::retire
