// The report filter: which category postings each field selects, the named periods and the date
// bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/reports/filter.h"
#include "tests/core/reports/reports_fixture.h"

namespace tessary::reports {
namespace {

using ledger::AccountKind;
using testing::Entry;
using testing::leg;
using testing::shares_of;
using testing::with_memo;
using testing::with_status;
using testing::ymd;

// Each category posting carries a memo label; a case lists the labels its filter selects.
class FilterTest : public testing::ReportsTest {
 protected:
  void SetUp() override {
    account("Checking", AccountKind::Checking);
    account("Savings", AccountKind::Savings);
    ASSERT_TRUE(ledger::set_account_separate(db_, id("Savings"), true).ok());
    account("Card", AccountKind::Credit);
    account("Brokerage", AccountKind::Brokerage);
    account("Food", AccountKind::Expense);
    account("Groceries", AccountKind::Expense, "USD", "Food");
    account("Dining", AccountKind::Expense, "USD", "Food");
    account("Salary", AccountKind::Income);
    account("Commissions", AccountKind::Expense);
    add({"2024-01-05", {with_status(leg("Checking", -5000), "c"), with_memo(leg("Food:Groceries", 5000), "groc")},
         "Acme Market"});
    add({"2024-01-10", {with_status(leg("Checking", 300000), "R"), with_memo(leg("Salary", -300000), "pay")},
         "Employer"});
    add({"2024-01-15", {leg("Savings", -2000), with_memo(leg("Food:Dining", 2000), "dine-sep")}, "Bistro"});
    add({"2024-02-01",
         {leg("Checking", -7000), with_memo(leg("Food:Dining", 4000), "dine"), with_memo(leg("Food", 3000), "food")},
         std::nullopt,
         "birthday"});
    add({"2024-02-10", {leg("Checking", -10000), leg("Savings", 10000)}});
    add({"2024-03-01", {leg("Card", 5000), with_memo(leg("Food:Groceries", -5000), "refund")}, "ACME MARKET"});
    add({"2024-03-05",
         {shares_of("Brokerage", "Acme Corp", 10 * testing::kShare, 100000), leg("Checking", -100495),
          with_memo(leg("Commissions", 495), "comm")}});
  }

