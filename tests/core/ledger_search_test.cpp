// The search across accounts.
#include "core/ledger_search.h"

#include <gtest/gtest.h>

#include "core/ledger_transactions.h"
#include "tests/core/ledger_fixture.h"

namespace tessary::ledger {
namespace {

using testing::day;

class SearchTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    checking_ = account("checking", AccountKind::Checking);
    yen_ = account("Yen", AccountKind::Savings, "JPY");
    ASSERT_TRUE(db_.execute("INSERT INTO currencies(code, name, minor_units) VALUES ('KWD', 'Dinar', 3)").ok());
    dinar_ = account("Dinar", AccountKind::Savings, "KWD");
    broker_ = account("Broker", AccountKind::Brokerage);
    real_uncategorized_ = account("Uncategorized", AccountKind::Asset);
    food_ = account("Food", AccountKind::Expense);
    uncategorized_ = account("Uncategorized", AccountKind::Income);
    ASSERT_TRUE(db_.execute("INSERT INTO securities(id, name, symbol, created_at, modified_at) "
                            "VALUES ('s', 'Big Index Fund', 'BIF', 'x', 'x')")
                    .ok());
  }

  std::vector<std::string> payees(const RegisterFilter& f) {
    auto page = search_all(db_, f, 100, 0);
    EXPECT_TRUE(page.ok()) << page.error().display();
    std::vector<std::string> out;
    if (!page.ok()) return out;
    EXPECT_EQ(page->total, static_cast<std::int64_t>(page->hits.size()));
    for (const SearchHit& h : page->hits) {
      EXPECT_EQ(h.row.balance, 0);
      out.push_back(h.row.payee.value_or("-"));
    }
    return out;
  }

  std::string checking_, yen_, dinar_, broker_, real_uncategorized_, food_, uncategorized_;
};

TEST_F(SearchTest, QueryRulesAcrossAccounts) {
  PostingRecord yen_leg = leg(yen_, -5);
  yen_leg.home_amount = -500;
  PostingRecord dinar_leg = leg(dinar_, 5000);
  dinar_leg.home_amount = 500;
  insert(record(day(2024, 1, 1), {leg(checking_, -500), leg(food_, 500)}, "two decimals"));
  insert(record(day(2024, 1, 2), {yen_leg, leg(food_, 500)}, "no decimals"));
  insert(record(day(2024, 1, 3), {dinar_leg, leg(food_, -500)}, "three decimals"));
  insert(record(day(2024, 1, 4), {leg(checking_, 7), leg(food_, -7)}, "under_score"));
  insert(record(day(2024, 1, 5), {leg(checking_, 8), leg(food_, -8)}, "underXscore"));
  PostingRecord shares = leg(broker_, 1000);
  shares.security_id = "s";
  shares.quantity_e8 = 300000000;
  TransactionRecord buy = record(day(2024, 1, 6), {leg(broker_, -1000), shares}, "buy");
  buy.action = "Buy";
  const std::string trade = insert(buy);

  struct Row {
    const char* name;
    const char* query;
    std::vector<std::string> payees;
  } rows[] = {
      {"amount 5 in two- and zero-decimal accounts, never three", "5", {"no decimals", "two decimals"}},
      {"zero fraction digits read in both scales", "5.00", {"no decimals", "two decimals"}},
      {"a fraction reads only with two decimals", "0.05", {}},
      {"security name without blanks", "bigindex fund", {"buy"}},
      {"security symbol", "bif", {"buy"}},
      {"an underscore is a plain character", "under_", {"under_score"}},
      {"category names on the other side", "food", {"underXscore", "under_score", "three decimals", "no decimals", "two decimals"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RegisterFilter f;
    f.query = row.query;
    EXPECT_EQ(payees(f), row.payees);
  }

  // The trade is one hit, on its cash leg, with the share count and the security.
  RegisterFilter f;
  f.query = "BIF";
  auto page = search_all(db_, f, 10, 0);
  ASSERT_TRUE(page.ok());
  ASSERT_EQ(page->hits.size(), 1u);
  const SearchHit& hit = page->hits[0];
  EXPECT_EQ(hit.row.posting_id, posting_id(trade, 0));
  EXPECT_EQ(hit.row.security, "Big Index Fund");
  EXPECT_EQ(hit.row.symbol, "BIF");
  EXPECT_EQ(hit.action, "Buy");
  EXPECT_EQ(hit.quantity_e8, 300000000);
  EXPECT_EQ(hit.account_name, "Broker");
  EXPECT_EQ(hit.currency, "USD");
  EXPECT_EQ(hit.minor_units, 2u);
}

TEST_F(SearchTest, StatusAndSortRules) {
  insert(record(day(2024, 1, 1), {leg(checking_, -10), leg(food_, 5), leg(uncategorized_, 5)}, "split"));
  insert(record(day(2024, 1, 2), {leg(checking_, -10), leg(real_uncategorized_, 10)}, "transfer"));
  insert(record(day(2024, 1, 3), {leg(yen_, -10), leg(food_, 10)}, "yen"));

  RegisterFilter uncategorized;
  uncategorized.status = "  uncategorized ";
  EXPECT_EQ(payees(uncategorized), (std::vector<std::string>{"split"}));

  RegisterFilter by_account;
  by_account.sort = "account";
  EXPECT_EQ(payees(by_account),
            (std::vector<std::string>{"transfer", "split", "transfer", "yen"}));  // checking, Uncat., Yen

  for (const char* unknown : {"balance", "category"}) {
    SCOPED_TRACE(unknown);
    RegisterFilter f;
    f.sort = unknown;
    EXPECT_EQ(payees(f), (std::vector<std::string>{"split", "transfer", "transfer", "yen"}));
  }
  EXPECT_EQ(payees({}), (std::vector<std::string>{"yen", "transfer", "transfer", "split"}));
}

}  // namespace
}  // namespace tessary::ledger
