// The month and year figures: which categories get a line, spending rolled up to parents and
// counted only against the budget's own accounts, pace, carry-over, suggestions, status and
// totals, the year table, and applying the suggestions in one step. Today is pinned.
#include "core/budget/month.h"

#include <gtest/gtest.h>

#include "tests/core/support/ledger_txn_fixture.h"

namespace tessary::budget {
namespace {

using ledger::AccountKind;
using ledger::testing::day;

class BudgetMonthTest : public ledger::testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    checking_ = account("Checking", AccountKind::Checking);
    savings_ = account("Savings", AccountKind::Savings);
    food_ = account("Food", AccountKind::Expense);
    groceries_ = account("Groceries", AccountKind::Expense, "USD", food_);
    dining_ = account("Dining", AccountKind::Expense, "USD", food_);
    salary_ = account("Salary", AccountKind::Income);
  }
  // Money out of checking into a category (income: into checking).
  void spend(const Date& d, const std::string& category, std::int64_t amount) {
    insert(record(d, {leg(checking_, -amount), leg(category, amount)}));
  }
  void set(const std::string& category, const std::string& month, std::optional<std::int64_t> amount) {
    auto done = set_budget(db_, category, month, amount);
    ASSERT_TRUE(done.ok()) << done.error().display();
  }
  BudgetMonth month(const std::string& text, const Date& today) {
    auto m = budget_month(db_, text, today);
    EXPECT_TRUE(m.ok()) << m.error().display();
    return m.ok() ? *m : BudgetMonth{};
  }
  static const BudgetLine* line(const BudgetMonth& m, const std::string& id) {
    for (const BudgetLine& l : m.lines) {
      if (l.category_id == id) return &l;
    }
    return nullptr;
  }
  std::string checking_, savings_, food_, groceries_, dining_, salary_;
};

TEST(BudgetSuggestion, MedianMonthOrATwelfthOfTheYear) {
  struct Row {
    const char* name;
    std::array<std::int64_t, 12> totals;  // P1 first
    std::int64_t amount;
    bool yearly;
    std::vector<std::uint32_t> usual;
  };
  // P1 is February: the months counted back are Feb, Jan, Dec, ..., Mar.
  const std::array<std::uint32_t, 12> months = {2, 1, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3};
  const std::vector<Row> rows = {
      {"twelve months rising", {10100, 10000, 9900, 9800, 9700, 9600, 9500, 9400, 9300, 9200, 9100, 9000}, 9600,
       false, {}},
      {"two big months long ago", {0, 0, 0, 0, 0, 0, 30000, 0, 30000, 0, 0, 0}, 5000, true, {6, 8}},
      {"two big months lately: history too short", {30000, 30000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, false, {}},
      {"five months of spending", {5000, 5000, 5000, 5000, 0, 0, 0, 0, 0, 0, 0, 5000}, 0, false, {}},
      {"nothing", {}, 0, false, {}},
      {"refunds only", {-5000, -5000, -5000, -5000, -5000, -5000, -5000, -5000, -5000, -5000, -5000, -5000}, 0,
       false, {}},
      {"large steps of 1000", {300000, 300000, 300000, 300000, 300000, 300000, 300000, 300000, 300000, 300000,
                               300000, 300000}, 300000, false, {}},
      {"steps of 500", {12345, 12345, 12345, 12345, 12345, 12345, 12345, 12345, 12345, 12345, 12345, 12345}, 12500,
       false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Suggestion s = suggest(row.totals, months);
    EXPECT_EQ(s.amount, row.amount);
    EXPECT_EQ(s.yearly, row.yearly);
    EXPECT_EQ(s.usual_months, row.usual);
  }
}

TEST_F(BudgetMonthTest, ExpenseStatusAgainstPaceAndBudget) {
  // No history: the pace is the budget spread over the days, 10000 * 12 / 30 = 4000 on April 12.
  struct Row {
    std::int64_t spent;
    const char* status;
  };
  const Row rows[] = {{6500, "ok"}, {6600, "ahead"}, {10001, "over"}};
  set(groceries_, "2026-04", 10000);
  std::int64_t so_far = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.spent);
    spend(day(2026, 4, 2), groceries_, row.spent - so_far);
    so_far = row.spent;
    BudgetMonth m = month("2026-04", day(2026, 4, 12));
    const BudgetLine* l = line(m, groceries_);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->pace, 4000);
    EXPECT_EQ(l->spent, row.spent);
    EXPECT_EQ(l->status, row.status);
  }
}

TEST_F(BudgetMonthTest, IncomeIsShortOnlyInAPastMonthBelowTheTolerance) {
  set(salary_, "2026-02", 300000);
  insert(record(day(2026, 2, 1), {leg(checking_, 269999), leg(salary_, -269999)}));
  EXPECT_EQ(line(month("2026-02", day(2026, 4, 12)), salary_)->status, "short");
  EXPECT_EQ(line(month("2026-02", day(2026, 4, 12)), salary_)->spent, 269999);
  insert(record(day(2026, 2, 2), {leg(checking_, 1), leg(salary_, -1)}));
  EXPECT_EQ(line(month("2026-02", day(2026, 4, 12)), salary_)->status, "ok");
  // The current month is never short.
  set(salary_, "2026-04", 300000);
  EXPECT_EQ(line(month("2026-04", day(2026, 4, 12)), salary_)->status, "ok");
}

