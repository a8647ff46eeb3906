#include "core/connect/ibkr/import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "core/category_tree/tree.h"
#include "core/connect/ibkr/rows.h"
#include "core/connect/queue.h"
#include "tests/core/connect/ibkr/ibkr_fixture.h"

namespace tessary::connect::ibkr {
namespace {

using testing::IbkrLedgerTest;

class IbkrImportTest : public IbkrLedgerTest {
 protected:
  void SetUp() override {
    IbkrLedgerTest::SetUp();
    broker_ = account("IBKR Margin");
  }

  ActivityImportCounts run(const std::vector<FlexStatement>& statements) {
    auto counts = import_flex_statements(db_, statements);
    EXPECT_TRUE(counts.ok()) << counts.error().display();
    return counts.ok() ? *counts : ActivityImportCounts{};
  }

  std::optional<std::int64_t> amount_of(const std::string& native_id) {
    return integer("SELECT amount FROM pending_txns WHERE native_id = ?1", native_id);
  }

  std::string broker_;
};

constexpr const char* kFutures =
    "<Trade tradeID=\"open\" currency=\"USD\" assetCategory=\"FUT\" symbol=\"ESH4\" dateTime=\"20240102;093000\""
    " buySell=\"BUY\" quantity=\"2\" tradePrice=\"4700\" ibCommission=\"-4.20\" fifoPnlRealized=\"0\" ibOrderID=\"11\"/>";
constexpr const char* kFuturesClose =
    "<Trade tradeID=\"close\" currency=\"USD\" assetCategory=\"FUT\" symbol=\"ESH4\" dateTime=\"20240103;093000\""
    " buySell=\"SELL\" quantity=\"-2\" tradePrice=\"4710\" ibCommission=\"-4.20\" fifoPnlRealized=\"991.60\"/>";

TEST_F(IbkrImportTest, EmptyStatementsWriteNothing) {
  EXPECT_EQ(run({}), ActivityImportCounts{});
  EXPECT_EQ(count("link_accounts"), 0);
}

TEST_F(IbkrImportTest, FuturesCloseCarriesBothCommissions) {
  EXPECT_EQ(run(statement(std::string(kFutures) + kFuturesClose)), (ActivityImportCounts{2, 0, 0}));
  EXPECT_EQ(amount_of("trade:open"), 0);
  EXPECT_EQ(integer("SELECT fees FROM pending_txns WHERE native_id = 'trade:open'"), 420);
  EXPECT_EQ(integer("SELECT quantity_e8 FROM pending_txns WHERE native_id = 'trade:open'"), 200000000);
  EXPECT_EQ(text("SELECT action FROM pending_txns WHERE native_id = 'trade:open'"), "FutFill");
  EXPECT_EQ(amount_of("trade:close"), 100000);
  EXPECT_EQ(integer("SELECT quantity_e8 FROM pending_txns WHERE native_id = 'trade:close'"), -200000000);
  EXPECT_EQ(text("SELECT order_id FROM fill_orders WHERE native_id = 'trade:open'"), "11");
  // The link was made with the one fitting account, enabled.
  EXPECT_EQ(text("SELECT account_id FROM link_accounts WHERE source_account_id = 'U1:USD'"), broker_);
  EXPECT_EQ(text("SELECT name FROM link_accounts WHERE source_account_id = 'U1:USD'"), "IBKR U1 USD");
}

TEST_F(IbkrImportTest, FuturesCloseWithoutItsOpening) {
  run(statement(kFuturesClose));
  EXPECT_EQ(amount_of("trade:close"), 99580);
}

TEST_F(IbkrImportTest, ShortOpenedAndCoveredKeepsBothCommissions) {
  run(statement(
      "<Trade tradeID=\"s1\" currency=\"USD\" assetCategory=\"FUT\" symbol=\"ESH4\" dateTime=\"20240102;093000\""
      " buySell=\"SELL\" quantity=\"-1\" ibCommission=\"-2.10\" fifoPnlRealized=\"0\"/>"
      "<Trade tradeID=\"s2\" currency=\"USD\" assetCategory=\"FUT\" symbol=\"ESH4\" dateTime=\"20240103;093000\""
      " buySell=\"BUY\" quantity=\"1\" ibCommission=\"-2.10\" fifoPnlRealized=\"100\"/>"));
  EXPECT_EQ(amount_of("trade:s2"), 10420);  // 100 + 2.10 + 2.10
}

TEST_F(IbkrImportTest, ActionsFollowSideAndOpenClose) {
  struct Case {
    const char* buy_sell;
    const char* quantity;
    const char* indicator;
    const char* action;
  };
  const Case cases[] = {
      {"SELL", "-1", "C", "Sell"},  {"SELL", "-1", "O", "ShtSell"}, {"SELL", "-1", "C;O", "ShtSell"},
      {"BUY", "1", "c", "CvrShrt"}, {"BUY", "1", "C;O", "Buy"},     {"BUY", "1", "O", "Buy"},
      {"BUY", "1", "", "Buy"},      {"", "-5", "", "Sell"},          {"SELL", "5", "", "Sell"},
  };
  std::string rows;
  int i = 0;
  for (const Case& c : cases) {
    rows += "<Trade tradeID=\"a" + std::to_string(i++) + "\" currency=\"USD\" assetCategory=\"OPT\" symbol=\"X\""
            " tradeDate=\"20240105\" netCash=\"-10\" buySell=\"" + c.buy_sell + "\" quantity=\"" + c.quantity +
            "\" openCloseIndicator=\"" + c.indicator + "\"/>";
  }
  run(statement(rows));
  i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(i));
    const std::string id = "trade:a" + std::to_string(i++);
    EXPECT_EQ(text("SELECT action FROM pending_txns WHERE native_id = ?1", id), c.action);
    EXPECT_EQ(amount_of(id), -1000);
    EXPECT_GT(integer("SELECT quantity_e8 FROM pending_txns WHERE native_id = ?1", id).value_or(0), 0);
  }
}

