// The QIF reader: decoding of bytes, dates, and the reading of records, headers and warnings.
#include "core/qif/parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessary::qif {
namespace {

std::string date_text(const Date& d) { return ledger::format_date(d); }

TEST(QifDecode, PicksTheEncodingAndReplacesWhatDoesNotDecode) {
  struct Row {
    const char* name;
    std::string in;
    std::string want;
  } rows[] = {
      {"plain UTF-8 unchanged", "D1/2/24\n", "D1/2/24\n"},
      {"UTF-8 mark dropped", "\xEF\xBB\xBFPcaf\xC3\xA9", "Pcaf\xC3\xA9"},
      {"invalid UTF-8 reads as windows-1252", "Pcaf\xE9", "Pcaf\xC3\xA9"},
      {"windows-1252 euro and quote", "\x80\x93", "\xE2\x82\xAC\xE2\x80\x9C"},
      {"bytes windows-1252 leaves undefined", "a\x81" "b\x8D\xE9", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xC3\xA9"},
      {"UTF-16LE with its mark", std::string("\xFF\xFE" "P\0\xE9\0", 6), "P\xC3\xA9"},
      {"UTF-16BE with its mark", std::string("\xFE\xFF\0P\0\xE9", 6), "P\xC3\xA9"},
      {"odd-length UTF-16LE: the last byte is replaced", std::string("\xFF\xFEP\0Q", 5), "P\xEF\xBF\xBD"},
      {"lone high surrogate", std::string("\xFF\xFE\x00\xD8P\0", 6), "\xEF\xBF\xBDP"},
      {"lone low surrogate at the end", std::string("\xFF\xFEP\0\x00\xDC", 6), "P\xEF\xBF\xBD"},
      {"NUL is kept in UTF-8", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"a second UTF-8 mark before broken bytes", "\xEF\xBB\xBF\xEF\xBB\xBF" "a\xFF", "a\xEF\xBF\xBD"},
      // Behind a second mark the text is read as UTF-8; what is not UTF-8 is replaced byte by
      // byte, whatever the C library's decoder would let through.
      {"a second UTF-8 mark before a code point beyond U+10FFFF",
       "\xEF\xBB\xBF\xEF\xBB\xBF" "a\xF6\xB3\xA4\xB3" "b\xF4\x90\x80\x80\xFF",
       "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a second UTF-8 mark before an overlong form, a surrogate and a cut sequence",
       "\xEF\xBB\xBF\xEF\xBB\xBF" "\xC0\xAF\xED\xA0\x80\xC3\xA9\xE2\x82",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate written in UTF-8 is not UTF-8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"UTF-16LE saved with two marks", std::string("\xFF\xFE\xFF\xFE" "P\0", 6), "P"},
      {"UTF-8 saved with two marks", "\xEF\xBB\xBF\xEF\xBB\xBFP", "P"},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decode_text(row.in), row.want);
  }
}

TEST(QifDate, ReadsTheShortFormsAndRefusesTheRest) {
  struct Row {
    const char* in;
    bool day_first;
    const char* want;  // nullptr: refused
  } rows[] = {
      {"1/15/24", false, "2024-01-15"},
      {"1/15'24", false, "2024-01-15"},
      {"1/15/99", false, "1999-01-15"},
      {"1/15/49", false, "2049-01-15"},
      {"1/15/50", false, "1950-01-15"},
      {"1/15'99", false, "2099-01-15"},
      {"12/31'1999", false, "1999-12-31"},
      {" 1/ 5/24", false, "2024-01-05"},
      {"1.15.2024", false, "2024-01-15"},
      {"01-15-2024", false, "2024-01-15"},
      {"05-06-24", false, "2024-05-06"},
      {"2024-01-15", false, "2024-01-15"},
      {"2024-1-5", false, "2024-01-05"},
      {"  2024-1-5  ", false, "2024-01-05"},
      {"15/1/24", false, "2024-01-15"},
      {"+1/+15/24", false, "2024-01-15"},
      {"1/15/024", false, "0024-01-15"},
      {"2/29/24", false, "2024-02-29"},
      {"1/2/24", true, "2024-02-01"},
      {"1/15/24", true, "2024-01-15"},
      {"12/31/9999", false, "9999-12-31"},
      {"13/13/24", false, nullptr},
      {"2/30/24", false, nullptr},
      {"2/29/23", false, nullptr},
      {"2024/01/15", false, nullptr},
      {"20240115", false, nullptr},
      {"1/15/'24", false, nullptr},
      {"", false, nullptr},
      {"1//24", false, nullptr},
      {"1/+/24", false, nullptr},
      {"1/x5/24", false, nullptr},
      {"0/15/24", false, nullptr},
      {"1/15/10000", false, nullptr},
      {"1/15/4294967295", false, nullptr},
      {"1/15/4294967296", false, nullptr},
      {"2024-02-30", false, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    auto got = parse_qif_date(row.in, row.day_first);
    if (row.want == nullptr) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().kind(), CoreError::Kind::Date);
      EXPECT_EQ(got.error().text(), std::string(ledger::trim_text(row.in)));
    } else {
      ASSERT_TRUE(got.ok()) << got.error().display();
      EXPECT_EQ(date_text(*got), row.want);
    }
  }
}

