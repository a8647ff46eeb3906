// Statement recognition on texts: issuer, account endings, dates and the statement month,
// months from file names, and the whole record with its notes.
#include "core/connect/stmtfile/recognise.h"

#include <gtest/gtest.h>

#include "core/connect/statements/folder.h"

namespace tessary::connect::stmtfile {
namespace {

const IssuerDomains kDomains{"schwab.example", "chase.example", "usbank.example"};

TEST(StatementIssuer, EarliestFirstOccurrenceWins) {
  struct Row {
    const char* text;
    std::optional<std::string> bank;
  } rows[] = {
      {"From: Bank of America alerts\nJPMorgan Chase statement", "Bank of America"},
      {"JPMorgan Chase ... Bank of America", "Chase"},
      {"visit CHASE.EXAMPLE today", "Chase"},
      {"Citi\xC2\xAE card", "Citi"},
      {"U.S. Bank N.A.", "US Bank"},
      {"no issuer here", std::nullopt},
      {"discover wells fargo", "Discover"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(find_issuer(row.text, kDomains), row.bank);
  }
}

TEST(StatementEndings, CollectsFourDigitsAfterThePhrasesAndRanksByCount) {
  struct Row {
    std::string text;
    std::vector<std::string> masks;
  } rows[] = {
      {"Account ending in 1234", {"1234"}},
      {"Account Number: XXXX XXXX XXXX 5678", {"5678"}},
      {"Card ending in 12.", {}},
      {"ending in 4321. Statement", {"4321"}},
      {"account number ending in 1234 5678 9012 3456", {"3456"}},
      {"printed xxxx-xxxx-1234 after acct # xxxx-xxxx-1234", {"1234"}},
      // Counted twice ("account ending in" and "ending in") beats once ("account #"), and
      // "Account number:" counts twice too, by "account number:" and "account number".
      {"Account #: 9999\nAccount ending in 1111", {"1111", "9999"}},
      {"Account number: 9999\nAccount ending in 1111", {"9999", "1111"}},
      // Equal counts: the position first given decides.
      {"acct # 2222 and acct # 3333", {"2222", "3333"}},
      {"ending in 12\xC3\xA9" "34", {}},
      {"ending in " + std::string(50, ' ') + "1234", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(find_masks(row.text), row.masks);
  }
}

TEST(StatementMonth, RangesAfterPeriodPhrasesThenClosingPhrases) {
  struct Row {
    const char* name;
    std::string text;
    std::optional<std::string> day;
    std::uint32_t seen;
  } rows[] = {
      {"numeric range after a period phrase", "Statement Period: 01/05/2024 - 02/04/2024", "2024-02-04", 1},
      {"two-digit years", "Opening/Closing Date 12/08/23 - 01/07/24", "2024-01-07", 1},
      {"word dates with ' to '", "Jan 5, 2024 to Feb 4, 2024", "2024-02-04", 1},
      {"a range without a phrase is weak", "January 1, 2024 through January 31, 2024", std::nullopt, 0},
      {"a weak range, then a closing phrase", "January 1, 2024 through January 31, 2024\nStatement date: March 3, 2024",
       "2024-03-03", 1},
      {"63 days is no range", "Billing period 01/01/2024 - 03/04/2024", std::nullopt, 0},
      {"62 days is one", "Billing period 01/01/2024 - 03/03/2024", "2024-03-03", 1},
      {"more than 39 bytes apart", "Billing period 01/01/2024 -                              01/20/2024",
       std::nullopt, 0},
      {"three months", "Billing period 01/01/2024 - 01/31/2024\nBilling period 02/01/2024 - 02/29/2024\n"
                       "Billing period 03/01/2024 - 03/31/2024",
       "2024-03-31", 3},
      {"closing phrase within 30 bytes", "Closing Date 03/15/2024", "2024-03-15", 1},
      {"closing phrase too far", "Closing Date                               03/15/2024", std::nullopt, 0},
      {"glued month name", "Statement DateJanuary 31, 2024", "2024-01-31", 1},
      {"not a calendar date", "Statement date: 02/30/2024", std::nullopt, 0},
      {"huge numbers do not overflow", "Statement date: 99999999999999999999/1/2024 as of 1/99999999999999999999/2024",
       std::nullopt, 0},
      {"years outside 1900-2099 in words", "Statement date: March 3, 2150", std::nullopt, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ClosingDay closing = find_closing_day(row.text);
    EXPECT_EQ(closing.day, row.day);
    EXPECT_EQ(closing.periods_seen, row.seen);
  }
}

TEST(StatementMonth, FromTheFileName) {
  struct Row {
    const char* name;
    std::optional<std::string> month;
  } rows[] = {
      {"Statement_03-15-2024.pdf", "2024-03"},
      {"eStmt_2024-03-15.pdf", "2024-03"},
      {"20240315.pdf", "2024-03"},
      {"202411.pdf", "2024-11"},
      {"March 2024 statement.pdf", "2024-03"},
      {"SEPTEMBER_2023.pdf", "2023-09"},
      {"1989-12.pdf", std::nullopt},
      {"2024_13.pdf", std::nullopt},
      {"statement.pdf", std::nullopt},
      {"99999999999999999999999999-1-2024.pdf", std::nullopt},
      {"13-01-2024 then 2024-05.pdf", "2024-05"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(month_from_file_name(row.name), row.month);
  }
}

TEST(StatementInspect, WholeRecordsAndTheirNotes) {
  const std::vector<std::uint8_t> bytes = {'%', 'P', 'D', 'F'};
  struct Row {
    const char* name;
    const char* file;
    std::optional<std::string> text;
    std::optional<std::string> period;
    bool looks;
    std::vector<std::string> notes;
  } rows[] = {
      {"a scan named with its month", "  Statement_03-15-2024.pdf ", std::nullopt, "2024-03", false,
       {"no readable text (a scan, or not a PDF)", "month taken from the file name"}},
      {"a scan without a month", "scan.pdf", std::nullopt, std::nullopt, false,
       {"no readable text (a scan, or not a PDF)"}},
      {"a full statement", "x.pdf", "Account ending in 1234\nStatement Period: 01/05/2024 - 02/04/2024", "2024-02",
       true, {}},
      {"endings without statement wording", "x.pdf", "Account ending in 1234 Closing Date 03/15/2024", "2024-03", false,
       {"no statement wording found in it (statement, balance): check it is one"}},
      {"nothing found, month from the name", "2024-05.pdf", "just some words", "2024-05", false,
       {"month taken from the file name", "no account number found in it: pick the account"}},
      {"nothing at all", "x.pdf", "just some words", std::nullopt, false,
       {"no account number found in it: pick the account", "no month found in it or its name: type the month"}},
      {"several periods", "y.pdf",
       "Account ending in 1234 statement Billing period 01/01/2024 - 01/31/2024 Billing period 02/01/2024 - "
       "02/29/2024",
       "2024-02", true, {"holds 2 statement periods; filed under the last"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const StatementInspection r = inspect_extracted(row.file, bytes, row.text, kDomains);
    EXPECT_EQ(r.name, std::string(row.file).find(' ') == 0 ? "Statement_03-15-2024.pdf" : row.file);
    EXPECT_EQ(r.size, 4u);
    EXPECT_EQ(r.sha256, statements::digest_text(bytes));
    EXPECT_EQ(r.period, row.period);
    EXPECT_EQ(r.looks_like_statement, row.looks);
    EXPECT_EQ(r.notes, row.notes);
    EXPECT_EQ(r.text_chars, row.text ? row.text->size() : 0u);
  }
}

}  // namespace
}  // namespace tessary::connect::stmtfile