TEST_F(IbkrImportTest, TransfersAndCashLines) {
  run(statement(
      "<Transfer transactionID=\"x1\" currency=\"USD\" symbol=\"MSFT\" date=\"20240105\" quantity=\"-10\""
      " positionAmount=\"-4000\"/>"
      "<Transfer transactionID=\"x2\" currency=\"USD\" symbol=\"\" date=\"20240105\" quantity=\"10\"/>"
      "<Transfer transactionID=\"x3\" currency=\"USD\" date=\"20240105\" cashTransfer=\"500\" description=\"ACH\"/>"
      "<CashTransaction transactionID=\"c1\" currency=\"USD\" type=\"Dividends\" symbol=\"AAPL\" amount=\"24\" dateTime=\"20240110\"/>"
      "<CashTransaction transactionID=\"c2\" currency=\"USD\" type=\"Withholding Tax\" amount=\"-3.6\" dateTime=\"20240110\"/>"
      "<CashTransaction transactionID=\"c3\" currency=\"USD\" type=\"Dividend Withholding\" amount=\"-1\" dateTime=\"20240110\"/>"
      "<CashTransaction transactionID=\"c4\" currency=\"USD\" type=\"Accrual\" amount=\"5\" dateTime=\"20240110\"/>"
      "<CashTransaction transactionID=\"c5\" currency=\"USD\" type=\"Other\" amount=\"0.004\" dateTime=\"20240110\"/>"));
  EXPECT_EQ(count("pending_txns"), 5);
  EXPECT_EQ(text("SELECT action FROM pending_txns WHERE native_id = 'transfer:x1'"), "ShrsOut");
  EXPECT_EQ(amount_of("transfer:x1"), 400000);
  EXPECT_EQ(text("SELECT description FROM pending_txns WHERE native_id = 'transfer:x1'"), "Transfer out");
  EXPECT_EQ(text("SELECT description FROM pending_txns WHERE native_id = 'transfer:x3'"), "Transfer in ACH");
  EXPECT_EQ(text("SELECT kind FROM pending_txns WHERE native_id = 'transfer:x3'"), "cash");
  EXPECT_EQ(text("SELECT action FROM pending_txns WHERE native_id = 'cash:c1'"), "Div");
  EXPECT_EQ(text("SELECT kind FROM pending_txns WHERE native_id = 'cash:c3'"), "cash");
  auto tax = category_tree::ensure_invest_category(db_, category_tree::InvestCategory::TaxWithheld);
  ASSERT_TRUE(tax.ok());
  EXPECT_EQ(text("SELECT category_id FROM pending_txns WHERE native_id = 'cash:c2'"), *tax);
}

TEST_F(IbkrImportTest, ReimportCountsAlreadyAndUnmappedPairs) {
  const auto s = statement(std::string(kFutures) +
                           "<Trade tradeID=\"e1\" currency=\"EUR\" symbol=\"SAP\" tradeDate=\"20240105\" quantity=\"1\"/>");
  EXPECT_EQ(run(s), (ActivityImportCounts{1, 0, 1}));
  EXPECT_EQ(integer("SELECT enabled FROM link_accounts WHERE source_account_id = 'U1:EUR'"), 0);
  EXPECT_EQ(run(s), (ActivityImportCounts{0, 1, 1}));
  // Accepted rows are known by their imported id.
  ASSERT_TRUE(db_.execute("DELETE FROM pending_txns").ok());
  ASSERT_TRUE(record_imported_id(db_, "ibkr", "trade:open", std::nullopt).ok());
  EXPECT_EQ(run(s), (ActivityImportCounts{0, 1, 1}));
}

