// Category paths as the phone sees them: their order, broken parent links, and the lookup by path.
#include "core/mobile/categories.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/core/support/ledger_fixture.h"

namespace tessary::mobile {
namespace {

using ledger::AccountKind;
using testing::add_account;

class CategoryPathsTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = testing::open_ledger(); }

  std::string category(const std::string& path, AccountKind kind = AccountKind::Expense) {
    auto id = ledger::ensure_category_path(db_, path, kind);
    EXPECT_TRUE(id.ok()) << path << ": " << id.error().display();
    return id.ok() ? *id : std::string();
  }

  // Sets a parent link as it stands, including links no tree edit would make.
  void set_parent(const std::string& id, const std::string& parent) {
    ASSERT_TRUE(db_.exec_batch("PRAGMA foreign_keys = OFF").ok());
    ASSERT_TRUE(db_.execute("UPDATE accounts SET parent_id = ?1 WHERE id = ?2", parent, id).ok());
    ASSERT_TRUE(db_.exec_batch("PRAGMA foreign_keys = ON").ok());
  }

  std::vector<std::string> paths() {
    auto list = category_paths(db_);
    EXPECT_TRUE(list.ok()) << list.error().display();
    std::vector<std::string> out;
    if (list.ok()) {
      for (const CategoryPath& c : *list) out.push_back(c.path + " " + c.kind);
    }
    return out;
  }

  db::LedgerDb db_;
};

TEST_F(CategoryPathsTest, ListsIncomeAndExpenseByLowerCasedPath) {
  category("Utilities:Water");
  category("auto:Fuel");
  category("Salary", AccountKind::Income);
  category("Émigré");
  category("Zoo");
  add_account(db_, "Checking", AccountKind::Checking);
  ASSERT_TRUE(db_.execute("UPDATE accounts SET closed = 1, hidden = 1 WHERE name = 'Zoo'").ok());

  // Byte order as written would put "Utilities" before "auto"; lower-cased it comes after. The
  // accented capital lower-cases to a letter above every ASCII one. Closed and hidden count.
  EXPECT_EQ(paths(), (std::vector<std::string>{"auto expense", "auto:Fuel expense", "Salary income",
                                               "Utilities expense", "Utilities:Water expense", "Zoo expense",
                                               "Émigré expense"}));
}

TEST_F(CategoryPathsTest, PathsEqualInLowerCaseKeepTheAccountListOrder) {
  // Names that differ beyond ASCII letter case may stand side by side; lower-cased they are
  // equal, and the list order (sort order first) wins over the bytes as written.
  const std::string upper = category("ÉTÉ");
  const std::string lower = category("été", AccountKind::Income);
  ASSERT_TRUE(db_.execute("UPDATE accounts SET sort_order = 1 WHERE id = ?1", upper).ok());
  auto list = category_paths(db_);
  ASSERT_TRUE(list.ok()) << list.error().display();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, lower);
  EXPECT_EQ((*list)[1].id, upper);
}

TEST_F(CategoryPathsTest, BrokenParentLinksStillGiveAPath) {
  const std::string orphan = category("Orphan");
  set_parent(orphan, "no-such-account");
  const std::string a = category("Loop A");
  const std::string b = category("Loop B");
  set_parent(a, b);
  set_parent(b, a);
  const std::string self = category("Self");
  set_parent(self, self);

  // A missing parent ends the walk at the category's own name; a loop ends at the first
  // category met twice.
  EXPECT_EQ(paths(), (std::vector<std::string>{"Loop A:Loop B expense", "Loop B:Loop A expense", "Orphan expense",
                                               "Self expense"}));
}

TEST_F(CategoryPathsTest, FindsACategoryByItsWholePath) {
  const std::string water = category("Utilities:Water");
  const std::string utilities = category("Utilities");
  const std::string salary = category("Salary", AccountKind::Income);
  struct Row {
    const char* name;
    std::string text;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"exact", "Utilities:Water", water},
      {"other case, spaces around", "  UTILITIES:WATER \t", water},
      {"no-break space trimmed", "\u00a0salary\u00a0", salary},
      {"the parent alone", "utilities", utilities},
      {"the last name alone", "Water", std::nullopt},
      {"a space inside the path", "Utilities: Water", std::nullopt},
      {"unknown", "Rent", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto found = category_id_for_path(db_, row.text);
    ASSERT_TRUE(found.ok()) << found.error().display();
    EXPECT_EQ(*found, row.expected);
  }
}

TEST_F(CategoryPathsTest, BlankLookupReadsNothing) {
  // With the accounts table gone any read fails, so a blank text must answer without one.
  ASSERT_TRUE(db_.exec_batch("PRAGMA foreign_keys = OFF; DROP TABLE accounts").ok());
  auto blank = category_id_for_path(db_, " \t\n ");
  ASSERT_TRUE(blank.ok()) << blank.error().display();
  EXPECT_FALSE(blank->has_value());
  EXPECT_FALSE(category_id_for_path(db_, "Food").ok());
}

}  // namespace
}  // namespace tessary::mobile
