// The budget store: month texts, the rows a set leaves behind, the amount in force with its
// parent sums, the options upsert, the refusals in their order, and a set that fails half-way.
#include "core/budget/store.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/ledger/amount_range.h"

#include "tests/core/support/ledger_txn_fixture.h"

namespace tessary::budget {
namespace {

using ledger::AccountKind;

using Rows = std::vector<std::pair<std::string, std::optional<std::int64_t>>>;

class BudgetStoreTest : public ledger::testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    food_ = account("Food", AccountKind::Expense);
    groceries_ = account("Groceries", AccountKind::Expense, "USD", food_);
    dining_ = account("Dining", AccountKind::Expense, "USD", food_);
    checking_ = account("Checking", AccountKind::Checking);
  }
  Rows rows(const std::string& category) {
    auto r = db_.query_all(
        "SELECT from_month, amount FROM budget_amounts WHERE category_id = ?1 ORDER BY from_month",
        [](const db::Statement& s) -> Result<std::pair<std::string, std::optional<std::int64_t>>> {
          ASSIGN_OR_RETURN(std::string m, s.text(0));
          ASSIGN_OR_RETURN(std::optional<std::int64_t> a, s.opt_integer(1));
          return std::make_pair(m, a);
        },
        category);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : Rows{};
  }
  void set(const std::string& category, const std::string& month, std::optional<std::int64_t> amount) {
    auto done = set_budget(db_, category, month, amount);
    ASSERT_TRUE(done.ok()) << done.error().display();
  }
  BudgetData data() {
    auto d = load_budget_data(db_);
    EXPECT_TRUE(d.ok());
    return d.ok() ? *d : BudgetData{};
  }
  std::string food_, groceries_, dining_, checking_;
};

