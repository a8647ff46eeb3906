// The budget and credit-score commands through the real command table: the JSON forms in key
// order, the argument refusals of the dispatch layer, and the core's texts with nothing written.
#include "apps/desktop/commands/budget.h"

#include <gtest/gtest.h>

#include "tests/desktop/support/commands_fixture.h"

namespace tessary::desktop {
namespace {

class BudgetCommandsTest : public testing::CommandsTest {
 protected:
  std::string set_args(const std::string& category, const std::string& month, const std::string& amount) {
    return R"({"categoryId":")" + category + R"(","fromMonth":")" + month + R"(","amount":)" + amount + "}";
  }
  std::int64_t budget_rows() { return count("SELECT COUNT(*) FROM budget_amounts"); }
};

TEST_F(BudgetCommandsTest, MonthAnswersItsFieldsInOrder) {
  ok("budget_set", set_args(groceries_, "2024-01", "10000"));
  // A short month text comes back in the stored form; the keys are in their written order.
  const std::string text = ok("budget_month", R"({"month":"2024-1"})");
  EXPECT_EQ(text.find(R"({"month":"2024-01","day":31,"days_in_month":31,"lines":[{"category_id":)"), 0u) << text;
  EXPECT_NE(text.find(R"("path":"Food:Groceries","parent_id":")"), std::string::npos);
  EXPECT_NE(text.find(R"("kind":"expense","depth":1,"set":10000,"budget":10000,"carried":0,"spent":8000,"pace":10000,)"
                      R"("suggested":0,"yearly":false,"usual_months":[],"rollover":false,"excluded":false,)"
                      R"("ytd_spent":8000,"ytd_budget":10000,"status":"ok"})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("totals":{"budget":10000,"spent":8000,"unbudgeted":0,"income_budget":0,"income":300000},)"
                      R"("has_budget":true})"),
            std::string::npos)
      << text;
}

TEST_F(BudgetCommandsTest, YearAnswersTwelveAmountsAMonth) {
  ok("budget_set", set_args(groceries_, "2024-03", "5000"));
  const std::string text = ok("budget_year", R"({"year":2024})");
  EXPECT_EQ(text.find(R"({"year":2024,"months":12,"lines":[{"category_id":")"), 0u) << text;
  EXPECT_NE(text.find(R"("path":"Food:Groceries","kind":"expense","depth":1,)"
                      R"("budget":[0,0,5000,5000,5000,5000,5000,5000,5000,5000,5000,5000],)"
                      R"("spent":[8000,0,0,0,0,0,0,0,0,0,0,0]})"),
            std::string::npos)
      << text;
}

TEST_F(BudgetCommandsTest, BadInputIsRefusedWithItsTextAndWritesNothing) {
  struct Row {
    const char* name;
    const char* command;
    std::string args;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"month text", "budget_month", R"({"month":"March"})", "not a month: March"},
      {"set month text", "budget_set", set_args(groceries_, "March", "-5"), "not a month: March"},
      {"negative", "budget_set", set_args(groceries_, "2024-01", "-5"), "a budget is not negative"},
      {"not a category", "budget_set", set_args(checking_, "2024-01", "5"), "Checking is not a category"},
      {"no account", "budget_set", set_args("nope", "2024-01", "5"), "not found: account nope"},
      {"year as text", "budget_year", R"({"year":"2024"})",
       "invalid args `year` for command `budget_year`: invalid type: string \"2024\", expected i32"},
      {"fractional amount", "budget_set", set_args(groceries_, "2024-01", "1.5"),
       "invalid args `amount` for command `budget_set`: invalid type: floating point `1.5`, expected i64"},
      {"suggestions month", "budget_use_suggestions", R"({"month":"2024-13"})", "not a month: 2024-13"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fail(row.command, row.args), row.message);
    EXPECT_EQ(budget_rows(), 0);
  }
}

TEST_F(BudgetCommandsTest, SetClearOptionsAndSuggestions) {
  // A clear with nothing in force before answers null and stores nothing.
  EXPECT_EQ(ok("budget_set", set_args(groceries_, "2024-01", "null")), "null");
  EXPECT_EQ(ok("budget_set", R"({"categoryId":")" + groceries_ + R"(","fromMonth":"2024-01"})"), "null");
  EXPECT_EQ(budget_rows(), 0);

  EXPECT_EQ(ok("budget_options", R"({"categoryId":")" + salary_ + R"(","rollover":true,"excluded":false})"), "null");
  EXPECT_EQ(ok("budget_options", R"({"categoryId":")" + salary_ + R"(","rollover":false,"excluded":true})"), "null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM budget_options"), 1);
  EXPECT_EQ(count("SELECT excluded * 10 + rollover FROM budget_options"), 10);
  EXPECT_NE(fail("budget_options", R"({"categoryId":"nope","rollover":true,"excluded":false})").find("database error"),
            std::string::npos);

  // February 2024's twelve months hold one month of Food spending: nothing to suggest.
  EXPECT_EQ(ok("budget_use_suggestions", R"({"month":"2024-02"})"), "0");
  EXPECT_EQ(budget_rows(), 0);
}

TEST_F(BudgetCommandsTest, CreditReadingsAreSavedListedAndRemoved) {
  const std::string saved = ok(
      "save_credit_score",
      R"({"reading":{"id":null,"as_of":"2025-03-04","source":" Credit Karma ","bureau":"TransUnion","model":"VantageScore 3.0","score":780,"note":null}})");
  auto reading = payloads::InJson::parse(saved);
  const std::string id = reading["id"];
  EXPECT_EQ(saved, R"({"id":")" + id +
                       R"(","as_of":"2025-03-04","source":"Credit Karma","bureau":"transunion",)"
                       R"("model":"VantageScore 3.0","score":780,"note":null})");
  // bureau, model and note may be left out.
  ok("save_credit_score", R"({"reading":{"as_of":"2025-03-04","source":"Citi","score":700}})");
  EXPECT_EQ(ok("credit_scores", "{}").find(R"([{"id":")"), 0u);
  EXPECT_EQ(ok_json("credit_scores", "{}").size(), 2u);
  EXPECT_EQ(ok_json("credit_scores", "{}")[0]["source"], "Citi");

  EXPECT_EQ(ok("delete_credit_score", R"({"id":")" + id + R"("})"), "null");
  EXPECT_EQ(ok("delete_credit_score", R"({"id":")" + id + R"("})"), "null");
  EXPECT_EQ(fail("save_credit_score",
                 R"({"reading":{"id":")" + id + R"(","as_of":"2025-03-04","source":"Citi","score":700}})"),
            "not found: reading " + id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM credit_scores"), 1);
}

TEST_F(BudgetCommandsTest, CreditRefusalsWriteNothing) {
  struct Row {
    const char* name;
    std::string args;
    std::string message;
  };
  const std::string frame = "invalid args `reading` for command `save_credit_score`: ";
  const std::vector<Row> rows = {
      {"no reading", "{}", frame + "command save_credit_score missing required key reading"},
      {"no date first", R"({"reading":{"score":700}})", frame + "missing field `as_of`"},
      {"no source", R"({"reading":{"as_of":"2025-03-04","score":700}})", frame + "missing field `source`"},
      {"no score", R"({"reading":{"as_of":"2025-03-04","source":"Citi"}})", frame + "missing field `score`"},
      {"not a date", R"({"reading":{"as_of":"3/4/25","source":"Citi","score":700}})", ""},
      {"901", R"({"reading":{"as_of":"2025-03-04","source":"Citi","score":901}})",
       "a credit score is between 300 and 900"},
      {"Innovis", R"({"reading":{"as_of":"2025-03-04","source":"Citi","score":700,"bureau":"Innovis"}})",
       "the bureau is Experian, Equifax or TransUnion"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = fail("save_credit_score", row.args);
    if (!row.message.empty()) EXPECT_EQ(text, row.message);
    else EXPECT_EQ(text.find(frame), 0u) << text;
    EXPECT_EQ(count("SELECT COUNT(*) FROM credit_scores"), 0);
  }
}

}  // namespace
}  // namespace tessary::desktop
