// Which transaction a register opened from a report for a range of days lands on.
#include <gtest/gtest.h>

#include <map>

#include "core/reports/common.h"
#include "tests/core/support/ledger_fixture.h"

namespace tessary::reports {
namespace {

using ledger::AccountKind;
using testing::add_account;

Date day(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// One leg of a test transaction, by account name.
struct Leg {
  const char* account;
  std::int64_t amount;
};
// A transaction of the case, stored in the order listed.
struct Entry {
  const char* date;
  std::vector<Leg> legs;
};

// A ledger with two bank accounts, a brokerage account, ordinary categories, and investment
// categories of each flavour: a word in the name, a leading "_", and a plain subcategory of one.
class LandingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ids_["Checking"] = add_account(db_, "Checking", AccountKind::Checking);
    ids_["Savings"] = add_account(db_, "Savings", AccountKind::Savings);
    ids_["Brokerage"] = add_account(db_, "Brokerage", AccountKind::Brokerage);
    ids_["Salary"] = add_account(db_, "Salary", AccountKind::Income);
    ids_["Groceries"] = add_account(db_, "Groceries", AccountKind::Expense);
    ids_["Dividends"] = add_account(db_, "Dividends", AccountKind::Income);
    ids_["_IntInc"] = add_account(db_, "_IntInc", AccountKind::Income);
    // Its path holds no investment word: only its parent's "_" makes it one.
    ids_["Acme"] = add_account(db_, "Acme", AccountKind::Income, std::nullopt, ids_["_IntInc"]);
    ids_["Mortgage Interest"] = add_account(db_, "Mortgage Interest", AccountKind::Expense);
  }

  // Stores the entries and returns their transaction ids in the same order.
  std::vector<std::string> store(const std::vector<Entry>& entries) {
    std::vector<std::string> txns;
    for (const Entry& e : entries) {
      std::vector<testing::TestPosting> postings;
      for (const Leg& leg : e.legs) postings.push_back(testing::posting(ids_.at(leg.account), leg.amount));
      txns.push_back(testing::add_transaction(db_, e.date, postings));
    }
    return txns;
  }

