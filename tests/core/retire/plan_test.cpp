// The plan gathered from a ledger: accounts as the planner counts them, currencies with and
// without a rate, the spending read from the ledger, and the earliest-retirement search.
#include "core/retire/plan.h"

#include <gtest/gtest.h>

#include "core/rates/store.h"
#include "tests/core/retire/fixture.h"

namespace tessary::retire {
namespace {

using ledger::AccountKind;
using ledger::testing::day;

class RetirePlanTest : public testing::RetireTest {
 protected:
  void settings(std::uint32_t retire, std::uint32_t plan_to, std::optional<std::int64_t> spend = std::nullopt) {
    Settings s;
    s.birth_date = day(1961, 1, 1);
    s.retire_age = retire;
    s.plan_to_age = plan_to;
    s.inflation_bps = 0;
    s.spend_monthly = spend;
    ASSERT_TRUE(set_settings(db_, s).ok());
  }
  RetirementPlan plan(const Date& today) {
    auto p = project_plan(db_, today);
    EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error().display());
    return p.ok() ? *p : RetirementPlan{};
  }
  const PlanAccount& of(const RetirementPlan& p, const std::string& id) {
    for (const PlanAccount& a : p.accounts) {
      if (a.account.id == id) return a;
    }
    ADD_FAILURE() << "no account " << id;
    static PlanAccount none;
    return none;
  }
};

TEST_F(RetirePlanTest, WorkedExampleFromTheLedger) {
  settings(65, 67, 100000);
  const std::string savings = account("Savings", AccountKind::Savings);
  const std::string opening = account("Start", AccountKind::Equity);
  insert(record(day(2024, 12, 1), {leg(savings, 2400000), leg(opening, -2400000)}));
  RetirementPlan p = plan(day(2025, 1, 1));
  EXPECT_EQ(p.liquid_today, 2400000);
  ASSERT_EQ(p.years.size(), 3u);
  EXPECT_EQ(p.years[0].estate_end, 1200000);
  EXPECT_EQ(p.verdict, "Your savings run out at 66.");
  ASSERT_EQ(p.accounts.size(), 1u);  // the equity account is not listed
  EXPECT_EQ(p.accounts[0].currency_symbol, "$");
  EXPECT_EQ(p.spend_months, 0u);
}

TEST_F(RetirePlanTest, AccountsCountByRowOrByKind) {
  const std::string ira = account("IRA", AccountKind::Retirement);
  const std::string broker = account("Broker", AccountKind::Brokerage);
  const std::string closed = account("Old", AccountKind::Savings);
  const std::string early = account("Early", AccountKind::Retirement);
  const std::string now = account("Now", AccountKind::Retirement);
  const std::string food = account("Food", AccountKind::Expense);
  ASSERT_TRUE(db_.execute("UPDATE accounts SET closed = 1 WHERE id = ?1", closed).ok());
  AccountTreatment t;
  t.account_id = early;
  t.access_age = 55;
  ASSERT_TRUE(set_treatment(db_, t).ok());
  t.account_id = now;
  t.access_age = 0;
  ASSERT_TRUE(set_treatment(db_, t).ok());
  RetirementPlan p = plan(day(2025, 1, 1));
  EXPECT_EQ(p.accounts.size(), 5u);
  EXPECT_EQ(of(p, ira).treatment, Treatment::Liquid);
  EXPECT_FALSE(of(p, ira).is_explicit);
  EXPECT_EQ(of(p, ira).access_age, 59.5);
  EXPECT_FALSE(of(p, ira).access_explicit);
  EXPECT_FALSE(of(p, broker).access_age);
  EXPECT_EQ(of(p, closed).treatment, Treatment::Excluded);
  EXPECT_EQ(of(p, early).access_age, 55.0);
  EXPECT_TRUE(of(p, now).access_explicit);
  EXPECT_FALSE(of(p, now).access_age);
  for (const PlanAccount& a : p.accounts) EXPECT_NE(a.account.id, food);
}

TEST_F(RetirePlanTest, ForeignFiguresConvertOrCountOneToOne) {
  settings(65, 90);
  const std::string fund = account("Fund", AccountKind::Retirement, "EUR");
  ASSERT_TRUE(db_.exec_batch("UPDATE currencies SET symbol = NULL WHERE code = 'EUR'").ok());
  AccountTreatment t;
  t.account_id = fund;
  t.treatment = Treatment::Pension;
  t.monthly = 150000;
  t.start_age = 67;
  ASSERT_TRUE(set_treatment(db_, t).ok());
  Stream home;
  home.name = "Home";
  home.monthly = 1000;
  home.start_age = 67;
  ASSERT_TRUE(save_stream(db_, home).ok());
  Stream gbp = home;
  gbp.name = "Rent";
  gbp.currency = "GBP";
  ASSERT_TRUE(save_stream(db_, gbp).ok());
  ASSERT_TRUE(rates::upsert_rate(db_, "USD", "GBP", day(2024, 1, 1), 500000000, "test").ok());
  RetirementPlan p = plan(day(2025, 1, 1));
  EXPECT_EQ(of(p, fund).monthly_home, 150000);
  EXPECT_EQ(of(p, fund).currency_symbol, "EUR");
  EXPECT_EQ(p.warnings, (std::vector<std::string>{"No EUR rate for Fund; its pension counts 1:1"}));
  ASSERT_EQ(p.streams.size(), 2u);
  EXPECT_EQ(p.streams[0].monthly_home, 1000);  // by name: Home, then Rent
  EXPECT_EQ(p.streams[1].monthly_home, 2000);  // 10.00 pounds at 0.5 a dollar
  // An account in a currency without a row fails the whole plan.
  ASSERT_TRUE(db_.exec_batch("PRAGMA foreign_keys = OFF; UPDATE accounts SET currency = 'XYZ' WHERE id = '" + fund +
                             "'; PRAGMA foreign_keys = ON;")
                  .ok());
  auto failed = project_plan(db_, day(2025, 1, 1));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display(), "not found: currency XYZ");
}

