#include "core/connect/ibkr/flex.h"

#include <gtest/gtest.h>

namespace tessary::connect::ibkr {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

Date ymd(int y, unsigned m, unsigned d) { return Date{year{y}, month{m}, day{d}}; }

FlexStatement one(std::string_view rows, std::string_view statement_attrs = "accountId=\"U1\" toDate=\"20240131\"") {
  const std::string xml = "<FlexQueryResponse><FlexStatements><FlexStatement " + std::string(statement_attrs) + ">" +
                          std::string(rows) + "</FlexStatement></FlexStatements></FlexQueryResponse>";
  auto parsed = parse_flex_statement(xml);
  EXPECT_TRUE(parsed.ok()) << parsed.error().display();
  EXPECT_EQ(parsed->size(), 1u);
  return parsed->empty() ? FlexStatement{} : (*parsed)[0];
}

TEST(FlexReader, StatementsAreFoundAtAnyDepthInDocumentOrder) {
  auto none = parse_flex_statement("<FlexQueryResponse/>");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  auto two = parse_flex_statement(
      "<R><FlexStatement accountId=\"A\"><Trade tradeID=\"1\" tradeDate=\"20240102\"/></FlexStatement>"
      "<x:FlexStatement xmlns:x=\"u\" accountId=\"B\"><Trade tradeID=\"2\" tradeDate=\"20240103\"/></x:FlexStatement></R>");
  ASSERT_TRUE(two.ok());
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].trades.at(0).accountId, "A");
  EXPECT_EQ((*two)[1].trades.at(0).accountId, "B");
}

