// The month and year figures: which categories get a line, spending rolled up to parents and
// counted only against the budget's own accounts, pace, carry-over, suggestions, status and
// totals, the year table, and applying the suggestions in one step. Today is pinned.
#include "core/budget/month.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <tuple>

#include "core/ledger/accounts.h"
#include "core/ledger/amount_range.h"
#include "tests/core/support/ledger_txn_fixture.h"
#include "tests/support/temp_dir.h"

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

TEST_F(BudgetMonthTest, HugeBudgetsAddUpWithoutWrapping) {
  // Rows at the 64-bit limit (written by another program: the store refuses them) hold the sums
  // at the limit; at the ledger's largest amount they add up exactly.
  struct Case {
    const char* name;
    std::int64_t amount;
    std::int64_t parent;
  };
  const Case cases[] = {
      {"the ledger's largest", ledger::kMaxBalance, 2 * ledger::kMaxBalance},
      {"the 64-bit limit", std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()},
  };
  spend(day(2026, 4, 2), groceries_, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db_.execute("DELETE FROM budget_amounts").ok());
    for (const std::string& id : {groceries_, dining_}) {
      ASSERT_TRUE(
          db_.execute("INSERT INTO budget_amounts(category_id, from_month, amount) VALUES (?1, '2026-01', ?2)", id,
                      c.amount)
              .ok());
    }
    BudgetMonth m = month("2026-04", day(2026, 4, 12));
    const BudgetLine* food = line(m, food_);
    const BudgetLine* groceries = line(m, groceries_);
    ASSERT_NE(food, nullptr);
    ASSERT_NE(groceries, nullptr);
    EXPECT_EQ(food->budget, c.parent);
    EXPECT_EQ(m.totals.budget, c.parent);
    EXPECT_GT(food->ytd_budget, 0);
    EXPECT_EQ(groceries->status, "ok");
    EXPECT_EQ(food->status, "ok");
  }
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
  Result<std::uint64_t> n = use_suggestions(db_, "2026-03", day(2026, 3, 20));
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

// ---- the spending read: the fast form against the reference, and the memo through writes ----

// Every figure of a spending read, flattened so that two reads compare as one value.
using FlatSpending = std::map<std::tuple<std::string, std::string, int>, std::int64_t>;  // month, id, day

FlatSpending flatten(const Spending& s) {
  FlatSpending out;
  for (const auto& [month, figures] : s.by_month) {
    for (const auto& [id, cm] : *figures) {
      out[{month, id, -1}] = cm.total;
      for (int d = 0; d < 32; ++d) {
        if (cm.by_day[static_cast<std::size_t>(d)] != 0) out[{month, id, d}] = cm.by_day[static_cast<std::size_t>(d)];
      }
    }
  }
  // A category with every figure 0 is the same as one not listed.
  for (auto it = out.begin(); it != out.end();) it = it->second == 0 ? out.erase(it) : std::next(it);
  return out;
}

class SpendingReadTest : public BudgetMonthTest {
 protected:
  // A small ledger of two years with every kind of entry the read must tell apart: spending
  // from a bank and a card, income, splits over a parent and its child, transfers, entries of a
  // separate account, a category against equity only, and a foreign account with home amounts.
  void generate() {
    card_ = account("Card", AccountKind::Credit);
    business_ = account("Business", AccountKind::Checking);
    ASSERT_TRUE(ledger::set_account_separate(db_, business_, true).ok());
    euro_ = account("Euro Bank", AccountKind::Checking, "EUR");
    opening_ = account("Opening", AccountKind::Equity);
    std::uint64_t state = 7;
    auto next = [&](std::uint64_t n) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return (state >> 33) % n;
    };
    const std::vector<std::string> categories = {food_, groceries_, dining_, salary_};
    for (int i = 0; i < 400; ++i) {
      const Date d = day(2024 + static_cast<int>(next(2)), 1 + static_cast<unsigned>(next(12)),
                         1 + static_cast<unsigned>(next(28)));
      const std::int64_t amount = 100 + static_cast<std::int64_t>(next(20000));
      const std::string& category = categories[next(categories.size())];
      switch (next(7)) {
        case 0: insert(record(d, {leg(card_, -amount), leg(category, amount)})); break;
        case 1: insert(record(d, {leg(checking_, -amount), leg(savings_, amount)})); break;
        case 2: insert(record(d, {leg(business_, -amount), leg(category, amount)})); break;
        case 3: insert(record(d, {leg(opening_, -amount), leg(category, amount)})); break;
        case 4: {
          ledger::PostingRecord euro = leg(euro_, -amount), spent = leg(category, amount + 7);
          euro.home_amount = -(amount + 7);
          insert(record(d, {euro, spent}));
          break;
        }
        case 5: insert(record(d, {leg(checking_, -amount), leg(groceries_, amount / 3), leg(food_, amount - amount / 3)}));
                break;
        default: spend(d, category, amount); break;
      }
    }
  }
  // The fast read of each window in turn (so that the memo serves some of them from earlier
  // ones) against the reference.
  void compare(const std::string& when) {
    SCOPED_TRACE(when);
    auto data = load_budget_data(db_);
    ASSERT_TRUE(data.ok()) << data.error().display();
    const std::vector<std::pair<Month, Month>> windows = {
        {{2024, 1}, {2025, 12}}, {{2025, 3}, {2025, 3}}, {{2024, 11}, {2025, 2}}, {{2023, 12}, {2024, 2}}};
    for (const auto& [first, last] : windows) {
      SCOPED_TRACE(format_month(first) + " to " + format_month(last));
      auto want = month_spending_reference(db_, first, last, data->categories);
      auto got = month_spending(db_, first, last, data->categories);
      ASSERT_TRUE(want.ok()) << want.error().display();
      ASSERT_TRUE(got.ok()) << got.error().display();
      EXPECT_EQ(flatten(*got), flatten(*want));
      EXPECT_EQ(got->by_month.size(), want->by_month.size());
    }
  }
  std::string card_, business_, euro_, opening_;
};

