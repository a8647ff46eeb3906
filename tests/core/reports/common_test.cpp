// The reports module's shared pieces: which categories are investment ones, a category list with
// its subcategories, and placeholder lists.
#include "core/reports/common.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/core/support/ledger_fixture.h"

namespace tessary::reports {
namespace {

using ledger::AccountKind;
using ledger::LedgerAccount;
using testing::add_account;

LedgerAccount row(std::string id, std::string name, AccountKind kind, std::optional<std::string> parent = {}) {
  LedgerAccount a;
  a.id = std::move(id);
  a.name = std::move(name);
  a.kind = kind;
  a.parent_id = std::move(parent);
  return a;
}

TEST(InvestmentCategory, NameOrPathDecides) {
  // A small tree: the path words may sit in the row's own name or in any ancestor's.
  const std::vector<LedgerAccount> rows = {
      row("inc", "Income", AccountKind::Income),
      row("int", "Interest", AccountKind::Income, "inc"),
      row("fees", "Fees", AccountKind::Expense),
      row("comm", "Commission paid", AccountKind::Expense, "fees"),
      row("div", "DIVIDENDS", AccountKind::Income),
      row("acme", "Acme Corp", AccountKind::Income, "div"),
      row("mort", "Mortgage Interest", AccountKind::Expense),
      row("under", "_RlzdGn", AccountKind::Income),
      row("gain", "Capital Gains", AccountKind::Income),
      row("sal", "Salary", AccountKind::Income),
      row("bank", "Dividend Account", AccountKind::Checking),
      row("eq", "Interest Equity", AccountKind::Equity),
      row("orphan", "Rent", AccountKind::Expense, "missing"),
  };
  AccountsById by_id;
  for (const LedgerAccount& a : rows) by_id.emplace(a.id, &a);

  struct Case {
    const char* id;
    bool expected;
  };
  const Case cases[] = {
      {"inc", false},    // "income" alone is no investment word
      {"int", true},     // own name
      {"comm", true},    // "commission" under a plain parent
      {"div", true},     // upper case in the stored name
      {"acme", true},    // only the parent's name holds the word
      {"mort", true},    // a plain substring test, so mortgage interest counts
      {"under", true},   // a leading "_" whatever the path says
      {"gain", true},    // "capital gain"
      {"sal", false},
      {"bank", false},   // not a category
      {"eq", false},     // not a category either
      {"orphan", false}, // a parent missing from the map ends the path
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(is_investment_category(*by_id.at(c.id), by_id), c.expected);
  }
}

TEST(InvestmentCategory, LoopingParentLinksEndTheWalk) {
  const std::vector<LedgerAccount> rows = {
      row("a", "Travel", AccountKind::Expense, "b"),
      row("b", "Dividend trips", AccountKind::Expense, "a"),
      row("c", "Food", AccountKind::Expense, "c"),
  };
  AccountsById by_id;
  for (const LedgerAccount& a : rows) by_id.emplace(a.id, &a);
  EXPECT_TRUE(is_investment_category(rows[0], by_id));  // the word sits on the loop
  EXPECT_FALSE(is_investment_category(rows[2], by_id));
}

TEST(Placeholders, QuestionMarksJoinedByCommas) {
  EXPECT_EQ(placeholders(0), "");
  EXPECT_EQ(placeholders(1), "?");
  EXPECT_EQ(placeholders(3), "?,?,?");
}

class SubcategoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    food_ = add_account(db_, "Food", AccountKind::Expense);
    groceries_ = add_account(db_, "Groceries", AccountKind::Expense, std::nullopt, food_);
    organic_ = add_account(db_, "Organic", AccountKind::Expense, std::nullopt, groceries_);
    dining_ = add_account(db_, "Dining", AccountKind::Expense, std::nullopt, food_);
    salary_ = add_account(db_, "Salary", AccountKind::Income);
  }
  static std::vector<std::string> sorted(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  db::LedgerDb db_ = testing::open_ledger();
  std::string food_, groceries_, organic_, dining_, salary_;
};

TEST_F(SubcategoriesTest, AddsEveryDescendantOnce) {
  auto all = with_subcategories(db_, {groceries_, food_, "no-such-id", groceries_});
  ASSERT_TRUE(all.ok()) << all.error().display();
  EXPECT_EQ(sorted(*all), sorted({food_, groceries_, organic_, dining_, "no-such-id"}));

  auto leaf = with_subcategories(db_, {salary_});
  ASSERT_TRUE(leaf.ok());
  EXPECT_EQ(*leaf, std::vector<std::string>{salary_});

  auto none = with_subcategories(db_, {});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST_F(SubcategoriesTest, InvestmentIdsCarryTheirSubtrees) {
  auto empty = investment_category_ids(db_);
  ASSERT_TRUE(empty.ok()) << empty.error().display();
  EXPECT_TRUE(empty->empty());

  const std::string dividends = add_account(db_, "Dividends", AccountKind::Income);
  const std::string fee = add_account(db_, "_Fee", AccountKind::Expense);
  // No investment word in its path: it counts only as a subcategory of "_Fee".
  const std::string broker = add_account(db_, "Broker", AccountKind::Expense, std::nullopt, fee);
  auto ids = investment_category_ids(db_);
  ASSERT_TRUE(ids.ok()) << ids.error().display();
  EXPECT_EQ(sorted(*ids), sorted({dividends, fee, broker}));
}

}  // namespace
}  // namespace tessary::reports
