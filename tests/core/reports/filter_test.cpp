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

// The tail's test of the selected accounts' transactions against the plain form: a subquery of
// those accounts' postings in the period, on generated entries that mix transfers, splits, equity
// postings and entries with no balance-sheet posting at all.
class GeneratedFilterTest : public testing::ReportsTest {
 protected:
  void SetUp() override {
    const char* balance[] = {"Checking", "Savings", "Card", "Brokerage"};
    account("Checking", AccountKind::Checking);
    account("Savings", AccountKind::Savings);
    ASSERT_TRUE(ledger::set_account_separate(db_, id("Savings"), true).ok());
    account("Card", AccountKind::Credit);
    account("Brokerage", AccountKind::Brokerage);
    account("Opening", AccountKind::Equity);
    account("Food", AccountKind::Expense);
    account("Groceries", AccountKind::Expense, "USD", "Food");
    account("Salary", AccountKind::Income);
    const char* categories[] = {"Food", "Food:Groceries", "Salary"};
    std::uint32_t seed = 11;
    auto next = [&seed](std::uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % n;
    };
    for (int i = 0; i < 200; ++i) {
      char date[16];
      std::snprintf(date, sizeof date, "%04u-%02u-%02u", 2023 + next(3), 1 + next(12), 1 + next(28));
      std::vector<testing::Leg> legs;
      const std::uint32_t shape = next(6);
      if (shape != 0) legs.push_back(leg(balance[next(4)], -1000 - next(500)));  // shape 0: categories only
      if (shape == 1) legs.push_back(leg(balance[next(4)], 700));                // a transfer with a split
      if (shape == 2) legs.push_back(leg("Opening", 300));
      legs.push_back(leg(categories[next(3)], 400 + next(900)));
      if (next(3) == 0) legs.push_back(leg(categories[next(3)], 100));
      add({date, legs});
    }
  }

  // The category postings the tail selects, by posting id.
  std::vector<std::string> selected(const ReportFilter& f) {
    auto sql = filter_sql(db_, f);
    EXPECT_TRUE(sql.ok()) << sql.error().display();
    if (!sql.ok()) return {};
    auto st = db_.prepare("SELECT po.id " + sql->tail);
    EXPECT_TRUE(st.ok()) << st.error().display();
    if (!st.ok()) return {};
    bind_values(*st, sql->binds);
    return read_ids(*st);
  }

  // The same through the plain subquery.
  std::vector<std::string> reference(const ReportFilter& f) {
    auto accounts = filter_accounts(db_, f);
    EXPECT_TRUE(accounts.ok());
    if (!accounts.ok()) return {};
    std::string marks = "''";
    for (std::size_t i = 0; i < accounts->size(); ++i) marks += ", ?" + std::to_string(i + 3);
    auto st = db_.prepare(
        "SELECT po.id FROM postings po JOIN accounts c ON c.id = po.account_id AND c.kind IN ('income', 'expense') "
        "WHERE po.date >= ?1 AND po.date <= ?2 AND po.transaction_id IN (SELECT r.transaction_id FROM postings r "
        "WHERE r.account_id IN (" + marks + ") AND r.date >= ?1 AND r.date <= ?2)");
    EXPECT_TRUE(st.ok()) << st.error().display();
    if (!st.ok()) return {};
    const auto [from, to] = date_bounds(f.from, f.to);
    st->bind(1, from).bind(2, to);
    for (std::size_t i = 0; i < accounts->size(); ++i) st->bind(static_cast<int>(i + 3), (*accounts)[i].id);
    return read_ids(*st);
  }

  static std::vector<std::string> read_ids(db::Statement& st) {
    std::vector<std::string> out;
    while (true) {
      auto row = st.step();
      EXPECT_TRUE(row.ok()) << row.error().display();
      if (!row.ok() || !*row) break;
      out.push_back(*st.text(0));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(GeneratedFilterTest, SelectedAccountsTestMatchesThePlainSubquery) {
  struct Case {
    const char* name;
    std::function<void(ReportFilter&)> set;
  };
  const Case cases[] = {
      {"every account but the separate one", [](ReportFilter&) {}},
      {"separate ones too", [](ReportFilter& f) { f.include_separate = true; }},
      {"one account", [&](ReportFilter& f) { f.account_ids = {id("Card")}; }},
      {"two accounts, one separate", [&](ReportFilter& f) { f.account_ids = {id("Checking"), id("Savings")}; }},
      {"one year",
       [](ReportFilter& f) {
         f.from = ymd(2024, 1, 1);
         f.to = ymd(2024, 12, 31);
       }},
      {"one season of one account",
       [&](ReportFilter& f) {
         f.account_ids = {id("Checking")};
         f.from = ymd(2024, 3, 1);
         f.to = ymd(2024, 5, 31);
       }},
      {"an equity account listed: nothing", [&](ReportFilter& f) { f.account_ids = {id("Opening")}; }},
      {"an id naming nothing: nothing", [](ReportFilter& f) { f.account_ids = {"missing"}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportFilter f;
    c.set(f);
    const std::vector<std::string> want = reference(f);
    EXPECT_EQ(selected(f), want);
    if (std::string_view(c.name).find("nothing") == std::string_view::npos) {
      EXPECT_FALSE(want.empty());
    }
  }
}

// The set reaches only the tail's own function; to any other SQL the bound value is NULL.
TEST_F(GeneratedFilterTest, TheBoundSetReadsAsNullElsewhere) {
  auto sql = filter_sql(db_, ReportFilter{});
  ASSERT_TRUE(sql.ok()) << sql.error().display();
  const auto set = std::find_if(sql->binds.begin(), sql->binds.end(), [](const SqlValue& v) {
    return std::holds_alternative<std::shared_ptr<const TransactionSet>>(v);
  });
  ASSERT_NE(set, sql->binds.end());
  EXPECT_GT(std::get<std::shared_ptr<const TransactionSet>>(*set)->size(), 0u);
  auto st = db_.prepare("SELECT ?1 IS NULL, report_transaction_in(?1, 'x'), report_transaction_in('x', 'x')");
  ASSERT_TRUE(st.ok()) << st.error().display();
  bind_values(*st, {*set});
  ASSERT_TRUE(*st->step());
  EXPECT_TRUE(*st->flag(0));
  EXPECT_FALSE(*st->flag(1));
  EXPECT_FALSE(*st->flag(2));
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
