#include "core/connect/plaid/records.h"

#include <gtest/gtest.h>

namespace tessary::connect::plaid {
namespace {

using nlohmann::json;

TEST(PlaidReaders, TransactionsTakeWhatTheyCanAndSkipTheRest) {
  const json rows = json::parse(R"([
    {"transaction_id":"a","account_id":"x","date":null,"authorized_date":"2024-03-01","amount":12,
     "merchant_name":"   ","name":"  kept  "},
    {"transaction_id":"b","account_id":"x","amount":3},
    {"transaction_id":"c","account_id":"x","date":"2024-03-02","amount":"4.5"},
    7,
    {"transaction_id":"d","account_id":"x","date":"2024-03-03","amount":-1.25,"merchant_name":" Shop ",
     "pending":true,"iso_currency_code":""}
  ])");
  const std::vector<PlaidTransaction> read = read_transactions(rows);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].date, "2024-03-01");
  EXPECT_EQ(read[0].amount, 12.0);
  EXPECT_EQ(read[0].merchant_name, std::nullopt);
  EXPECT_EQ(read[0].name, "  kept  ");
  EXPECT_EQ(read[1].merchant_name, "Shop");
  EXPECT_TRUE(read[1].pending);
  EXPECT_EQ(read[1].iso_currency_code, "");
}

TEST(PlaidReaders, AccountsHoldingsSecurities) {
  const json accounts = json::parse(R"([
    {"account_id":"1","official_name":"","name":"Plain","balances":{"current":null,"available":10}},
    {"account_id":"2","official_name":"Official","name":"Plain","mask":""}
  ])");
  const std::vector<PlaidAccount> a = read_accounts(accounts);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].name, "Plain");
  EXPECT_EQ(a[0].current, std::nullopt);
  EXPECT_EQ(a[0].available, 10.0);
  EXPECT_EQ(a[1].name, "Official");
  EXPECT_EQ(a[1].mask, "");

  const PlaidHoldings h = read_holdings(json::parse(R"({
    "holdings":[{"account_id":"a","security_id":"s","institution_price":2},{"account_id":"a","security_id":"s"}],
    "securities":[{"security_id":"s","name":" Fund ","ticker_symbol":"","type":""}]})"));
  ASSERT_EQ(h.holdings.size(), 1u);
  EXPECT_EQ(h.holdings[0].quantity, 0.0);
  ASSERT_EQ(h.securities.size(), 1u);
  EXPECT_EQ(h.securities[0].name, "Fund");
  EXPECT_EQ(h.securities[0].ticker_symbol, std::nullopt);
  EXPECT_EQ(h.securities[0].type, "");
}

TEST(PlaidReaders, StatementPeriodsAndAccountNames) {
  const json answer = json::parse(R"({"accounts":[
    {"account_id":"a","statements":[
      {"statement_id":"1","year":"2025","month":3},
      {"statement_id":"2","year":2025.0,"month":3},
      {"statement_id":"3","year":2025,"month":13},
      {"statement_id":"4","year":"+25","month":"-1"},
      {"year":2025,"month":1}]},
    {"account_id":"b","account_name":"Visa","account_mask":"","statements":[{"statement_id":"5","year":999,"month":1}]}
  ]})");
  const std::vector<PlaidStatement> s = read_statements(answer);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].period, "2025-03");
  EXPECT_EQ(s[0].account_name, "account");
  EXPECT_EQ(s[1].period, "2025-13");
  EXPECT_EQ(s[2].period, "0025--01");
  EXPECT_EQ(s[3].account_name, "Visa");
  EXPECT_EQ(s[3].account_mask, std::nullopt);
  EXPECT_EQ(s[3].period, "0999-01");
}

TEST(PlaidReaders, InstitutionAndNonObjects) {
  auto inst = read_institution(json::parse(
      R"({"institution":{"institution_id":"ins_1","name":"Bank","products":["transactions","statements",5],"logo":""}})"));
  ASSERT_TRUE(inst);
  EXPECT_EQ(inst->products, (std::vector<std::string>{"transactions", "statements"}));
  EXPECT_EQ(inst->logo, std::nullopt);
  for (const json& odd : {json(nullptr), json(3), json::array(), json("x")}) {
    EXPECT_FALSE(read_institution(odd));
    EXPECT_TRUE(read_sync_page(odd).added.empty());
    EXPECT_EQ(read_investment_transactions(odd).total, 0u);
    EXPECT_TRUE(read_statements(odd).empty());
  }
  EXPECT_EQ(read_investment_transactions(json::parse(R"({"total_investment_transactions":-3})")).total, 0u);
  EXPECT_EQ(read_investment_transactions(json::parse(R"({"total_investment_transactions":2.5})")).total, 0u);
}

}  // namespace
}  // namespace tessary::connect::plaid