QifFile read(const std::string& text) {
  auto file = parse_qif(text, false);
  EXPECT_TRUE(file.ok()) << file.error().display();
  return file.ok() ? std::move(*file) : QifFile{};
}

TEST(QifReader, EmptyTextsGiveAnEmptyFile) {
  for (const char* text : {"", "\n\n  \r\n", "\xEF\xBB\xBF"}) {
    SCOPED_TRACE(text);
    QifFile f = read(text);
    EXPECT_TRUE(f.accounts.empty());
    EXPECT_TRUE(f.warnings.empty());
  }
}

TEST(QifReader, LineEndingsDoNotMatter) {
  for (const char* text : {"!Type:Bank\nD1/2/24\nT5\n^\nD1/3/24\nT6",
                           "!Type:Bank\r\nD1/2/24\r\nT5\r\n^\r\nD1/3/24\r\nT6\r\n",
                           "!Type:Bank\r\r\nD1/2/24\r\r\nT5\r\r\n^\r\r\nD1/3/24\r\r\nT6\r\r\n"}) {
    QifFile f = read(text);
    ASSERT_EQ(f.accounts.size(), 1u);
    ASSERT_EQ(f.accounts[0].transactions.size(), 2u);
    EXPECT_EQ(f.accounts[0].transactions[1].amount, "6");
    EXPECT_EQ(f.accounts[0].transactions[1].line, 5u);
  }
}

TEST(QifReader, RegisterRecordFields) {
  QifFile f = read(
      "!Type:Bank\n"
      "D1/2/24\nU-9\nT-12.50\nCx\nN 101 \nPCorner Shop\nM  note \nLFood:Dining/Trip\nA1 Main St  \nA Town\n^\n"
      "D1/3/24\nC*\n^\n"
      "D1/4/24\nT\nCY\n^\n"
      "D1/5/24\nU7\nCRR\nP  \n^\n");
  ASSERT_EQ(f.accounts.size(), 1u);
  const QifAccount& a = f.accounts[0];
  EXPECT_FALSE(a.name);
  EXPECT_EQ(a.type, "Bank");
  ASSERT_EQ(a.transactions.size(), 4u);
  const QifTransaction& t = a.transactions[0];
  EXPECT_EQ(t.amount, "-12.50");
  EXPECT_EQ(t.status, QifStatus::Reconciled);
  EXPECT_EQ(t.num, "101");
  EXPECT_EQ(t.payee, "Corner Shop");
  EXPECT_EQ(t.memo, "note");
  EXPECT_EQ(t.category, "Food:Dining/Trip");
  EXPECT_EQ(t.address, (std::vector<std::string>{"1 Main St", " Town"}));
  EXPECT_EQ(t.line, 2u);
  EXPECT_EQ(a.transactions[1].amount, "0");
  EXPECT_EQ(a.transactions[1].status, QifStatus::Cleared);
  EXPECT_EQ(a.transactions[2].amount, "");
  EXPECT_EQ(a.transactions[2].status, QifStatus::None);
  EXPECT_EQ(a.transactions[3].amount, "7");
  EXPECT_EQ(a.transactions[3].status, QifStatus::None);
  EXPECT_FALSE(a.transactions[3].payee);
}

