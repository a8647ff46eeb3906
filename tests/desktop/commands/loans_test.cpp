// The loan commands through the real command table: the JSON forms, the argument refusals, the
// save checks' texts, and that terms take effect without an undo step.
#include "apps/desktop/commands/loans.h"

#include <gtest/gtest.h>

#include "tests/desktop/support/commands_fixture.h"

namespace tessary::desktop {
namespace {

class LoanCommandsTest : public testing::CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    loan_ = account("Car Loan", ledger::AccountKind::Loan);
    interest_ = account("Loan Interest", ledger::AccountKind::Expense);
  }
  // A terms object; `extra` is spliced in before the closing brace.
  std::string terms(const std::string& extra = "") {
    return R"({"terms":{"account_id":")" + loan_ +
           R"(","original_amount":1200000,"first_payment_date":"2024-01-15","term_months":12,"rate_e6":6000000)" +
           extra + "}}";
  }
  std::string loan_, interest_;
};

TEST_F(LoanCommandsTest, ViewWithoutTermsIsNullsAndTheBalance) {
  insert(testing::ymd(2024, 1, 2), {{loan_, -5000}, {checking_, 5000}});
  insert(testing::ymd(2024, 1, 3), {{checking_, -10}, {loan_, 5}, {interest_, 5}});
  EXPECT_EQ(ok("loan_view", R"({"accountId":")" + loan_ + R"("})"),
            R"({"terms":null,"balance":4995,"payment":null,"rate_e6":null,"next":null,"plan":null,)"
            R"("projection":null,"actual":[],"suggested_interest_category_id":")" + interest_ + R"("})");
}

TEST_F(LoanCommandsTest, SaveAnswersTheStoredTermsInKeyOrder) {
  EXPECT_EQ(ok("save_loan", terms(R"(,"rate_changes":[{"date":"2025-01-15","rate_e6":5000000},["2026-01-15",4000000,90000]])")),
            R"({"account_id":")" + loan_ +
                R"(","original_amount":1200000,"first_payment_date":"2024-01-15","term_months":12,)"
                R"("rate_e6":6000000,"payment":null,"interest_category_id":null,"rate_changes":[)"
                R"({"date":"2025-01-15","rate_e6":5000000,"payment":null,"term_months":null},)"
                R"({"date":"2026-01-15","rate_e6":4000000,"payment":90000,"term_months":null}]})");
  // Saved again without the key: no rate changes are left.
  ok("save_loan", terms());
  EXPECT_EQ(count("SELECT COUNT(*) FROM loan_rate_changes"), 0);
  auto view = ok_json("loan_view", R"({"accountId":")" + loan_ + R"("})");
  EXPECT_EQ(view["plan"]["rows"].size(), 12u);
  EXPECT_EQ(view["plan"]["rows"][0].size(), 8u);
  EXPECT_TRUE(view["projection"].is_null());  // nothing borrowed in the ledger yet
}

TEST_F(LoanCommandsTest, ArgumentsAreRefusedBeforeAnythingIsStored) {
  struct Row {
    const char* name;
    std::string args;
    std::string message;
  };
  const std::string frame = "invalid args `terms` for command `save_loan`: ";
  const std::vector<Row> rows = {
      {"no terms", "{}", frame + "command save_loan missing required key terms"},
      {"missing field", R"({"terms":{"account_id":"x"}})", frame + "missing field `original_amount`"},
      {"a fraction", terms(R"(,"payment":1500.5)"), frame + "invalid type: floating point `1500.5`, expected i64"},
      {"30 February",
       R"({"terms":{"account_id":"a","original_amount":1,"first_payment_date":"2026-02-30","term_months":1,"rate_e6":0}})",
       frame + "input is out of range"},
      {"null rate changes", terms(R"(,"rate_changes":null)"), frame + "invalid type: null, expected a sequence"},
      {"a key given twice", terms(R"(,"term_months":24)"), frame + "duplicate field `term_months`"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fail("save_loan", row.args), row.message);
    EXPECT_EQ(count("SELECT COUNT(*) FROM loans"), 0);
  }
}

TEST_F(LoanCommandsTest, SaveChecksComeBackAsTheirTexts) {
  EXPECT_EQ(fail("save_loan", R"({"terms":{"account_id":")" + checking_ +
                                  R"(","original_amount":0,"first_payment_date":"2024-01-15","term_months":12,"rate_e6":0}})"),
            "loan terms belong to a loan or liability account");
  EXPECT_EQ(fail("save_loan", terms(R"(,"interest_category_id":")" + savings_ + R"(")")),
            "interest goes to a category");
}

TEST_F(LoanCommandsTest, WhatIfAndDeleteLeaveTheUndoLabels) {
  const std::vector<std::string> before = undo_labels();
  ok("save_loan", terms(R"(,"interest_category_id":")" + interest_ + R"(")"));
  insert(testing::ymd(2023, 12, 15), {{loan_, -1200000}, {checking_, 1200000}});
  auto same = ok_json("loan_what_if", R"({"accountId":")" + loan_ + R"(","whatIf":{}})");
  EXPECT_EQ(same["base"], same["scenario"]);
  EXPECT_EQ(fail("loan_what_if", R"({"accountId":")" + loan_ + R"(","whatIf":{"lump_sums":[{"date":"2026-02-30","amount":5}]}})"),
            "invalid args `whatIf` for command `loan_what_if`: input is out of range");
  ok("delete_loan", R"({"accountId":")" + loan_ + R"("})");
  EXPECT_EQ(ok("delete_loan", R"({"accountId":")" + loan_ + R"("})"), "null");
  EXPECT_EQ(fail("loan_what_if", R"({"accountId":")" + loan_ + R"(","whatIf":{}})"),
            "not found: loan terms for " + loan_);
  EXPECT_EQ(undo_labels(), before);
}

TEST_F(LoanCommandsTest, AFailingSecondDeleteKeepsBothTables) {
  ok("save_loan", terms(R"(,"rate_changes":[{"date":"2025-01-15","rate_e6":5000000}])"));
  {
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->exec_batch("CREATE TRIGGER keep BEFORE DELETE ON loans BEGIN SELECT RAISE(ABORT, 'kept'); END").ok());
  }
  EXPECT_EQ(fail("delete_loan", R"({"accountId":")" + loan_ + R"("})"), "database error: kept");
  EXPECT_EQ(count("SELECT COUNT(*) FROM loans"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM loan_rate_changes"), 1);
}

}  // namespace
}  // namespace tessary::desktop
