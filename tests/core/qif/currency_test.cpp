// The currency plan of QIF files: which transfers make two accounts share a currency or differ,
// the home group and its suggestion; and applying the user's answers.
#include "core/qif/currency.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/ledger/accounts.h"

namespace tessary::qif {
namespace {

class CurrencyPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::open_in_memory();
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db_ = std::move(*opened);
  }
  // One file: a section per account, each "date amount [target]" record on its own line.
  CurrencyPlan plan(const std::vector<std::string>& texts) {
    std::vector<QifFile> files;
    for (const std::string& t : texts) {
      auto f = parse_qif(t, false);
      EXPECT_TRUE(f.ok()) << f.error().display();
      if (f.ok()) files.push_back(std::move(*f));
    }
    auto p = currency_plan(db_, files, '.', 7);
    EXPECT_TRUE(p.ok()) << p.error().display();
    return p.ok() ? *p : CurrencyPlan{};
  }
  // "name:suggested" per group, the home group marked with "*".
  static std::vector<std::string> groups(const CurrencyPlan& p) {
    std::vector<std::string> out;
    for (const CurrencyGroup& g : p.groups) {
      std::string s = g.home ? "*" : "";
      for (const PlanAccount& a : g.accounts) s += a.name + ",";
      out.push_back(s + ":" + g.suggested.value_or("-"));
    }
    return out;
  }
  void account(const std::string& name, const std::string& currency) {
    ledger::NewAccount in;
    in.name = name;
    in.currency = currency;
    ASSERT_TRUE(ledger::create_account(db_, in).ok());
  }
  db::LedgerDb db_;
};

std::string section(const std::string& name, const std::vector<std::string>& records) {
  std::string s = "!Account\nN" + name + "\nTBank\n^\n!Type:Bank\n";
  for (const std::string& r : records) s += r + "^\n";
  return s;
}

TEST_F(CurrencyPlanTest, DistancesDecideBetweenSameAndDifferent) {
  struct Row {
    const char* name;
    std::string a_record;
    std::string b_record;
    bool differ;
    std::string b_name = "B";
  } rows[] = {
      {"equal amounts 7 days apart match", "D1/1/24\nT-50\nL[B]\n", "D1/8/24\nT50\nL[A]\n", false},
      {"equal amounts 8 days apart are nothing", "D1/1/24\nT-50\nL[B]\n", "D1/9/24\nT50\nL[A]\n", false},
      {"different amounts 3 days apart differ", "D1/1/24\nT-50\nL[B]\n", "D1/4/24\nT45\nL[A]\n", true},
      {"different amounts 4 days apart are nothing", "D1/1/24\nT-50\nL[B]\n", "D1/5/24\nT45\nL[A]\n", false},
      {"two splits add up to the other side",
       "D1/1/24\nT-30\nS[B]\n$-10\nS[B]\n$-20\n", "D1/2/24\nT30\nL[A]\n", false},
      {"a class after the brackets still names the account", "D1/1/24\nT-50\nL[B]/Trip\n",
       "D1/2/24\nT45\nL[A]\n", true},
      // The import reads a bracketed name whole, and so the plan: "[B/x]" is an account of its own.
      {"a slash inside the brackets is part of another account's name", "D1/1/24\nT-50\nL[B/x]\n",
       "D1/2/24\nT45\nL[A]\n", false},
      {"a slash inside the brackets is part of the name", "D1/1/24\nT-50\nL[B/x]\n", "D1/2/24\nT45\nL[A]\n", true,
       "B/x"},
      {"a class after the brackets of such a name", "D1/1/24\nT-50\nL[B/x]/Trip\n", "D1/2/24\nT45\nL[A]\n", true,
       "B/x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CurrencyPlan p = plan({section("A", {row.a_record}) + section(row.b_name, {row.b_record})});
    EXPECT_EQ(!p.groups.empty(), row.differ);
    EXPECT_EQ(p.needs_answer, row.differ);
  }
}

TEST_F(CurrencyPlanTest, ATieJoinsTheAccounts) {
  CurrencyPlan p = plan({section("A", {"D1/1/24\nT-50\nL[B]\n", "D2/1/24\nT-60\nL[B]\n"}) +
                         section("B", {"D1/2/24\nT50\nL[A]\n", "D2/2/24\nT55\nL[A]\n"})});
  EXPECT_TRUE(p.groups.empty());
}

TEST_F(CurrencyPlanTest, TheHomeGroupIsSuggestedFromTheLedger) {
  account("Checking", "USD");
  account("Euro", "EUR");
  const std::string text = section("Checking", {"D1/1/24\nT-110\nL[Euro]\n", "D1/1/24\nT-5\nL[Savings]\n"}) +
                           section("Euro", {"D1/2/24\nT100\nL[checking]\n"}) +
                           section("Savings", {"D1/1/24\nT5\nL[Checking]\n"}) +
                           section("Pounds", {"D1/1/24\nT5\nL[Euro]\n"});
  CurrencyPlan p = plan({text});
  EXPECT_EQ(groups(p), (std::vector<std::string>{"*Checking,Savings,:USD", "Euro,:EUR"}));
  EXPECT_FALSE(p.needs_answer);
  EXPECT_EQ(p.home_currency, "USD");
}

TEST_F(CurrencyPlanTest, ApplyingAnswersMakesOrChangesAccounts) {
  account("Checking", "USD");
  ASSERT_TRUE(apply_currency_answers(db_, {{{"checking", "Travel"}, "EUR"}}).ok());
  auto rows = db_.query_all("SELECT name || ':' || currency || ':' || kind FROM accounts WHERE name IN "
                            "('Checking', 'Travel') ORDER BY name",
                            db::read_text0);
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(*rows, (std::vector<std::string>{"Checking:EUR:checking", "Travel:EUR:checking"}));
  auto refused = apply_currency_answers(db_, {{{"Other"}, "XXX"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "not found: currency XXX");
  EXPECT_EQ(*db_.query_one("SELECT COUNT(*) FROM accounts WHERE name = 'Other'", db::read_int0), 0);
}

}  // namespace
}  // namespace tessary::qif