TEST(QifReader, SplitsFollowTheirLines) {
  struct Row {
    const char* name;
    const char* lines;
    std::vector<std::vector<std::string>> want;  // amount, category ("-" none), memo ("-" none)
  } rows[] = {
      {"S $ S $", "SA\n$1\nSB\n$2\n", {{"1", "A", "-"}, {"2", "B", "-"}}},
      {"S $ $", "SA\n$1\n$2\n", {{"1", "A", "-"}, {"2", "-", "-"}}},
      {"E alone", "Ehello\n", {{"0", "-", "hello"}}},
      {"E replaces the memo", "SA\nEone\nEtwo\n$3\n", {{"3", "A", "two"}}},
      {"empty S has no category", "S\n$4\n", {{"4", "-", "-"}}},
      {"% lines are ignored", "SA\n%50\n$5\n", {{"5", "A", "-"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QifFile f = read(std::string("!Type:Bank\nD1/2/24\nT1\n") + row.lines + "^\n");
    ASSERT_EQ(f.accounts.size(), 1u);
    const auto& splits = f.accounts[0].transactions.at(0).splits;
    ASSERT_EQ(splits.size(), row.want.size());
    for (std::size_t i = 0; i < splits.size(); ++i) {
      EXPECT_EQ(splits[i].amount, row.want[i][0]);
      EXPECT_EQ(splits[i].category.value_or("-"), row.want[i][1]);
      EXPECT_EQ(splits[i].memo.value_or("-"), row.want[i][2]);
    }
  }
}

TEST(QifReader, AccountsAndHeaders) {
  // A register header without an account record makes one nameless account; a later header of
  // another kind adds to it and keeps its type.
  QifFile nameless = read("!Type:Bank\nD1/2/24\nT1\n^\n!Type:CCard\nD1/3/24\nT2\n^\n");
  ASSERT_EQ(nameless.accounts.size(), 1u);
  EXPECT_EQ(nameless.accounts[0].type, "Bank");
  EXPECT_EQ(nameless.accounts[0].transactions.size(), 2u);

  QifFile named = read(
      "!Account\nNChecking\nTBank\n^\nNchecking\n^\nNChecking\nDMain\n^\n"
      "!Type:Invst\nD1/2/24\nNBuy\nYACME\nQ10\nI1.5\nT15\nO1\nL[Cash]\n$15\n^\n"
      "!Account\nN  \n^\n"
      "!Option:AutoSwitch\n !x\n");
  ASSERT_EQ(named.accounts.size(), 2u);
  EXPECT_EQ(named.accounts[0].name, "Checking");
  EXPECT_EQ(named.accounts[0].type, "Bank");
  EXPECT_EQ(named.accounts[0].description, "Main");
  EXPECT_EQ(named.accounts[1].name, "checking");
  ASSERT_EQ(named.accounts[0].invest_transactions.size(), 1u);
  const QifInvestTransaction& inv = named.accounts[0].invest_transactions[0];
  EXPECT_EQ(inv.action, "Buy");
  EXPECT_EQ(inv.security, "ACME");
  EXPECT_EQ(inv.quantity, "10");
  EXPECT_EQ(inv.price, "1.5");
  EXPECT_EQ(inv.amount, "15");
  EXPECT_EQ(inv.commission, "1");
  EXPECT_EQ(inv.category, "[Cash]");
  EXPECT_EQ(inv.transfer_amount, "15");
  // The account list header still holds after the option header, so " !x" is a nameless account.
  EXPECT_EQ(named.warnings, (std::vector<std::string>{"line 22: account record without a name ignored",
                                                      "line 25: account record without a name ignored"}));
}

TEST(QifReader, Warnings) {
  QifFile f = read(
      "D1/1/24\n^\n"             // line 1: before any header
      "!Type:Bank\nD1/2/24\n"     // an unterminated record ...
      "!Type:Bank\nD1/3/24\n^\n"  // ... dropped at the header of line 5
      "!Type :Bank\nD1/4/24\n^\n"  // line 8: a blank before the colon
      "!Option:Other\nD1/5/24\n^\n");
  EXPECT_EQ(f.warnings, (std::vector<std::string>{"line 1: record before any !Type header ignored",
                                                  "line 5: header inside an unterminated record; record dropped",
                                                  "line 8: unknown header '!Type :Bank' ignored",
                                                  "line 11: unknown header '!Option:Other' ignored"}));
  ASSERT_EQ(f.accounts.size(), 1u);
  ASSERT_EQ(f.accounts[0].transactions.size(), 1u);
  EXPECT_EQ(date_text(f.accounts[0].transactions[0].date), "2024-01-03");
}

TEST(QifReader, ListsAndPrices) {
  QifFile f = read(
      "!Type:Cat\nNFood\nDMeals\nE\n^\nNSalary\nI\n^\nN \n^\n"
      "!Type:Tag\nNTrip\n^\n!Type:Class\nNHome\nDhouse\n^\n"
      "!Type:Security\nNAcme Corp\nSACME\nTStock\n^\n"
      "!Type:Memorized\nPA\n^\nPB\n^\nPC\n^\n"
      "!Type:Prices\n\"IBM\",12.50,\" 1/15'24\"\n^\nIBM,12.50\n^\nIBM,1,1/2/24,x\n^\nX,1,13/13/24\n^\n,1,1/2/24\n^\n"
      "!Type:Payee\nPIgnored\n^\n");
  ASSERT_EQ(f.categories.size(), 2u);
  EXPECT_EQ(f.categories[0].name, "Food");
  EXPECT_EQ(f.categories[0].description, "Meals");
  EXPECT_FALSE(f.categories[0].income);
  EXPECT_TRUE(f.categories[1].income);
  ASSERT_EQ(f.classes.size(), 2u);
  EXPECT_EQ(f.classes[1].description, "house");
  ASSERT_EQ(f.securities.size(), 1u);
  EXPECT_EQ(f.securities[0].symbol, "ACME");
  EXPECT_EQ(f.securities[0].type, "Stock");
  EXPECT_EQ(f.memorized_skipped, 3u);
  ASSERT_EQ(f.prices.size(), 1u);
  EXPECT_EQ(f.prices[0].symbol, "IBM");
  EXPECT_EQ(f.prices[0].price, "12.50");
  EXPECT_EQ(date_text(f.prices[0].date), "2024-01-15");
  EXPECT_EQ(f.skipped_prices, 4u);
  EXPECT_TRUE(f.accounts.empty());
  EXPECT_TRUE(f.warnings.empty());
}

TEST(QifReader, RecordsWithoutAUsableDateStopTheRead) {
  struct Row {
    const char* text;
    const char* want;
  } rows[] = {
      {"!Type:Bank\nD1/2/24\n^\nT5\nPX\n^\nD1/3/24\n^\n", "QIF error at line 4: transaction without a date"},
      {"!Type:Invst\nNBuy\n^\n", "QIF error at line 2: investment transaction without a date"},
      {"!Type:Bank\nPX\nD 2/30/24 \n^\n", "QIF error at line 2: invalid date '2/30/24'"},
      {"!Type:Bank\nD1/15/10000\n", "QIF error at line 2: invalid date '1/15/10000'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto got = parse_qif(row.text, false);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().display(), row.want);
  }
}

}  // namespace
}  // namespace tessary::qif
