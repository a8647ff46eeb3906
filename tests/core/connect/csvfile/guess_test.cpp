// The mapping guess from header names and from cells, and the pairing of column values with
// accounts and categories.
#include "core/connect/csvfile/guess.h"

#include <gtest/gtest.h>

#include "tests/core/support/ledger_txn_fixture.h"

namespace tessary::connect::csvfile {
namespace {

using ledger::AccountKind;
using Col = std::optional<Column>;

CsvTable table(std::vector<std::string> headers, std::vector<std::vector<std::string>> rows, bool header = true) {
  CsvTable t;
  t.headers = std::move(headers);
  t.rows = std::move(rows);
  t.had_header = header;
  return t;
}

TEST(GuessMapping, FromHeaderNames) {
  struct Row {
    const char* name;
    std::vector<std::string> headers;
    Col date, amount, debit, credit, payee;
  };
  const std::vector<Row> rows = {
      {"plain", {"Date", "Description", "Amount", "Balance"}, 0, 2, {}, {}, 1},
      {"first synonym wins", {"Posting Date", "Transaction Date", "Details", "Debit", "Credit"}, 1, {}, 3, 4, 2},
      {"underscores and containing", {"posted_date", "amount_usd"}, 0, 1, {}, {}, {}},
      {"exact later synonym first", {"Merchant Name", "Description"}, {}, {}, {}, {}, 1},
      {"debit without credit", {"Date", "Withdrawal", "Amount"}, 0, 2, {}, {}, {}},
      {"no amount", {"Date", "Money Out", "Description"}, 0, {}, 1, {}, 2},
      {"one column for both", {"Date", "Debit/Credit"}, 0, {}, 1, 1, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Mapping m = guess_mapping(table(row.headers, {}));
    EXPECT_EQ(m.date, row.date);
    EXPECT_EQ(m.amount, row.amount);
    EXPECT_EQ(m.debit, row.debit);
    EXPECT_EQ(m.credit, row.credit);
    EXPECT_EQ(m.payee, row.payee);
  }
  EXPECT_TRUE(guess_mapping(table({"Amount"}, {{"3"}, {"4"}, {"5"}, {"-1"}})).flip);
  EXPECT_FALSE(guess_mapping(table({"Amount"}, {{"3"}, {"-1"}, {"x"}, {"0"}})).flip);
}

TEST(GuessMapping, FromCellsWithoutHeader) {
  const Mapping m = guess_mapping(
      table({"Column 1", "Column 2", "Column 3", "Column 4"},
            {{"2024-01-05", "1001", "12.50", "COFFEE SHOP"}, {"", "1002", "-3", "TEA"}}, false));
  EXPECT_EQ(m.date, 0u);
  EXPECT_EQ(m.amount, 1u);
  EXPECT_EQ(m.payee, 3u);
  EXPECT_FALSE(m.flip);
}

TEST(NameKey, KeepsLettersAndDigitsLowerCased) {
  EXPECT_EQ(name_key("Everyday Checking ...1234"), "everydaychecking1234");
  EXPECT_EQ(name_key("everyday-checking 1234"), "everydaychecking1234");
  EXPECT_EQ(name_key("Caf\xC3\x89!"), "caf\xC3\xA9");
}

class PairingTest : public ledger::testing::LedgerTest {};

TEST_F(PairingTest, PairsValuesWithTheOneAccountOfTheSameName) {
  const std::string everyday = account("Everyday Checking", AccountKind::Checking);
  account("Joint", AccountKind::Checking);
  account("Joint", AccountKind::Savings, "EUR", account("Other bank", AccountKind::Asset));
  const std::string groceries = account("Groceries", AccountKind::Expense, "USD", account("Food", AccountKind::Expense));
  const std::string kept = account("Kept", AccountKind::Checking);
  const CsvTable t = table({"Account", "Category"}, {{"Everyday Checking", "groceries"},
                                                     {"EVERYDAY-CHECKING", "Unknown"},
                                                     {"joint", "groceries"},
                                                     {"Mine", "x"}});
  Mapping m;
  m.account_col = 0;
  m.category_col = 1;
  m.accounts["mine"] = kept;
  ASSERT_TRUE(list_target_accounts(db_, t, m).ok());
  ASSERT_TRUE(list_category_accounts(db_, t, m).ok());
  EXPECT_EQ(m.accounts, (std::map<std::string, std::string>{
                            {"everyday checking", everyday}, {"everyday-checking", everyday}, {"mine", kept}}));
  EXPECT_EQ(m.categories, (std::map<std::string, std::string>{{"groceries", groceries}}));
}

}  // namespace
}  // namespace tessary::connect::csvfile