TEST_F(BudgetMonthTest, PastAndFutureMonths) {
  set(groceries_, "2026-01", 10000);
  spend(day(2026, 2, 3), groceries_, 9000);
  BudgetMonth past = month("2026-2", day(2026, 4, 12));
  EXPECT_EQ(past.month, "2026-02");
  EXPECT_EQ(past.day, 28u);
  EXPECT_EQ(past.days_in_month, 28u);
  EXPECT_EQ(line(past, groceries_)->pace, 10000);
  EXPECT_EQ(line(past, groceries_)->status, "ok");

  BudgetMonth future = month("2026-06", day(2026, 4, 12));
  EXPECT_EQ(future.day, 0u);
  EXPECT_EQ(future.days_in_month, 30u);
  const BudgetLine* l = line(future, groceries_);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->pace, 0);
  EXPECT_EQ(l->status, "none");
  // The suggestion looks at the twelve months before today's month, which hold February.
  EXPECT_EQ(l->suggested, 0);
}

TEST_F(BudgetMonthTest, CarriedAddsWhatEachBudgetedMonthLeft) {
  ASSERT_TRUE(set_options(db_, groceries_, true, false).ok());
  set(groceries_, "2026-01", 10000);
  spend(day(2026, 1, 5), groceries_, 5000);
  EXPECT_EQ(line(month("2026-02", day(2026, 4, 12)), groceries_)->carried, 5000);
  spend(day(2026, 2, 5), groceries_, 15000);  // February's 10000 and the 5000 January left
  EXPECT_EQ(line(month("2026-03", day(2026, 4, 12)), groceries_)->carried, 0);
  // Without the option nothing is carried.
  ASSERT_TRUE(set_options(db_, groceries_, false, false).ok());
  EXPECT_EQ(line(month("2026-02", day(2026, 4, 12)), groceries_)->carried, 0);
}

TEST_F(BudgetMonthTest, LinesRollUpToParentsAndTotalsCountTopLevelOnce) {
  set(groceries_, "2026-01", 10000);
  set(dining_, "2026-01", 25000);
  spend(day(2026, 3, 2), groceries_, 4000);
  spend(day(2026, 3, 3), dining_, 6000);
  set(salary_, "2026-01", 0);  // an explicit zero gets a line with status none
  BudgetMonth m = month("2026-03", day(2026, 3, 20));
  ASSERT_EQ(m.lines.size(), 4u);
  EXPECT_EQ(m.lines[0].path, "Food");
  EXPECT_EQ(m.lines[1].path, "Food:Dining");
  EXPECT_EQ(m.lines[2].path, "Food:Groceries");
  EXPECT_EQ(m.lines[3].path, "Salary");
  EXPECT_EQ(m.lines[0].budget, 35000);
  EXPECT_EQ(m.lines[0].set, std::nullopt);
  EXPECT_EQ(m.lines[0].spent, 10000);
  EXPECT_EQ(m.lines[1].depth, 1u);
  EXPECT_EQ(m.lines[1].parent_id, food_);
  EXPECT_EQ(m.lines[3].set, std::optional<std::int64_t>(0));
  EXPECT_EQ(m.lines[3].status, "none");
  EXPECT_EQ(m.lines[0].ytd_budget, 3 * 35000);
  EXPECT_EQ(m.totals.budget, 35000);
  EXPECT_EQ(m.totals.spent, 10000);
  EXPECT_EQ(m.totals.unbudgeted, 0);
  EXPECT_TRUE(m.has_budget);
}

TEST_F(BudgetMonthTest, TransfersAndSeparateAccountsAreNotSpending) {
  const std::string business = account("Business Card", AccountKind::Credit);
  ASSERT_TRUE(ledger::set_account_separate(db_, business, true).ok());
  insert(record(day(2026, 3, 1), {leg(checking_, -7000), leg(savings_, 7000)}));
  insert(record(day(2026, 3, 2), {leg(business, -3000), leg(groceries_, 3000)}));
  spend(day(2026, 3, 3), groceries_, 1200);
  BudgetMonth m = month("2026-03", day(2026, 3, 20));
  EXPECT_EQ(line(m, groceries_)->spent, 1200);
  EXPECT_FALSE(m.has_budget);
  EXPECT_EQ(m.totals.unbudgeted, 1200);
  // A category with no budget and no spending in the window gets no line.
  EXPECT_EQ(line(m, salary_), nullptr);
}

TEST_F(BudgetMonthTest, AClearedRowStillCountsAsABudget) {
  set(groceries_, "2026-01", 100);
  set(groceries_, "2026-02", std::nullopt);
  EXPECT_TRUE(month("2026-03", day(2026, 3, 20)).has_budget);
  Result<BudgetMonth> bad = budget_month(db_, "March", day(2026, 3, 20));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().display(), "not a month: March");
}

