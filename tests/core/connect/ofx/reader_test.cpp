// Reading OFX and QFX text: both file forms, element and leaf scanning, entities, balance times
// and amounts.
#include "core/connect/ofx/reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace tessary::connect::ofx {
namespace {

using namespace std::chrono;

Date ymd(int y, unsigned m, unsigned d) { return Date{year{y}, month{m}, day{d}}; }

const char* kSgml = R"(OFXHEADER:100
DATA:OFXSGML
VERSION:102
ENCODING:USASCII
CHARSET:1252

<OFX>
<SIGNONMSGSRSV1><SONRS><STATUS><CODE>0</STATUS><FI><ORG>WF<FID>3000</FI></SONRS></SIGNONMSGSRSV1>
<BANKMSGSRSV1><STMTTRNRS><TRNUID>1<STMTRS>
<CURDEF>usd
<BANKACCTFROM><BANKID>121000248<ACCTID>000123451234<ACCTTYPE>checking</BANKACCTFROM>
<BANKTRANLIST><DTSTART>20240101<DTEND>20240131120000[-5:EST]
<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240105120000.000[-5:EST]<TRNAMT>-12.50<FITID>A1<NAME>AT&amp;T<MEMO>Phone bill
<STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20240110<TRNAMT>1000.00<FITID>A2<MEMO>PAYROLL
</BANKTRANLIST>
<LEDGERBAL><BALAMT>1234.56<DTASOF>20240131120000.000[-5:EST]</LEDGERBAL>
<AVAILBAL><BALAMT>1200.00<DTASOF>20240131</AVAILBAL>
</STMTRS></STMTTRNRS></BANKMSGSRSV1>
</OFX>
)";

const char* kXml = R"(<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<?OFX OFXHEADER="200" VERSION="211" SECURITY="NONE" OLDFILEUID="NONE" NEWFILEUID="NONE"?>
<OFX>
  <SIGNONMSGSRSV1><SONRS><STATUS><CODE>0</CODE></STATUS>
    <FI><ORG>WF</ORG><FID>3000</FID></FI></SONRS></SIGNONMSGSRSV1>
  <BANKMSGSRSV1><STMTTRNRS><TRNUID>1</TRNUID><STMTRS>
    <CURDEF>usd</CURDEF>
    <BANKACCTFROM><BANKID>121000248</BANKID><ACCTID>000123451234</ACCTID><ACCTTYPE>checking</ACCTTYPE></BANKACCTFROM>
    <BANKTRANLIST><DTSTART>20240101</DTSTART><DTEND>20240131120000[-5:EST]</DTEND>
      <STMTTRN><TRNTYPE>DEBIT</TRNTYPE><DTPOSTED>20240105120000.000[-5:EST]</DTPOSTED><TRNAMT>-12.50</TRNAMT>
        <FITID>A1</FITID><NAME>
          AT&amp;T
        </NAME><MEMO>Phone bill</MEMO></STMTTRN>
      <STMTTRN><TRNTYPE>CREDIT</TRNTYPE><DTPOSTED>20240110</DTPOSTED><TRNAMT>1000.00</TRNAMT><FITID>A2</FITID><MEMO>PAYROLL</MEMO></STMTTRN>
    </BANKTRANLIST>
    <LEDGERBAL><BALAMT>1234.56</BALAMT><DTASOF>20240131120000.000[-5:EST]</DTASOF></LEDGERBAL>
    <AVAILBAL><BALAMT>1200.00</BALAMT><DTASOF>20240131</DTASOF></AVAILBAL>
  </STMTRS></STMTTRNRS></BANKMSGSRSV1>
</OFX>
)";