TEST_F(RetirePlanTest, SpendingIsTheMonthlyAverageOfTheLastThreeYears) {
  const std::string checking = account("Checking", AccountKind::Checking);
  const std::string food = account("Food", AccountKind::Expense);
  const std::string pay = account("Pay", AccountKind::Income);
  insert(record(day(2022, 1, 31), {leg(checking, -99999), leg(food, 99999)}));  // before the window
  insert(record(day(2022, 2, 1), {leg(checking, -30000), leg(food, 30000)}));
  insert(record(day(2023, 6, 1), {leg(checking, 50000), leg(pay, -50000)}));  // income only: expense 0
  insert(record(day(2025, 2, 28), {leg(checking, -30001), leg(food, 30001)}));
  auto spending = ledger_spending(db_, day(2025, 2, 28));
  ASSERT_TRUE(spending.ok());
  EXPECT_EQ(spending->first, 20000);  // 60001 / 3
  EXPECT_EQ(spending->second, 3u);
  auto empty = ledger_spending(db_, day(2030, 1, 1));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, (std::pair<std::int64_t, std::uint32_t>{0, 0}));
}

TEST_F(RetirePlanTest, EarliestRetirementWithPayFromWork) {
  // 58.2 on 2019-03-15; retirement at 65; a salary above spending until then.
  settings(65, 80, 200000);
  const std::string savings = account("Savings", AccountKind::Savings);
  const std::string opening = account("Start", AccountKind::Equity);
  insert(record(day(2019, 1, 1), {leg(savings, 50000000), leg(opening, -50000000)}));
  Stream salary;
  salary.name = "Salary";
  salary.work = true;
  salary.monthly = 400000;
  salary.start_age = 20;
  ASSERT_TRUE(save_stream(db_, salary).ok());
  RetirementPlan p = plan(day(2019, 3, 15));
  ASSERT_TRUE(p.verdict_ok) << p.verdict;
  // Retiring at 59 still lasts: 50,000.00 and ten months of saving cover 21 years of 2,000.00.
  ASSERT_EQ(p.earliest_retirement, 59u);
  EXPECT_EQ(p.verdict, "Your savings last to 80 and leave " +
                           format_whole_money("$", 2, p.estate_at_end) + ". You could retire as early as " +
                           std::to_string(*p.earliest_retirement) + " and they would still last to 80.");
  // No work stream: no search.
  ASSERT_TRUE(db_.exec_batch("UPDATE income_streams SET work = 0").ok());
  EXPECT_FALSE(plan(day(2019, 3, 15)).earliest_retirement);
}

TEST_F(RetirePlanTest, NoBirthDateStillListsAccountsAndStreams) {
  account("Checking", AccountKind::Checking);
  RetirementPlan p = plan(day(2025, 1, 1));
  EXPECT_FALSE(p.age_today);
  EXPECT_TRUE(p.years.empty());
  EXPECT_EQ(p.accounts.size(), 1u);
  EXPECT_EQ(p.warnings, (std::vector<std::string>{"Enter a birth date to project the plan."}));
}

}  // namespace
}  // namespace tessary::retire
