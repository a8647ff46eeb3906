// Saving and loading loan terms: the checks in their order, the stored rate changes, and a
// delete that keeps both tables together.
#include "core/loan/terms.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/core/support/ledger_txn_fixture.h"

namespace tessary::loan {
namespace {

using ledger::AccountKind;
using ledger::testing::day;

class TermsTest : public ledger::testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    loan_ = account("Mortgage", AccountKind::Loan);
    interest_ = account("Interest", AccountKind::Expense);
    house_ = account("House", AccountKind::Asset);
  }
  LoanTerms valid() const {
    LoanTerms t;
    t.account_id = loan_;
    t.original_amount = 100000;
    t.first_payment_date = day(2024, 1, 31);
    t.term_months = 12;
    t.rate_e6 = 3875000;
    return t;
  }
  std::int64_t count(const std::string& table) {
    auto n = db_.query_one("SELECT COUNT(*) FROM " + table, db::read_int0);
    return n.ok() ? *n : -1;
  }
  std::string loan_, interest_, house_;
};

TEST_F(TermsTest, RefusesInOrder) {
  struct Row {
    const char* name;
    std::function<void(LoanTerms&)> change;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"asset account even with amount 0", [&](LoanTerms& t) { t.account_id = house_; t.original_amount = 0; },
       "loan terms belong to a loan or liability account"},
      {"no account", [](LoanTerms& t) { t.account_id = "nope"; }, "not found: account nope"},
      {"amount 0", [](LoanTerms& t) { t.original_amount = 0; }, "the amount borrowed must be more than zero"},
      {"term 0", [](LoanTerms& t) { t.term_months = 0; }, "the term must be 1 to 600 months"},
      {"term 601", [](LoanTerms& t) { t.term_months = 601; }, "the term must be 1 to 600 months"},
      {"rate above 100 %", [](LoanTerms& t) { t.rate_e6 = 100000001; }, "a rate must be 0% to 100%"},
      {"negative rate in a change", [](LoanTerms& t) { t.rate_changes = {{day(2025, 1, 1), -1, {}, {}}}; },
       "a rate must be 0% to 100%"},
      {"payment 0 in a change", [](LoanTerms& t) { t.rate_changes = {{day(2025, 1, 1), 0, 0, {}}}; },
       "a payment must be more than zero"},
      {"new term 0", [](LoanTerms& t) { t.rate_changes = {{day(2025, 1, 1), 0, {}, 0}}; },
       "a new term must be 1 to 600 months"},
      {"interest to an asset", [&](LoanTerms& t) { t.interest_category_id = house_; }, "interest goes to a category"},
      {"interest to no account", [](LoanTerms& t) { t.interest_category_id = "gone"; }, "not found: account gone"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoanTerms t = valid();
    row.change(t);
    auto saved = save_loan(db_, t);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().display(), row.message);
    EXPECT_EQ(count("loans"), 0);
  }
}

TEST_F(TermsTest, EdgesOfTheRangesPass) {
  LoanTerms t = valid();
  t.term_months = 600;
  t.rate_e6 = 100000000;
  t.rate_changes = {{day(2025, 1, 1), 0, {}, 1}};
  EXPECT_TRUE(save_loan(db_, t).ok());
  t.term_months = 1;
  EXPECT_TRUE(save_loan(db_, t).ok());
}

TEST_F(TermsTest, StoresExactlyTheNewChangesByDate) {
  EXPECT_FALSE(get_terms(db_, loan_)->has_value());
  LoanTerms t = valid();
  t.interest_category_id = interest_;
  t.rate_changes = {{day(2026, 1, 1), 5000000, {}, {}}, {day(2025, 1, 1), 4000000, 900, 120},
                    {day(2026, 1, 1), 6000000, {}, {}}};
  auto saved = save_loan(db_, t);
  ASSERT_TRUE(saved.ok()) << saved.error().display();
  ASSERT_EQ(saved->rate_changes.size(), 2u);
  EXPECT_EQ(saved->rate_changes[0].date, day(2025, 1, 1));
  EXPECT_EQ(saved->rate_changes[0].payment, 900);
  EXPECT_EQ(saved->rate_changes[1].rate_e6, 6000000);  // the later one of the same day
  t.rate_changes = {{day(2027, 1, 1), 1000000, {}, {}}};
  ASSERT_TRUE(save_loan(db_, t).ok());
  auto loaded = get_terms(db_, loan_);
  ASSERT_TRUE(loaded.ok() && loaded->has_value());
  ASSERT_EQ((*loaded)->rate_changes.size(), 1u);
  EXPECT_EQ((*loaded)->interest_category_id, interest_);
  EXPECT_EQ((*loaded)->first_payment_date, day(2024, 1, 31));
}

TEST_F(TermsTest, AStoredDateThatDoesNotReadIsADateError) {
  ASSERT_TRUE(save_loan(db_, valid()).ok());
  ASSERT_TRUE(db_.execute("UPDATE loans SET first_payment_date = '2024-02-30'").ok());
  auto loaded = get_terms(db_, loan_);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().display(), "invalid date '2024-02-30'");
}

TEST_F(TermsTest, AFailingSecondDeleteKeepsBothTables) {
  LoanTerms t = valid();
  t.rate_changes = {{day(2025, 1, 1), 1000000, {}, {}}};
  ASSERT_TRUE(save_loan(db_, t).ok());
  ASSERT_TRUE(db_.exec_batch("CREATE TRIGGER keep BEFORE DELETE ON loans BEGIN SELECT RAISE(ABORT, 'kept'); END").ok());
  EXPECT_FALSE(delete_loan(db_, loan_).ok());
  EXPECT_EQ(count("loans"), 1);
  EXPECT_EQ(count("loan_rate_changes"), 1);
  ASSERT_TRUE(db_.exec_batch("DROP TRIGGER keep").ok());
  EXPECT_TRUE(delete_loan(db_, loan_).ok());
  EXPECT_EQ(count("loans") + count("loan_rate_changes"), 0);
  EXPECT_TRUE(delete_loan(db_, loan_).ok());  // nothing left is no error
}

}  // namespace
}  // namespace tessary::loan
