// The planner's commands through the real command table: the JSON forms read and answered, the
// argument refusals (nothing written), and the readings a save records.
#include "apps/desktop/commands/retirement.h"

#include <gtest/gtest.h>

#include "tests/desktop/support/commands_fixture.h"

namespace tessary::desktop {
namespace {

class RetirementCommandsTest : public testing::CommandsTest {
 protected:
  std::string today() { return ledger::format_date(ledger::today_local()); }
};

TEST_F(RetirementCommandsTest, SettingsAreStoredAndRefused) {
  EXPECT_EQ(ok("set_retirement_settings",
               R"({"settings":{"birth_date":"1961-03-14","retire_age":67,"plan_to_age":68,"real_return_bps":-150,)"
               R"("ss_claim_age":66.5,"spend_monthly":null}})"),
            "null");
  EXPECT_EQ(text("SELECT value FROM meta WHERE key = ?1", "retire.inflation_bps"), "250");
  EXPECT_EQ(text("SELECT value FROM meta WHERE key = ?1", "retire.ss_claim_age"), "66.5");
  EXPECT_EQ(text("SELECT value FROM meta WHERE key = ?1", "retire.real_return_bps"), "-150");

  struct Row {
    const char* name;
    std::string settings;
    std::string message;
  };
  const std::string frame = "invalid args `settings` for command `set_retirement_settings`: ";
  const std::vector<Row> rows = {
      {"ages equal", R"({"retire_age":67,"plan_to_age":67,"real_return_bps":0})",
       "plan-to age must be after retirement age"},
      {"plan-to age too far", R"({"retire_age":67,"plan_to_age":4000000000,"real_return_bps":0})",
       "plan-to age must be 150 or less"},
      {"no return", R"({"retire_age":67,"plan_to_age":90})", frame + "missing field `real_return_bps`"},
      {"negative age", R"({"retire_age":-1,"plan_to_age":90,"real_return_bps":0})",
       frame + "invalid value: integer `-1`, expected u32"},
      {"fractional age", R"({"retire_age":65.5,"plan_to_age":90,"real_return_bps":0})",
       frame + "invalid type: floating point `65.5`, expected u32"},
      {"null inflation", R"({"retire_age":60,"plan_to_age":90,"real_return_bps":0,"inflation_bps":null})",
       frame + "invalid type: null, expected i64"},
      {"30 February", R"({"birth_date":"1961-02-30","retire_age":60,"plan_to_age":90,"real_return_bps":0})",
       frame + "input is out of range"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fail("set_retirement_settings", R"({"settings":)" + row.settings + "}"), row.message);
    EXPECT_EQ(text("SELECT value FROM meta WHERE key = ?1", "retire.retire_age"), "67");
  }
}

TEST_F(RetirementCommandsTest, PointsRoundTrip) {
  const std::string point = R"({"point":{"source_kind":"account","source_id":")" + savings_ +
                            R"(","as_of":"2024-03-31","monthly":150000,"start_age":65,"note":"Q1"}})";
  EXPECT_EQ(ok("set_income_point", point), "null");
  EXPECT_EQ(ok("income_points", "{}"),
            R"([{"source_kind":"account","source_id":")" + savings_ +
                R"(","part":"","name":"Savings","as_of":"2024-03-31","monthly":150000,"currency":"USD",)"
                R"("minor_units":2,"start_age":65,"source":"typed","estimate":false,"note":"Q1"}])");
  EXPECT_EQ(ok("income_points", R"({"sourceKind":"stream","sourceId":null})"), "[]");
  // A left-out part is the empty one; a null part is no text.
  EXPECT_EQ(fail("set_income_point", R"({"point":{"source_kind":"account","source_id":"x","part":null,)"
                                     R"("as_of":"2024-01-01","monthly":1}})"),
            "invalid args `point` for command `set_income_point`: invalid type: null, expected a string");
  EXPECT_EQ(fail("set_income_point", R"({"point":{"source_kind":"account","source_id":"x","as_of":"2024-01-01",)"
                                     R"("monthly":1.5}})"),
            "invalid args `point` for command `set_income_point`: invalid type: floating point `1.5`, expected i64");
  EXPECT_EQ(fail("set_income_point", R"({"point":{"source_kind":"account","source_id":")" + savings_ +
                                         R"(","part":"Own","as_of":"2024-01-01","monthly":1}})"),
            "unknown income part 'Own'");
  EXPECT_EQ(fail("delete_income_point",
                 R"({"sourceKind":"account","sourceId":")" + savings_ + R"(","part":"","asOf":"2024-03"})"),
            "premature end of input");
  EXPECT_EQ(fail("delete_income_point", R"({"sourceKind":"account","sourceId":"x","part":""})"),
            "invalid args `asOf` for command `delete_income_point`: command delete_income_point missing required "
            "key asOf");
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_points"), 1);
  EXPECT_EQ(ok("delete_income_point",
               R"({"sourceKind":"account","sourceId":")" + savings_ + R"(","part":"","asOf":"2024-03-31"})"),
            "null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_points"), 0);
}

