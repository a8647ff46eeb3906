#include "core/money/amounts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <vector>

namespace tessary {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Expected outcome of a parse: a value, or the Amount text the error carries.
struct Parsed {
  bool ok;
  std::int64_t value;
  std::string error_text;  // the payload of CoreError::Amount when !ok
};
Parsed value(std::int64_t v) { return {true, v, ""}; }
Parsed fails(std::string text) { return {false, 0, std::move(text)}; }

void expect_parsed(const Result<std::int64_t>& got, const Parsed& want) {
  if (want.ok) {
    ASSERT_TRUE(got.ok()) << got.error().display();
    EXPECT_EQ(*got, want.value);
  } else {
    ASSERT_FALSE(got.ok()) << "read as " << *got;
    EXPECT_EQ(got.error().kind(), CoreError::Kind::Amount);
    EXPECT_EQ(got.error().text(), want.error_text);
  }
}

// ---------------------------------------------------------------- writing amounts

TEST(MoneyFormat, MinorUnitsPadsTheFractionAndKeepsTheSign) {
  struct Row {
    const char* name;
    std::int64_t amount;
    std::uint32_t decimals;
    const char* want;
  };
  const Row rows[] = {
      {"two decimals", -12345, 2, "-123.45"},
      {"under one unit", 5, 2, "0.05"},
      {"zero", 0, 2, "0.00"},
      {"three decimals", -7, 3, "-0.007"},
      {"no decimals", -1000, 0, "-1000"},
      {"most negative", kMin, 2, "-92233720368547758.08"},
      {"largest", kMax, 0, "9223372036854775807"},
      {"eighteen decimals", kMax, 18, "9.223372036854775807"},
      {"more decimals than digits", 1, 18, "0.000000000000000001"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(money::format_minor_units(row.amount, row.decimals), row.want);
  }
}

TEST(MoneyFormat, GroupedSeparatesThousandsOfTheIntegerPartOnly) {
  struct Row {
    std::int64_t amount;
    std::uint32_t decimals;
    const char* want;
  };
  const Row rows[] = {
      {-123456789, 2, "-1,234,567.89"}, {100000, 0, "100,000"},     {999, 0, "999"},
      {-100000, 2, "-1,000.00"},        {1234, 0, "1,234"},          {123, 0, "123"},
      {1234567, 0, "1,234,567"},        {5, 2, "0.05"},              {-5, 0, "-5"},
      {kMin, 2, "-92,233,720,368,547,758.08"}, {123456789, 8, "1.23456789"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.want);
    EXPECT_EQ(money::format_grouped(row.amount, row.decimals), row.want);
  }
}

TEST(MoneyFormat, GroupedExportDropsTrailingZerosAndABarePoint) {
  struct Row {
    std::int64_t amount;
    std::uint32_t decimals;
    const char* want;
  };
  const Row rows[] = {
      {150, 2, "1.5"},        {100, 2, "1"},          {-50, 2, "-0.5"},
      {120000000, 8, "1.2"},  {123456789, 8, "1.23456789"},
      {0, 6, "0"},            {1000000, 6, "1"},      {1000, 0, "1000"},  // integer zeros stay
      {-100000, 2, "-1000"},  {1, 6, "0.000001"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.want);
    EXPECT_EQ(money::format_grouped_export(row.amount, row.decimals), row.want);
  }
}

// ---------------------------------------------------------------- reading amounts

TEST(MoneyParseAmount, ReadsSignsGroupingAndSeparators) {
  struct Row {
    const char* text;
    std::uint32_t decimals;
    char separator;
    Parsed want;
  };
  const Row rows[] = {
      // grouping before the separator, fraction padded
      {"1,234.5", 2, '.', value(123450)},
      {"1 2 3", 0, '.', value(123)},       // a grouping character's position is not checked
      {",5", 2, '.', value(500)},
      {"1'000.50", 2, '.', value(100050)},
      {"1\u00A0000.50", 2, '.', value(100050)},  // no-break space groups like a space
      {"5.", 2, '.', value(500)},
      {"-.5", 2, '.', value(-50)},
      {"12.300", 2, '.', value(1230)},     // extra zeros are dropped, never rounded
      {"5.00", 0, '.', value(5)},
      {"007", 2, '.', value(700)},
      // signs and parentheses
      {"+5", 2, '.', value(500)},
      {"-5", 2, '.', value(-500)},
      {"(5)", 2, '.', value(-500)},
      {"(-5)", 2, '.', value(500)},
      {"  (1 234.56)  ", 2, '.', value(-123456)},
      {"( 5 )", 2, '.', value(-500)},
      {"-0", 2, '.', value(0)},
      // the separator chosen by the caller
      {"1,5", 2, ',', value(150)},
      {"1,5", 2, '.', value(1500)},        // the comma then groups
      {"1.234,56", 2, ',', value(123456)},
      {"1 000,5", 2, ',', value(100050)},
      // white space around the text is trimmed; inside the fraction it is refused
      {"1.5 ", 2, '.', value(150)},
      {"\t1.5\u3000", 2, '.', value(150)},
      {"1.5 0", 2, '.', fails("1.5 0")},
      // refusals carry the caller's text untouched
      {"", 2, '.', fails("")},
      {"   ", 2, '.', fails("   ")},
      {"1.2.3", 2, '.', fails("1.2.3")},
      {"12.3,4", 2, '.', fails("12.3,4")},
      {"1,5,0", 2, ',', fails("1,5,0")},
      {"$5", 2, '.', fails("$5")},
      {"5€", 2, '.', fails("5€")},
      {"abc", 2, '.', fails("abc")},
      {"-", 2, '.', fails("-")},
      {"()", 2, '.', fails("()")},
      {"-(5)", 2, '.', fails("-(5)")},
      {"5-", 2, '.', fails("5-")},
      {"+-5", 2, '.', fails("+-5")},
      {"\u0665", 0, '.', fails("\u0665")},  // an Arabic-Indic five is no digit here
      {".", 2, '.', fails(".")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("'") + row.text + "' sep " + row.separator);
    expect_parsed(money::parse_amount(row.text, row.decimals, row.separator), row.want);
  }
}

TEST(MoneyParseAmount, RefusesMoreDecimalsThanTheCurrencyHasAndSaysWhy) {
  struct Row {
    const char* text;
    std::uint32_t decimals;
    const char* display;
  };
  const Row rows[] = {
      {"12.345", 2, "invalid amount '12.345: more than 2 decimal places'"},
      {"5.5", 0, "invalid amount '5.5: more than 0 decimal places'"},
      {" 1.0001 ", 3, "invalid amount ' 1.0001 : more than 3 decimal places'"},
      {"1.1234567", 6, "invalid amount '1.1234567: more than 6 decimal places'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto got = money::parse_amount(row.text, row.decimals);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().display(), row.display);
  }
}

TEST(MoneyParseAmount, AcceptsExactlyTheSignedSixtyFourBitRange) {
  struct Row {
    const char* text;
    std::uint32_t decimals;
    Parsed want;
  };
  const Row rows[] = {
      {"9223372036854775807", 0, value(kMax)},
      {"-9223372036854775807", 0, value(-kMax)},
      {"9223372036854775808", 0, fails("9223372036854775808")},
      {"-9223372036854775808", 0, fails("-9223372036854775808")},  // |min| is one beyond the max
      {"92233720368547758.07", 2, value(kMax)},
      {"(92,233,720,368,547,758.07)", 2, value(-kMax)},
      {"92233720368547758.08", 2, fails("92233720368547758.08")},
      {"99999999999999999999999", 0, fails("99999999999999999999999")},
      {"0000000000000000000000001", 0, value(1)},  // leading zeros never overflow
      {"9.223372036854775807", 18, value(kMax)},
      {"10", 18, fails("10")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    expect_parsed(money::parse_amount(row.text, row.decimals), row.want);
  }
}

TEST(MoneyParseAmount, FormattedAmountsReadBackUnchanged) {
  const std::int64_t amounts[] = {0, 1, -1, 99, -100, 123456789, kMax, -kMax};
  for (std::uint32_t decimals : {0u, 2u, 3u, 8u}) {
    for (std::int64_t amount : amounts) {
      SCOPED_TRACE(std::to_string(amount) + " with " + std::to_string(decimals));
      EXPECT_EQ(*money::parse_amount(money::format_minor_units(amount, decimals), decimals), amount);
      EXPECT_EQ(*money::parse_amount(money::format_grouped(amount, decimals), decimals), amount);
      EXPECT_EQ(*money::parse_amount(money::format_grouped_export(amount, decimals), decimals), amount);
    }
  }
}

// ---------------------------------------------------------------- fractions and mixed numbers

TEST(MoneyParseFraction, RoundsHalfAwayFromZero) {
  struct Row {
    const char* text;
    std::uint32_t decimals;
    Parsed want;
  };
  const Row rows[] = {
      {"3/4", 2, value(75)},
      {"1/3", 2, value(33)},
      {"2/3", 2, value(67)},
      {"-1/8", 2, value(-13)},   // -12.5 goes to -13
      {"1/8", 2, value(13)},
      {"1/2", 0, value(1)},
      {"-1/2", 0, value(-1)},
      {"1/-2", 0, value(-1)},
      {"-1/-2", 0, value(1)},
      {"1/4", 0, value(0)},
      {" 3 / 4 ", 6, value(750000)},
      {"+3/+4", 2, value(75)},
      {"9223372036854775807/1", 0, value(kMax)},
      {"-9223372036854775808/1", 0, value(kMin)},
      {"9223372036854775807/1", 2, fails("9223372036854775807/1")},  // the result overflows
      {"1/0", 2, fails("1/0")},
      {"3", 2, fails("3")},
      {"/4", 2, fails("/4")},
      {"3/", 2, fails("3/")},
      {"1.5/2", 2, fails("1.5/2")},
      {"1/2/3", 2, fails("1/2/3")},
      {"+-1/2", 2, fails("+-1/2")},
      {"1 000/2", 2, fails("1 000/2")},
      {"9223372036854775808/2", 0, fails("9223372036854775808/2")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    expect_parsed(money::parse_fraction(row.text, row.decimals), row.want);
  }
}

TEST(MoneyParseMixedNumber, ReadsWholeAndFractionFractionOrDecimal) {
  struct Row {
    const char* text;
    std::uint32_t decimals;
    Parsed want;
  };
  const Row rows[] = {
      {"10 1/2", 8, value(1050000000)},
      {"3/4", 6, value(750000)},
      {"12.5", 6, value(12500000)},
      {"-2 1/4", 2, value(-225)},
      {"10 1/2", 0, value(11)},      // the half goes away from zero
      {"-10 1/2", 0, value(-11)},
      {"-0 1/2", 2, value(-50)},     // the sign is the text's, not the whole number's
      {"0 1/2", 2, value(50)},
      {"1 2", 0, value(12)},         // no slash: the blank groups
      {"  10 1/2  ", 2, value(1050)},
      {"10  1/2", 2, value(1050)},   // the fraction is trimmed
      {"1,000 1/4", 2, value(100025)},
      // a failing part is reported with that part's text; otherwise the caller's text
      {"x 1/2", 2, fails("x")},
      {"10 1/0", 2, fails("1/0")},
      {"   ", 2, fails("   ")},
      {" 1/0 ", 2, fails(" 1/0 ")},
      {" abc ", 2, fails(" abc ")},
      {"92233720368547758.07 1/2", 2, fails("92233720368547758.07 1/2")},  // the sum overflows
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    expect_parsed(money::parse_mixed_number(row.text, row.decimals), row.want);
  }
}

// ---------------------------------------------------------------- dates, stamps and ids

TEST(LedgerDates, ParseAcceptsOnlyRealDaysWrittenYyyyMmDd) {
  struct Row {
    const char* text;
    bool ok;
  };
  const Row rows[] = {
      {"2024-01-31", true},  {"2024-02-29", true},   {"2023-02-29", false}, {"2024-02-30", false},
      {"2024-13-01", false}, {"2024-00-10", false},  {"2024-01-32", false}, {"2024-01-00", false},
      {"2024-01-31x", false}, {" 2024-01-31", false}, {"2024-1-31", false}, {"2024/01/31", false},
      {"", false},           {"31-01-2024", false},  {"2000-02-29", true},  {"1900-02-29", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto got = ledger::parse_date(row.text);
    EXPECT_EQ(got.ok(), row.ok);
    if (row.ok) {
      EXPECT_EQ(ledger::format_date(*got), row.text);
    } else {
      EXPECT_EQ(got.error().display(), std::string("invalid date '") + row.text + "'");
    }
  }
}

TEST(LedgerDates, FormatPadsYearMonthAndDayAtEveryWidth) {
  using namespace std::chrono;
  struct Row {
    Date date;
    const char* want;
  };
  const Row rows[] = {
      {year{2024} / December / 31, "2024-12-31"}, {year{5} / July / 9, "0005-07-09"},
      {year{0} / January / 1, "0000-01-01"},      {year{9999} / December / 31, "9999-12-31"},
      {year{10000} / January / 1, "10000-01-01"}, {year{-1} / March / 10, "-001-03-10"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.want);
    EXPECT_EQ(ledger::format_date(row.date), row.want);
  }
}

TEST(LedgerStamps, CutToMillisecondsInUtc) {
  using namespace std::chrono;
  const sys_days day = sys_days{year{2024} / January / 31};
  struct Row {
    const char* name;
    system_clock::time_point at;
    const char* want;
  };
  const Row rows[] = {
      {"whole second", day + 12h, "2024-01-31T12:00:00.000Z"},
      {"cut, not rounded", day + 12h + 999999us, "2024-01-31T12:00:00.999Z"},
      {"end of day", day + 23h + 59min + 59s + 1ms, "2024-01-31T23:59:59.001Z"},
      {"before the epoch", sys_days{year{1969} / December / 31} + 23h + 59min + 59s + 500500us,
       "1969-12-31T23:59:59.500Z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ledger::format_stamp(row.at), row.want);
  }
  // Two instants within one millisecond give one stamp.
  EXPECT_EQ(ledger::format_stamp(day + 5ms + 100us), ledger::format_stamp(day + 5ms + 900us));
  EXPECT_EQ(ledger::now_stamp().size(), 24u);
}

TEST(LedgerIds, AreVersionFourUuidsAndDiffer) {
  // One at a time and drawn many at once, the same form.
  std::vector<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    auto id = ledger::new_id();
    ASSERT_TRUE(id.ok());
    ids.push_back(*id);
  }
  auto drawn = ledger::new_ids(50);
  ASSERT_TRUE(drawn.ok());
  ASSERT_EQ(drawn->size(), 50u);
  ids.insert(ids.end(), drawn->begin(), drawn->end());
  std::set<std::string> seen;
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    ASSERT_EQ(id.size(), 36u);
    for (std::size_t pos : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[pos], '-');
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_TRUE(ledger::new_ids(0)->empty());
}

// ---------------------------------------------------------------- trimming user texts

TEST(LedgerTrim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Row {
    const char* name;
    std::string text;
    std::string want;
  };
  const Row rows[] = {
      {"ascii blanks", "  Weekly shop  ", "Weekly shop"},
      {"tabs and line breaks", "\t\r\nmemo\n", "memo"},
      {"no-break and ideographic spaces", "\u00A0memo\u3000", "memo"},
      {"em space and line separator", "\u2003memo\u2028", "memo"},
      {"inner blanks stay", "a  b", "a  b"},
      {"accented end stays", " café ", "café"},
      {"only white space", " \u00A0\t ", ""},
      {"empty", "", ""},
      {"zero-width space is not white space", "\u200Bx\u200B", "\u200Bx\u200B"},
      {"a broken byte at the end stays", std::string("x \xC3"), std::string("x \xC3")},
      {"a lone continuation byte stays", std::string("\x80x "), std::string("\x80x")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ledger::trim_text(row.text), row.want);
  }
}

TEST(LedgerTrim, OptionalTextsBecomeNothingWhenEmptyAfterTrimming) {
  EXPECT_EQ(ledger::trimmed_or_none(std::nullopt), std::nullopt);
  EXPECT_EQ(ledger::trimmed_or_none(""), std::nullopt);
  EXPECT_EQ(ledger::trimmed_or_none(" \u3000 "), std::nullopt);
  EXPECT_EQ(ledger::trimmed_or_none(" 1042 "), std::optional<std::string>("1042"));
}

}  // namespace
}  // namespace tessary
