// Carrying a saved CSV column mapping over to a file whose header row is laid out differently.
#include "core/connect/csvfile/mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessary::connect::csvfile {
namespace {

using Cells = std::vector<std::string>;

const Cells kSaved{"date", "amount", "payee"};

Mapping date_amount_payee() {
  Mapping m;
  m.date = 0;
  m.amount = 1;
  m.payee = 2;
  return m;
}

TEST(RebaseMapping, UsedColumnsFollowTheirHeaderTextAndTheRestIsCopied) {
  Mapping saved = date_amount_payee();
  saved.extras = {2, 0};
  saved.categories = {{"food", "cat-1"}};
  saved.accounts = {{"visa", "acc-1"}};
  saved.flip = true;
  saved.dates = DateOrder::DayFirst;
  const Mapping before = saved;

  auto got = rebase_mapping(saved, kSaved, {"payee", "date", "amount", "balance"});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->date, 1u);
  EXPECT_EQ(got->amount, 2u);
  EXPECT_EQ(got->payee, 0u);
  EXPECT_FALSE(got->memo.has_value());
  EXPECT_EQ(got->extras, (std::vector<Column>{0, 1}));
  EXPECT_EQ(got->categories, saved.categories);
  EXPECT_EQ(got->accounts, saved.accounts);
  EXPECT_TRUE(got->flip);
  EXPECT_EQ(got->dates, DateOrder::DayFirst);
  EXPECT_EQ(saved.date, before.date) << "the saved mapping is left as it was";
  EXPECT_EQ(saved.extras, before.extras);
}

TEST(RebaseMapping, AnyColumnThatCannotBeCarriedMakesTheMappingUnusable) {
  struct Row {
    const char* name;
    Mapping mapping;
    Cells new_cells;
    bool usable;
  };
  Mapping beyond = date_amount_payee();
  beyond.memo = 3;
  Mapping with_extras = date_amount_payee();
  with_extras.extras = {1, 2};
  Mapping check = date_amount_payee();
  check.check = 1;
  const Row rows[] = {
      {"date header appears twice", date_amount_payee(), {"date", "amount", "payee", "date"}, false},
      {"saved position beyond the saved cells", beyond, {"date", "amount", "payee", "memo"}, false},
      {"a used column is missing", date_amount_payee(), {"date", "amount"}, false},
      {"no new cells at all", date_amount_payee(), {}, false},
      {"extra columns found among new ones", with_extras, {"date", "amount", "memo", "payee"}, true},
      {"an extra column is missing", with_extras, {"date", "amount"}, false},
      {"two fields on one column carry together", check, {"amount", "payee", "date"}, true},
      {"header text compared exactly", date_amount_payee(), {"Date", "amount", "payee"}, false},
      {"a mapping using nothing goes anywhere", Mapping{}, {}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(rebase_mapping(row.mapping, kSaved, row.new_cells).has_value(), row.usable);
  }
}

TEST(RebaseMapping, ExtraLabelKeysAreReadAsPositionsAndWrittenPlain) {
  const Cells saved_cells{"date", "amount", "payee", "ref"};
  const Cells new_cells{"ref", "date", "amount", "payee"};
  struct Row {
    const char* key;
    const char* want_key;  // null: the mapping is unusable
  } rows[] = {
      {"3", "0"},
      {"03", "0"},
      {"+3", "0"},
      {"+", nullptr},
      {"", nullptr},
      {" 3", nullptr},
      {"-3", nullptr},
      {"3a", nullptr},
      {"18446744073709551616", nullptr},
      {"18446744073709551615", nullptr},  // a position, but beyond the saved cells
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    Mapping saved;
    saved.extra_labels = {{row.key, "Reference"}};
    auto got = rebase_mapping(saved, saved_cells, new_cells);
    if (!row.want_key) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->extra_labels, (std::map<std::string, std::string>{{row.want_key, "Reference"}}));
  }
}

}  // namespace
}  // namespace tessary::connect::csvfile
