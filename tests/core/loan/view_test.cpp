// The payment history, the suggested interest category, the loan view's next payment and the
// what-if, and the splits of bills that pay a loan, on small ledgers.
#include "core/loan/view.h"

#include <gtest/gtest.h>

#include "core/loan/splits.h"
#include "core/schedule/records.h"
#include "tests/core/support/ledger_txn_fixture.h"

namespace tessary::loan {
namespace {

using ledger::AccountKind;
using ledger::testing::day;

class LoanLedgerTest : public ledger::testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    loan_ = account("Mortgage", AccountKind::Loan);
    bank_ = account("Bank", AccountKind::Checking);
    equity_ = account("Opening", AccountKind::Equity);
    expenses_ = account("Expenses", AccountKind::Expense);
    interest_ = account("Mortgage Interest", AccountKind::Expense, "USD", expenses_);
    escrow_ = account("Escrow", AccountKind::Expense);
  }
  // 1000.00 at 12 % over 12 months, first payment 2024-01-15.
  LoanTerms save(std::optional<std::string> category) {
    LoanTerms t;
    t.account_id = loan_;
    t.original_amount = 100000;
    t.first_payment_date = day(2024, 1, 15);
    t.term_months = 12;
    t.rate_e6 = 12000000;
    t.interest_category_id = std::move(category);
    auto saved = save_loan(db_, t);
    EXPECT_TRUE(saved.ok()) << saved.error().display();
    return saved.ok() ? *saved : t;
  }
  std::string borrow(const Date& d, std::int64_t amount) {
    return insert(record(d, {leg(loan_, -amount), leg(equity_, amount)}));
  }
  std::string loan_, bank_, equity_, expenses_, interest_, escrow_;
};

TEST_F(LoanLedgerTest, HistorySplitsPrincipalInterestAndOther) {
  const LoanTerms none = save(std::nullopt);
  // Entered before the borrowing but on the same date: the borrowing still comes first.
  insert(record(day(2024, 1, 15), {leg(bank_, -1400), leg(loan_, 800), leg(interest_, 400), leg(escrow_, 200)}));
  borrow(day(2024, 1, 15), 100000);
  insert(record(day(2024, 2, 1), {leg(loan_, -500), leg(interest_, 500)}));  // interest added to the debt
  auto rows = payment_history(db_, none);
  ASSERT_TRUE(rows.ok()) << rows.error().display();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].principal, -100000);
  EXPECT_EQ((*rows)[0].balance, 100000);
  EXPECT_EQ((*rows)[1].principal, 800);
  EXPECT_EQ((*rows)[1].interest, 400);  // by the path "Expenses:Mortgage Interest"
  EXPECT_EQ((*rows)[1].other, 200);
  EXPECT_EQ((*rows)[1].balance, 99200);
  EXPECT_EQ((*rows)[2].principal, -500);
  EXPECT_EQ((*rows)[2].interest, 0);
  EXPECT_EQ((*rows)[2].balance, 99700);

  // A named category other than the one paid: the 400 is other.
  const LoanTerms named = save(escrow_);
  rows = payment_history(db_, named);
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ((*rows)[1].interest, 200);
  EXPECT_EQ((*rows)[1].other, 400);
}

TEST_F(LoanLedgerTest, SuggestsByOwnNameOnly) {
  const std::string interest_parent = account("Interest", AccountKind::Expense);
  const std::string mortgage = account("Mortgage", AccountKind::Expense, "USD", interest_parent);
  insert(record(day(2024, 1, 15), {leg(bank_, -100), leg(loan_, 50), leg(mortgage, 50)}));
  insert(record(day(2024, 2, 15), {leg(bank_, -100), leg(loan_, 50), leg(mortgage, 50)}));
  auto none = suggest_interest_category(db_, loan_);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  insert(record(day(2024, 3, 15), {leg(bank_, -100), leg(loan_, 50), leg(interest_, 50)}));
  auto found = suggest_interest_category(db_, loan_);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, interest_);
}

