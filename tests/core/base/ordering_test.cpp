#include "core/base/ordering.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/core/support/ledger_fixture.h"

namespace tessary::ordering {
namespace {

// Sorts `items` stably with `before` and returns their names in the new order.
template <typename T, typename Before>
std::vector<std::string> sorted_names(std::vector<T> items, Before before) {
  std::stable_sort(items.begin(), items.end(), before);
  std::vector<std::string> names;
  for (const T& item : items) names.push_back(std::string(item.name));
  return names;
}

using Names = std::vector<std::string>;

TEST(LowercaseKey, AppliesFullUnicodeLowerCasing) {
  struct Row {
    const char* name;
    std::string text;
    std::string lowered;
  };
  const Row rows[] = {
      {"ASCII", "Groceries", "groceries"},
      {"accented capital", "ÉCLAIR", "éclair"},
      {"final sigma ends a word", "ΟΔΟΣ", "οδος"},
      {"sigma inside a word", "ΣΑΣ ΣΑ", "σας σα"},
      {"one to many mapping applied whole", "İ", "i\u0307"},
      {"no Turkish rule for plain I", "I", "i"},
      {"ill-formed bytes become U+FFFD", "A\xff", "a\uFFFD"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(lowercase_key(row.text), row.lowered);
  }
}

TEST(ByLowercaseText, ComparesLoweredBytes) {
  struct Row {
    const char* a;
    const char* b;
    bool a_first;
    bool b_first;
  };
  const Row rows[] = {
      {"groceries", "Groceries", false, false},  // equal: the stable sort keeps input order
      {"Zebra", "zoo", true, false},
      {"eclair", "éclair", true, false},
      {"ezra", "éclair", true, false},  // é lies above every ASCII letter
      {"10", "9", true, false},
      {"Food", "Food:Groceries", true, false},  // a leading part sorts first
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " / " + row.b);
    EXPECT_EQ(by_lowercase_text(row.a, row.b), row.a_first);
    EXPECT_EQ(by_lowercase_text(row.b, row.a), row.b_first);
  }
  Names list{"groceries", "Auto", "Groceries", "auto"};
  std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) { return by_lowercase_text(a, b); });
  EXPECT_EQ(list, (Names{"Auto", "auto", "groceries", "Groceries"}));
}

