// The account commands through the dispatcher: the list, currencies, settings, order, creating
// and deleting accounts, and opening balances.
#include <gtest/gtest.h>

#include "tests/desktop/support/commands_fixture.h"

namespace tessary::desktop {
namespace {

using testing::CommandsTest;

class AccountCommandsTest : public CommandsTest {
 protected:
  std::vector<std::string> listed_names() {
    std::vector<std::string> names;
    for (const auto& row : ok_json("accounts", "{}")) names.push_back(row["name"]);
    return names;
  }
  payloads::InJson listed(const std::string& id) {
    for (const auto& row : ok_json("accounts", "{}")) {
      if (row["id"] == id) return row;
    }
    ADD_FAILURE() << id << " is not listed";
    return {};
  }
  std::string update(const std::string& id, const std::string& json) {
    return R"({"id":")" + id + R"(","update":)" + json + "}";
  }
  std::string create(const std::string& input) { return R"({"input":)" + input + "}"; }
  std::int64_t accounts_named(const std::string& name) {
    return count("SELECT COUNT(*) FROM accounts WHERE name = ?1", name);
  }
};

TEST_F(AccountCommandsTest, ListHoldsBalanceSheetAccountsWithTheirFigures) {
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"Checking", "Savings", "Visa"}));
  const std::string body = ok("accounts", "{}");
  EXPECT_EQ(body.rfind(R"([{"id":")" + checking_ +
                           R"(","name":"Checking","kind":"checking","currency":"USD","symbol":"$","minor_units":2,)"
                           R"("balance":242000,"home_balance":242000,"cleared_balance":0,"reconciled_through":null,)"
                           R"("reconciled_balance":0,"cash_balance":null,"cash_cleared":null,"closed":false,"hidden":false,)"
                           R"("separate":false,"aliases":[],"postings":3,"credit_limit":null,"description":null,)"
                           R"("group":"Banking","group_order":0,"error":null},)",
                       0),
            0u)
      << body;
  auto visa = listed(visa_);
  EXPECT_EQ(visa["group"], "Credit cards");
  EXPECT_EQ(visa["group_order"], 1);
  EXPECT_EQ(visa["postings"], 0);

  const std::string broker = account("Broker", ledger::AccountKind::Brokerage);
  auto investing = listed(broker);
  EXPECT_EQ(investing["cash_balance"], 0);
  EXPECT_EQ(investing["cash_cleared"], 0);
  EXPECT_EQ(investing["group"], "Investing");
}

TEST_F(AccountCommandsTest, CurrenciesInCodeOrder) {
  auto list = ok_json("currencies", "{}");
  std::vector<std::string> codes;
  for (const auto& row : list) codes.push_back(row["code"]);
  EXPECT_EQ(codes, (std::vector<std::string>{"AUD", "CAD", "CHF", "CNY", "EUR", "GBP", "ILS", "INR", "JPY", "MXN", "USD"}));
  EXPECT_EQ(list[8].dump(), R"({"code":"JPY","minor_units":0,"name":"Japanese Yen"})");
}

TEST_F(AccountCommandsTest, UpdateWritesEachSettingInTurn) {
  EXPECT_EQ(ok("update_account", update(checking_, "{}")), "null");
  EXPECT_EQ(ok("update_account", update(checking_, R"({"name":"Everyday","description":"  joint  ","credit_limit":250000})")),
            "null");
  auto row = listed(checking_);
  EXPECT_EQ(row["name"], "Everyday");
  EXPECT_EQ(row["aliases"], payloads::InJson::parse(R"(["Checking"])"));  // the old name stays findable
  EXPECT_EQ(row["description"], "joint");
  EXPECT_EQ(row["credit_limit"], 250000);

  // Renaming with an alias list ends with exactly that list.
  ok("update_account", update(checking_, R"({"name":"Main","aliases":[" Chase ","","VISA"],"credit_limit":0,"description":""})"));
  row = listed(checking_);
  EXPECT_EQ(row["aliases"], payloads::InJson::parse(R"(["Chase","VISA"])"));
  EXPECT_TRUE(row["credit_limit"].is_null());
  EXPECT_TRUE(row["description"].is_null());

  // The array form follows the record's member order: closed comes before separate.
  ok("update_account", update(savings_, "[null,null,null,null,true,false,null,null]"));
  EXPECT_EQ(listed(savings_)["closed"], true);
  ok("update_account", update(savings_, R"({"separate":true})"));
  EXPECT_EQ(listed(savings_)["group"], "Separate");
  EXPECT_EQ(listed(savings_)["group_order"], 4);
}