TEST_F(BudgetMonthTest, AYearlyCategoryIsOverOnlyPastTwelveBudgets) {
  const std::string insurance = account("Insurance", AccountKind::Expense);
  spend(day(2025, 8, 1), insurance, 30000);
  spend(day(2025, 6, 1), insurance, 30000);
  set(insurance, "2025-01", 5000);
  BudgetMonth m = month("2026-03", day(2026, 3, 20));
  const BudgetLine* l = line(m, insurance);
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(l->yearly);
  EXPECT_EQ(l->suggested, 5000);
  EXPECT_EQ(l->usual_months, (std::vector<std::uint32_t>{6, 8}));
  EXPECT_EQ(l->status, "ok");
  spend(day(2026, 1, 2), insurance, 60001);
  EXPECT_EQ(line(month("2026-03", day(2026, 3, 20)), insurance)->status, "over");
}

TEST_F(BudgetMonthTest, TheYearListsBudgetsAndTopLevelSpending) {
  set(groceries_, "2026-02", 10000);
  spend(day(2026, 1, 5), dining_, 700);
  spend(day(2026, 2, 5), groceries_, 9000);
  const std::string hobby = account("Hobby", AccountKind::Expense);
  spend(day(2026, 5, 5), hobby, 100);
  ASSERT_TRUE(set_options(db_, hobby, false, true).ok());
  Result<BudgetYear> y = budget_year(db_, 2026, day(2026, 3, 20));
  ASSERT_TRUE(y.ok()) << y.error().display();
  EXPECT_EQ(y->months, 3u);
  ASSERT_EQ(y->lines.size(), 2u);  // Food (top, with spending) and Groceries (budget); not Dining, not Hobby
  EXPECT_EQ(y->lines[0].path, "Food");
  EXPECT_EQ(y->lines[0].spent[0], 700);
  EXPECT_EQ(y->lines[0].budget[1], 10000);
  EXPECT_EQ(y->lines[1].path, "Food:Groceries");
  EXPECT_EQ(y->lines[1].budget[0], 0);
  EXPECT_EQ(y->lines[1].budget[11], 10000);
  EXPECT_EQ(budget_year(db_, 2025, day(2026, 3, 20))->months, 12u);
  EXPECT_EQ(budget_year(db_, 2027, day(2026, 3, 20))->months, 0u);
}

class UseSuggestionsTest : public BudgetMonthTest {
 protected:
  void SetUp() override {
    BudgetMonthTest::SetUp();
    rent_ = account("Rent", AccountKind::Expense);
    gifts_ = account("Gifts", AccountKind::Expense);
    // Twelve months of 9000 .. 10100 in Rent and in Groceries (below Food), 1000 in Gifts, which
    // is left out of the budget.
    for (int i = 0; i < 12; ++i) {
      const Date d = day(2025, static_cast<unsigned>(i + 3), 1);
      spend(i < 10 ? d : day(2026, static_cast<unsigned>(i - 9), 1), rent_, 9000 + 100 * i);
      spend(i < 10 ? d : day(2026, static_cast<unsigned>(i - 9), 1), groceries_, 9000 + 100 * i);
      spend(i < 10 ? d : day(2026, static_cast<unsigned>(i - 9), 1), gifts_, 1000);
    }
    ASSERT_TRUE(set_options(db_, gifts_, false, true).ok());
  }
  std::int64_t rows() {
    auto n = db_.query_one("SELECT COUNT(*) FROM budget_amounts", db::read_int0);
    return n.ok() ? *n : -1;
  }
  std::string rent_, gifts_;
};

TEST_F(UseSuggestionsTest, SetsTopLevelLinesWithoutBudgetOnly) {
  set(dining_, "2026-01", 100);  // Food now has a budget (its children's sum) and is passed by
  Result<std::uint64_t> n = use_suggestions(db_, "2026-3", day(2026, 3, 20));
  ASSERT_TRUE(n.ok()) << n.error().display();
  EXPECT_EQ(*n, 1u);
  EXPECT_EQ(line(month("2026-03", day(2026, 3, 20)), rent_)->set, std::optional<std::int64_t>(9600));
  EXPECT_EQ(rows(), 2);
  // Every top-level line now has a budget: nothing more is set.
  EXPECT_EQ(*use_suggestions(db_, "2026-03", day(2026, 3, 20)), 0u);
}

TEST_F(UseSuggestionsTest, AFailingSetLeavesEveryBudgetAsItWas) {
  ASSERT_TRUE(db_.exec_batch("CREATE TEMP TRIGGER refuse BEFORE INSERT ON budget_amounts "
                             "WHEN NEW.category_id = '" + rent_ + "' "
                             "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")
                  .ok());
  Result<std::uint64_t> n = use_suggestions(db_, "2026-03", day(2026, 3, 20));
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(rows(), 0);
}

}  // namespace
}  // namespace tessary::budget