  db::LedgerDb db_ = testing::open_ledger();
  std::map<std::string, std::string> ids_;
};

TEST_F(LandingTest, ChoosesAmongTheAccountsPostingsInTheRange) {
  constexpr int kNone = -1;
  struct Case {
    const char* name;
    const char* account;
    std::vector<Entry> entries;
    Date from, to;
    int expected;  // index into entries, or kNone
  };
  const Date jan1 = day(2024, 1, 1), jan31 = day(2024, 1, 31);
  const Case cases[] = {
      {"the largest posting reaching an ordinary account",
       "Checking",
       {{"2024-01-05", {{"Checking", 300000}, {"Salary", -300000}}},
        {"2024-01-10", {{"Checking", -8000}, {"Groceries", 8000}}}},
       jan1, jan31, 0},
      {"a transfer out beats a purchase, whatever the sign",
       "Checking",
       {{"2024-01-03", {{"Checking", -5000}, {"Groceries", 5000}}},
        {"2024-01-20", {{"Checking", -120000}, {"Savings", 120000}}}},
       jan1, jan31, 1},
      {"equal amounts: the earlier date, though stored later",
       "Checking",
       {{"2024-01-20", {{"Checking", -50000}, {"Savings", 50000}}},
        {"2024-01-07", {{"Checking", 50000}, {"Salary", -50000}}}},
       jan1, jan31, 1},
      {"only dividends and interest: the first posting by date",
       "Brokerage",
       {{"2024-01-15", {{"Brokerage", 900000}, {"Dividends", -900000}}},
        {"2024-01-09", {{"Brokerage", 500}, {"_IntInc", -500}}}},
       jan1, jan31, 1},
      {"only investment postings on one day: the first stored",
       "Brokerage",
       {{"2024-01-09", {{"Brokerage", 100}, {"_IntInc", -100}}},
        {"2024-01-09", {{"Brokerage", 900}, {"Dividends", -900}}}},
       jan1, jan31, 0},
      {"a subcategory of an investment category is excluded too",
       "Brokerage",
       {{"2024-01-04", {{"Brokerage", 200}, {"_IntInc", -200}}},
        {"2024-01-12", {{"Brokerage", 90000}, {"Acme", -90000}}}},
       jan1, jan31, 0},
      {"a smaller ordinary posting beats a large dividend",
       "Brokerage",
       {{"2024-01-02", {{"Brokerage", 900000}, {"Dividends", -900000}}},
        {"2024-01-25", {{"Brokerage", 10000}, {"Checking", -10000}}}},
       jan1, jan31, 1},
      {"a dividend split with an ordinary category still reaches it",
       "Brokerage",
       {{"2024-01-02", {{"Brokerage", 9000}, {"Dividends", -10000}, {"Groceries", 1000}}},
        {"2024-01-25", {{"Brokerage", 5000}, {"Checking", -5000}}}},
       jan1, jan31, 0},
      {"mortgage interest counts as an investment category",
       "Checking",
       {{"2024-01-10", {{"Checking", -150000}, {"Mortgage Interest", 150000}}},
        {"2024-01-11", {{"Checking", -2000}, {"Groceries", 2000}}}},
       jan1, jan31, 1},
      {"the first day is included",
       "Checking",
       {{"2023-12-31", {{"Checking", -900000}, {"Savings", 900000}}},
        {"2024-01-01", {{"Checking", -1000}, {"Groceries", 1000}}},
        {"2024-01-15", {{"Checking", -800}, {"Groceries", 800}}}},
       jan1, jan31, 1},
      {"the last day is included",
       "Checking",
       {{"2024-01-15", {{"Checking", -800}, {"Groceries", 800}}},
        {"2024-01-31", {{"Checking", -1000}, {"Groceries", 1000}}},
        {"2024-02-01", {{"Checking", -900000}, {"Savings", 900000}}}},
       jan1, jan31, 1},
      {"another account's larger posting does not count",
       "Checking",
       {{"2024-01-05", {{"Savings", -900000}, {"Groceries", 900000}}},
        {"2024-01-06", {{"Checking", -100}, {"Groceries", 100}}}},
       jan1, jan31, 1},
      {"no posting of the account in the range",
       "Checking",
       {{"2024-02-05", {{"Checking", -100}, {"Groceries", 100}}},
        {"2024-01-05", {{"Savings", -100}, {"Groceries", 100}}}},
       jan1, jan31, kNone},
      {"a first day after the last day",
       "Checking",
       {{"2024-01-05", {{"Checking", -100}, {"Groceries", 100}}}},
       jan31, jan1, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db_.exec_batch("DELETE FROM postings; DELETE FROM transactions;").ok());
    const std::vector<std::string> txns = store(c.entries);
    auto landing = landing_transaction(db_, ids_.at(c.account), c.from, c.to);
    ASSERT_TRUE(landing.ok()) << landing.error().display();
    if (c.expected == kNone) {
      EXPECT_EQ(*landing, std::nullopt);
    } else {
      EXPECT_EQ(*landing, std::optional<std::string>(txns[static_cast<std::size_t>(c.expected)]));
    }
  }
}

TEST_F(LandingTest, UnknownAccountFindsNothing) {
  store({{"2024-01-05", {{"Checking", -100}, {"Groceries", 100}}}});
  auto landing = landing_transaction(db_, "no-such-account", day(2024, 1, 1), day(2024, 1, 31));
  ASSERT_TRUE(landing.ok()) << landing.error().display();
  EXPECT_EQ(*landing, std::nullopt);
}

// Without any investment category the exclusion list is empty and only the account itself is
// left out of the other side.
TEST(LandingWithoutInvestmentCategories, ExcludesOnlyTheAccountItself) {
  db::LedgerDb db = testing::open_ledger();
  const std::string checking = add_account(db, "Checking", AccountKind::Checking);
  const std::string savings = add_account(db, "Savings", AccountKind::Savings);
  const std::string food = add_account(db, "Food", AccountKind::Expense);
  auto investment = investment_category_ids(db);
  ASSERT_TRUE(investment.ok());
  ASSERT_TRUE(investment->empty());

  // A move within the account itself reaches no other account, so the smaller purchase wins.
  testing::add_transaction(db, "2024-03-01", {testing::posting(checking, -70000), testing::posting(checking, 70000)});
  const std::string purchase =
      testing::add_transaction(db, "2024-03-02", {testing::posting(checking, -1500), testing::posting(food, 1500)});
  auto landing = landing_transaction(db, checking, day(2024, 3, 1), day(2024, 3, 31));
  ASSERT_TRUE(landing.ok()) << landing.error().display();
  EXPECT_EQ(*landing, std::optional<std::string>(purchase));

  const std::string transfer =
      testing::add_transaction(db, "2024-03-03", {testing::posting(checking, -9000), testing::posting(savings, 9000)});
  landing = landing_transaction(db, checking, day(2024, 3, 1), day(2024, 3, 31));
  ASSERT_TRUE(landing.ok()) << landing.error().display();
  EXPECT_EQ(*landing, std::optional<std::string>(transfer));
}

}  // namespace
}  // namespace tessary::reports