TEST_F(SpendingReadTest, MatchesTheReferenceThroughEveryKindOfWrite) {
  generate();
  compare("as generated");
  const struct {
    const char* name;
    std::string sql;
  } writes[] = {
      {"an amount changed", "UPDATE postings SET amount = amount + 500 WHERE rowid = 9"},
      {"a home amount set", "UPDATE postings SET home_amount = 12345 WHERE rowid = 10"},
      {"a posting moved to another category",
       "UPDATE postings SET account_id = '" + dining_ + "' WHERE account_id = '" + groceries_ +
           "' AND rowid = (SELECT MIN(rowid) FROM postings WHERE account_id = '" + groceries_ + "')"},
      {"a transaction deleted", "DELETE FROM transactions WHERE rowid = 12"},
      {"a transaction moved to another month",
       "UPDATE postings SET date = '2025-07-04' WHERE transaction_id = (SELECT transaction_id FROM postings "
       "WHERE rowid = 20)"},
      {"a budget leg deleted", "DELETE FROM postings WHERE account_id = '" + checking_ +
                                   "' AND rowid = (SELECT MIN(rowid) FROM postings WHERE account_id = '" + checking_ + "')"},
      {"the card made separate", "UPDATE accounts SET separate = 1 WHERE id = '" + card_ + "'"},
      {"the business account kept again", "UPDATE accounts SET separate = 0 WHERE id = '" + business_ + "'"},
      {"a child moved to the top", "UPDATE accounts SET parent_id = NULL WHERE id = '" + dining_ + "'"},
      {"savings turned into a category", "UPDATE accounts SET kind = 'expense' WHERE id = '" + savings_ + "'"},
  };
  for (const auto& w : writes) {
    auto done = db_.exec_batch(w.sql);
    ASSERT_TRUE(done.ok()) << w.name << ": " << done.error().display();
    compare(w.name);
  }
  spend(day(2025, 2, 14), groceries_, 4321);
  compare("a transaction inserted");
  ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
  spend(day(2025, 2, 15), dining_, 999);
  compare("inside a transaction");
  ASSERT_TRUE(db_.exec_batch("ROLLBACK").ok());
  compare("after a rollback");
}

// A stored day past its month's end counts in no window, so that a month reads the same alone
// and inside a longer window (the memo keeps months read either way).
TEST_F(SpendingReadTest, ADayPastTheMonthsEndCountsInNoWindow) {
  const std::string id = insert(record(day(2025, 2, 10), {leg(checking_, -700), leg(groceries_, 700)}));
  ASSERT_TRUE(db_.execute("UPDATE postings SET date = '2025-02-30' WHERE transaction_id = ?1", id).ok());
  spend(day(2025, 2, 11), groceries_, 300);
  auto data = load_budget_data(db_);
  ASSERT_TRUE(data.ok()) << data.error().display();
  const struct {
    const char* name;
    Month first, last;
  } windows[] = {{"February alone", {2025, 2}, {2025, 2}}, {"January to March", {2025, 1}, {2025, 3}}};
  for (const auto& w : windows) {
    SCOPED_TRACE(w.name);
    auto fresh = month_spending_reference(db_, w.first, w.last, data->categories);
    ASSERT_TRUE(fresh.ok()) << fresh.error().display();
    EXPECT_EQ(spent_in_month(*fresh, groceries_, "2025-02"), 300);
  }
}

// Another connection's commit is seen by the next read, whatever this connection kept.
TEST(SpendingRead, AnotherConnectionsCommitIsSeen) {
  tessary::testing::TempDir dir;
  const std::string path = dir.file("ledger.db");
  auto mine = db::open_file(path);
  ASSERT_TRUE(mine.ok()) << mine.error().display();
  auto make = [&](const char* name, AccountKind kind) {
    ledger::NewAccount in;
    in.name = name;
    in.kind = kind;
    in.currency = "USD";
    auto made = ledger::create_account(*mine, in);
    EXPECT_TRUE(made.ok()) << made.error().display();
    return made.ok() ? made->id : std::string();
  };
  const std::string bank = make("Bank", AccountKind::Checking);
  const std::string food = make("Food", AccountKind::Expense);
  auto spend = [&](db::LedgerDb& db, std::int64_t amount) {
    ledger::TransactionRecord t;
    t.date = ledger::testing::day(2025, 5, 3);
    ledger::PostingRecord out, in;
    out.account_id = bank;
    out.amount = -amount;
    in.account_id = food;
    in.amount = amount;
    t.postings = {out, in};
    ASSERT_TRUE(ledger::insert_transaction(db, t).ok());
  };
  auto spent = [&](db::LedgerDb& db) {
    auto data = load_budget_data(db);
    EXPECT_TRUE(data.ok());
    auto s = month_spending(db, Month{2025, 5}, Month{2025, 5}, data->categories);
    EXPECT_TRUE(s.ok()) << s.error().display();
    return s.ok() ? spent_in_month(*s, food, "2025-05") : -1;
  };
  spend(*mine, 1000);
  EXPECT_EQ(spent(*mine), 1000);
  EXPECT_EQ(spent(*mine), 1000);  // from the memo
  auto other = db::open_file(path);
  ASSERT_TRUE(other.ok()) << other.error().display();
  spend(*other, 250);
  EXPECT_EQ(spent(*mine), 1250);
}

}  // namespace
}  // namespace tessary::budget
