// Category totals and their tree, monthly totals and payee totals.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <tuple>

#include "core/reports/totals.h"
#include "tests/core/reports/reports_fixture.h"

namespace tessary::reports {
namespace {

using ledger::AccountKind;
using testing::Entry;
using testing::leg;
using testing::ymd;

class TotalsTest : public testing::ReportsTest {
 protected:
  void SetUp() override {
    account("Checking", AccountKind::Checking);
    account("Auto", AccountKind::Expense);
    account("Fuel", AccountKind::Expense, "USD", "Auto");
    account("Auto Loan", AccountKind::Expense);
    account("Home", AccountKind::Expense);
    account("Utilities", AccountKind::Expense, "USD", "Home");
    account("Electric", AccountKind::Expense, "USD", "Home:Utilities");
    account("Gifts", AccountKind::Income);
    account("Given", AccountKind::Expense, "USD", "Gifts");
    account("Salary", AccountKind::Income);
    account("Travel", AccountKind::Expense);
    account("Air", AccountKind::Expense, "USD", "Travel");
    account("Refunds", AccountKind::Expense, "USD", "Travel");
  }

  // A filter of a period and accounts (by name).
  ReportFilter period_and_accounts(std::optional<Date> from, std::optional<Date> to,
                                   const std::vector<std::string>& accounts, bool include_separate) const {
    ReportFilter f;
    f.from = from;
    f.to = to;
    for (const std::string& name : accounts) f.account_ids.push_back(id(name));
    f.include_separate = include_separate;
    return f;
  }
};

TEST_F(TotalsTest, CategoryTotalsByLowerCasedPathAndTheirTree) {
  add({"2024-01-03", {leg("Checking", -100), leg("Auto", 100)}});
  add({"2024-01-04", {leg("Checking", -4000), leg("Auto:Fuel", 4000)}});
  add({"2024-01-05", {leg("Checking", -25000), leg("Auto Loan", 25000)}});
  add({"2024-01-06", {leg("Checking", -4000), leg("Home", 1000), leg("Home:Utilities:Electric", 3000)}});
  add({"2024-01-07", {leg("Checking", -2000), leg("Gifts:Given", 2000)}});
  add({"2024-01-08", {leg("Checking", 100000), leg("Salary", -100000)}});
  add({"2024-01-09", {leg("Checking", 0), leg("Travel:Air", 500), leg("Travel:Refunds", -500)}});

  auto totals = category_totals(db_, ReportFilter{});
  ASSERT_TRUE(totals.ok()) << totals.error().display();
  std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> got;
  for (const CategoryTotal& t : *totals) got.emplace_back(t.path, t.amount, t.count);
  const std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> expected = {
      {"Auto", 100, 1},       {"Auto Loan", 25000, 1},   {"Auto:Fuel", 4000, 1},
      {"Gifts:Given", 2000, 1}, {"Home", 1000, 1},       {"Home:Utilities:Electric", 3000, 1},
      {"Salary", -100000, 1}, {"Travel:Air", 500, 1},    {"Travel:Refunds", -500, 1}};
  EXPECT_EQ(got, expected);
  EXPECT_EQ((*totals)[6].kind, AccountKind::Income);
  EXPECT_EQ((*totals)[2].parent_id, std::optional<std::string>(id("Auto")));
  EXPECT_EQ((*totals)[2].name, "Fuel");

  auto tree = category_tree(db_, *totals);
  ASSERT_TRUE(tree.ok()) << tree.error().display();
  using Row = std::tuple<std::string, std::optional<std::string>, std::string, std::int64_t, std::int64_t, bool,
                         std::optional<double>>;
  std::vector<Row> rows;
  for (const CategoryTreeRow& r : *tree) rows.emplace_back(r.id, r.parent, r.name, r.total, r.count, r.hasChildren, r.share);
  const auto none = std::optional<std::string>();
  const auto under = [](const std::string& head) { return std::optional<std::string>(head); };
  const std::vector<Row> expected_rows = {
      {id("Auto"), none, "Auto", 4100, 2, true, std::nullopt},
      {id("Auto:Fuel"), under(id("Auto")), "Fuel", 4000, 1, false, 4000.0 / 4100.0},
      {id("Auto") + ":self", under(id("Auto")), "Auto (itself)", 100, 1, false, 100.0 / 4100.0},
      {id("Auto Loan"), none, "Auto Loan", 25000, 1, false, std::nullopt},
      // An expense category under an income one: a head of its own, keyed by its kind.
      {"gifts|expense", none, "Gifts", 2000, 1, true, std::nullopt},
      {id("Gifts:Given"), under("gifts|expense"), "Given", 2000, 1, false, 1.0},
      {id("Home"), none, "Home", 4000, 2, true, std::nullopt},
      {id("Home:Utilities:Electric"), under(id("Home")), "Utilities:Electric", 3000, 1, false, 0.75},
      {id("Home") + ":self", under(id("Home")), "Home (itself)", 1000, 1, false, 0.25},
      {id("Salary"), none, "Salary", -100000, 1, false, std::nullopt},
      // Subcategories that cancel out: a head total of 0 gives no shares.
      {id("Travel"), none, "Travel", 0, 2, true, std::nullopt},
      {id("Travel:Air"), under(id("Travel")), "Air", 500, 1, false, std::nullopt},
      {id("Travel:Refunds"), under(id("Travel")), "Refunds", -500, 1, false, std::nullopt},
  };
  EXPECT_EQ(rows, expected_rows);
  // A head without postings of its own carries an empty node; one with them, its own total.
  const CategoryTreeRow& travel = (*tree)[10];
  EXPECT_EQ(travel.node.id, id("Travel"));
  EXPECT_EQ(travel.node.amount, 0);
  EXPECT_EQ(travel.node.count, 0);
  const CategoryTreeRow& home = (*tree)[6];
  EXPECT_EQ(home.node.amount, 1000);
  EXPECT_EQ((*tree)[4].node.name, "Gifts");
  EXPECT_EQ((*tree)[4].node.amount, 0);

  auto empty = category_tree(db_, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST_F(TotalsTest, MonthlyTotalsFillTheGaps) {
  add({"2023-11-20", {leg("Checking", -1000), leg("Auto:Fuel", 1000)}});
  add({"2024-02-03", {leg("Checking", 50000), leg("Salary", -50000)}});
  add({"2024-03-15", {leg("Checking", -2500), leg("Home", 2500)}});
  add({"2024-03-20", {leg("Checking", 4000), leg("Home", -4000)}});  // a refund larger than the spending

  struct Case {
    const char* name;
    std::optional<Date> from, to;
    std::vector<MonthTotal> expected;
  };
  const Case cases[] = {
      {"the filter's months, only March used",
       ymd(2024, 3, 1),
       ymd(2024, 6, 30),
       {{"2024-03", 0, -1500}, {"2024-04", 0, 0}, {"2024-05", 0, 0}, {"2024-06", 0, 0}}},
      {"without dates: first to last month, across the year",
       std::nullopt,
       std::nullopt,
       {{"2023-11", 0, 1000}, {"2023-12", 0, 0}, {"2024-01", 0, 0}, {"2024-02", 50000, 0}, {"2024-03", 0, -1500}}},
      {"nothing selected: no months at all", ymd(2024, 7, 1), ymd(2024, 12, 31), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportFilter f;
    f.from = c.from;
    f.to = c.to;
    auto months = monthly_totals(db_, f);
    ASSERT_TRUE(months.ok()) << months.error().display();
    EXPECT_EQ(*months, c.expected);
  }
}

// A filter of period and accounts alone is summed apart from the filter's query; a bound that
// lets every posting through takes the query. Both give the same months.
TEST_F(TotalsTest, MonthlyTotalsOfPeriodAndAccountsMatchTheFilterQuery) {
  account("Savings", AccountKind::Savings);
  account("Trust", AccountKind::Savings);
  account("Euro Card", AccountKind::Credit, "EUR");
  ASSERT_TRUE(db_.execute("UPDATE accounts SET separate = 1 WHERE id = ?1", id("Trust")).ok());
  add({"2023-11-20", {leg("Checking", -1000), leg("Auto:Fuel", 700), leg("Travel:Air", 300)}});
  add({"2023-12-31", {leg("Savings", 50000), leg("Salary", -50000)}});
  add({"2024-01-01", {leg("Trust", 9000), leg("Gifts", -9000)}});                  // a separate account
  add({"2024-01-15", {leg("Home", 2500), leg("Gifts:Given", -2500)}});             // categories only
  add({"2024-02-03", {leg("Euro Card", -900), testing::with_home(leg("Travel", 900), 1000)}});
  add({"2024-02-04", {leg("Checking", -3000), leg("Savings", 3000)}});             // a transfer
  add({"2024-03-20", {leg("Checking", 4000), leg("Home", -4000)}});
  add({"2024-03-21", {leg("Trust", -100), leg("Checking", 100), leg("Home:Utilities", 0)}});

  struct Case {
    const char* name;
    std::optional<Date> from, to;
    std::vector<std::string> accounts;
    bool include_separate = false;
  };
  const Case cases[] = {
      {"every account but the separate one", std::nullopt, std::nullopt, {}, false},
      {"with the separate one", std::nullopt, std::nullopt, {}, true},
      {"a period", ymd(2023, 12, 31), ymd(2024, 2, 3), {}, false},
      {"one account", std::nullopt, std::nullopt, {"Savings"}, false},
      {"the separate account by name", ymd(2024, 1, 1), std::nullopt, {"Trust"}, false},
      {"an account without entries", std::nullopt, std::nullopt, {"Travel"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReportFilter f = period_and_accounts(c.from, c.to, c.accounts, c.include_separate);
    auto summed = monthly_totals(db_, f);
    ASSERT_TRUE(summed.ok()) << summed.error().display();
    ReportFilter queried = f;
    queried.amount_min = 0;
    auto through_query = monthly_totals(db_, queried);
    ASSERT_TRUE(through_query.ok()) << through_query.error().display();
    EXPECT_EQ(*summed, *through_query);
  }
}

TEST_F(TotalsTest, PayeeTotalsLargestFirstUpToTheLimit) {
  add({"2024-01-01", {leg("Checking", -9000), leg("Home", 9000)}, "Landlord"});
  add({"2024-01-02", {leg("Checking", -3000), leg("Auto:Fuel", 3000)}, "Fuel Stop"});
  add({"2024-01-03", {leg("Checking", -1000), leg("Auto:Fuel", 1000)}, "Fuel Stop"});
  add({"2024-01-04", {leg("Checking", -2000), leg("Home", 2000)}});
  add({"2024-01-05", {leg("Checking", 50000), leg("Salary", -50000)}, "Employer"});

  struct Case {
    std::int64_t limit;
    std::vector<PayeeTotal> expected;
  };
  const Case cases[] = {
      {3, {{"Landlord", 9000, 1}, {"Fuel Stop", 4000, 2}, {"", 2000, 1}}},
      {-1, {{"Landlord", 9000, 1}, {"Fuel Stop", 4000, 2}, {"", 2000, 1}, {"Employer", -50000, 1}}},
      {0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    auto payees = payee_totals(db_, ReportFilter{}, c.limit);
    ASSERT_TRUE(payees.ok()) << payees.error().display();
    EXPECT_EQ(*payees, c.expected);
  }
}

// ---- monthly totals read in parts side by side ----

// The totals fixture on a file, so that other connections can read it, with four years of
// entries of every shape the month rows tell apart.
class MonthlyTotalsInPartsTest : public testing::OnFile<TotalsTest> {
 protected:
  void SetUp() override {
    OnFile::SetUp();
    account("Savings", AccountKind::Savings);
    account("Trust", AccountKind::Savings);
    account("Euro Card", AccountKind::Credit, "EUR");
    ASSERT_TRUE(db_.execute("UPDATE accounts SET separate = 1 WHERE id = ?1", id("Trust")).ok());
    ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
    const Date first = ymd(2021, 1, 1);
    for (int n = 0; n < 1460; n += 3) {
      const std::string date = ledger::format_date(Date{std::chrono::sys_days{first} + std::chrono::days{n}});
      const std::int64_t a = 100 + n;
      switch (n % 6) {
        case 0: add({date, {leg("Checking", -a), leg("Auto:Fuel", a - 10), leg("Travel:Air", 10)}}); break;
        case 1: add({date, {leg("Savings", 5 * a), leg("Salary", -5 * a)}}); break;
        case 2: add({date, {leg("Trust", a), leg("Gifts", -a)}}); break;  // a separate account alone
        case 3: add({date, {leg("Home", a), leg("Gifts:Given", -a)}}); break;  // categories alone
        case 4: add({date, {leg("Euro Card", -a), testing::with_home(leg("Travel", a), a + 7)}}); break;
        default: add({date, {leg("Checking", -a), leg("Savings", a), leg("Home:Utilities", 0)}}); break;
      }
    }
    ASSERT_TRUE(db_.exec_batch("COMMIT").ok());
  }

  void expect_as_single_read(const ReportFilter& f, const SideReaders& side) {
    auto single = monthly_totals(db_, f);
    ASSERT_TRUE(single.ok()) << single.error().display();
    auto parted = monthly_totals(db_, f, side);
    ASSERT_TRUE(parted.ok()) << parted.error().display();
    EXPECT_EQ(*parted, *single);
  }
};

// Every filter the months are read for gives the single read's months in any number of parts:
// cuts at month starts, bounds inside a month, months without postings at either end, a part
// per month and more parts than months.
TEST_F(MonthlyTotalsInPartsTest, PartsGiveTheSingleReadsMonths) {
  const struct {
    const char* name;
    std::optional<Date> from, to;
    std::vector<std::string> accounts;
    bool include_separate = false;
    std::optional<std::int64_t> amount_min;  // set: the filter's query instead of the scan
  } cases[] = {
      {"the whole span and beyond", ymd(2020, 6, 1), ymd(2025, 8, 31)},
      {"bounds inside months", ymd(2021, 2, 17), ymd(2024, 11, 3)},
      {"two months", ymd(2022, 3, 31), ymd(2022, 4, 1)},
      {"one day", ymd(2022, 5, 7), ymd(2022, 5, 7)},
      {"some accounts", ymd(2021, 1, 1), ymd(2024, 12, 31), {"Euro Card", "Trust"}},
      {"separate accounts too", ymd(2021, 1, 1), ymd(2024, 12, 31), {}, true},
      {"through the filter's query", ymd(2021, 1, 1), ymd(2024, 12, 31), {}, false, 500},
      {"no postings", ymd(2030, 1, 1), ymd(2031, 6, 30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReportFilter f = period_and_accounts(c.from, c.to, c.accounts, c.include_separate);
    f.amount_min = c.amount_min;
    for (std::size_t parts : {1u, 2u, 3u, 4u, 7u, 80u}) {
      SCOPED_TRACE(parts);
      expect_as_single_read(f, side(parts));
    }
  }
}

// Parts that may have read across a commit are thrown away for the single read, which then gives
// the figures after it; a part whose connection does not open is read on the caller's; inside
// the caller's transaction its own changes count.
TEST_F(MonthlyTotalsInPartsTest, PartsAcrossAWriteGiveTheFiguresAfterIt) {
  ReportFilter f;
  f.from = ymd(2021, 1, 1);
  f.to = ymd(2024, 12, 31);
  auto before = monthly_totals(db_, f);
  ASSERT_TRUE(before.ok()) << before.error().display();

  std::atomic<bool> written{false};
  auto write_once = [&] {
    if (written.exchange(true)) return;
    // Every month changes, the ones of the part read on the caller's connection too.
    auto done = other_.exec_batch("UPDATE postings SET amount = amount + 1000 WHERE "
                                  "account_id IN (SELECT id FROM accounts WHERE kind = 'expense')");
    EXPECT_TRUE(done.ok()) << done.error().display();
  };
  auto parted = monthly_totals(db_, f, side(4, write_once));
  ASSERT_TRUE(parted.ok()) << parted.error().display();
  ASSERT_TRUE(written);
  auto after = monthly_totals(db_, f);
  ASSERT_TRUE(after.ok()) << after.error().display();
  EXPECT_NE(*after, *before);
  EXPECT_EQ(*parted, *after);

  {
    SCOPED_TRACE("no connection opens");
    expect_as_single_read(f, side(4, {}, true));
  }
  {
    SCOPED_TRACE("a change of the caller's own transaction");
    ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
    ASSERT_TRUE(db_.exec_batch("UPDATE postings SET amount = amount * 2 WHERE date < '2022-01-01'").ok());
    auto inside = monthly_totals(db_, f, side(4));
    ASSERT_TRUE(inside.ok()) << inside.error().display();
    auto single = monthly_totals(db_, f);
    ASSERT_TRUE(single.ok()) << single.error().display();
    EXPECT_EQ(*inside, *single);
    EXPECT_NE(*inside, *after);
    ASSERT_TRUE(db_.exec_batch("ROLLBACK").ok());
  }
}

}  // namespace
}  // namespace tessary::reports