  std::vector<std::string> labels(const ReportFilter& f) {
    auto sql = filter_sql(db_, f);
    EXPECT_TRUE(sql.ok()) << sql.error().display();
    if (!sql.ok()) return {};
    auto st = db_.prepare("SELECT COALESCE(po.memo, '?') " + sql->tail);
    EXPECT_TRUE(st.ok()) << st.error().display();
    if (!st.ok()) return {};
    bind_values(*st, sql->binds);
    std::vector<std::string> out;
    while (true) {
      auto row = st->step();
      EXPECT_TRUE(row.ok()) << row.error().display();
      if (!row.ok() || !*row) break;
      out.push_back(*st->text(0));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(FilterTest, EachFieldNarrowsTheCategoryPostings) {
  using Labels = std::vector<std::string>;
  const std::string acme = security("Acme Corp");
  struct Case {
    const char* name;
    std::function<void(ReportFilter&)> set;
    Labels expected;
  };
  const Case cases[] = {
      {"no narrowing: every account but the separate one", [](ReportFilter&) {},
       {"comm", "dine", "food", "groc", "pay", "refund"}},
      {"separate accounts included on request", [](ReportFilter& f) { f.include_separate = true; },
       {"comm", "dine", "dine-sep", "food", "groc", "pay", "refund"}},
      {"a listed separate account counts", [&](ReportFilter& f) { f.account_ids = {id("Savings")}; }, {"dine-sep"}},
      {"one listed account: its own entries only", [&](ReportFilter& f) { f.account_ids = {id("Card")}; }, {"refund"}},
      {"only a category listed as account: nothing", [&](ReportFilter& f) { f.account_ids = {id("Salary")}; }, {}},
      {"an id naming nothing: nothing", [](ReportFilter& f) { f.account_ids = {"no-such-account"}; }, {}},
      {"a parent with its subcategories", [&](ReportFilter& f) { f.category_ids = {id("Food")}; },
       {"dine", "food", "groc", "refund"}},
      {"a parent alone when exact",
       [&](ReportFilter& f) {
         f.category_ids = {id("Food")};
         f.exact_categories = true;
       },
       {"food"}},
      {"an excluded parent takes its subcategories", [&](ReportFilter& f) { f.exclude_category_ids = {id("Food")}; },
       {"comm", "pay"}},
      {"a category listed exactly is never excluded by its parent",
       [&](ReportFilter& f) {
         f.category_ids = {id("Food"), id("Food:Dining")};
         f.exact_categories = true;
         f.exclude_category_ids = {id("Food")};
       },
       {"dine", "food"}},
      {"payee contains, ASCII case ignored", [](ReportFilter& f) { f.payee = " market "; }, {"groc", "refund"}},
      {"a blank payee narrows nothing", [](ReportFilter& f) { f.payee = "   "; },
       {"comm", "dine", "food", "groc", "pay", "refund"}},
      {"a payee with quotes is a value, not SQL", [](ReportFilter& f) { f.payee = "x' OR '1'='1"; }, {}},
      {"payees: the empty name is no payee", [](ReportFilter& f) { f.payees = {""}; }, {"comm", "dine", "food"}},
      {"payees: exact names", [](ReportFilter& f) { f.payees = {"Employer"}; }, {"pay"}},
      {"memo of the transaction", [](ReportFilter& f) { f.memo = "BIRTH"; }, {"dine", "food"}},
      {"memo of the posting", [](ReportFilter& f) { f.memo = "groc"; }, {"groc"}},
      {"a smallest absolute amount counts refunds", [](ReportFilter& f) { f.amount_min = 4500; },
       {"groc", "pay", "refund"}},
      {"a largest absolute amount", [](ReportFilter& f) { f.amount_max = 4000; }, {"comm", "dine", "food"}},
      {"a minimum of 0 passes everything", [](ReportFilter& f) { f.amount_min = 0; },
       {"comm", "dine", "food", "groc", "pay", "refund"}},
      {"a minimum above the maximum selects nothing",
       [](ReportFilter& f) {
         f.amount_min = 5000;
         f.amount_max = 4000;
       },
       {}},
      {"reconciled in a selected account", [](ReportFilter& f) { f.statuses = {"R"}; }, {"pay"}},
      {"cleared in a selected account", [](ReportFilter& f) { f.statuses = {"c"}; }, {"groc"}},
      {"the status of a posting outside the selected accounts does not count",
       [&](ReportFilter& f) {
         f.account_ids = {id("Card")};
         f.statuses = {"c"};
       },
       {}},
      {"a security of the transaction", [&](ReportFilter& f) { f.security_ids = {acme}; }, {"comm"}},
      {"the period's both ends included",
       [](ReportFilter& f) {
         f.from = ymd(2024, 1, 10);
         f.to = ymd(2024, 2, 1);
       },
       {"dine", "food", "pay"}},
      {"a start after the end selects nothing",
       [](ReportFilter& f) {
         f.from = ymd(2024, 3, 1);
         f.to = ymd(2024, 1, 1);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportFilter f;
    c.set(f);
    EXPECT_EQ(labels(f), c.expected);
  }
}

TEST_F(FilterTest, ValuesNeverEnterTheText) {
  ReportFilter f;
  f.payee = "Acme'; DROP TABLE postings; --";
  f.memo = "memo-text";
  f.payees = {"payee-text"};
  f.statuses = {"R"};
  f.security_ids = {"security-text"};
  f.account_ids = {id("Checking")};
  auto sql = filter_sql(db_, f);
  ASSERT_TRUE(sql.ok()) << sql.error().display();
  for (const char* value : {"Acme", "memo-text", "payee-text", "security-text", "2024", id("Checking").c_str()}) {
    EXPECT_EQ(sql->tail.find(value), std::string::npos) << value;
  }
  EXPECT_EQ(static_cast<std::size_t>(std::count(sql->tail.begin(), sql->tail.end(), '?')), sql->binds.size());
}

TEST_F(FilterTest, FilterAccountsKeepsBalanceSheetAccountsInListOrder) {
  ReportFilter f;
  f.account_ids = {id("Brokerage"), id("Food"), id("Checking"), "missing"};
  auto accounts = filter_accounts(db_, f);
  ASSERT_TRUE(accounts.ok()) << accounts.error().display();
  std::vector<std::string> names;
  for (const auto& a : *accounts) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Brokerage", "Checking"}));
}

TEST(DateBoundsTest, AbsentBoundsCoverEveryStoredDate) {
  EXPECT_EQ(date_bounds(std::nullopt, std::nullopt), std::make_pair(std::string("0000-00-00"), std::string("9999-99-99")));
  EXPECT_EQ(date_bounds(ymd(2024, 2, 29), ymd(2024, 12, 31)),
            std::make_pair(std::string("2024-02-29"), std::string("2024-12-31")));
}

TEST(PeriodRangeTest, NamedPeriodsAroundADay) {
  struct Case {
    const char* name;
    Date day;
    std::optional<std::pair<Date, Date>> expected;
  };
  const Case cases[] = {
      {"month", ymd(2024, 2, 10), std::make_pair(ymd(2024, 2, 1), ymd(2024, 2, 29))},
      {"month", ymd(2023, 12, 31), std::make_pair(ymd(2023, 12, 1), ymd(2023, 12, 31))},
      {"lastmonth", ymd(2024, 1, 15), std::make_pair(ymd(2023, 12, 1), ymd(2023, 12, 31))},
      {"lastmonth", ymd(2024, 3, 31), std::make_pair(ymd(2024, 2, 1), ymd(2024, 2, 29))},
      {"ytd", ymd(2024, 1, 1), std::make_pair(ymd(2024, 1, 1), ymd(2024, 1, 1))},
      {"ytd", ymd(2024, 7, 4), std::make_pair(ymd(2024, 1, 1), ymd(2024, 7, 4))},
      {"year", ymd(2024, 7, 4), std::make_pair(ymd(2024, 1, 1), ymd(2024, 12, 31))},
      {"lastyear", ymd(2024, 1, 1), std::make_pair(ymd(2023, 1, 1), ymd(2023, 12, 31))},
      {"week", ymd(2024, 7, 4), std::nullopt},
      {"Month", ymd(2024, 7, 4), std::nullopt},
      {"lastyear", ymd(-32767, 6, 1), std::nullopt},
      {"lastmonth", ymd(-32767, 1, 1), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + ledger::format_date(c.day));
    EXPECT_EQ(period_range(c.name, c.day), c.expected);
  }
}

}  // namespace
}  // namespace tessary::reports
