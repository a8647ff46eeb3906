// Filing: the month file, a second copy with the same bytes or the same text, a different file
// of a taken month under its digest name, reuse of the account's folder, a month that is not a
// month, and an account that does not exist.
#include "core/connect/stmtfile/filing.h"

#include <gtest/gtest.h>

#include "tests/core/connect/statements/fixture.h"

namespace tessary::connect::stmtfile {
namespace {

using testing::bytes_of;
using testing::read_bytes;
using testing::statement_pdf;
using testing::StatementsTest;

class StatementFiling : public StatementsTest {
 protected:
  FilingOutcome file(const std::string& bytes, const std::string& period = "2026-07", const std::string& account = "a",
                     std::optional<std::string> bank = "Chase", std::optional<std::string> mask = "1234") {
    FilingRequest request{"x.pdf", account, period, std::move(bank), std::move(mask)};
    auto out = file_statement(db_, folder_, request, bytes_of(bytes), testing::real_helper());
    EXPECT_TRUE(out.ok()) << out.error().display();
    return out.ok() ? *out : FilingOutcome{};
  }
  std::string summary(const FilingOutcome& o) {
    std::string path = o.path ? fs::path(*o.path).lexically_relative(folder_).string() : "-";
    return std::string(o.filed ? "filed " : "not ") + path + " " + o.note.value_or("-");
  }
  std::size_t row_count() {
    auto n = db_.query_one("SELECT COUNT(*) FROM statements", [](const db::Statement& s) { return s.integer(0); });
    return n.ok() ? static_cast<std::size_t>(*n) : 0;
  }
};

TEST_F(StatementFiling, MonthFileThenSameBytesSameTextAndADifferentFile) {
  add_account("a", "Everyday Checking");
  add_link_account("la", "9876", "a");
  const std::string first = statement_pdf("Chase statement");
  const std::string resaved = statement_pdf("Chase statement", 7);  // other bytes, same text
  const std::string other = statement_pdf("Another statement");
  const std::string other_name = "everyday-checking-9876/2026-07-" + statements::digest_text(bytes_of(other)).substr(0, 6) + ".pdf";
  struct Step {
    const char* name;
    std::string bytes;
    std::string outcome;
  } steps[] = {
      {"first filing", first, "filed everyday-checking-9876/2026-07.pdf -"},
      {"the same bytes", first, "not everyday-checking-9876/2026-07.pdf already filed"},
      {"re-saved with the same text", resaved, "not everyday-checking-9876/2026-07.pdf already filed"},
      {"a different statement", other, "filed " + other_name + " " + std::string(kKeptBoth)},
      {"that one again", other, "not " + other_name + " already filed"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(summary(file(step.bytes)), step.outcome);
  }
  EXPECT_EQ(read_bytes(folder_ / "everyday-checking-9876" / "2026-07.pdf"), first);
  EXPECT_FALSE(fs::exists(folder_ / "everyday-checking-9876" / "2026-07.pdf.part"));
  // Rows: the first file's, the re-saved file's row pointing at the first copy, the other file's.
  auto stored = db_.query_all("SELECT statement_id || ' ' || path || ' ' || account_mask FROM statements ORDER BY length(path)",
                              [](const db::Statement& s) { return s.text(0); });
  ASSERT_TRUE(stored.ok());
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ((*stored)[0], "file:" + statements::digest_text(bytes_of(first)) + " everyday-checking-9876/2026-07.pdf 1234");
  auto learned = db_.query_one("SELECT account_id FROM statement_sources WHERE bank = 'Chase' AND mask = '1234'",
                               [](const db::Statement& s) { return s.text(0); });
  ASSERT_TRUE(learned.ok());
  EXPECT_EQ(*learned, "a");
}

TEST_F(StatementFiling, MonthsMustLookLikeMonths) {
  add_account("a", "Checking");
  struct Row {
    const char* period;
    std::string outcome;
  } rows[] = {
      {"2026-7", "filed checking/2026-7.pdf -"},
      {"202607", "not - month must look like 2026-07"},
      {"2026-/../../x", "not - month must look like 2026-07"},
      {"2026-07-01", "not - month must look like 2026-07"},
      {"", "not - month must look like 2026-07"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.period);
    EXPECT_EQ(summary(file(statement_pdf("x"), row.period)), row.outcome);
  }
  EXPECT_EQ(row_count(), 1u);
  EXPECT_FALSE(fs::exists(dir_.path() / "x.pdf"));
}

TEST_F(StatementFiling, AnAccountsEarlierFolderIsReusedWhileItExists) {
  add_account("a", "Renamed Account");
  fs::create_directories(folder_ / "Old Name");
  add_row({.id = "old", .account_id = "a", .period = "2026-01", .path = "Old Name/2026-01.pdf"});
  EXPECT_EQ(summary(file(statement_pdf("one"), "2026-02")), "filed Old Name/2026-02.pdf -");
  fs::remove_all(folder_ / "Old Name");
  EXPECT_EQ(summary(file(statement_pdf("two"), "2026-03")), "filed renamed-account/2026-03.pdf -");
}

TEST_F(StatementFiling, UnknownAccountFailsWithoutWriting) {
  FilingRequest request{"x.pdf", "nope", "2026-07", std::nullopt, std::nullopt};
  auto out = file_statement(db_, folder_, request, bytes_of(statement_pdf("x")), testing::real_helper());
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().display(), "not found: account nope");
  EXPECT_EQ(row_count(), 0u);
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(StatementFiling, ScansWithoutTextAreKeptApart) {
  add_account("a", "Checking");
  const std::string scan1 = testing::make_pdf({{"0 0 10 10 re f"}});
  const std::string scan2 = testing::make_pdf({{"0 0 20 20 re f"}});
  EXPECT_EQ(summary(file(scan1)), "filed checking/2026-07.pdf -");
  EXPECT_EQ(file(scan2).note, std::string(kKeptBoth));
}

}  // namespace
}  // namespace tessary::connect::stmtfile
