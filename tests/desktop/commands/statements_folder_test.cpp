// The folder, preview, listing and reconcile commands through the real command table: moving the
// folder (trimmed argument, refusal), setting it as given, previewing data through a stand-in
// xdg-open, listing PDFs, and the months to reconcile.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "apps/desktop/commands/statements.h"
#include "core/encrypt/protection.h"
#include "tests/desktop/support/commands_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class StatementFolderCommandsTest : public testing::CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db::meta_set(**db, "statements.folder", folder_.string()).ok());
  }
  ::tessary::testing::TempDir dir_;
  fs::path folder_ = dir_.path() / "Statements";
};

TEST_F(StatementFolderCommandsTest, MoveTrimsTheFolderAndSetStoresItAsGiven) {
  write_text(folder_ / "visa" / "2024-01.pdf", "v");
  const fs::path target = dir_.path() / "Moved";
  EXPECT_EQ(fail("move_statements_folder", R"({"folder":"Relative"})"),
            "statements folder must be an absolute path: Relative");
  auto list = ok_json("move_statements_folder", R"({"folder":"  )" + target.string() + R"(  "})");
  EXPECT_EQ(list["folder"], target.string());
  EXPECT_TRUE(list["statements"].is_array());
  EXPECT_EQ(read_text(target / "visa" / "2024-01.pdf"), "v");
  EXPECT_EQ(text("SELECT value FROM meta WHERE key = ?1", "statements.folder"), target.string());

  EXPECT_EQ(ok("set_statements_folder", R"({"folder":" rel "})"), "null");
  EXPECT_EQ(text("SELECT value FROM meta WHERE key = ?1", "statements.folder"), " rel ");
}

TEST_F(StatementFolderCommandsTest, PreviewWritesDataPrivatelyAndOpensIt) {
  const fs::path bin = dir_.path() / "bin";
  const fs::path opened = dir_.path() / "opened.txt";
  write_text(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + ".tmp' && mv '" + opened.string() +
                                   ".tmp' '" + opened.string() + "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  ::tessary::testing::ScopedEnv path{"PATH", bin.string() + ":/usr/bin:/bin"};
  ::tessary::testing::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir_.path().string()};

  const std::string pdf = "%PDF-1.4 preview";
  const std::string data = encrypt::base64_encode(reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size());
  EXPECT_EQ(ok("preview_statement", R"({"file":{"name":"März 2024/Konto.pdf","data":")" + data + R"("}})"), "null");
  const fs::path preview = dir_.path() / "tessary-preview" / ("März2024Kontopdf-" + std::to_string(pdf.size()) + ".pdf");
  EXPECT_EQ(read_text(preview), pdf);
  // The stand-in opener runs on its own; wait (bounded, 30 s) for what it was given.
  for (int i = 0; i < 3000 && !fs::exists(opened); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_text(opened), preview.string());

  EXPECT_EQ(fail("preview_statement", R"({"file":{"name":"scan.pdf"}})"), "scan.pdf: no file content");
  EXPECT_EQ(fail("preview_statement", R"({"file":{"name":"gone.pdf","path":")" + dir_.file("gone.pdf") + R"("}})"),
            dir_.file("gone.pdf") + " is not there");
}

TEST_F(StatementFolderCommandsTest, ListsPdfsAndMonthsToReconcile) {
  write_text(folder_ / "B" / "x.pdf", "%PDF");
  write_text(folder_ / "a.PDF", "%PDF");
  write_text(folder_ / "c.txt", "no");
  auto listed = ok_json("list_pdfs", R"({"dir":")" + folder_.string() + R"("})");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], (folder_ / "B" / "x.pdf").string());
  EXPECT_EQ(listed[1], (folder_ / "a.PDF").string());

  {
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->execute("INSERT INTO statements(statement_id, source, item_label, source_account_id, "
                               "account_name, account_id, period, path) VALUES ('s1', 'file', 'file', '', 'C', ?1, "
                               "'2024-01', 'c/2024-01.pdf')",
                               checking_)
                    .ok());
  }
  EXPECT_EQ(ok("statements_to_reconcile", "{}"), R"([{"account_id":")" + checking_ + R"(","periods":["2024-01"]}])");
}

}  // namespace
}  // namespace tessary::desktop