TEST_F(IbkrImportTest, LinkIsProposedOnlyWhenOneAccountFits) {
  account("ibkr ira", ledger::AccountKind::Retirement);
  run(statement(kFutures));
  EXPECT_EQ(integer("SELECT enabled FROM link_accounts"), 0);
  EXPECT_FALSE(text("SELECT account_id FROM link_accounts").has_value());
}

TEST_F(IbkrImportTest, BalancesAndMarkPrices) {
  ASSERT_EQ(setenv("TZ", "EST5EDT", 1), 0);
  tzset();
  const std::string es = security("E-mini March", "ESH4");
  run(statement(std::string(kFutures) +
                "<EquitySummaryByReportDateInBase reportDate=\"20240131\" total=\"125000.50\"/>"
                "<CashReportCurrency currency=\"BASE_SUMMARY\" endingCash=\"1\"/>"
                "<CashReportCurrency currency=\"USD\" endingCash=\"1500.25\"/>"
                "<OpenPosition assetCategory=\"fut\" symbol=\"ESH4\" markPrice=\"4512.25\" reportDate=\"20240131\"/>"
                "<OpenPosition assetCategory=\"STK\" symbol=\"ESH4\" markPrice=\"1\" reportDate=\"20240130\"/>"
                "<OpenPosition assetCategory=\"FUT\" symbol=\"  \" markPrice=\"1\" reportDate=\"20240130\"/>"));
  EXPECT_EQ(integer("SELECT bank_current FROM link_accounts"), 12500050);
  EXPECT_EQ(integer("SELECT bank_available FROM link_accounts"), 150025);
  EXPECT_EQ(text("SELECT bank_as_of FROM link_accounts"), "2024-02-01T04:59:00+00:00");
  EXPECT_EQ(text("SELECT bank_type FROM link_accounts"), "brokerage");
  EXPECT_EQ(integer("SELECT price_e6 FROM prices WHERE security_id = ?1 AND source = 'ibkr-mark'", es), 4512250000);
  EXPECT_EQ(count("prices"), 1);
  unsetenv("TZ");
  tzset();
}

TEST_F(IbkrImportTest, TradeDescription) {
  FlexTrade t;
  t.quantity = 100;
  t.symbol = "AAPL";
  t.tradePrice = 185.5;
  t.description = "APPLE INC";
  t.time = FlexTime{9, 30, 1};
  EXPECT_EQ(trade_description(t), "Bought 100 AAPL @ 185.5 · APPLE INC · 09:30:01 ET");
  t.quantity = -0.5;
  t.description.clear();
  t.time.reset();
  EXPECT_EQ(trade_description(t), "Sold 0.5 AAPL @ 185.5");
}

TEST(IbkrNumbers, ConversionRoundsAndSaturates) {
  EXPECT_EQ(to_units(1.005, 100), 100);  // 100.49999... in binary
  EXPECT_EQ(to_units(-2.5, 1), -3);
  EXPECT_EQ(to_units(2.5, 1), 3);
  EXPECT_EQ(to_units(1e30, 1), INT64_MAX);
  EXPECT_EQ(to_units(-1e30, 1), INT64_MIN);
  EXPECT_EQ(to_units(std::nan(""), 1), 0);
  EXPECT_EQ(to_units(0.000000001, kQuantityScale), 0);
  EXPECT_EQ(plain_number(100.0), "100");
  EXPECT_EQ(plain_number(-3.5), "-3.5");
  EXPECT_EQ(plain_number(1e21), "1000000000000000000000");
}

TEST_F(IbkrLedgerTest, CashTypeCategories) {
  auto interest = ledger::ensure_category_path(db_, "Interest Income", ledger::AccountKind::Income);
  auto margin = category_tree::ensure_invest_category(db_, category_tree::InvestCategory::MarginInterest);
  auto tax = category_tree::ensure_invest_category(db_, category_tree::InvestCategory::TaxWithheld);
  auto fees = category_tree::ensure_invest_category(db_, category_tree::InvestCategory::Fees);
  ASSERT_TRUE(interest.ok() && margin.ok() && tax.ok() && fees.ok());
  struct Case {
    const char* type;
    std::optional<std::string> want;
  };
  for (const Case& c : {Case{"", std::nullopt}, Case{"Withholding Tax on Interest", *tax},
                        Case{"Credit Interest Paid", *margin}, Case{"Credit Interest", *interest},
                        Case{"Other Fees", *fees}, Case{"Deposits", std::nullopt}}) {
    SCOPED_TRACE(c.type);
    auto got = category_for_cash_type(db_, c.type);
    ASSERT_TRUE(got.ok()) << got.error().display();
    EXPECT_EQ(*got, c.want);
  }
}

}  // namespace
}  // namespace tessary::connect::ibkr
