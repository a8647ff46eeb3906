// Statement records and the statements folder: name components, the stored form of a path and
// its resolution (POSIX paths and texts stored on Windows), relocation of a missing folder, the
// folder names of filed files, and the listing order with its hidden rows.
#include "core/connect/statements/folder.h"

#include <gtest/gtest.h>

#include "tests/core/connect/statements/fixture.h"

namespace tessary::connect::statements {
namespace {

using testing::StatementsTest;

TEST(StatementPaths, ComponentsDropEmptyPiecesAndDrives) {
  struct Row {
    const char* text;
    std::vector<std::string> parts;
  } rows[] = {
      {"C:\\Users\\ann\\Documents", {"Users", "ann", "Documents"}},
      {"/home/ann//Statements/", {"home", "ann", "Statements"}},
      {"a/b\\c", {"a", "b", "c"}},
      {"", {}},
      {"D:", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(path_components(row.text), row.parts);
  }
}

TEST(StatementPaths, ResolveJoinsRelativeTextsAndRebasesMissingFullPaths) {
  tessary::testing::TempDir dir;
  const fs::path folder = dir.path() / "Archive" / "statements";
  const fs::path outside = dir.path() / "elsewhere.pdf";
  testing::write_bytes(outside, "x");
  struct Row {
    const char* name;
    std::string stored;
    fs::path folder;
    std::optional<fs::path> resolved;
  } rows[] = {
      {"relative, file need not exist", "Checking 1234/2024-03.pdf", folder, folder / "Checking 1234" / "2024-03.pdf"},
      {"relative with backslashes", "Checking 1234\\2024-03.pdf", folder, folder / "Checking 1234" / "2024-03.pdf"},
      {"relative climbing out", "../secret.pdf", folder, std::nullopt},
      {"relative with a dot piece", "a/./b.pdf", folder, std::nullopt},
      {"full path that exists, outside", outside.string(), folder, outside},
      {"windows text re-based", "C:\\Users\\ann\\Documents\\Tessary\\Statements\\Checking 1234\\2024-03.pdf", folder,
       folder / "Checking 1234" / "2024-03.pdf"},
      {"missing posix path re-based", "/old/home/Statements/Visa/2024-01.pdf", "/new/statements",
       fs::path("/new/statements/Visa/2024-01.pdf")},
      {"no component matches", "/old/home/Other/Visa/2024-01.pdf", folder,
       fs::path("/old/home/Other/Visa/2024-01.pdf")},
      {"the file name never matches", "C:\\old\\Statements", "/d/Statements", fs::path("C:\\old\\Statements")},
      {"equal runs: the earlier wins", "C:\\a\\Statements\\b\\Statements\\c.pdf", "/d/Statements",
       fs::path("/d/Statements/b/Statements/c.pdf")},
      {"the longer run wins", "C:\\a\\Statements\\b\\Statements\\c.pdf", "/d/b/Statements",
       fs::path("/d/b/Statements/c.pdf")},
      {"a re-based tail that climbs stays as stored", "/x/Statements/../etc/passwd", "/d/Statements",
       fs::path("/x/Statements/../etc/passwd")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(resolve_statement_path(row.stored, row.folder), row.resolved);
  }
}

TEST(StatementPaths, StoredFormIsRelativeInsideTheFolderOnly) {
  const fs::path folder = "/data/Statements";
  struct Row {
    fs::path file;
    std::string stored;
  } rows[] = {
      {"/data/Statements/Checking 1234/2024-03.pdf", "Checking 1234/2024-03.pdf"},
      {"/data/Statements/a/b/c.pdf", "a/b/c.pdf"},
      {"/data/Other/2024-03.pdf", "/data/Other/2024-03.pdf"},
      {"/data/Statements", "/data/Statements"},
      {"/data/StatementsX/a.pdf", "/data/StatementsX/a.pdf"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file.string());
    EXPECT_EQ(stored_path_text(row.file, folder), row.stored);
    // A relative form resolves back to the file.
    if (!looks_absolute(row.stored)) {
      EXPECT_EQ(resolve_statement_path(row.stored, folder), row.file);
    }
  }
}

TEST(StatementFolder, RelocatesAMissingFolderByItsLongestTailBesideTheLedger) {
  tessary::testing::TempDir dir;
  const fs::path root = dir.path();
  fs::create_directories(root / "Dropbox" / "Money" / "Statements");
  fs::create_directories(root / "Chosen");
  const fs::path ledger = root / "Dropbox" / "Money" / "ledger.db";
  struct Row {
    const char* name;
    fs::path candidate;
    fs::path ledger;
    fs::path result;
  } rows[] = {
      {"an existing folder is used as it is", root / "Chosen", ledger, root / "Chosen"},
      {"windows text found under an ancestor", "C:\\Users\\ann\\Dropbox\\Money\\Statements", ledger,
       root / "Dropbox" / "Money" / "Statements"},
      {"the default's last piece beside the ledger", "/nowhere/Documents/Tessary/Statements", ledger,
       root / "Dropbox" / "Money" / "Statements"},
      {"nothing found", "/nowhere/Missing", ledger, "/nowhere/Missing"},
      {"a ledger without a folder", "/nowhere/Statements", "ledger.db", "/nowhere/Statements"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(relocate_saved_folder(row.candidate, row.ledger), row.result);
  }
}

TEST(StatementNames, SlugTargetAndDigest) {
  struct Row {
    const char* label;
    const char* fallback;
    std::optional<std::string> suffix;
    const char* folder;
  } rows[] = {
      {"Chase Sapphire (Visa)", "", "1234", "chase-sapphire-visa-1234"},
      {"Everyday Checking", "", "9876", "everyday-checking-9876"},
      {"Checking 9876", "", "9876", "checking-9876"},
      {"", "Fallback", std::nullopt, "fallback"},
      {"Ärger Ünd", "", "", "rger-nd"},
      {"Щит", "", std::nullopt, "account"},
      {"--Trail--", "", std::nullopt, "trail"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(target_path("/s", row.label, row.fallback, row.suffix, "2026-07"),
              fs::path("/s") / row.folder / "2026-07.pdf");
  }
  unsigned char digest[32];
  for (int i = 0; i < 32; ++i) digest[i] = static_cast<unsigned char>(i * 8 + 1);
  EXPECT_EQ(hex_digest(digest), "0109111921293139414951596169717981899199a1a9b1b9c1c9d1d9e1e9f1f9");
  EXPECT_EQ(digest_text({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(StatementsTest, ListsByDisplayNameThenNewestMonthAndHidesRemovedRows) {
  add_account("z", "Zeta Bank");
  add_account("a", "acme");
  add_row({.id = "1", .account_id = "a", .period = "2024-01", .path = "acme/2024-01.pdf"});
  add_row({.id = "2", .account_id = "z", .period = "2024-01"});
  add_row({.id = "3", .account_id = "a", .period = "2024-03"});
  add_row({.id = "4", .account_id = "z", .period = "2024-02", .error = "removed by user"});
  add_row({.id = "5", .account_id = "z", .period = "2023-12", .error = "Removed by user"});
  add_row({.id = "6", .account_id = "z", .period = "2023-11", .error = "removed by user."});
  add_row({.id = "7", .account_id = std::nullopt, .period = "2024-05", .account_name = "Gone Account"});
  auto listed = list_statement_files(db_, folder_);
  ASSERT_TRUE(listed.ok()) << listed.error().display();
  std::vector<std::string> got;
  for (const auto& e : *listed) got.push_back(e.statement_id + " " + e.display_name + " " + e.path.value_or("-"));
  EXPECT_EQ(got, (std::vector<std::string>{"7 Gone Account -", "2 Zeta Bank -", "5 Zeta Bank -", "6 Zeta Bank -",
                                           "3 acme -", "1 acme " + (folder_ / "acme" / "2024-01.pdf").string()}));
  // A deleted account leaves the row with its own name.
  ASSERT_TRUE(db_.execute("DELETE FROM accounts WHERE id = 'a'").ok());
  auto after = list_statements(db_);
  ASSERT_TRUE(after.ok());
  for (const auto& e : *after) {
    if (e.statement_id == "1") {
      EXPECT_EQ(e.display_name, "Stored name");
      EXPECT_FALSE(e.account_id.has_value());
    }
  }
}

TEST_F(StatementsTest, FolderSettingFallsBackWhenAbsent) {
  auto none = load_folder_setting(db_, "/default");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, fs::path("/default"));
  ASSERT_TRUE(db::meta_set(db_, "statements.folder", "/chosen/place").ok());
  auto chosen = load_folder_setting(db_, "/default");
  ASSERT_TRUE(chosen.ok());
  EXPECT_EQ(*chosen, fs::path("/chosen/place"));
}

}  // namespace
}  // namespace tessary::connect::statements