TEST_F(AccountCommandsTest, UpdateStopsAtTheFirstFailingStep) {
  struct Row {
    const char* name;
    std::string id, json, want;
  };
  const Row rows[] = {
      {"blank name, before the description", checking_, R"({"name":"   ","description":"new"})", "account name is empty"},
      {"currency in other letter case", checking_, R"({"currency":"eur"})", "not found: currency eur"},
      {"closing an unknown account", "nope", R"({"closed":true})", "not found: account nope"},
      {"kind by a capitalised name", checking_, R"({"kind":"Savings"})",
       "invalid args `update` for command `update_account`: unknown variant `Savings`, expected one of `checking`, "
       "`savings`, `credit`, `cash`, `brokerage`, `retirement`, `asset`, `liability`, `loan`, `income`, `expense`, "
       "`equity`"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fail("update_account", update(row.id, row.json)), row.want);
  }
  EXPECT_TRUE(listed(checking_)["description"].is_null());
  // Name and kind of an unknown id change no row and are no error.
  EXPECT_EQ(ok("update_account", update("nope", R"({"name":"X","kind":"cash"})")), "null");
}

TEST_F(AccountCommandsTest, CurrencyChangeRelabelsTheAccount) {
  ok("update_account", update(savings_, R"({"currency":"EUR"})"));
  auto row = listed(savings_);
  EXPECT_EQ(row["currency"], "EUR");
  EXPECT_EQ(row["symbol"], "€");
  EXPECT_EQ(row["balance"], 50000);
}

// An account moved to another currency and back home, once to EUR (a rate stored) and once to GBP
// (none): after each step every transaction adds up to zero in home values (one that does not is
// refused when saved again), and the way back restores the figures that were typed.
TEST_F(AccountCommandsTest, CurrencyRoundTripKeepsEveryTransactionBalanced) {
  {
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    // 1.25 euros per dollar.
    ASSERT_TRUE((*db)->execute("INSERT INTO rates(base, quote, date, rate_e9) VALUES "
                               "('USD', 'EUR', '2024-01-01', 1250000000)").ok());
  }
  const std::string unbalanced =
      "SELECT COUNT(*) FROM (SELECT po.transaction_id FROM postings po JOIN accounts a ON a.id = po.account_id "
      "GROUP BY po.transaction_id HAVING SUM(CASE WHEN a.currency = 'USD' THEN po.amount "
      "ELSE COALESCE(po.home_amount, po.amount) END) <> 0)";
  auto amount_of = [&](const std::string& txn, const std::string& account_id) {
    return count("SELECT amount FROM postings WHERE id = ?1", posting_of(txn, account_id));
  };
  struct Row {
    const char* currency;
    std::int64_t salary_abroad;  // the salary line while the account is away from home
  };
  for (const Row& row : {Row{"EUR", -240000}, Row{"GBP", -300000}}) {
    SCOPED_TRACE(row.currency);
    ok("update_account", update(checking_, std::string(R"({"currency":")") + row.currency + R"("})"));
    EXPECT_EQ(count(unbalanced), 0);
    EXPECT_EQ(amount_of(pay_, salary_), row.salary_abroad);

    ok("update_account", update(checking_, R"({"currency":"USD"})"));
    EXPECT_EQ(count(unbalanced), 0);
    EXPECT_EQ(amount_of(pay_, salary_), -300000);
    EXPECT_EQ(amount_of(shop_, groceries_), 8000);
    EXPECT_EQ(count("SELECT COUNT(*) FROM postings WHERE entered_currency IS NOT NULL "
                    "OR home_amount IS NOT NULL OR rate_kind IS NOT NULL"),
              0);
    // The transfer is back to its two lines: the exchange difference went with the rate.
    EXPECT_EQ(count("SELECT COUNT(*) FROM postings WHERE transaction_id = ?1", transfer_), 2);
  }
}

TEST_F(AccountCommandsTest, OrderFollowsTheListSent) {
  EXPECT_EQ(ok("set_account_order", R"({"ids":[]})"), "null");
  EXPECT_EQ(ok("set_account_order", R"({"ids":[")" + visa_ + R"(","nope",")" + savings_ + R"("]})"), "null");
  // Checking keeps position 0 and comes first; the listed ones follow in their positions.
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"Checking", "Visa", "Savings"}));
  ok("set_account_order", R"({"ids":[")" + checking_ + R"(",")" + savings_ + R"(",")" + checking_ + R"("]})");
  EXPECT_EQ(count("SELECT sort_order FROM accounts WHERE id = ?1", checking_), 2);
}