TEST(OfxDocument, SgmlAndXmlFormsGiveEqualStatements) {
  auto sgml = parse_document(kSgml, std::nullopt);
  auto xml = parse_document(kXml, std::nullopt);
  ASSERT_TRUE(sgml.ok()) << sgml.error().display();
  ASSERT_TRUE(xml.ok()) << xml.error().display();
  // The two texts place the statement at different offsets; everything read from it is equal.
  ASSERT_EQ(sgml->size(), xml->size());
  for (std::size_t i = 0; i < xml->size(); ++i) (*xml)[i].file_position = (*sgml)[i].file_position;
  EXPECT_EQ(*sgml, *xml);

  ASSERT_EQ(sgml->size(), 1u);
  const OfxStatement& s = (*sgml)[0];
  EXPECT_EQ(s.source_account_id, "000123451234");
  EXPECT_EQ(s.account_type, "CHECKING");
  EXPECT_EQ(s.currency, "USD");
  EXPECT_EQ(s.org, "WF");
  EXPECT_EQ(s.fid, "3000");
  EXPECT_EQ(s.start, ymd(2024, 1, 1));
  EXPECT_EQ(s.end, ymd(2024, 1, 31));
  ASSERT_EQ(s.transactions.size(), 2u);
  EXPECT_EQ(s.transactions[0], (OfxTxn{"-12.50", "AT&T", "A1", "Phone bill", std::nullopt, std::nullopt, ymd(2024, 1, 5)}));
  // Without NAME the memo is the name too.
  EXPECT_EQ(s.transactions[1].name, "PAYROLL");
  EXPECT_EQ(s.transactions[1].memo, "PAYROLL");
  EXPECT_EQ(s.ledger_balance, (OfxBalance{"1234.56", "2024-01-31T17:00:00.000Z"}));
  EXPECT_EQ(s.available_balance, (OfxBalance{"1200.00", "2024-01-31T00:00:00.000Z"}));
}

std::string wrap(const std::string& body) { return "<OFX>" + body + "</OFX>"; }

std::string bank(const std::string& acct, const std::string& rest = "") {
  return "<STMTRS><BANKACCTFROM><ACCTID>" + acct + "</BANKACCTFROM>" + rest + "</STMTRS>";
}