TEST(BudgetMonthText, ReadsFourDigitYearsAndMonthsOneToTwelve) {
  struct Row {
    const char* text;
    bool ok;
    int year;
    unsigned month;
  };
  const Row rows[] = {
      {"2026-03", true, 2026, 3},  {"2026-3", true, 2026, 3},   {"+2026-03", true, 2026, 3},
      {"2026-+3", true, 2026, 3},  {"2026-12", true, 2026, 12}, {"2026-13", false, 0, 0},
      {"2026-00", false, 0, 0},    {"2026", false, 0, 0},       {"26-03x", false, 0, 0},
      {"-2026-03", false, 0, 0},   {"2026- 3", false, 0, 0},    {"March", false, 0, 0},
      {"", false, 0, 0},           {"2026--3", false, 0, 0},    {"99999999999-01", false, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Result<Month> m = parse_month(row.text);
    ASSERT_EQ(m.ok(), row.ok);
    if (row.ok) {
      EXPECT_EQ(m->year, row.year);
      EXPECT_EQ(m->month, row.month);
    } else {
      EXPECT_EQ(m.error().display(), std::string("not a month: ") + row.text);
    }
  }
  EXPECT_EQ(format_month(Month{2026, 3}), "2026-03");
  EXPECT_EQ(format_month(add_months(Month{2026, 1}, -1)), "2025-12");
  EXPECT_EQ(format_month(add_months(Month{2025, 12}, 13)), "2027-01");
}

TEST_F(BudgetStoreTest, SettingReplacesTheFutureAndClearingEndsWhatWasInForce) {
  struct Step {
    std::string month;
    std::optional<std::int64_t> amount;
  };
  struct Case {
    const char* name;
    std::vector<Step> before;
    Step step;
    Rows expected;
  };
  const std::vector<Case> cases = {
      {"first amount", {}, {"2026-03", 12000}, {{"2026-03", 12000}}},
      {"later rows go", {{"2026-01", 10000}, {"2026-06", 15000}}, {"2026-03", 12000},
       {{"2026-01", 10000}, {"2026-03", 12000}}},
      {"clear ends a budget", {{"2026-01", 10000}}, {"2026-04", std::nullopt},
       {{"2026-01", 10000}, {"2026-04", std::nullopt}}},
      {"clear with nothing before", {{"2026-05", 10000}}, {"2026-04", std::nullopt}, {}},
      {"clear after a clear stores nothing", {{"2026-01", 10000}, {"2026-02", std::nullopt}},
       {"2026-04", std::nullopt}, {{"2026-01", 10000}, {"2026-02", std::nullopt}}},
      {"zero is an amount", {}, {"2026-03", 0}, {{"2026-03", 0}}},
      {"short month kept as given", {}, {"2026-3", 7000}, {{"2026-3", 7000}}},
      {"the range's largest amount", {}, {"2026-03", ledger::kMaxBalance}, {{"2026-03", ledger::kMaxBalance}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db_.execute("DELETE FROM budget_amounts").ok());
    for (const Step& s : c.before) set(groceries_, s.month, s.amount);
    set(groceries_, c.step.month, c.step.amount);
    EXPECT_EQ(rows(groceries_), c.expected);
  }
}

TEST_F(BudgetStoreTest, InForceIsTheOwnAmountElseTheChildrensSum) {
  set(groceries_, "2026-01", 10000);
  set(dining_, "2026-02", 25000);
  set(groceries_, "2026-04", std::nullopt);
  BudgetData d = data();
  EXPECT_EQ(budget_in_force(d, groceries_, "2025-12"), 0);
  EXPECT_EQ(budget_in_force(d, food_, "2026-01"), 10000);
  EXPECT_EQ(budget_in_force(d, food_, "2026-03"), 35000);
  EXPECT_EQ(budget_in_force(d, food_, "2026-04"), 25000);
  EXPECT_EQ(own_amount_in_force(d, food_, "2026-03"), std::nullopt);
  EXPECT_EQ(own_amount_in_force(d, groceries_, "2026-04"), std::nullopt);

  set(food_, "2026-03", 30000);
  set(dining_, "2026-05", 0);
  d = data();
  EXPECT_EQ(budget_in_force(d, food_, "2026-03"), 30000);
  EXPECT_EQ(budget_in_force(d, food_, "2026-02"), 35000);
  EXPECT_EQ(own_amount_in_force(d, dining_, "2026-05"), std::optional<std::int64_t>(0));

  EXPECT_EQ(category_depth(d, food_), 0u);
  EXPECT_EQ(category_depth(d, groceries_), 1u);
  EXPECT_EQ(category_depth(d, "no-such-id"), 0u);
  EXPECT_EQ(d.categories.count(checking_), 0u);
}

TEST_F(BudgetStoreTest, RefusalsComeInOrderAndWriteNothing) {
  struct Row {
    const char* name;
    std::string category;
    const char* month;
    std::optional<std::int64_t> amount;
    std::string message;
  };
  const std::vector<Row> cases = {
      {"bad month before a negative amount", groceries_, "March", -5, "not a month: March"},
      {"unknown account", "nope", "2026-03", 100, "not found: account nope"},
      {"balance-sheet account", checking_, "2026-03", 100, "Checking is not a category"},
      {"negative", groceries_, "2026-03", -1, "a budget is not negative"},
      {"beyond the ledger's range", groceries_, "2026-03", ledger::kMaxBalance + 1,
       "the amount is too large: the balance of Food:Groceries would leave the range the ledger can hold"},
      {"the largest 64-bit amount", groceries_, "2026-03", std::numeric_limits<std::int64_t>::max(),
       "the amount is too large: the balance of Food:Groceries would leave the range the ledger can hold"},
  };
  set(groceries_, "2026-05", 4000);
  for (const Row& row : cases) {
    SCOPED_TRACE(row.name);
    Result<void> r = set_budget(db_, row.category, row.month, row.amount);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), row.message);
    EXPECT_EQ(rows(groceries_), (Rows{{"2026-05", 4000}}));
  }
}

TEST_F(BudgetStoreTest, AnInsertFailingAfterTheDeleteLeavesTheRowsAsBefore) {
  set(groceries_, "2026-01", 10000);
  set(groceries_, "2026-06", 15000);
  ASSERT_TRUE(db_.exec_batch("CREATE TEMP TRIGGER refuse BEFORE INSERT ON budget_amounts "
                             "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")
                  .ok());
  Result<void> r = set_budget(db_, groceries_, "2026-03", 12000);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().display().find("refused by the test"), std::string::npos);
  EXPECT_EQ(rows(groceries_), (Rows{{"2026-01", 10000}, {"2026-06", 15000}}));
}

TEST_F(BudgetStoreTest, OptionsAreOneRowPerCategory) {
  ASSERT_TRUE(set_options(db_, groceries_, true, false).ok());
  ASSERT_TRUE(set_options(db_, groceries_, false, true).ok());
  auto options = load_options(db_);
  ASSERT_TRUE(options.ok());
  ASSERT_EQ(options->size(), 1u);
  EXPECT_FALSE(options->at(groceries_).rollover);
  EXPECT_TRUE(options->at(groceries_).excluded);
  // The reference refuses an id that names no account.
  Result<void> r = set_options(db_, "nope", true, true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), CoreError::Kind::Db);
}

}  // namespace
}  // namespace tessary::budget