TEST_F(AccountCommandsTest, CreateBooksTheOpeningBalanceReconciled) {
  const std::string id = ok_json("create_account", create(
      R"({"name":" Amex ","kind":"credit","opening_balance":-25000,"opening_date":"2024-01-01"})")).get<std::string>();
  EXPECT_EQ(listed(id)["name"], "Amex");
  EXPECT_EQ(ok("opening_balance", R"({"accountId":")" + id + "\"}"),
            R"({"transaction_id":")" + text("SELECT transaction_id FROM postings WHERE account_id = ?1", id) +
                R"(","amount":-25000,"date":"2024-01-01","reconciled":true})");
  const std::string equity = ok_json("opening_balances_account", "{}").get<std::string>();
  EXPECT_EQ(count("SELECT amount FROM postings WHERE account_id = ?1", equity), 25000);
  EXPECT_EQ(text("SELECT status FROM postings WHERE account_id = ?1", equity), "");
  EXPECT_EQ(ok_json("opening_balances_account", "{}"), equity);

  // No opening balance: no transaction, and the date is never read.
  const std::string plain = ok_json("create_account", create(
      R"({"name":"Wallet","kind":"cash","opening_balance":0,"opening_date":"junk"})")).get<std::string>();
  EXPECT_EQ(ok("opening_balance", R"({"accountId":")" + plain + "\"}"),
            R"({"transaction_id":null,"amount":0,"date":null,"reconciled":false})");
}

TEST_F(AccountCommandsTest, CreateRefusalsLeaveNoAccountBehind) {
  struct Row {
    const char* name;
    std::string input, want, left_out;
  };
  const Row rows[] = {
      {"name of an account in other case", R"({"name":"  checking ","kind":"checking","opening_balance":0})",
       "An account named \"checking\" already exists", ""},
      {"category named like an account", R"({"name":"Savings","kind":"expense","opening_balance":0})",
       "An account named \"Savings\" already exists", ""},
      {"blank name", R"({"name":"  ","kind":"cash","opening_balance":0})", "account name is empty", ""},
      {"empty currency", R"({"name":"Euro","kind":"cash","currency":"","opening_balance":0})", "not found: currency ",
       "Euro"},
      {"month 13 with a balance", R"({"name":"Late","kind":"cash","opening_balance":5000,"opening_date":"2024-13-01"})",
       "input is out of range", "Late"},
      {"capitalised kind", R"({"name":"Cap","kind":"Savings","opening_balance":0})",
       "invalid args `input` for command `create_account`: unknown variant `Savings`, expected one of `checking`, "
       "`savings`, `credit`, `cash`, `brokerage`, `retirement`, `asset`, `liability`, `loan`, `income`, `expense`, "
       "`equity`",
       "Cap"},
      {"no opening balance", R"({"name":"NoBalance","kind":"cash"})",
       "invalid args `input` for command `create_account`: missing field `opening_balance`", "NoBalance"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fail("create_account", create(row.input)), row.want);
    if (!row.left_out.empty()) {
      EXPECT_EQ(accounts_named(row.left_out), 0);
    }
  }
  const std::string taken = fail("create_account", create(R"({"name":"salary","kind":"income","opening_balance":0})"));
  EXPECT_EQ(taken.rfind("database error: ", 0), 0u) << taken;
}