TEST_F(LoanLedgerTest, ViewWithoutTermsAndOnADueDate) {
  auto bare = loan_view(db_, loan_, day(2024, 1, 20));
  ASSERT_TRUE(bare.ok());
  EXPECT_FALSE(bare->terms || bare->plan || bare->projection || bare->payment || bare->next);
  EXPECT_TRUE(bare->actual.empty());

  save(interest_);
  borrow(day(2023, 12, 15), 100000);
  auto view = loan_view(db_, loan_, day(2024, 1, 15));  // payment 1 is due today: it counts as made
  ASSERT_TRUE(view.ok()) << view.error().display();
  ASSERT_TRUE(view->next.has_value());
  EXPECT_EQ(view->next->date, day(2024, 2, 15));
  EXPECT_EQ(view->balance, 100000);
  ASSERT_TRUE(view->plan && view->projection);
  EXPECT_EQ(view->plan->rows.size(), 12u);

  borrow(day(2024, 1, 16), -100000);  // repaid
  view = loan_view(db_, loan_, day(2024, 1, 20));
  ASSERT_TRUE(view.ok());
  EXPECT_FALSE(view->projection || view->next);
  EXPECT_TRUE(view->plan && view->payment && view->rate_e6);
}

TEST_F(LoanLedgerTest, WhatIfCutOffs) {
  auto missing = loan_what_if(db_, loan_, day(2024, 3, 1), WhatIf{});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "not found: loan terms for " + loan_);

  save(interest_);
  WhatIf extra;
  extra.extra_monthly = 10000;
  auto before = loan_what_if(db_, loan_, day(2024, 3, 1), extra);  // nothing borrowed yet
  ASSERT_TRUE(before.ok());
  EXPECT_FALSE(before->from_today);
  EXPECT_EQ(before->base.rows.front().n, 1);
  EXPECT_LT(before->scenario.rows.size(), before->base.rows.size());
  EXPECT_LT(before->scenario.total_interest, before->base.total_interest);

  borrow(day(2023, 12, 15), 100000);
  struct Row {
    const char* name;
    WhatIf adjust;
    bool same_as_base;
  };
  WhatIf old_payoff;
  old_payoff.payoff_on = day(2024, 2, 15);  // the last due date on or before today: the cut-off
  WhatIf old_lump;
  old_lump.lump_sums = {{day(2024, 2, 10), 5000}};
  WhatIf yesterday;
  yesterday.payoff_on = day(2024, 2, 29);
  const std::vector<Row> rows = {{"empty", {}, true},
                                 {"payoff on the cut-off", old_payoff, true},
                                 {"lump before the cut-off", old_lump, true},
                                 {"payoff yesterday", yesterday, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = loan_what_if(db_, loan_, day(2024, 3, 1), row.adjust);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->from_today);
    EXPECT_EQ(r->scenario.rows.size() == r->base.rows.size() &&
                  r->scenario.total_interest == r->base.total_interest,
              row.same_as_base);
  }
  auto paid = loan_what_if(db_, loan_, day(2024, 3, 1), yesterday);
  ASSERT_EQ(paid->scenario.rows.size(), 1u);
  EXPECT_EQ(paid->scenario.rows[0].principal, 100000);
  EXPECT_EQ(paid->scenario.rows[0].scheduled, 0);
}