TEST(FlexReader, RefusesWhatIsNotPlainXml) {
  for (std::string_view text : {"", "<a>", "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>",
                                "<!DOCTYPE FlexQueryResponse><FlexQueryResponse/>"}) {
    SCOPED_TRACE(text);
    auto parsed = parse_flex_statement(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_TRUE(parsed.error().is_invalid());
    EXPECT_EQ(parsed.error().display().rfind("IBKR statement is not XML: ", 0), 0u) << parsed.error().display();
  }
}

TEST(FlexReader, TradeRowRules) {
  const FlexStatement s = one(
      "<Trades>"
      "<Trade tradeID=\"t1\" tradeDate=\"20240105\" dateTime=\"20240104;093001\" symbol=\"AAPL\" currency=\"USD\""
      " quantity=\"1,000\" tradePrice=\"185.5\" ibCommission=\"-1\" netCash=\"-185501\" ibOrderID=\" 77 \"/>"
      "<Trade tradeID=\"t2\" assetCategory=\"fut\" tradeDate=\"20240105\" dateTime=\"20240104;170000\" orderID=\"9\"/>"
      "<Trade tradeID=\"t3\" levelOfDetail=\"execution\" tradeDate=\"20240105\"/>"
      "<Trade tradeID=\"t4\" levelOfDetail=\"ORDER\" tradeDate=\"20240105\"/>"
      "<Trade tradeID=\"t5\" tradeDate=\"\" dateTime=\"20240104;093000\"/>"
      "<Trade tradeID=\"\" transactionID=\"x6\" levelOfDetail=\"EXECUTION\" tradeDate=\"2024-01-06\" accountId=\"\"/>"
      "<Trade tradeDate=\"20240105\"/>"
      "<Trade tradeID=\"t8\" orderTime=\"20240104;1015\"/>"
      "</Trades>");
  ASSERT_EQ(s.trades.size(), 3u);
  const FlexTrade& stock = s.trades[0];
  EXPECT_EQ(stock.date, ymd(2024, 1, 5));  // tradeDate first for stocks
  EXPECT_EQ(stock.time, (FlexTime{9, 30, 1}));
  EXPECT_EQ(stock.accountId, "U1");
  EXPECT_EQ(stock.quantity, 1000);
  EXPECT_EQ(stock.ibOrderID, "77");
  const FlexTrade& fut = s.trades[1];
  EXPECT_EQ(fut.date, ymd(2024, 1, 4));  // dateTime first for futures
  EXPECT_EQ(fut.ibOrderID, "9");
  EXPECT_EQ(s.trades[2].tradeID, "x6");
  EXPECT_EQ(s.trades[2].accountId, "");  // present though empty
  EXPECT_EQ(s.trades[2].date, ymd(2024, 1, 6));
}

TEST(FlexReader, CashAndTransferRows) {
  const FlexStatement s = one(
      "<CashTransaction transactionID=\"c1\" settleDate=\"20240110\" type=\"Dividends\" amount=\"12.5\"/>"
      "<CashTransaction transactionID=\"c2\" levelOfDetail=\"SUMMARY\" reportDate=\"20240110\"/>"
      "<CashTransaction transactionID=\"c3\"/>"
      "<CashTransaction transactionID=\"c4\" dateTime=\"bad\" reportDate=\"20240110\"/>"
      "<Transfer transactionID=\"x1\" date=\"20240111\" direction=\"out\" quantity=\"10\" type=\"ACATS\" description=\"\"/>"
      "<Transfer transactionID=\"x2\" date=\"20240111\" direction=\"in\" quantity=\"10\"/>"
      "<Transfer transactionID=\"x3\" date=\"20240111\" direction=\"OUT\" quantity=\"-10\" levelOfDetail=\"ANY\"/>"
      "<Transfer date=\"20240111\" quantity=\"1\"/>");
  ASSERT_EQ(s.cash.size(), 1u);
  EXPECT_EQ(s.cash[0].date, ymd(2024, 1, 10));
  EXPECT_EQ(s.cash[0].amount, 12.5);
  ASSERT_EQ(s.transfers.size(), 3u);
  EXPECT_EQ(s.transfers[0].quantity, -10);
  EXPECT_EQ(s.transfers[0].description, "ACATS");
  EXPECT_EQ(s.transfers[1].quantity, 10);
  EXPECT_EQ(s.transfers[2].quantity, -10);
}

TEST(FlexReader, BalancesTakeTheLatestNetAssetValue) {
  const FlexStatement s = one(
      "<EquitySummaryByReportDateInBase reportDate=\"20240130\" total=\"1\"/>"
      "<EquitySummaryByReportDateInBase reportDate=\"20240131\" total=\"2\"/>"
      "<EquitySummaryByReportDateInBase reportDate=\"20240131\" total=\"3\"/>"
      "<EquitySummaryByReportDateInBase reportDate=\"\" total=\"9\"/>"
      "<CashReportCurrency currency=\"base_summary\" endingCash=\"5\"/>"
      "<CashReportCurrency currency=\"USD\" endingCash=\"1,500.25\" toDate=\"20240115\"/>"
      "<CashReportCurrency endingCash=\"7\"/>"
      "<OpenPosition assetCategory=\"FUT\" symbol=\"ESH4\" markPrice=\"4512.25\" reportDate=\"20240131\" levelOfDetail=\"LOT\"/>");
  ASSERT_EQ(s.balances.size(), 2u);
  EXPECT_EQ(s.balances[0].currency, "");
  EXPECT_EQ(s.balances[0].date, ymd(2024, 1, 31));
  EXPECT_EQ(s.balances[0].nav, 3.0);
  EXPECT_EQ(s.balances[1].endingCash, 1500.25);
  EXPECT_EQ(s.balances[1].date, ymd(2024, 1, 15));
  ASSERT_EQ(s.positions.size(), 1u);
  EXPECT_EQ(s.positions[0].markPrice, 4512.25);

  const FlexStatement bare = one("<CashReportCurrency currency=\"USD\"/>", "accountId=\"U1\"");
  EXPECT_FALSE(bare.balances.at(0).nav.has_value());
  EXPECT_FALSE(bare.balances.at(0).date.has_value());
}

TEST(FlexReader, DatesTimesAndNumbers) {
  struct DateCase {
    std::string_view text;
    std::optional<Date> want;
  };
  for (const DateCase& c : std::initializer_list<DateCase>{
           {"20240115", ymd(2024, 1, 15)},
           {" 20240115;093000", ymd(2024, 1, 15)},
           {"2024-01-15", ymd(2024, 1, 15)},
           {"2024-01-15, 09:30:00", ymd(2024, 1, 15)},
           {"01/15/2024", std::nullopt},
           {"2024-1-5", std::nullopt},
           {"", std::nullopt},
           {"20240230", std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_flex_date(c.text), c.want);
  }
  struct TimeCase {
    std::string_view text;
    std::optional<FlexTime> want;
  };
  for (const TimeCase& c : std::initializer_list<TimeCase>{
           {"20240115;093000", FlexTime{9, 30, 0}},
           {"20240115;0930", FlexTime{9, 30, 0}},
           {"2024-01-15 09:30:05", FlexTime{9, 30, 5}},
           {"20240115", std::nullopt},
           {"093000", std::nullopt},
           {"20240115093000", std::nullopt},
           {"20240115;256000", std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_flex_time(c.text), c.want);
  }
  EXPECT_EQ(flex_number("1,234.5"), 1234.5);
  EXPECT_EQ(flex_number("  -2.5 "), -2.5);
  EXPECT_EQ(flex_number("12 345"), 0);
  EXPECT_EQ(flex_number(""), 0);
  EXPECT_EQ(flex_number("nan"), 0);
  EXPECT_EQ(flex_number(std::nullopt), 0);
}

}  // namespace
}  // namespace tessary::connect::ibkr