TEST_F(AccountCommandsTest, DeleteTakesTheTransactionsAndEmptiesUndo) {
  EXPECT_EQ(fail("delete_account", R"({"id":")" + groceries_ + "\"}"), "Only real accounts can be deleted here");
  EXPECT_EQ(fail("delete_account", R"({"id":"nope"})"), "not found: account nope");
  EXPECT_TRUE(undo_labels().empty());

  // One step on each history first.
  const std::string shop_leg = R"({"postingId":")" + posting_of(shop_, checking_) + R"(","status":"Cleared"})";
  ok("set_status", shop_leg);
  ok("set_status", shop_leg);
  ok("undo", "{}");
  ASSERT_EQ(undo_labels().size(), 1u);
  ASSERT_EQ(redo_labels().size(), 1u);

  EXPECT_EQ(ok("delete_account", R"({"id":")" + checking_ + "\"}"), "3");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM postings WHERE account_id = ?1", savings_), 0);  // the transfer went whole
  EXPECT_TRUE(undo_labels().empty());
  EXPECT_TRUE(redo_labels().empty());
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"Savings", "Visa"}));
  EXPECT_EQ(ok("delete_account", R"({"id":")" + visa_ + "\"}"), "0");
}

TEST_F(AccountCommandsTest, DeleteBlockedByAPayeeChangesNothing) {
  ASSERT_EQ(count("UPDATE payees SET default_account_id = ?1 WHERE name = 'Corner Shop' RETURNING 1", savings_), 1);
  EXPECT_EQ(fail("delete_account", R"({"id":")" + savings_ + "\"}"), "FOREIGN KEY constraint failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE id = ?1", transfer_), 1);
  EXPECT_EQ(accounts_named("Savings"), 1);
  EXPECT_TRUE(undo_labels().empty());
}

TEST_F(AccountCommandsTest, OpeningBalanceIsBookedRewrittenAndRemoved) {
  auto set = [&](const std::string& account, std::int64_t amount, const std::string& date) {
    return R"({"accountId":")" + account + R"(","amount":)" + std::to_string(amount) + R"(,"date":)" + date + "}";
  };
  const std::string of_savings = R"({"accountId":")" + savings_ + "\"}";
  EXPECT_EQ(ok("set_opening_balance", set(savings_, 0, "\"junk\"")), "null");
  EXPECT_EQ(ok("set_opening_balance", set(savings_, 10000, "\"2024-01-01\"")), "null");
  auto first = ok_json("opening_balance", of_savings);
  EXPECT_EQ(first["amount"], 10000);
  ok("set_opening_balance", set(savings_, 20000, "\"2024-01-02\""));
  auto second = ok_json("opening_balance", of_savings);
  EXPECT_EQ(second["transaction_id"], first["transaction_id"]);
  EXPECT_EQ(second["date"], "2024-01-02");
  EXPECT_EQ(second["reconciled"], true);

  EXPECT_EQ(fail("set_opening_balance", set(savings_, 5, "\"2024-02-30\"")), "input is out of range");
  EXPECT_EQ(fail("set_opening_balance", set("nope", 5, "null")), "not found: account nope");

  ok("set_opening_balance", set(savings_, 0, "null"));
  EXPECT_TRUE(ok_json("opening_balance", of_savings)["transaction_id"].is_null());
}

TEST_F(AccountCommandsTest, OpeningBalancesInOtherLetterCaseIsStillTheOne) {
  const std::string equity = ok_json("opening_balances_account", "{}").get<std::string>();
  ASSERT_EQ(count("UPDATE accounts SET name = 'opening balances' WHERE id = ?1 RETURNING 1", equity), 1);
  auto set = [&](std::int64_t amount) {
    return R"({"accountId":")" + savings_ + R"(","amount":)" + std::to_string(amount) + R"(,"date":"2024-01-01"})";
  };
  ok("set_opening_balance", set(100));
  ok("set_opening_balance", set(200));
  EXPECT_EQ(count("SELECT COUNT(*) FROM postings WHERE account_id = ?1", equity), 1);
  EXPECT_EQ(ok_json("opening_balance", R"({"accountId":")" + savings_ + "\"}")["amount"], 200);
  EXPECT_EQ(ok_json("opening_balances_account", "{}"), equity);
}

}  // namespace
}  // namespace tessary::desktop
