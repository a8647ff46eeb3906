// The rows behind a report figure and the realized-gain rows.
#include <gtest/gtest.h>

#include <functional>

#include "core/reports/rows.h"
#include "tests/core/reports/reports_fixture.h"
#include "tests/core/support/ledger_fixture.h"

namespace tessary::reports {
namespace {

using ledger::AccountKind;
using testing::Entry;
using testing::kShare;
using testing::leg;
using testing::shares_of;
using testing::ymd;

class RowsTest : public testing::ReportsTest {
 protected:
  void SetUp() override {
    account("Checking", AccountKind::Checking);
    account("Card", AccountKind::Credit);
    account("Brokerage", AccountKind::Brokerage);
    account("Euro Brokerage", AccountKind::Brokerage, "EUR");
    account("Home", AccountKind::Expense);
    account("Utilities", AccountKind::Expense, "USD", "Home");
    account("Electric", AccountKind::Expense, "USD", "Home:Utilities");
    account("Salary", AccountKind::Income);
    account("Opening", AccountKind::Equity);
  }

  ReportPage page(const ReportFilter& f, std::int64_t limit = 500, std::int64_t offset = 0) {
    auto p = report_rows(db_, f, limit, offset);
    EXPECT_TRUE(p.ok()) << p.error().display();
    return p.ok() ? *p : ReportPage{};
  }