TEST(OfxDocument, RefusalsAndStatementOrder) {
  struct Row {
    const char* name;
    std::string text;
    const char* error;  // empty: reads
  };
  const std::vector<Row> rows = {
      {"no OFX tag", "date,amount\n2024-01-01,5\n", "not an OFX or QFX file: there is no <OFX> in it"},
      {"lower-case ofx tag", "<ofx>" + bank("1") + "</ofx>", "not an OFX or QFX file: there is no <OFX> in it"},
      {"UTF-16 bytes", std::string("<\0O\0F\0X\0>\0", 10), "not an OFX or QFX file: there is no <OFX> in it"},
      {"only investments", wrap("<INVSTMTRS><INVACCTFROM><ACCTID>9</INVACCTFROM></INVSTMTRS>"),
       "this is a brokerage statement; bring brokerage activity in through the brokerage's own import"},
      {"nothing", wrap("<SIGNONMSGSRSV1></SIGNONMSGSRSV1>"), "the file holds no bank or card statement"},
      {"statement without ACCTID", wrap(bank("1") + "<STMTRS><BANKACCTFROM><BANKID>5</BANKACCTFROM></STMTRS>"),
       "a statement in the file names no account"},
      {"statement without account", wrap("<STMTRS><CURDEF>USD</STMTRS>"), "a statement in the file names no account"},
      {"investments beside a bank statement", wrap("<INVSTMTRS></INVSTMTRS>" + bank("1")), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = parse_document(decode_file_text(row.text), std::nullopt);
    if (*row.error == '\0') {
      ASSERT_TRUE(got.ok()) << got.error().display();
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_TRUE(got.error().is_invalid());
      EXPECT_EQ(got.error().text(), row.error);
    }
  }

  auto both = parse_document(
      wrap(bank("B1", "<CURDEF>eur") + "<CCSTMTRS><CCACCTFROM><ACCTID>C1</CCACCTFROM><AVAILBAL><BALAMT>0</AVAILBAL></CCSTMTRS>" +
           "<STMTRS><BANKACCTFROM><ACCTID>B2<ACCTTYPE>savings</BANKACCTFROM></STMTRS>"),
      std::nullopt);
  ASSERT_TRUE(both.ok());
  ASSERT_EQ(both->size(), 3u);
  EXPECT_EQ((*both)[0].source_account_id, "C1");
  EXPECT_EQ((*both)[0].account_type, "CREDITCARD");
  EXPECT_EQ((*both)[0].available_balance, (OfxBalance{"0", std::nullopt}));
  EXPECT_EQ((*both)[1].source_account_id, "B1");
  EXPECT_EQ((*both)[1].currency, "EUR");
  EXPECT_EQ((*both)[1].account_type, "CHECKING");
  EXPECT_EQ((*both)[2].account_type, "SAVINGS");
  EXPECT_FALSE((*both)[2].org.has_value());
}

TEST(OfxDocument, TransactionsWithoutDateOrAmountAreDropped) {
  const std::string list =
      "<BANKTRANLIST>"
      "<STMTTRN><TRNAMT>1</STMTTRN>"
      "<STMTTRN><DTPOSTED>202401<TRNAMT>2</STMTTRN>"
      "<STMTTRN><DTPOSTED>20241301<TRNAMT>3</STMTTRN>"
      "<STMTTRN><DTPOSTED>20240230<TRNAMT>4</STMTTRN>"
      "<STMTTRN><DTPOSTED>20240229</STMTTRN>"
      "<STMTTRN><DTPOSTED>20240229235959.5[+13:NZDT]<TRNAMT>6<CORRECTFITID>X<CORRECTACTION>delete</STMTTRN>"
      "</BANKTRANLIST>";
  auto got = parse_document(wrap(bank("1", list)), std::nullopt);
  ASSERT_TRUE(got.ok());
  ASSERT_EQ((*got)[0].transactions.size(), 1u);
  const OfxTxn& t = (*got)[0].transactions[0];
  EXPECT_EQ(t.amount_text, "6");
  EXPECT_EQ(t.posted, ymd(2024, 2, 29));
  EXPECT_EQ(t.correct_fitid, "X");
  EXPECT_EQ(t.correct_action, "DELETE");
  EXPECT_EQ(t.name, "");
}

TEST(OfxLeafValue, EntitiesAndEmptyValues) {
  struct Row {
    const char* text;
    std::optional<std::string> value;
  };
  const std::vector<Row> rows = {
      {"<NAME>\n  AT&amp;T \n</NAME>", "AT&T"},
      {"<NAME>A&nbsp;B", "A B"},
      {"<NAME>caf&#233; caf&#xE9; caf&#XE9;", "caf\xC3\xA9 caf\xC3\xA9 caf\xC3\xA9"},
      {"<NAME>&lt;&gt;&quot;&apos;", "<>\"'"},
      {"<NAME>&copy; &#55296; & &abcdefghij; &; &#-5;", "&copy; &#55296; & &abcdefghij; &; &#-5;"},
      {"<NAME>&#+65;", "A"},
      {"<NAME>&#4294967296;", "&#4294967296;"},
      {"<NAME>&amp;amp;", "&amp;"},
      {"<NAME></NAME>", std::nullopt},
      {"<NAME><MEMO>x", std::nullopt},
      {"<NAMES>x", std::nullopt},
      {"<NAME>tail", "tail"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(leaf_value(row.text, "NAME"), row.value);
  }
}

TEST(OfxElements, NamesMatchWholeTagsAndUnclosedElementsEndAtTheNextOne) {
  EXPECT_EQ(elements("<STMTTRNRS>a</STMTTRNRS><STMTTRN>b</STMTTRN>", "STMTTRN"), (std::vector<std::string_view>{"b"}));
  EXPECT_EQ(elements("<STMTTRN>a<STMTTRN>b<STMTTRN>c", "STMTTRN"), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_EQ(elements("<X>a</X>b<X>c", "X"), (std::vector<std::string_view>{"a", "c"}));
  EXPECT_TRUE(elements("<STMTRS a=1>x</STMTRS>", "STMTRS").empty());

  // Many elements that are never closed read in one pass.
  std::string big = "<OFX><STMTRS><BANKACCTFROM><ACCTID>1<BANKTRANLIST>";
  for (int i = 0; i < 100000; ++i) big += "<STMTTRN><DTPOSTED>20240101<TRNAMT>1";
  auto got = parse_document(big, std::nullopt);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ((*got)[0].transactions.size(), 100000u);
}

TEST(OfxFileText, InvalidUtf8ReadsAsWindows1252) {
  EXPECT_EQ(decode_file_text("\x80 caf\xE9"), "\xE2\x82\xAC caf\xC3\xA9");
  EXPECT_EQ(decode_file_text("\x81\x8D"), "\xC2\x81\xC2\x8D");
  EXPECT_EQ(decode_file_text("caf\xC3\xA9"), "caf\xC3\xA9");
}

// Pins this process's zone for the tests of local time.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(OfxBalanceTime, BracketsFileTimeAndLocalZone) {
  const ScopedZone zone("America/New_York");
  const auto day = sys_days{ymd(2024, 1, 31)};
  struct Row {
    const char* dtasof;
    FileTime file_time;
    std::optional<std::string> as_of;
  };
  const std::vector<Row> rows = {
      {"20240131120000.000[-5:EST]", std::nullopt, "2024-01-31T17:00:00.000Z"},
      {"20240131120000[+5.5:IST]", std::nullopt, "2024-01-31T06:30:00.000Z"},
      {"20240131[0:GMT]", std::nullopt, "2024-01-31T00:00:00.000Z"},
      {"20240131", std::nullopt, "2024-01-31T00:00:00.000Z"},
      {"2024013", std::nullopt, std::nullopt},
      {"20240231", std::nullopt, std::nullopt},
      {"20240131250000", std::nullopt, std::nullopt},
      // 310 minutes to the file time round to 300: the bank wrote in UTC-5.
      {"20240131120000", day + hours{17} + minutes{10}, "2024-01-31T17:00:00.000Z"},
      // Sixteen hours apart: this computer's zone (New York, UTC-5 in January) decides.
      {"20240131120000", day + hours{28}, "2024-01-31T17:00:00.000Z"},
      {"20240131120000", std::nullopt, "2024-01-31T17:00:00.000Z"},
      // A wall time that does not exist in New York (spring forward) is taken as written.
      {"20240310023000", std::nullopt, "2024-03-10T02:30:00.000Z"},
      {"20240131120000[x:EST]", std::nullopt, "2024-01-31T17:00:00.000Z"},
      // Days the system clock cannot count, with and without a file time or a zone pushing them out.
      {"40240101120000", std::nullopt, std::nullopt},
      {"40240101120000", day, std::nullopt},
      {"16000101", std::nullopt, std::nullopt},
      {"22620101[-999999:X]", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dtasof);
    const std::string text = std::string("<LEDGERBAL><BALAMT>1<DTASOF>") + row.dtasof + "</LEDGERBAL>";
    const auto b = read_balance(text, "LEDGERBAL", row.file_time);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->as_of, row.as_of);
  }
  EXPECT_FALSE(read_balance("<LEDGERBAL><DTASOF>20240131</LEDGERBAL>", "LEDGERBAL", std::nullopt).has_value());
}

TEST(OfxAmount, ReadsBankAmountTexts) {
  struct Row {
    const char* text;
    std::uint32_t minor;
    std::optional<std::int64_t> amount;
  };
  const std::vector<Row> rows = {
      {"-12.50", 2, -1250}, {" +12.5 ", 2, 1250}, {"12,34", 2, 1234}, {"1,234.56", 2, 123456},
      {".5", 2, 50}, {"12.", 2, 1200}, {"10.005", 2, 1001}, {"-10.005", 2, -1001},
      {"10.004999", 2, 1000}, {"1 234.56", 2, 123456}, {"0.5", 0, 1}, {"-2.5", 0, -3},
      {"1,234,567", 2, std::nullopt}, {"(5.00)", 2, std::nullopt}, {"5.00-", 2, std::nullopt},
      {"", 2, std::nullopt}, {".", 2, std::nullopt}, {"-", 2, std::nullopt}, {"--5", 2, std::nullopt},
      {"1.2.3", 2, std::nullopt}, {"92233720368547758.07", 2, 9223372036854775807},
      {"92233720368547758.08", 2, std::nullopt}, {"92233720368547758.075", 2, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(parse_amount(row.text, row.minor), row.amount);
  }
}

}  // namespace
}  // namespace tessary::connect::ofx
