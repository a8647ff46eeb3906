// Flow sources and the report grid.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "core/reports/flows.h"
#include "core/reports/grid.h"
#include "core/reports/series.h"
#include "tests/core/reports/reports_fixture.h"

namespace tessary::reports {

// A source as a failing comparison shows it.
static void PrintTo(const FlowSource& s, std::ostream* os) { *os << "{" << s.name << ", " << s.amount << ", " << s.transactions << "}"; }

namespace {

using ledger::AccountKind;
using testing::Entry;
using testing::kShare;
using testing::leg;
using testing::shares_of;
using testing::with_home;
using testing::ymd;

class FlowSourcesTest : public testing::ReportsTest {
 protected:
  void SetUp() override {
    account("Checking", AccountKind::Checking);
    account("Savings", AccountKind::Savings);
    account("Brokerage", AccountKind::Brokerage);
    account("IRA", AccountKind::Retirement);
    account("Salary", AccountKind::Income);
    account("Dividends", AccountKind::Income);
    account("Bank Fees", AccountKind::Expense);
    account("Investment Expenses", AccountKind::Expense);
    account("Commissions", AccountKind::Expense, "USD", "Investment Expenses");
    add({"2024-01-05", {leg("Checking", -50000), leg("Brokerage", 50000)}});
    add({"2024-02-05", {leg("Brokerage", -20000), leg("Checking", 20000)}});
    add({"2024-02-10", {leg("Brokerage", -10000), leg("IRA", 10000)}});
    add({"2024-02-15", {leg("Brokerage", 3000), leg("Dividends", -3000)}});
    add({"2024-03-01", {leg("IRA", 80000), leg("Salary", -80000)}});
    add({"2024-03-02", {leg("Savings", -10000), leg("Brokerage", 10000)}});
    add({"2024-03-03", {leg("Savings", -10000), leg("Brokerage", 10000)}});
    add({"2024-03-04", {leg("Brokerage", -20000), leg("Savings", 20000)}});
    add({"2024-03-05", {leg("Brokerage", -1500), leg("Bank Fees", 1500)}});
    add({"2024-03-06", {leg("Brokerage", -495), leg("Investment Expenses:Commissions", 495)}});
  }
};

TEST_F(FlowSourcesTest, NetsEachSourceAndListsTheSmallestFirst) {
  struct Case {
    const char* name;
    std::function<void(ReportFilter&)> set;
    std::vector<FlowSource> expected;
  };
  const Case cases[] = {
      {"every investment account: moves between them, dividends and commissions are no sources",
       [](ReportFilter&) {},
       {{"Bank Fees", -1500, 1}, {"Checking", 30000, 2}, {"Salary", 80000, 1}}},
      {"the period, by the transaction's date", [](ReportFilter& f) { f.from = ymd(2024, 2, 1); },
       {{"Bank Fees", -1500, 1}, {"Checking", -20000, 1}, {"Salary", 80000, 1}}},
      {"one listed account: the other investment account is a source",
       [&](ReportFilter& f) { f.account_ids = {id("Brokerage")}; },
       {{"Bank Fees", -1500, 1}, {"IRA", -10000, 1}, {"Checking", 30000, 2}}},
      {"a listed bank account counts as selected",
       [&](ReportFilter& f) { f.account_ids = {id("Savings")}; },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportFilter f;
    c.set(f);
    auto sources = flow_sources(db_, f);
    ASSERT_TRUE(sources.ok()) << sources.error().display();
    EXPECT_EQ(*sources, c.expected);
  }
}

TEST_F(FlowSourcesTest, NoInvestmentAccountSelectedGivesNothing) {
  ASSERT_TRUE(ledger::set_account_separate(db_, id("Brokerage"), true).ok());
  ASSERT_TRUE(ledger::set_account_separate(db_, id("IRA"), true).ok());
  auto sources = flow_sources(db_, ReportFilter{});
  ASSERT_TRUE(sources.ok()) << sources.error().display();
  EXPECT_TRUE(sources->empty());
}

// The sources of a period are where its flows came from or went to: what the portfolio series
// counts as money in or out, interest paid on a debt and an investment cost paid from a bank
// account included, must be listed, and what it counts as the accounts' own return must not.
TEST_F(FlowSourcesTest, AddUpToThePortfolioSeriesFlows) {
  account("Card", AccountKind::Credit);
  account("Mortgage", AccountKind::Loan);
  account("Car Loan", AccountKind::Loan);
  account("Euro Brokerage", AccountKind::Brokerage, "EUR");
  account("Housing", AccountKind::Expense);
  account("Mortgage Interest", AccountKind::Expense, "USD", "Housing");
  account("Loan Interest", AccountKind::Expense);
  account("Card Interest", AccountKind::Expense);
  account("Interest", AccountKind::Income);
  account("Margin Interest", AccountKind::Expense);
  account("Advisory Fee", AccountKind::Expense, "USD", "Investment Expenses");
  ReportFilter march;
  march.from = ymd(2024, 3, 1);
  march.to = ymd(2024, 3, 31);
  auto sources_of = [&](const ReportFilter& f) {
    auto got = flow_sources(db_, f);
    EXPECT_TRUE(got.ok()) << got.error().display();
    return got.ok() ? *got : std::vector<FlowSource>{};
  };
  auto flows_of = [&](const ReportFilter& f) {
    auto got = portfolio_series(db_, f, 0, FlowRule::Plain, ymd(2030, 1, 1));
    EXPECT_TRUE(got.ok()) << got.error().display();
    std::int64_t sum = 0;
    for (const PortfolioPeriod& p : got.ok() ? *got : std::vector<PortfolioPeriod>{}) sum += p.flows;
    return sum;
  };

  // The brokerage pays the mortgage: the interest left with the principal.
  clear_entries();
  add({"2024-03-05", {leg("Brokerage", -150000), leg("Mortgage", 100000), leg("Housing:Mortgage Interest", 50000)}});
  EXPECT_EQ(flows_of(march), -150000);
  EXPECT_EQ(sources_of(march),
            (std::vector<FlowSource>{{"Housing:Mortgage Interest", -50000, 1}, {"Mortgage", -100000, 1}}));

  // Four accounts, paying two debts and an adviser from checking.
  ReportFilter four = march;
  four.account_ids = {id("Checking"), id("Savings"), id("Brokerage"), id("IRA")};
  clear_entries();
  add({"2024-03-01", {leg("Checking", 300000), leg("Salary", -300000)}});
  add({"2024-03-05", {leg("Checking", -150000), leg("Mortgage", 100000), leg("Housing:Mortgage Interest", 50000)}});
  add({"2024-03-06", {leg("Checking", -35000), leg("Car Loan", 30000), leg("Loan Interest", 5000)}});
  add({"2024-03-07", {leg("Checking", -15000), leg("Investment Expenses:Advisory Fee", 15000)}});
  add({"2024-03-08", {leg("Checking", -50000), leg("Brokerage", 50000)}});
  add({"2024-03-09", {leg("Brokerage", 2000), leg("Dividends", -2000)}});
  EXPECT_EQ(flows_of(four), 100000);
  EXPECT_EQ(sources_of(four), (std::vector<FlowSource>{{"Loan Interest", -5000, 1},
                                                       {"Investment Expenses:Advisory Fee", -15000, 1},
                                                       {"Car Loan", -30000, 1},
                                                       {"Housing:Mortgage Interest", -50000, 1},
                                                       {"Mortgage", -100000, 1},
                                                       {"Salary", 300000, 1}}));

  // Every kind of entry at once, for the default selection, single accounts and listed sets.
  clear_entries();
  const Entry entries[] = {
      {"2024-03-01", {leg("Checking", 300000), leg("Salary", -300000)}},
      {"2024-03-02", {leg("Checking", -50000), leg("Brokerage", 50000)}},
      {"2024-03-03", {leg("Brokerage", -10000), leg("IRA", 10000)}},
      {"2024-03-04", {leg("IRA", 80000), leg("Salary", -80000)}},
      {"2024-03-05", {leg("Brokerage", -150000), leg("Mortgage", 100000), leg("Housing:Mortgage Interest", 50000)}},
      {"2024-03-05", {leg("Checking", -35000), leg("Car Loan", 30000), leg("Loan Interest", 5000)}},
      {"2024-03-06", {leg("Card", -2500), leg("Card Interest", 2500)}},
      {"2024-03-06", {leg("Brokerage", -2500), leg("Card", 2500)}},
      {"2024-03-07", {leg("Checking", -900), leg("Investment Expenses:Advisory Fee", 900)}},
      {"2024-03-07", {leg("IRA", -900), leg("Investment Expenses:Advisory Fee", 900)}},
      {"2024-03-08", {leg("Checking", 300), leg("Interest", -300)}},
      {"2024-03-08", {leg("Savings", 200), leg("Interest", -200)}},
      {"2024-03-09", {leg("Brokerage", 400), leg("Dividends", -400)}},
      {"2024-03-09", {leg("Brokerage", -200), leg("Margin Interest", 200)}},
      {"2024-03-10", {leg("Brokerage", -495), leg("Investment Expenses:Commissions", 495)}},
      {"2024-03-11", {shares_of("Brokerage", "Acme", 10 * kShare, 100000), leg("Brokerage", -100495),
                      leg("Investment Expenses:Commissions", 495)}},
      {"2024-03-12", {leg("Brokerage", -1500), leg("Bank Fees", 1500)}},
      {"2024-03-13", {with_home(leg("Euro Brokerage", 9000), 10000), leg("Checking", -10000)}},
      {"2024-03-14", {leg("Savings", -20000), leg("Brokerage", 20000)}},
  };
  for (const Entry& e : entries) add(e);
  struct Selection {
    const char* name;
    std::vector<std::string> accounts;  // none: the brokerage and retirement accounts
  };
  const Selection selections[] = {
      {"every investment account", {}},
      {"the brokerage alone", {id("Brokerage")}},
      {"the retirement account alone", {id("IRA")}},
      {"the foreign brokerage alone", {id("Euro Brokerage")}},
      {"checking alone", {id("Checking")}},
      {"a card alone", {id("Card")}},
      {"checking, the card and the brokerage", {id("Checking"), id("Card"), id("Brokerage")}},
      {"the four accounts", {id("Checking"), id("Savings"), id("Brokerage"), id("IRA")}},
  };
  for (const Selection& sel : selections) {
    SCOPED_TRACE(sel.name);
    ReportFilter f = march;
    f.account_ids = sel.accounts;
    const std::vector<FlowSource> sources = sources_of(f);
    const std::int64_t listed =
        std::accumulate(sources.begin(), sources.end(), std::int64_t{0},
                        [](std::int64_t sum, const FlowSource& s) { return sum + s.amount; });
    EXPECT_EQ(listed, flows_of(f));
  }
}

class GridTest : public testing::ReportsTest {
 protected:
  void SetUp() override {
    account("Checking", AccountKind::Checking);
    account("Brokerage", AccountKind::Brokerage);
    account("Salary", AccountKind::Income);
    account("Food", AccountKind::Expense);
    account("Groceries", AccountKind::Expense, "USD", "Food");
    account("Dining", AccountKind::Expense, "USD", "Food");
    account("Commissions", AccountKind::Expense);
    add({"2024-01-15", {leg("Checking", 100000), leg("Salary", -100000)}, "Employer"});
    add({"2024-01-20", {leg("Checking", -4000), leg("Food:Groceries", 4000)}, "Grocer"});
    add({"2024-03-05", {leg("Checking", -2500), leg("Food:Dining", 2500)}});
    add({"2024-05-10", {leg("Checking", -700), leg("Food", 700)}, "Grocer"});
    add({"2024-02-01", {shares_of("Brokerage", "Acme", 10 * kShare, 100000), leg("Checking", -100000)}});
    // A sale realizing 12.34, with a 4.95 commission.
    add({"2024-06-01",
         {shares_of("Brokerage", "Acme", -10 * kShare, -101234), leg("Checking", 100739), leg("Commissions", 495)}});
  }

  ReportGrid make(const ReportFilter& f, GridRows rows, GridColumns columns, bool subcategories) {
    auto g = grid(db_, f, rows, columns, subcategories);
    EXPECT_TRUE(g.ok()) << g.error().display();
    return g.ok() ? *g : ReportGrid{};
  }
};

// (label, cells, count) of each row, in order.
using RowView = std::tuple<std::string, std::vector<std::int64_t>, std::int64_t>;
std::vector<RowView> view(const ReportGrid& g) {
  std::vector<RowView> out;
  for (const GridRow& r : g.rows) out.emplace_back(r.label, r.cells, r.count);
  return out;
}
std::vector<std::string> keys(const ReportGrid& g) {
  std::vector<std::string> out;
  for (const GridColumn& c : g.columns) out.push_back(c.key);
  return out;
}
// Every row's cells add up to its total, every column to its total, and those to the grid's.
void expect_sums_agree(const ReportGrid& g) {
  std::vector<std::int64_t> columns(g.columns.size(), 0);
  for (const GridRow& r : g.rows) {
    EXPECT_EQ(std::accumulate(r.cells.begin(), r.cells.end(), std::int64_t{0}), r.total) << r.label;
    for (std::size_t c = 0; c < r.cells.size(); ++c) columns[c] += r.cells[c];
  }
  EXPECT_EQ(columns, g.column_totals);
  EXPECT_EQ(std::accumulate(columns.begin(), columns.end(), std::int64_t{0}), g.total);
}

TEST_F(GridTest, CategoryByMonthRollsUpAndAddsTheRealizedGain) {
  const ReportGrid g = make(ReportFilter{}, GridRows::Category, GridColumns::Month, false);
  EXPECT_EQ(keys(g), (std::vector<std::string>{"2024-01", "2024-02", "2024-03", "2024-04", "2024-05", "2024-06"}));
  EXPECT_EQ(g.columns.front().from, std::optional<Date>(ymd(2024, 1, 1)));
  EXPECT_EQ(g.columns.back().to, std::optional<Date>(ymd(2024, 6, 30)));
  const std::vector<RowView> expected = {
      {"Realized gain", {0, 0, 0, 0, 0, 1234}, 1},
      {"Salary", {100000, 0, 0, 0, 0, 0}, 1},
      {"Commissions", {0, 0, 0, 0, 0, -495}, 1},
      {"Food", {-4000, 0, -2500, 0, -700, 0}, 3},
  };
  EXPECT_EQ(view(g), expected);
  EXPECT_EQ(g.rows[0].key, "realized-gain");
  EXPECT_EQ(g.rows[0].kind, std::optional<AccountKind>(AccountKind::Income));
  EXPECT_EQ(g.rows[3].key, id("Food"));
  EXPECT_EQ(g.column_totals, (std::vector<std::int64_t>{96000, 0, -2500, 0, -700, 739}));
  EXPECT_EQ(g.total, 93539);
  expect_sums_agree(g);

  const ReportGrid detailed = make(ReportFilter{}, GridRows::Category, GridColumns::Total, true);
  const std::vector<RowView> rows = {
      {"Realized gain", {1234}, 1}, {"Salary", {100000}, 1},       {"Commissions", {-495}, 1},
      {"Food", {-700}, 1},          {"Food:Dining", {-2500}, 1}, {"Food:Groceries", {-4000}, 1},
  };
  EXPECT_EQ(view(detailed), rows);
  ASSERT_EQ(detailed.columns.size(), 1u);
  EXPECT_EQ(detailed.columns[0], (GridColumn{"", std::nullopt, std::nullopt}));
  expect_sums_agree(detailed);
}

TEST_F(GridTest, QuartersAreClippedToTheFilter) {
  ReportFilter f;
  f.from = ymd(2024, 2, 15);
  f.to = ymd(2024, 11, 10);
  const ReportGrid g = make(f, GridRows::Category, GridColumns::Quarter, true);
  const std::vector<GridColumn> columns = {
      {"2024-Q1", ymd(2024, 2, 15), ymd(2024, 3, 31)},
      {"2024-Q2", ymd(2024, 4, 1), ymd(2024, 6, 30)},
      {"2024-Q3", ymd(2024, 7, 1), ymd(2024, 9, 30)},
      {"2024-Q4", ymd(2024, 10, 1), ymd(2024, 11, 10)},
  };
  EXPECT_EQ(g.columns, columns);
  const std::vector<RowView> expected = {
      {"Realized gain", {0, 1234, 0, 0}, 1},
      {"Commissions", {0, -495, 0, 0}, 1},
      {"Food", {0, -700, 0, 0}, 1},
      {"Food:Dining", {-2500, 0, 0, 0}, 1},
  };
  EXPECT_EQ(view(g), expected);
  expect_sums_agree(g);

  ReportFilter total_only = f;
  const ReportGrid one = make(total_only, GridRows::Payee, GridColumns::Total, true);
  ASSERT_EQ(one.columns.size(), 1u);
  EXPECT_EQ(one.columns[0], (GridColumn{"", f.from, f.to}));
}

TEST_F(GridTest, PayeeAccountAndSecurityRows) {
  const ReportGrid payees = make(ReportFilter{}, GridRows::Payee, GridColumns::Year, true);
  EXPECT_EQ(keys(payees), std::vector<std::string>{"2024"});
  const std::vector<RowView> by_payee = {
      {"(no payee)", {-2995}, 2}, {"Employer", {100000}, 1}, {"Grocer", {-4700}, 2}};
  EXPECT_EQ(view(payees), by_payee);
  EXPECT_EQ(payees.rows[0].kind, std::nullopt);
  expect_sums_agree(payees);

  const ReportGrid accounts = make(ReportFilter{}, GridRows::Account, GridColumns::Total, true);
  const std::vector<RowView> by_account = {{"Brokerage", {-495}, 1}, {"Checking", {92800}, 4}};
  EXPECT_EQ(view(accounts), by_account);

  const ReportGrid securities = make(ReportFilter{}, GridRows::Security, GridColumns::Total, true);
  const std::vector<RowView> by_security = {{"(no security)", {92800}, 4}, {"Acme", {739}, 2}};
  EXPECT_EQ(view(securities), by_security);
  expect_sums_agree(securities);
}

TEST_F(GridTest, NoDatesAndNothingFoundGivesNoColumns) {
  ReportFilter f;
  f.account_ids = {"nothing"};
  const ReportGrid g = make(f, GridRows::Category, GridColumns::Month, true);
  EXPECT_TRUE(g.columns.empty());
  EXPECT_TRUE(g.rows.empty());
  EXPECT_EQ(g.total, 0);
}

TEST(ColumnKeyTest, KeysOfEachDimension) {
  struct Case {
    Date day;
    GridColumns columns;
    const char* key;
  };
  const Case cases[] = {
      {ymd(2024, 3, 31), GridColumns::Total, ""},    {ymd(2024, 3, 31), GridColumns::Month, "2024-03"},
      {ymd(2024, 1, 1), GridColumns::Quarter, "2024-Q1"}, {ymd(2024, 3, 31), GridColumns::Quarter, "2024-Q1"},
      {ymd(2024, 4, 1), GridColumns::Quarter, "2024-Q2"}, {ymd(2024, 12, 31), GridColumns::Quarter, "2024-Q4"},
      {ymd(999, 7, 4), GridColumns::Year, "0999"},     {ymd(999, 7, 4), GridColumns::Month, "0999-07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(column_key(c.day, c.columns), c.key);
  }
}

TEST_F(GridTest, SecurityNamesFallBackToTheId) {
  const std::string acme = security("Acme");
  struct Case {
    std::string id;
    std::string expected;
  };
  const Case cases[] = {{"", "(no security)"}, {acme, "Acme"}, {"no-such-security", "no-such-security"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto name = security_name(db_, c.id);
    ASSERT_TRUE(name.ok()) << name.error().display();
    EXPECT_EQ(*name, c.expected);
  }
}

}  // namespace
}  // namespace tessary::reports
