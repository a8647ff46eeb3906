// Reading CSV exports: encodings, delimiters, the header test, widths, and cells as dates and
// amounts.
#include "core/connect/csvfile/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessary::connect::csvfile {
namespace {

using Rows = std::vector<std::vector<std::string>>;

Date ymd(int y, unsigned m, unsigned d) { return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}; }

CsvTable read_ok(std::string_view bytes) {
  auto t = read_file(bytes);
  EXPECT_TRUE(t.ok()) << t.error().display();
  return t.ok() ? *t : CsvTable{};
}

TEST(CsvRead, EncodingsGiveTheSameTable) {
  const CsvTable plain = read_ok("Date,Payee\n2024-01-31,Caf\xC3\xA9\n");
  EXPECT_EQ(read_ok("\xEF\xBB\xBF" "Date,Payee\n2024-01-31,Caf\xC3\xA9\n"), plain);
  EXPECT_EQ(read_ok("Date,Payee\n2024-01-31,Caf\xE9\n"), plain);  // windows-1252
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("Date,Payee\n2024-01-31,Caf")) utf16 += std::string{c, '\0'};
  utf16 += std::string("\xE9\0\n\0", 4);
  EXPECT_EQ(read_ok(utf16), plain);
  EXPECT_EQ(plain.headers, (std::vector<std::string>{"Date", "Payee"}));
  EXPECT_EQ(plain.rows, (Rows{{"2024-01-31", "Caf\xC3\xA9"}}));
}