TEST_F(RetirementCommandsTest, TreatmentRecordsTodaysPensionReading) {
  EXPECT_EQ(ok("set_treatment", R"({"treatment":{"account_id":")" + savings_ +
                                    R"(","treatment":"pension","monthly":150000,"start_age":62.5,"cola_bps":0}})"),
            "null");
  EXPECT_EQ(text("SELECT as_of || '/' || monthly || '/' || start_age FROM income_points WHERE source_id = ?1", savings_),
            today() + "/150000/63");
  EXPECT_EQ(fail("set_treatment", R"({"treatment":{"account_id":"x","treatment":"Pension","cola_bps":0}})"),
            "invalid args `treatment` for command `set_treatment`: unknown variant `Pension`, expected one of "
            "`liquid`, `pension`, `excluded`");
  EXPECT_EQ(fail("set_treatment", R"({"treatment":{"account_id":"x","treatment":"pension","monthly":5,"cola_bps":0}})"),
            "not found: account x");
  EXPECT_EQ(count("SELECT COUNT(*) FROM retirement_accounts"), 1);
}

TEST_F(RetirementCommandsTest, StreamsSaveAndDelete) {
  // A new stream comes with an empty id; the id is never left out.
  const auto saved = ok_json("save_stream", R"({"stream":{"id":"","name":" Social Security ","monthly":250000,)"
                                             R"("start_age":67,"cola_bps":0,"currency":"USD","pension":true}})");
  const std::string id = saved["id"].get<std::string>();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(saved.dump(), R"({"cola_bps":0,"currency":null,"end_age":null,"id":")" + id +
                              R"(","lifetime_value":null,"lump":false,"monthly":250000,"monthly_home":null,)"
                              R"("name":" Social Security ","pension":true,"start_age":67.0,"work":false})");
  EXPECT_EQ(ok("save_stream", R"({"stream":{"id":"","name":"Rent","monthly":1,"start_age":60,"cola_bps":0}})").substr(0, 7),
            R"({"id":")");
  EXPECT_EQ(fail("save_stream", R"({"stream":{"name":"Rent","monthly":1,"start_age":60,"cola_bps":0}})"),
            "invalid args `stream` for command `save_stream`: missing field `id`");
  EXPECT_EQ(fail("save_stream", R"({"stream":{"id":null,"name":"Rent","monthly":1,"start_age":60,"cola_bps":0}})"),
            "invalid args `stream` for command `save_stream`: invalid type: null, expected a string");
  EXPECT_EQ(text("SELECT name FROM income_streams WHERE id = ?1", id), "Social Security");
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_points WHERE source_kind = 'stream'"), 1);
  EXPECT_EQ(fail("save_stream", R"({"stream":{"id":"","name":"x","monthly":1,"start_age":60}})"),
            "invalid args `stream` for command `save_stream`: missing field `cola_bps`");
  EXPECT_EQ(fail("save_stream", R"({"stream":{"id":"","name":"  ","monthly":1,"start_age":60,"cola_bps":0}})"),
            "stream name is empty");
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_streams"), 2);
  EXPECT_EQ(ok("delete_stream", R"({"id":")" + id + R"("})"), "null");
  EXPECT_EQ(ok("delete_stream", R"({"id":"none"})"), "null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_streams"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_points"), 0);
}

TEST_F(RetirementCommandsTest, PlanAnswersItsMembersInOrder) {
  ok("set_retirement_settings", R"({"settings":{"birth_date":"1961-01-01","retire_age":65,"plan_to_age":90,)"
                                R"("real_return_bps":0,"ss_claim_age":67}})");
  const std::string body = ok("retirement_plan", "{}");
  EXPECT_EQ(body.rfind(R"({"settings":{"birth_date":"1961-01-01","retire_age":65,"plan_to_age":90,"real_return_bps":0,)"
                       R"("ss_fra_monthly":null,"ss_claim_age":67.0,"spend_monthly":null,"inflation_bps":250},)"
                       R"("home_currency":"USD","age_today":)",
                       0),
            0u)
      << body.substr(0, 300);
  auto plan = payloads::InJson::parse(body);
  EXPECT_EQ(plan.size(), 36u);
  ASSERT_EQ(plan["accounts"].size(), 3u);  // Checking, Savings, Visa
  EXPECT_EQ(plan["accounts"][0]["account"]["kind"], "checking");
  EXPECT_EQ(plan["accounts"][0]["treatment"], "liquid");
  EXPECT_EQ(plan["accounts"][0]["explicit"], false);
  EXPECT_EQ(plan["accounts"][0]["account"].size(), 12u);
  EXPECT_EQ(plan["years"][0].size(), 15u);
  EXPECT_TRUE(plan["years"][0].contains("short"));
}

TEST_F(RetirementCommandsTest, IncomeSeriesOfAPensionStream) {
  ok("save_stream", R"({"stream":{"id":"","name":"Pension","monthly":220000,"start_age":67,"cola_bps":0,"pension":true}})");
  const std::string id = text("SELECT id FROM income_streams WHERE name = ?1", "Pension");
  EXPECT_EQ(ok("income_series", "{}"),
            R"({"home_currency":"USD","home_minor_units":2,"bands":[{"key":"stream:)" + id +
                R"(:","name":"Pension","currency":"USD","first":")" + today() + R"("}],"points":[{"as_of":")" +
                today() + R"(","total_home":220000,"cells":[{"key":"stream:)" + id +
                R"(:","home":220000,"native":220000,"currency":"USD","minor_units":2,"estimate":false,)"
                R"("reading_as_of":")" + today() + R"("}]}]})");
}

}  // namespace
}  // namespace tessary::desktop