TEST(StatementFiles, ExpectedNameFirstThenPathOrder) {
  struct Row {
    const char* name;
    Names files;
    Names sorted;
  };
  const Row rows[] = {
      {"expected name wins over path order",
       {"C:\\stmts\\2024-03 (1).pdf", "C:\\stmts\\2024-03.pdf"},
       {"C:\\stmts\\2024-03.pdf", "C:\\stmts\\2024-03 (1).pdf"}},
      {"letter case of the ending counts",
       {"/s/2024-03.PDF", "/t/2024-03.pdf"},
       {"/t/2024-03.pdf", "/s/2024-03.PDF"}},
      {"differing files in path order, both separators",
       {"/s/b/x.pdf", "\\s\\a\\z.pdf", "/s//a/./y.pdf"},
       {"/s//a/./y.pdf", "\\s\\a\\z.pdf", "/s/b/x.pdf"}},
      {"no final name differs", {"/s/2024-03.pdf/..", "/s/2024-03.pdf"}, {"/s/2024-03.pdf", "/s/2024-03.pdf/.."}},
      {"root before a name, prefix before the root",
       {"stmts/a.pdf", "/stmts/a.pdf", "C:stmts/a.pdf"},
       {"C:stmts/a.pdf", "/stmts/a.pdf", "stmts/a.pdf"}},
      {"\"..\" before a name", {"/s/a/x.pdf", "/s/../x.pdf"}, {"/s/../x.pdf", "/s/a/x.pdf"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Names files = row.files;
    std::stable_sort(files.begin(), files.end(),
                     [](const std::string& a, const std::string& b) { return statement_files("2024-03.pdf", a, b); });
    EXPECT_EQ(files, row.sorted);
  }
  EXPECT_FALSE(statement_file_key("2024-03.pdf", "C:\\stmts\\2024-03.pdf").differs);
  EXPECT_TRUE(statement_file_key("2024-03.pdf", "/").differs);
}

TEST(AllocationLines, LargestTotalFirstThenName) {
  struct Line {
    std::int64_t total;
    std::string name;
  };
  const std::vector<Line> lines{{0, "bonds"}, {-20, "Cash"}, {500, "Stocks"}, {0, "Alts"}};
  EXPECT_EQ(sorted_names(lines, [](const Line& a, const Line& b) {
              return allocation_lines({a.total, a.name}, {b.total, b.name});
            }),
            (Names{"Stocks", "Alts", "bonds", "Cash"}));
}

TEST(Holdings, HeldSharesFirstThenName) {
  struct Holding {
    std::int64_t quantity_e8;
    std::string name;
  };
  const std::vector<Holding> list{{0, "Alpha"}, {1, "Zeta"}, {5, "Beta"}, {500, "alpha"}, {-3, "Short"}};
  EXPECT_EQ(sorted_names(list, [](const Holding& a, const Holding& b) {
              return holdings({a.quantity_e8, a.name}, {b.quantity_e8, b.name});
            }),
            (Names{"alpha", "Beta", "Short", "Zeta", "Alpha"}));
}

TEST(BySavedPosition, UnlistedReportsFirstInReadOrder) {
  struct Report {
    std::string name;  // the id as well
  };
  const std::vector<Report> reports{{"a"}, {"b"}, {"c"}, {"d"}};
  const SavedPositions positions = saved_positions({"a", "c", "a"});  // a listed twice: index 2 counts
  EXPECT_EQ(positions.at("a"), 2);
  EXPECT_EQ(sorted_names(reports, [&](const Report& x, const Report& y) {
              return by_saved_position(positions, x.name, y.name);
            }),
            (Names{"b", "d", "c", "a"}));
  EXPECT_TRUE(saved_positions({}).empty());
}

TEST(GridRows, IncomeFirstThenName) {
  struct Row {
    ledger::AccountKind kind;
    std::string name;
  };
  const std::vector<Row> rows{{ledger::AccountKind::Expense, "Auto"},
                              {ledger::AccountKind::Income, "Wages"},
                              {ledger::AccountKind::Equity, "adjust"},
                              {ledger::AccountKind::Income, "bonus"}};
  EXPECT_EQ(sorted_names(rows, [](const Row& a, const Row& b) { return grid_rows({a.kind, a.name}, {b.kind, b.name}); }),
            (Names{"bonus", "Wages", "adjust", "Auto"}));
}

TEST(ByCategoryPath, SortsByLoweredPathMissingCategoriesFirst) {
  db::LedgerDb db = testing::open_ledger();
  using ledger::AccountKind;
  const std::string food = testing::add_account(db, "Food", AccountKind::Expense);
  const std::string auto_ = testing::add_account(db, "Auto", AccountKind::Expense);
  struct Line {
    std::string name;
    std::string category;
  };
  const std::vector<Line> lines{
      {"restaurants", testing::add_account(db, "restaurants", AccountKind::Expense, std::nullopt, food)},
      {"deleted", "no-such-category"},
      {"groceries", testing::add_account(db, "Groceries", AccountKind::Expense, std::nullopt, food)},
      {"fuel", testing::add_account(db, "Fuel", AccountKind::Expense, std::nullopt, auto_)},
  };
  EXPECT_EQ(sorted_names(lines, [&](const Line& a, const Line& b) { return by_category_path(db, a.category, b.category); }),
            (Names{"deleted", "fuel", "groceries", "restaurants"}));
}

TEST(DistinctValues, LargestCountFirstThenValue) {
  struct Value {
    std::uint64_t count;
    std::string name;
  };
  const std::vector<Value> values{{3, "Coffee"}, {5, "Rent"}, {3, "bank fee"}};
  EXPECT_EQ(sorted_names(values, [](const Value& a, const Value& b) {
              return distinct_values({a.count, a.name}, {b.count, b.name});
            }),
            (Names{"Rent", "bank fee", "Coffee"}));
}

TEST(IncomeSources, AccountsByFirstReadingThenNamePart) {
  struct Source {
    std::string kind;
    std::string name;
    std::string part;
    const char* earliest;
  };
  auto before = [](const Source& a, const Source& b) {
    return income_sources({a.kind, a.name, a.part, *ledger::parse_date(a.earliest)},
                          {b.kind, b.name, b.part, *ledger::parse_date(b.earliest)});
  };
  struct Row {
    const char* name;
    std::vector<Source> sources;
    Names sorted;
  };
  const Row rows[] = {
      {"accounts first, by earliest reading",
       {{"stream", "Annuity", "", "2000-01-01"},
        {"account", "Zed IRA", "", "2001-01-01"},
        {"account", "Alpha 401k", "", "2005-01-01"}},
       {"Zed IRA", "Alpha 401k", "Annuity"}},
      {"spousal ending removed, then part own first",
       {{"stream", "Social Security spousal", "spousal", "2010-01-01"},
        {"stream", "Social Security", "own", "2030-01-01"}},
       {"Social Security", "Social Security spousal"}},
      {"capital Spousal is kept, exact comparison puts capitals first",
       {{"stream", "annuity", "", "2000-01-01"},
        {"stream", "Benefit Spousal", "", "2000-01-01"},
        {"stream", "Benefit", "", "2000-01-01"}},
       {"Benefit", "Benefit Spousal", "annuity"}},
      {"a name of only the ending is empty",
       {{"stream", "A", "", "2000-01-01"}, {"stream", " spousal spousal", "x", "2000-01-01"}},
       {" spousal spousal", "A"}},
      {"stream dates do not count",
       {{"stream", "B pension", "", "1990-01-01"}, {"stream", "A pension", "", "2020-01-01"}},
       {"A pension", "B pension"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sorted_names(row.sources, before), row.sorted);
  }
  // Equal under every key: neither sorts before the other.
  const Source a{"stream", "Pension", "", "2020-01-01"};
  const Source b{"stream", "Pension spousal", "", "1990-01-01"};
  EXPECT_FALSE(before(a, b));
  EXPECT_FALSE(before(b, a));
}

}  // namespace
}  // namespace tessary::ordering