  // A buy and a sale of `security` in `account` that realize `gain` (account minor units).
  std::string round_trip(const std::string& account_name, const std::string& security_name, const std::string& sold_on,
                         std::int64_t gain, std::optional<std::string> payee = std::nullopt) {
    add({"2024-01-02", {shares_of(account_name, security_name, 10 * kShare, 100000), leg("Checking", -100000)}});
    return add({sold_on, {shares_of(account_name, security_name, -10 * kShare, -(100000 + gain)), leg("Checking", 100000 + gain)},
                std::move(payee)});
  }
};

TEST_F(RowsTest, PagesTheCategoryPostingsNewestFirst) {
  const std::string older = add({"2024-01-05", {leg("Checking", -3000), leg("Home:Utilities:Electric", 3000)}, "Power Co"});
  // Two category postings, entered later on the same day: they come before the older entry.
  const std::string split =
      add({"2024-01-05", {leg("Checking", -5000), leg("Home", 2000), leg("Home:Utilities", 3000)}, std::nullopt, "split"});
  const std::string paycheck = add({"2024-02-01", {leg("Checking", 100000), leg("Salary", -100000)}, "Employer"});
  add({"2024-02-02", {leg("Checking", -7000), leg("Card", 7000)}});  // a transfer: no row
  // The first balance-sheet posting is on an account the filter does not select.
  const std::string card_first =
      add({"2024-02-03", {leg("Opening", 0), leg("Card", -800), leg("Checking", -200), leg("Home", 1000)}});

  ReportFilter only_checking;
  only_checking.account_ids = {id("Checking")};
  const ReportPage all = page(only_checking);
  ASSERT_EQ(all.total, 5);
  ASSERT_EQ(all.rows.size(), 5u);
  EXPECT_EQ(all.rows[0].transaction_id, card_first);
  EXPECT_EQ(all.rows[0].account_id, id("Card"));
  EXPECT_EQ(all.rows[0].account_name, "Card");
  EXPECT_EQ(all.rows[1].transaction_id, paycheck);
  EXPECT_EQ(all.rows[1].amount, -100000);
  EXPECT_EQ(all.rows[1].payee, std::optional<std::string>("Employer"));
  EXPECT_EQ(all.rows[1].category_path, "Salary");
  EXPECT_EQ(all.rows[2].transaction_id, split);
  EXPECT_EQ(all.rows[3].transaction_id, split);
  EXPECT_EQ(all.rows[2].memo, std::optional<std::string>("split"));
  EXPECT_EQ(all.rows[4].transaction_id, older);
  EXPECT_EQ(all.rows[4].category_path, "Home:Utilities:Electric");
  EXPECT_EQ(all.rows[4].date, ymd(2024, 1, 5));
  EXPECT_EQ(all.rows[4].account_name, "Checking");

  struct Case {
    const char* name;
    std::int64_t limit, offset;
    std::size_t rows;
  };
  const Case cases[] = {
      {"limit 0: no rows, the full count", 0, 0, 0},
      {"a page inside", 2, 1, 2},
      {"the last row", 10, 4, 1},
      {"an offset at the count", 10, 5, 0},
      {"an offset past the count", 10, 60, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReportPage p = page(only_checking, c.limit, c.offset);
    EXPECT_EQ(p.total, 5);
    ASSERT_EQ(p.rows.size(), c.rows);
    for (std::size_t i = 0; i < p.rows.size(); ++i) EXPECT_EQ(p.rows[i].transaction_id, all.rows[c.offset + i].transaction_id);
  }
}

TEST_F(RowsTest, AStoredDateThatDoesNotReadFailsTheCall) {
  add({"2024-13-01", {leg("Checking", -100), leg("Home", 100)}});
  auto p = report_rows(db_, ReportFilter{}, 10, 0);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().kind(), CoreError::Kind::Date);
  EXPECT_EQ(p.error().display(), "invalid date '2024-13-01'");
}

TEST_F(RowsTest, RealizedGainRowsFromTheLots) {
  tessary::testing::add_rate(db_, "USD", "EUR", "2024-03-01", 500000000);  // 0.5 euro per dollar
  round_trip("Brokerage", "Gainer", "2024-03-10", 1234, "Broker One");
  round_trip("Brokerage", "Flat", "2024-03-11", 0);
  round_trip("Brokerage", "Loser", "2024-03-12", -500);
  // 10.00 euros realized before the first stored rate: the earliest rate converts it.
  round_trip("Euro Brokerage", "Euro Fund", "2024-02-20", 1000);

  struct Case {
    const char* name;
    std::function<void(ReportFilter&)> set;
    std::vector<std::pair<std::string, std::int64_t>> expected;  // (security name, gain), oldest first
  };
  const Case cases[] = {
      {"every account, no zero gain, converted at the rate",
       [](ReportFilter&) {},
       {{"Euro Fund", 2000}, {"Gainer", 1234}, {"Loser", -500}}},
      {"the period", [](ReportFilter& f) { f.from = ymd(2024, 3, 11); }, {{"Loser", -500}}},
      {"one account", [&](ReportFilter& f) { f.account_ids = {id("Brokerage")}; }, {{"Gainer", 1234}, {"Loser", -500}}},
      {"a security", [&](ReportFilter& f) { f.security_ids = {security("Loser")}; }, {{"Loser", -500}}},
      {"the amount bounds compare the home amount",
       [](ReportFilter& f) {
         f.amount_min = 600;
         f.amount_max = 1500;
       },
       {{"Gainer", 1234}}},
      {"payee contains, lower-cased, no wildcards", [](ReportFilter& f) { f.payee = "BROKER"; }, {{"Gainer", 1234}}},
      {"a payee with a wildcard matches only itself", [](ReportFilter& f) { f.payee = "Broker%"; }, {}},
      {"the pseudo-category named", [](ReportFilter& f) { f.category_ids = {"realized-gain"}; },
       {{"Euro Fund", 2000}, {"Gainer", 1234}, {"Loser", -500}}},
      {"another category named too: none", [&](ReportFilter& f) { f.category_ids = {"realized-gain", id("Home")}; }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportFilter f;
    c.set(f);
    auto items = realized_gain_rows(db_, f);
    ASSERT_TRUE(items.ok()) << items.error().display();
    std::vector<std::pair<std::string, std::int64_t>> got;
    for (const RealizedGainItem& item : *items) {
      auto name = security_name_for(item.security_id);
      got.emplace_back(name, item.gain);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(RowsTest, TheRealizedGainPageShowsGainsAsIncome) {
  const std::string sale = round_trip("Brokerage", "Gainer", "2024-03-10", 1234, "Broker One");
  round_trip("Brokerage", "Flat", "2024-03-11", 0);
  add({"2024-03-12", {leg("Checking", -100), leg("Home", 100)}});

  for (bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "exact" : "with subcategories");
    ReportFilter f;
    f.category_ids = {"realized-gain"};
    f.exact_categories = exact;
    const ReportPage p = page(f);
    ASSERT_EQ(p.total, 1);
    ASSERT_EQ(p.rows.size(), 1u);
    const ReportRow& row = p.rows[0];
    EXPECT_EQ(row.transaction_id, sale);
    EXPECT_EQ(row.account_id, id("Brokerage"));
    EXPECT_EQ(row.account_name, "Brokerage");
    EXPECT_EQ(row.date, ymd(2024, 3, 10));
    EXPECT_EQ(row.payee, std::optional<std::string>("Broker One"));
    EXPECT_EQ(row.category_id, "realized-gain");
    EXPECT_EQ(row.category_path, "Realized gain");
    EXPECT_EQ(row.amount, -1234);
  }
  ReportFilter both;
  both.category_ids = {"realized-gain", id("Home")};
  const ReportPage ordinary = page(both);
  ASSERT_EQ(ordinary.total, 1);
  EXPECT_EQ(ordinary.rows[0].category_path, "Home");
}

}  // namespace
}  // namespace tessary::reports