TEST_F(LoanLedgerTest, SplitsOfBillLegs) {
  save(interest_);
  borrow(day(2023, 12, 15), 100000);
  insert(record(day(2024, 1, 15), {leg(loan_, 100000), leg(bank_, -100000)}));  // on the date: not counted
  const std::int64_t interest = 1000;  // 1 % a month of 1000.00
  const std::int64_t principal = level_payment(100000, 12, 12000000) - interest;
  struct Row {
    const char* name;
    std::vector<LegAmount> legs;
    Date date;
    std::optional<std::vector<std::int64_t>> expect;
  };
  const std::vector<Row> rows = {
      {"loan then interest", {{loan_, 800}, {interest_, 400}}, day(2024, 1, 15),
       std::vector<std::int64_t>{principal, interest}},
      {"a few days before the due date", {{loan_, 800}, {interest_, 400}}, day(2024, 1, 10),
       std::vector<std::int64_t>{principal, interest}},
      {"interest first", {{interest_, 400}, {loan_, 800}}, day(2024, 1, 15),
       std::vector<std::int64_t>{interest, principal}},
      {"two interest legs", {{loan_, 800}, {interest_, 400}, {interest_, 7}}, day(2024, 1, 15),
       std::vector<std::int64_t>{principal, interest, 7}},
      {"an extra-principal leg keeps its amount", {{loan_, 800}, {interest_, 400}, {loan_, 5000}},
       day(2024, 1, 15), std::vector<std::int64_t>{principal, interest, 5000}},
      {"escrow beside", {{loan_, 800}, {interest_, 400}, {escrow_, 200}}, day(2024, 1, 15),
       std::vector<std::int64_t>{principal, interest, 200}},
      {"no interest leg", {{loan_, 800}, {escrow_, 400}}, day(2024, 1, 15), std::nullopt},
      {"repaid by the day before", {{loan_, 800}, {interest_, 400}}, day(2024, 1, 16), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = payment_splits(db_, row.legs, row.date);
    ASSERT_TRUE(got.ok()) << got.error().display();
    ASSERT_EQ(got->has_value(), row.expect.has_value());
    if (!row.expect) continue;
    std::vector<std::int64_t> amounts;
    for (const LegAmount& l : **got) amounts.push_back(l.amount);
    EXPECT_EQ(amounts, *row.expect);
  }
}

TEST_F(LoanLedgerTest, LastPaymentAndPaymentBelowTheInterest) {
  LoanTerms t = save(interest_);
  borrow(day(2023, 12, 15), 100000);
  auto last = split_payment(db_, loan_, day(2024, 12, 15));
  ASSERT_TRUE(last.ok() && last->has_value());
  EXPECT_EQ((*last)->principal, 100000);  // the whole balance, whatever the payment
  t.payment = 500;                         // below 1 % of 1000.00
  ASSERT_TRUE(save_loan(db_, t).ok());
  auto low = split_payment(db_, loan_, day(2024, 1, 15));
  ASSERT_TRUE(low.ok() && low->has_value());
  EXPECT_EQ((*low)->principal, 0);
  EXPECT_EQ((*low)->interest, 1000);
}

TEST_F(LoanLedgerTest, ABillEnteredBooksItsPrincipalAndInterest) {
  save(interest_);
  borrow(day(2023, 12, 15), 100000);
  schedule::ScheduleInput in;
  in.name = "Mortgage";
  in.account_id = bank_;
  in.amount = -1200;
  in.legs = {{loan_, 800, std::nullopt}, {interest_, 400, std::nullopt}};
  in.next_date = day(2024, 1, 15);
  auto saved = schedule::save_schedule(db_, in);
  ASSERT_TRUE(saved.ok()) << saved.error().display();
  const std::int64_t payment = level_payment(100000, 12, 12000000);
  EXPECT_EQ(saved->amount, -payment);
  auto entered = schedule::enter_schedule(db_, saved->id, std::nullopt, std::nullopt);
  ASSERT_TRUE(entered.ok()) << entered.error().display();
  auto amount_of = [&](const std::string& account_id) {
    auto v = db_.query_one("SELECT amount FROM postings WHERE transaction_id = ?1 AND account_id = ?2",
                           db::read_int0, *entered, account_id);
    return v.ok() ? *v : -1;
  };
  EXPECT_EQ(amount_of(interest_), 1000);
  EXPECT_EQ(amount_of(loan_), payment - 1000);
  EXPECT_EQ(amount_of(bank_), -payment);
}

}  // namespace
}  // namespace tessary::loan
