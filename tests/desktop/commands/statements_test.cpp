// The statement commands through the real command table: inspecting a missing path, bad Base64
// and a good file; filing it and inspecting it again; the list; removal and opens; the tidy job's
// one-time marker; and argument errors that write nothing.
#include "apps/desktop/commands/statements.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/encrypt/protection.h"
#include "core/connect/statements/folder.h"
#include "tests/core/connect/stmtfile/pdf_maker.h"
#include "tests/desktop/support/commands_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop {
namespace {

namespace fs = std::filesystem;
using payloads::InJson;

std::string base64(const std::string& bytes) {
  return encrypt::base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string statement_pdf(const std::string& ending) {
  using tessary::testing::helvetica_lines;
  return tessary::testing::make_pdf({{helvetica_lines({"JPMorgan Chase Bank", "Account ending in " + ending,
                                                          "Statement Period: 06/05/2026 - 07/04/2026",
                                                          "Beginning balance 100.00 New balance 200.00"})}});
}

class StatementCommandsTest : public testing::CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    folder_ = dir_.path() / "Statements";
    fs::create_directories(folder_);
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db::meta_set(**db, "statements.folder", folder_.string()).ok());
  }
  std::int64_t statement_rows() { return count("SELECT COUNT(*) FROM statements"); }

  ::tessary::testing::ScopedEnv helper_{"TESSARY_PDFTEXT", std::string(TESSARY_PDFTEXT_BIN)};
  ::tessary::testing::TempDir dir_;
  fs::path folder_;
};

TEST_F(StatementCommandsTest, InspectFileAndInspectAgain) {
  const std::string pdf = statement_pdf("4321");
  const std::string missing = dir_.file("gone.pdf");
  const std::string files = R"({"files":[{"name":"gone.pdf","path":")" + missing +
                            R"("},{"name":"bad.pdf","data":"not base64!"},{"name":" june.pdf","data":")" + base64(pdf) +
                            R"("}]})";
  InJson first = ok_json("statements_inspect", files);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0]["notes"], InJson::array({"gone.pdf: No such file or directory (os error 2)"}));
  EXPECT_EQ(first[0]["size"], 0);
  EXPECT_EQ(first[0]["sha256"], "");
  EXPECT_EQ(first[1]["notes"], InJson::array({"bad file data: the text is not standard padded Base64"}));
  const InJson& good = first[2];
  EXPECT_EQ(good["name"], "june.pdf");
  EXPECT_EQ(good["bank"], "Chase");
  EXPECT_EQ(good["masks"], InJson::array({"4321"}));
  EXPECT_EQ(good["period"], "2026-07");
  EXPECT_EQ(good["period_end"], "2026-07-04");
  EXPECT_EQ(good["looks_like_statement"], true);
  EXPECT_EQ(good["account_id"], nullptr);
  EXPECT_EQ(good["already_filed"], false);
  // The keys in their written order.
  const std::string text = ok("statements_inspect", files);
  EXPECT_NE(text.find(R"({"name":"june.pdf","size":)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("text_chars":)"), std::string::npos);
  EXPECT_LT(text.find(R"("notes":)"), text.find(R"("account_id":)"));
  EXPECT_LT(text.find(R"("matched_by":)"), text.find(R"("already_filed":)"));

  const std::string request = R"({"files":[{"name":"june.pdf","data":")" + base64(pdf) + R"(","account_id":")" +
                              checking_ + R"(","period":"2026-07","bank":"Chase","mask":"4321"}]})";
  InJson filed = ok_json("statements_file", request);
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed[0]["filed"], true);
  EXPECT_EQ(filed[0]["path"], (folder_ / "checking" / "2026-07.pdf").string());
  EXPECT_EQ(filed[0]["note"], nullptr);

  InJson again = ok_json("statements_inspect", files);
  EXPECT_EQ(again[2]["account_id"], checking_);
  EXPECT_EQ(again[2]["account_name"], "Checking");
  EXPECT_EQ(again[2]["matched_by"], "learned");
  EXPECT_EQ(again[2]["already_filed"], true);

  InJson list = ok_json("statements_list", "{}");
  EXPECT_EQ(list["folder"], folder_.string());
  ASSERT_EQ(list["statements"].size(), 1u);
  EXPECT_EQ(list["statements"][0]["display_name"], "Checking");
  EXPECT_EQ(list["statements"][0]["path"], (folder_ / "checking" / "2026-07.pdf").string());
  const std::string id = list["statements"][0]["statement_id"];

  EXPECT_EQ(ok("statement_opened", R"({"statementId":")" + id + R"("})"), "null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM statements WHERE opened_at IS NOT NULL"), 1);
  EXPECT_EQ(ok("statements_remove", R"({"statementId":")" + id + R"("})"),
            "\"" + (folder_ / "_removed" / "checking-2026-07.pdf").string() + "\"");
  EXPECT_EQ(statement_rows(), 0);
}

