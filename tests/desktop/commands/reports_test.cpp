// The saved-report commands on a real in-memory ledger: argument forms and the JSON they answer.
#include "apps/desktop/commands/reports.h"

#include <gtest/gtest.h>

#include "tests/desktop/support/fake_responder.h"

namespace tessary::desktop {
namespace {

class ReportCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = db::open_in_memory();
    ASSERT_TRUE(db.ok()) << db.error().display();
    auto slot = state_.ledger_db.lock();
    ASSERT_TRUE(slot.ok());
    **slot = std::move(*db);
  }

  // Runs `handler` with `args` as the call's JSON: the result text, or "error: {text}".
  std::string run(Handler handler, const char* name, const char* args) {
    payloads::Payload payload = payloads::InJson::parse(args);
    Call call{context_, payloads::Args(name, payload)};
    auto out = handler(call);
    return out.ok() ? *out : "error: " + out.error().display();
  }

  AppState state_;
  Runtime runtime_{1, 1};
  testing::RecordingShell shell_;
  CommandContext context_{state_, runtime_, shell_};
};

TEST_F(ReportCommands, OrderArgumentFormsAndRefusals) {
  struct Row {
    const char* name;
    const char* args;
    const char* answer;  // of set_report_order
    const char* stored;  // report_order afterwards
  };
  const Row rows[] = {
      {"object", R"({"order":{"builtin":["spending"],"saved":["a"]}})", "null",
       R"({"builtin":["spending"],"saved":["a"]})"},
      {"saved alone", R"({"order":{"saved":["a"]}})", "null", R"({"builtin":[],"saved":["a"]})"},
      {"array pair", R"({"order":[["payees"],["b","b"]]})", "null", R"({"builtin":["payees"],"saved":["b","b"]})"},
      {"builtin as text", R"({"order":{"builtin":"x"}})",
       "error: invalid args `order` for command `set_report_order`: invalid type: string \"x\", expected a sequence",
       R"({"builtin":["payees"],"saved":["b","b"]})"},
      {"number in a list", R"({"order":{"saved":[1]}})",
       "error: invalid args `order` for command `set_report_order`: invalid type: integer `1`, expected a string",
       R"({"builtin":["payees"],"saved":["b","b"]})"},
      {"array of three", R"({"order":[[],[],[]]})",
       "error: invalid args `order` for command `set_report_order`: invalid length 3, expected fewer elements in array",
       R"({"builtin":["payees"],"saved":["b","b"]})"},
      {"missing", R"({})",
       "error: invalid args `order` for command `set_report_order`: command set_report_order missing required key order",
       R"({"builtin":["payees"],"saved":["b","b"]})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(run(cmd_set_report_order, "set_report_order", row.args), row.answer);
    EXPECT_EQ(run(cmd_report_order, "report_order", "{}"), row.stored);
  }
}

TEST_F(ReportCommands, SaveListAndDeleteAnswerTheirJson) {
  std::string saved = run(cmd_save_report, "save_report", R"({"name":" Monthly ","definition":"{\"kind\":\"spending\"}"})");
  auto record = payloads::InJson::parse(saved);
  ASSERT_TRUE(record.is_object()) << saved;
  const std::string id = record["id"];
  EXPECT_EQ(saved, R"({"id":")" + id + R"(","name":"Monthly","definition":"{\"kind\":\"spending\"}"})");
  EXPECT_EQ(run(cmd_saved_reports, "saved_reports", "{}"), "[" + saved + "]");

  // An explicit null id is a new report too.
  std::string copy = run(cmd_save_report, "save_report", R"({"id":null,"name":"Copy","definition":"{}"})");
  EXPECT_EQ(run(cmd_saved_reports, "saved_reports", "{}"), "[" + copy + "," + saved + "]");

  EXPECT_EQ(run(cmd_save_report, "save_report", R"({"name":"  ","definition":"{}"})"), "error: report name is empty");
  EXPECT_EQ(run(cmd_save_report, "save_report", R"({"id":"nope","name":"x","definition":"{}"})"),
            "error: database error: Query returned no rows");
  EXPECT_EQ(run(cmd_save_report, "save_report", R"({"name":"x","definition":{}})"),
            "error: invalid args `definition` for command `save_report`: invalid type: map, expected a string");

  EXPECT_EQ(run(cmd_delete_report, "delete_report", (R"({"id":")" + id + R"("})").c_str()), "null");
  EXPECT_EQ(run(cmd_delete_report, "delete_report", (R"({"id":")" + id + R"("})").c_str()), "null");
  EXPECT_EQ(run(cmd_saved_reports, "saved_reports", "{}"), "[" + copy + "]");
}

}  // namespace
}  // namespace tessary::desktop
