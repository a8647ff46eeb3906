// The tidy (re-basing, the row merge with its ranking and opened times, the same-text merge and
// its "_removed" names), removing statements, and recording opens.
#include "core/connect/statements/tidy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/core/connect/statements/fixture.h"

namespace tessary::connect::statements {
namespace {

using testing::statement_pdf;
using testing::StatementsTest;
using testing::write_bytes;

class StatementTidy : public StatementsTest {
 protected:
  TidyReport tidy(bool merge = true) {
    auto r = tidy_statements(db_, folder_, merge, testing::real_helper());
    EXPECT_TRUE(r.ok()) << r.error().display();
    return r.ok() ? *r : TidyReport{};
  }
};

TEST_F(StatementTidy, RebasesFullPathsInsideTheFolderOnly) {
  const std::string inside = (folder_ / "Checking 1234" / "2024-03.pdf").string();
  add_row({.id = "in", .path = inside});
  add_row({.id = "out", .path = "/elsewhere/x.pdf"});
  add_row({.id = "rel", .path = "Visa/2024-01.pdf"});
  add_row({.id = "win", .path = "C:\\Users\\ann\\Statements\\Visa\\2024-02.pdf"});
  auto count = rebase_stored_paths(db_, folder_);
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(*count, 2u);
  EXPECT_EQ(rows(), (std::vector<std::string>{"in Checking 1234/2024-03.pdf -", "out /elsewhere/x.pdf -",
                                              "rel Visa/2024-01.pdf -", "win Visa/2024-02.pdf -"}));
}

TEST_F(StatementTidy, MergesRowsOfOneFileBankRowsFirstWithTheEarliestOpenedTime) {
  add_row({.id = "a1-file", .path = "A/1.pdf", .opened_at = "2024-05-01"});
  add_row({.id = "a2-bank", .source = "plaid", .path = "A/1.pdf"});
  add_row({.id = "b1-file", .path = "B/1.pdf"});
  add_row({.id = "b2-file", .path = "B/1.pdf", .opened_at = "2024-01-01"});
  add_row({.id = "c1-file", .path = "C/1.pdf", .opened_at = "2024-03-01"});
  add_row({.id = "c2-file", .path = "C/1.pdf", .opened_at = "2024-02-01"});
  add_row({.id = "d1-bank", .source = "plaid", .path = std::nullopt});
  add_row({.id = "d2-bank", .source = "plaid", .path = std::nullopt});
  auto deleted = merge_duplicate_rows(db_);
  ASSERT_TRUE(deleted.ok());
  EXPECT_EQ(*deleted, 3u);
  EXPECT_EQ(rows(), (std::vector<std::string>{"a2-bank A/1.pdf 2024-05-01", "b1-file B/1.pdf 2024-01-01",
                                              "c1-file C/1.pdf 2024-03-01", "d1-bank - -", "d2-bank - -"}));
}

TEST_F(StatementTidy, SameTextCopiesMoveToRemovedOnceAndOthersStay) {
  const fs::path checking = folder_ / "Checking 1234";
  write_bytes(checking / "2026-07.pdf", statement_pdf("Same"));
  write_bytes(checking / "2026-07-2.pdf", statement_pdf("Same", 3));
  write_bytes(checking / "2026-07-3.pdf", statement_pdf("Different"));
  write_bytes(folder_ / "Other" / "2026-07.pdf", statement_pdf("Same"));  // another folder: never compared
  write_bytes(folder_ / "_removed" / "Checking 1234-2026-07.pdf", "taken");
  add_row({.id = "1", .period = "2026-07", .path = "Checking 1234/2026-07.pdf"});
  add_row({.id = "2", .period = "2026-07", .path = "Checking 1234/2026-07-2.pdf", .opened_at = "2026-08-01"});
  add_row({.id = "3", .period = "2026-07", .path = "Checking 1234/2026-07-3.pdf"});
  add_row({.id = "4", .period = "2026-07", .path = "Other/2026-07.pdf"});
  add_row({.id = "5", .period = "2026-07", .path = "Checking 1234/missing.pdf"});
  const TidyReport report = tidy();
  EXPECT_EQ(report.rows_merged, 0u);
  EXPECT_EQ(report.files_removed, std::vector<std::string>{"Checking 1234 2026-07"});
  EXPECT_EQ(report.kept_apart, 1u);
  EXPECT_EQ(report.unreadable, 0u);
  EXPECT_TRUE(fs::exists(folder_ / "_removed" / "Checking 1234-2026-07-2.pdf"));
  EXPECT_FALSE(fs::exists(checking / "2026-07-2.pdf"));
  EXPECT_EQ(rows(), (std::vector<std::string>{"1 Checking 1234/2026-07.pdf 2026-08-01", "3 Checking 1234/2026-07-3.pdf -",
                                              "4 Other/2026-07.pdf -", "5 Checking 1234/missing.pdf -"}));
}

TEST_F(StatementTidy, UnreadableKeptFilesAndUnmovableCopies) {
  // The kept file (a.pdf: no file bears the month's name) is a scan: nothing moves.
  write_bytes(folder_ / "Scan" / "a.pdf", testing::make_pdf({{"0 0 1 1 re f"}}));
  write_bytes(folder_ / "Scan" / "b.pdf", statement_pdf("Same"));
  write_bytes(folder_ / "Scan" / "c.pdf", statement_pdf("Same", 1));
  add_row({.id = "a", .period = "2026-01", .path = "Scan/a.pdf"});
  add_row({.id = "b", .period = "2026-01", .path = "Scan/b.pdf"});
  add_row({.id = "c", .period = "2026-01", .path = "Scan/c.pdf"});
  const TidyReport report = tidy();
  EXPECT_EQ(report.unreadable, 2u);
  EXPECT_TRUE(fs::exists(folder_ / "Scan" / "b.pdf"));
  EXPECT_TRUE(fs::exists(folder_ / "Scan" / "c.pdf"));
}

// A same-text copy that cannot be moved aside ends the tidy with the move's error: the copy and
// its rows stay as they were, so that a later tidy can try again.
TEST_F(StatementTidy, ACopyThatCannotBeMovedEndsTheTidy) {
  write_bytes(folder_ / "A" / "2026-07.pdf", statement_pdf("Same"));
  write_bytes(folder_ / "A" / "b.pdf", statement_pdf("Same", 1));
  add_row({.id = "1", .period = "2026-07", .path = "A/2026-07.pdf"});
  add_row({.id = "2", .period = "2026-07", .path = "A/b.pdf"});
  write_bytes(folder_ / "_removed", "a file where the folder should be");
  auto r = tidy_statements(db_, folder_, true, testing::real_helper());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display().rfind("io error: ", 0), 0u) << r.error().display();
  EXPECT_TRUE(fs::exists(folder_ / "A" / "b.pdf"));
  EXPECT_EQ(rows(), (std::vector<std::string>{"1 A/2026-07.pdf -", "2 A/b.pdf -"}));
}

TEST_F(StatementTidy, WithoutTheMergeFlagOnlyRowsAreTidied) {
  write_bytes(folder_ / "A" / "2026-07.pdf", statement_pdf("Same"));
  write_bytes(folder_ / "A" / "b.pdf", statement_pdf("Same", 1));
  add_row({.id = "1", .period = "2026-07", .path = "A/2026-07.pdf"});
  add_row({.id = "2", .period = "2026-07", .path = "A/b.pdf"});
  add_row({.id = "3", .period = "2026-07", .path = "A/b.pdf"});
  const TidyReport report = tidy(false);
  EXPECT_EQ(report.rows_merged, 1u);
  EXPECT_TRUE(report.files_removed.empty());
  EXPECT_TRUE(fs::exists(folder_ / "A" / "b.pdf"));
}

TEST(StatementRemovedNames, HoldingFolderMonthAndCounter) {
  tessary::testing::TempDir dir;
  const fs::path folder = dir.path() / "S";
  struct Row {
    fs::path file;
    const char* month;
    const char* name;
  } rows[] = {
      {folder / "Checking 1234" / "2026-07.pdf", "2026-07", "Checking 1234-2026-07.pdf"},
      {folder / "Checking 1234" / "2026-07-abc.pdf", "2026-07", "Checking 1234-2026-07-2.pdf"},
      {folder / "Checking 1234" / "x.pdf", "2026-07", "Checking 1234-2026-07-3.pdf"},
      {folder / "Visa" / "odd.pdf", "../../escape", "Visa-escape.pdf"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_bytes(row.file, "pdf");
    auto moved = move_to_removed(folder, row.file, row.month);
    ASSERT_TRUE(moved.ok()) << moved.error().display();
    EXPECT_EQ(*moved, folder / "_removed" / row.name);
    EXPECT_FALSE(fs::exists(row.file));
  }
}

class StatementRemoval : public StatementsTest {
 protected:
  std::string remove(const std::string& id) {
    auto r = remove_statement(db_, folder_, id);
    if (!r.ok()) return r.error().display();
    return *r ? fs::path(**r).lexically_relative(folder_).string() : "null";
  }
};

TEST_F(StatementRemoval, FiledRowsGoBankRowsStayMarkedAndSharedFilesStay) {
  write_bytes(folder_ / "A" / "2026-01.pdf", "a");
  write_bytes(folder_ / "B" / "2026-02.pdf", "b");
  write_bytes(folder_ / "C" / "2026-03.pdf", "c");
  add_row({.id = "file", .period = "2026-01", .path = "A/2026-01.pdf"});
  add_row({.id = "bank", .source = "plaid", .period = "2026-02", .path = "B/2026-02.pdf"});
  add_row({.id = "missing", .period = "2026-04", .path = "D/2026-04.pdf"});
  add_row({.id = "shared1", .period = "2026-03", .path = "C/2026-03.pdf"});
  add_row({.id = "shared2", .source = "plaid", .period = "2026-03", .path = "C/2026-03.pdf"});
  struct Step {
    const char* id;
    std::string answer;
  } steps[] = {
      {"file", "_removed/A-2026-01.pdf"},
      {"bank", "_removed/B-2026-02.pdf"},
      {"bank", "null"},  // already removed: marked again
      {"missing", "null"},
      {"shared1", "null"},
      {"shared2", "_removed/C-2026-03.pdf"},
      {"nope", "not found: statement nope"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.id);
    EXPECT_EQ(remove(step.id), step.answer);
  }
  auto left = db_.query_all("SELECT statement_id || ' ' || COALESCE(path, '-') || ' ' || COALESCE(error, '-') "
                            "FROM statements ORDER BY statement_id",
                            [](const db::Statement& s) { return s.text(0); });
  ASSERT_TRUE(left.ok());
  EXPECT_EQ(*left, (std::vector<std::string>{"bank - removed by user", "shared2 - removed by user"}));
}

TEST_F(StatementRemoval, AFailedMoveChangesNothing) {
  write_bytes(folder_ / "A" / "2026-01.pdf", "a");
  add_row({.id = "file", .period = "2026-01", .path = "A/2026-01.pdf"});
  write_bytes(folder_ / "_removed", "a file where the folder should be");
  EXPECT_EQ(remove("file").rfind("io error: ", 0), 0u);
  EXPECT_TRUE(fs::exists(folder_ / "A" / "2026-01.pdf"));
  EXPECT_EQ(rows(), std::vector<std::string>{"file A/2026-01.pdf -"});
}

TEST_F(StatementRemoval, OpensAreStampedOnce) {
  add_row({.id = "s", .path = "A/1.pdf"});
  ASSERT_TRUE(mark_opened(db_, "s").ok());
  const std::string first = rows().front();
  ASSERT_TRUE(mark_opened(db_, "s").ok());
  EXPECT_EQ(rows().front(), first);
  EXPECT_NE(first, "s A/1.pdf -");
  EXPECT_TRUE(mark_opened(db_, "no such row").ok());
}

}  // namespace
}  // namespace tessary::connect::statements