TEST_F(StatementCommandsTest, BadArgumentsAndBadFilesWriteNothing) {
  struct Row {
    const char* name;
    const char* command;
    std::string args;
    std::string message;
  } rows[] = {
      {"no files", "statements_inspect", "{}", "invalid args `files` for command `statements_inspect`"},
      {"filing without a period", "statements_file", R"({"files":[{"name":"a.pdf","data":"","account_id":"x"}]})",
       "invalid args `files` for command `statements_file`"},
      // A filing joins a file's members with what to file it as: it has no array form.
      {"filing as an array", "statements_file", R"({"files":[["x.pdf",null,null]]})",
       "invalid args `files` for command `statements_file`: invalid type: sequence, expected struct StatementFiling"},
      {"remove an unknown statement", "statements_remove", R"({"statementId":"nope"})", "not found: statement nope"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = fail(row.command, row.args);
    // The reasons after the argument's name are the dispatch layer's own texts.
    EXPECT_EQ(text.rfind(row.message, 0), 0u) << text;
    EXPECT_EQ(statement_rows(), 0);
  }
  // A file that cannot be read, and a month that is not one, are notes of their own entry.
  const std::string request = R"({"files":[{"name":"a.pdf","path":")" + dir_.file("none.pdf") + R"(","account_id":")" +
                              checking_ + R"(","period":"2026-07"},{"name":"b.pdf","data":")" +
                              base64(statement_pdf("1")) + R"(","account_id":")" + checking_ +
                              R"(","period":"2026/07"}]})";
  InJson outcomes = ok_json("statements_file", request);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0]["filed"], false);
  EXPECT_EQ(outcomes[0]["note"], "a.pdf: No such file or directory (os error 2)");
  EXPECT_EQ(outcomes[1]["note"], "month must look like 2026-07");
  EXPECT_EQ(statement_rows(), 0);
  EXPECT_TRUE(fs::is_empty(folder_));
  EXPECT_EQ(ok_json("statements_inspect", R"({"files":[]})"), InJson::array());
}

TEST_F(StatementCommandsTest, TheSameTextMergeRunsOncePerLedger) {
  auto db = lock_ledger(state_);
  ASSERT_TRUE(db.ok());
  auto marker = [&] {
    auto value = db::meta_get(**db, connect::statements::kSameTextMergedKey);
    EXPECT_TRUE(value.ok());
    return value.ok() ? *value : std::nullopt;
  };
  const std::string pdf = statement_pdf("1");
  auto two_same_text_copies = [&] {
    std::ofstream(folder_ / "2026-07.pdf", std::ios::binary) << pdf;
    std::ofstream(folder_ / "b.pdf", std::ios::binary) << pdf << " ";
    ASSERT_TRUE((*db)->execute("DELETE FROM statements").ok());
    ASSERT_TRUE((*db)->execute("INSERT INTO statements(statement_id, source, item_label, source_account_id, "
                               "account_name, period, path) VALUES ('1', 'file', 'file', '', '', '2026-07', "
                               "'2026-07.pdf'), ('2', 'file', 'file', '', '', '2026-07', 'b.pdf')")
                    .ok());
  };

  // A ledger without statements is left unmarked: its first start writes nothing.
  auto empty = run_statements_tidy_job(**db, folder_);
  ASSERT_TRUE(empty.ok()) << empty.error().display();
  EXPECT_FALSE(marker().has_value());

  two_same_text_copies();
  auto first = run_statements_tidy_job(**db, folder_);
  ASSERT_TRUE(first.ok()) << first.error().display();
  EXPECT_EQ(first->files_removed.size(), 1u);
  const auto marked = marker();
  ASSERT_TRUE(marked.has_value());

  // A second run leaves same-text copies alone.
  two_same_text_copies();
  auto second = run_statements_tidy_job(**db, folder_);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->files_removed.empty());
  EXPECT_EQ(marker(), marked);

  // Without the marker the merge runs again; a merge that fails leaves it unmarked.
  ASSERT_TRUE(db::meta_delete(**db, connect::statements::kSameTextMergedKey).ok());
  std::filesystem::rename(folder_ / "_removed", dir_.path() / "removed-before");
  std::ofstream(folder_ / "_removed") << "a file where the folder should be";
  auto failed = run_statements_tidy_job(**db, folder_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display().rfind("io error: ", 0), 0u) << failed.error().display();
  EXPECT_FALSE(marker().has_value());
  std::filesystem::remove(folder_ / "_removed");
  auto third = run_statements_tidy_job(**db, folder_);
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(third->files_removed.size(), 1u);
}

}  // namespace
}  // namespace tessary::desktop
