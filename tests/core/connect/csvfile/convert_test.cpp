// CSV rows to queue entries: date order, amounts, debit and credit, routing, memos and problems.
#include "core/connect/csvfile/convert.h"

#include <gtest/gtest.h>

namespace tessary::connect::csvfile {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}; }

CsvTable table(std::vector<std::string> headers, std::vector<std::vector<std::string>> rows) {
  CsvTable t;
  t.headers = std::move(headers);
  t.rows = std::move(rows);
  t.had_header = true;
  return t;
}

TEST(RowToPending, NoDateColumnGivesNothing) {
  Mapping m;
  m.amount = 0;
  const auto got = row_to_pending(table({"A"}, {{"1"}}), m, 2, {});
  EXPECT_TRUE(got.entries.empty());
  EXPECT_TRUE(got.problems.empty());
}

TEST(RowToPending, AmountsDatesAndProblems) {
  Mapping m;
  m.date = 0;
  m.amount = 1;
  m.amount_alt = 2;
  const CsvTable t = table({"Date", "Amount", "Alt"}, {{"05/06/2024", "(12.00)", ""},
                                                      {"25/06/2024", "", "3"},
                                                      {"xx", "zz", ""},
                                                      {"01/06/2024", "", "bad"},
                                                      {"01/06/2024", "bad", "3"},
                                                      {"01/06/2024", "", ""}});
  auto got = row_to_pending(t, m, 2, {});
  // One date above 12 in the column reads every date day first.
  ASSERT_EQ(got.entries.size(), 2u);
  EXPECT_EQ(got.entries[0].date, ymd(2024, 6, 5));
  EXPECT_EQ(got.entries[0].amount, -1200);
  EXPECT_EQ(got.entries[1].amount, 300);
  EXPECT_EQ(got.problems, (std::vector<ImportProblem>{{3, "Date", "xx", "not a date I can read"},
                                                      {4, "Alt", "bad", "not an amount I can read"},
                                                      {5, "Amount", "bad", "not an amount I can read"},
                                                      {6, "Amount", "", "not an amount I can read"}}));
  m.flip = true;
  m.dates = DateOrder::MonthFirst;
  got = row_to_pending(table({"Date", "Amount"}, {{"05/06/2024", "(12.00)"}}), m, 2, {});
  ASSERT_EQ(got.entries.size(), 1u);
  EXPECT_EQ(got.entries[0].date, ymd(2024, 5, 6));
  EXPECT_EQ(got.entries[0].amount, 1200);
}

TEST(RowToPending, DebitAndCreditAreMagnitudes) {
  Mapping m;
  m.date = 0;
  m.debit = 1;
  m.credit = 2;
  const auto got = row_to_pending(table({"D", "Out", "In"}, {{"2024-01-01", "25.00", ""},
                                                             {"2024-01-01", "", "-25.00"},
                                                             {"2024-01-01", "10.00", "4.00"},
                                                             {"2024-01-01", "", ""},
                                                             {"2024-01-01", "0", "0.00"}}),
                                  m, 2, {});
  ASSERT_EQ(got.entries.size(), 3u);
  EXPECT_EQ(got.entries[0].amount, -2500);
  EXPECT_EQ(got.entries[1].amount, 2500);
  EXPECT_EQ(got.entries[2].amount, -600);
  EXPECT_TRUE(got.problems.empty());
}

TEST(RowToPending, RoutingMemoAndCategory) {
  Mapping m;
  m.date = 0;
  m.amount = 1;
  m.account_col = 2;
  m.accounts = {{"yen", "jpy-account"}, {"dollars", "usd-account"}};
  m.memo = 3;
  m.extras = {4, 5};
  m.extra_labels = {{"5", "  "}};
  m.category_col = 6;
  m.categories = {{"food", "cat-food"}};
  m.payee = 7;
  m.check = 8;
  const CsvTable t = table({"Date", "Amount", "Account", "Memo", " Reference ", "Code", "Category", "Payee", "No"},
                           {{"2024-01-01", "1,200", "Yen", "Rent", "4471", "ABC", "FOOD", " Shop ", "12"},
                            {"2024-01-01", "12.50", "YEN", "", "", "", "other", "", ""},
                            {"2024-01-01", "12.50", "Elsewhere", "", "", "", "", "", ""}});
  const auto got = row_to_pending(t, m, 2, {{"jpy-account", 0}, {"usd-account", 2}});
  ASSERT_EQ(got.entries.size(), 2u);
  const CsvEntry& yen = got.entries[0];
  EXPECT_EQ(yen.amount, 1200);
  EXPECT_EQ(yen.account, "jpy-account");
  EXPECT_EQ(yen.account_said, "Yen");
  EXPECT_EQ(yen.memo, "Rent \xC2\xB7 Reference: 4471 \xC2\xB7 ABC");
  EXPECT_EQ(yen.category, "cat-food");
  EXPECT_EQ(yen.payee, "Shop");
  EXPECT_EQ(yen.check, "12");
  EXPECT_EQ(got.problems, (std::vector<ImportProblem>{{2, "Amount", "12.50", "not an amount I can read"}}));
  const CsvEntry& unpaired = got.entries[1];
  EXPECT_EQ(unpaired.amount, 1250);
  EXPECT_FALSE(unpaired.account.has_value());
  EXPECT_EQ(unpaired.account_said, "Elsewhere");
  EXPECT_FALSE(unpaired.memo.has_value());
  EXPECT_FALSE(unpaired.payee.has_value());
}

}  // namespace
}  // namespace tessary::connect::csvfile