TEST(CsvRead, RefusesEmptyAndBlankFiles) {
  for (const char* text : {"", "  \n\r\n", "\xEF\xBB\xBF"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_file(text).error().text(), "that file is empty");
  }
  for (const char* text : {"\"\"\n\"\"\n", ",,\n,,\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_file(text).error().text(), "that file has no rows");
  }
}

TEST(CsvRead, DelimiterWidthAndHeaderRules) {
  struct Row {
    const char* name;
    const char* text;
    char delimiter;
    bool header;
    std::vector<std::string> headers;
    Rows rows;
  };
  const std::vector<Row> rows = {
      {"semicolon beats a comma that splits only the data", "Date;Amount\n01.02.2024;1,50\n", ';', true,
       {"Date", "Amount"}, {{"01.02.2024", "1,50"}}},
      {"a tie keeps the comma", "a,b;c\nd,e;f\n", ',', true, {"a", "b;c"}, {{"d", "e;f"}}},
      {"single words", "one\ntwo\n", ',', true, {"one"}, {{"two"}}},
      {"tab", "x\ty\n1\t2\n", '\t', true, {"x", "y"}, {{"1", "2"}}},
      {"names equal but for case", "Name,NAME\nx,y\n", ',', false, {"Column 1", "Column 2"}, {{"Name", "NAME"}, {"x", "y"}}},
      {"names equal but for a letter's case beyond ASCII", "\xC3\x84,\xC3\xA4\nx,y\n", ',', false, {"Column 1", "Column 2"},
       {{"\xC3\x84", "\xC3\xA4"}, {"x", "y"}}},
      {"an empty name", "Name,\nx,y\n", ',', false, {"Column 1", "Column 2"}, {{"Name", ""}, {"x", "y"}}},
      {"an amount in the first row", "Name,12.50\nx,y\n", ',', false, {"Column 1", "Column 2"}, {{"Name", "12.50"}, {"x", "y"}}},
      {"a name with digits", "Account 2,Payee\nx,y\n", ',', false, {"Column 1", "Column 2"}, {{"Account 2", "Payee"}, {"x", "y"}}},
      {"a date in the first row", "2024-01-31,Payee\nx,y\n", ',', false, {"Column 1", "Column 2"},
       {{"2024-01-31", "Payee"}, {"x", "y"}}},
      {"a short first row", "a,b,c\n1,2,3,4\n5,6,7,8\n", ',', false, {"Column 1", "Column 2", "Column 3", "Column 4"},
       {{"a", "b", "c", ""}, {"1", "2", "3", "4"}, {"5", "6", "7", "8"}}},
      {"rows brought to the width", "a,b,c\n1,2,3\nlonely\n4,5\n6,7,8,9\n", ',', true, {"a", "b", "c"},
       {{"1", "2", "3"}, {"4", "5", ""}, {"6", "7", "8"}}},
      {"only a header", "Date,Amount\n", ',', true, {"Date", "Amount"}, {}},
      {"quotes", "A,B\n  \"x, \"\"y\"\"\nz\"  ,a\"b\n", ',', true, {"A", "B"}, {{"x, \"y\"\nz", "a\"b"}}},
      {"quotes and accents within runs of text", "A,B\n  Caf\xC3\xA9 \"x\" ,\" \xC3\xA9\"\"\"\r\n", ',', true,
       {"A", "B"}, {{"Caf\xC3\xA9 \"x\"", "\xC3\xA9\""}}},
      {"an unterminated quote", "A,B\n1,\"open\n2,3", ',', true, {"A", "B"}, {{"1", "open\n2,3"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CsvTable t = read_ok(row.text);
    EXPECT_EQ(t.delimiter, row.delimiter);
    EXPECT_EQ(t.had_header, row.header);
    EXPECT_EQ(t.headers, row.headers);
    EXPECT_EQ(t.rows, row.rows);
  }
}

TEST(CsvRead, SignatureValuesAndDistinctValues) {
  EXPECT_EQ(header_signature(read_ok(" Posting   Date ,AMOUNT\n2024-01-01,1\n")), "posting date|amount");
  EXPECT_EQ(header_signature(read_ok("1;2;3\n4;5;6\n")), "headerless:3:;");
  // Letters beyond ASCII lower-case too, so both spellings find one remembered mapping.
  EXPECT_EQ(header_signature(read_ok("\xC3\x84 Name,Amount\nx,1\n")), "\xC3\xA4 name|amount");
  EXPECT_EQ(header_signature(read_ok("\xC3\xA4 name,amount\nx,1\n")), "\xC3\xA4 name|amount");
  const CsvTable t = read_ok("P\nb\nB\n\na\nb\n");
  EXPECT_EQ(column_values(t, 0, 3), (std::vector<std::string>{"b", "B", "a"}));
  EXPECT_TRUE(column_values(t, 0, 0).empty());
  EXPECT_TRUE(column_values(t, 5, 3).empty());
  using Pairs = std::vector<std::pair<std::string, std::uint64_t>>;
  EXPECT_EQ(distinct_column_values(t, 0, 2), (Pairs{{"b", 2}, {"a", 1}}));
  EXPECT_EQ(distinct_column_values(t, 0, 9), (Pairs{{"b", 2}, {"a", 1}, {"B", 1}}));
  // Equal counts follow the lower case of every alphabet, as the signature does: "Édith" sorts as
  // "édith", after both spellings of "éclair", which keep their own byte order.
  const CsvTable accented = read_ok("P\n\xC3\x89" "dith\n\xC3\xA9" "clair\n\xC3\x89" "clair\n");
  EXPECT_EQ(distinct_column_values(accented, 0, 9),
            (Pairs{{"\xC3\x89" "clair", 1}, {"\xC3\xA9" "clair", 1}, {"\xC3\x89" "dith", 1}}));
}

TEST(CsvDates, PatternsNumbersAndOrders) {
  struct Row {
    const char* text;
    DateOrder order;
    std::optional<Date> date;
  };
  const auto A = DateOrder::Auto, D = DateOrder::DayFirst, M = DateOrder::MonthFirst;
  const std::vector<Row> rows = {
      {"2024-01-31", A, ymd(2024, 1, 31)},       {"2024/1/5", A, ymd(2024, 1, 5)},
      {"31-Jan-2024", A, ymd(2024, 1, 31)},      {"31-JAN-2024", A, ymd(2024, 1, 31)},
      {"5 Jan 2024", A, ymd(2024, 1, 5)},        {"Jan 5 2024", A, ymd(2024, 1, 5)},
      {"Jan 5, 2024", A, ymd(2024, 1, 5)},       {"5 January 2024", A, ymd(2024, 1, 5)},
      {"January 5, 2024", A, ymd(2024, 1, 5)},   {"2024-01-31T09:30:00Z", A, ymd(2024, 1, 31)},
      {"2024-01-31 09:30", A, ymd(2024, 1, 31)}, {"05/06/2024", A, ymd(2024, 5, 6)},
      {"05/06/2024", M, ymd(2024, 5, 6)},        {"05/06/2024", D, ymd(2024, 6, 5)},
      {"13/06/2024", A, ymd(2024, 6, 13)},       {"13/06/2024", M, std::nullopt},
      {"05/06/24", A, ymd(2024, 5, 6)},          {"05-06-24", D, ymd(2024, 6, 5)},
      {"31-Jan-24", A, std::nullopt},            {"31.01.24", D, ymd(2024, 1, 31)},
      {"31.01.124", D, std::nullopt},            {"31/01", A, std::nullopt},
      {"31//01//2024", A, ymd(2024, 1, 31)},     {"30/02/2024", A, std::nullopt},
      {"30/02/2024", D, std::nullopt},           {"2024-04-31", A, std::nullopt},
      {"", A, std::nullopt},                     {"Payee", A, std::nullopt},
      {"99999999999/1/2024", A, std::nullopt},   {"01/13/2024 09:30", A, ymd(2024, 1, 13)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(parse_import_date(row.text, row.order), row.date);
  }
}

TEST(CsvDates, ColumnOrderAndAmbiguity) {
  auto column = [](std::vector<std::string> cells) {
    CsvTable t;
    t.headers = {"d"};
    for (auto& c : cells) t.rows.push_back({c});
    return t;
  };
  EXPECT_EQ(detect_date_order(column({"01/02/2024", "25/02/2024"}), 0), DateOrder::DayFirst);
  EXPECT_EQ(detect_date_order(column({"2024-12-31", "01/02/2024"}), 0), DateOrder::MonthFirst);
  EXPECT_TRUE(dates_ambiguous(column({"01/02/2024", "03/04/2024"}), 0));
  EXPECT_FALSE(dates_ambiguous(column({"01/02/2024", "01/13/2024"}), 0));
  EXPECT_FALSE(dates_ambiguous(column({"13/01/2024", "01/02/2024"}), 0));
  EXPECT_FALSE(dates_ambiguous(column({"2024-01-02", "2024-01-03"}), 0));
  EXPECT_FALSE(dates_ambiguous(column({"coffee", "tea"}), 0));
}

TEST(CsvAmounts, CleaningAndReading) {
  struct Clean {
    const char* text;
    const char* cleaned;
  };
  for (const Clean& c : std::vector<Clean>{{"(1,234.56)", "-1,234.56"}, {"($12.00)", "-12.00"}, {"(-5)", "-5"},
                                           {"( )", "-"}, {"USD 1 234.50", "1234.50"}, {"12.50 CR", "12.50"},
                                           {"\xE2\x88\x92" "12.50", "-12.50"}, {"12,50", "12.50"}, {"1,5", "1.5"},
                                           {"1,234", "1,234"}, {"", ""}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(clean_amount_text(c.text), c.cleaned);
  }
  struct Read {
    const char* text;
    std::uint32_t decimals;
    std::optional<std::int64_t> amount;
  };
  const std::vector<Read> rows = {
      {"1,234.56", 2, 123456}, {"-12.5", 2, -1250},        {"+3", 2, 300},          {"12.345", 2, std::nullopt},
      {"12.340", 2, 1234},     {"1.234,56", 2, std::nullopt}, {"12,50", 2, 1250},     {"-", 2, std::nullopt},
      {"( )", 2, std::nullopt}, {"1,200", 0, 1200},         {"12.50", 0, std::nullopt}, {"\xE2\x88\x92" "7", 2, -700},
      {"1,234,567.89", 2, 123456789}, {"99999999999999999999", 2, std::nullopt},
  };
  for (const Read& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(parse_amount_cell(r.text, r.decimals), r.amount);
  }
}

}  // namespace
}  // namespace tessary::connect::csvfile
