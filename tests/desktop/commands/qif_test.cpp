// The QIF commands through the command road: peeking into files, the currency plan, and the
// import with its before-import copy, its undo step and each file's all-or-nothing step.
#include "apps/desktop/commands/qif.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "apps/desktop/undo.h"
#include "core/category_tree/tree.h"
#include "core/ledger/accounts.h"
#include "tests/desktop/support/fake_responder.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop {
namespace {

using testing::FakeResponder;
using testing::RecordingShell;
using testing::Reply;

class QifCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ledger_ = dir_.path() / "home.db";
    ASSERT_TRUE(open_initial_ledger(state_, ledger_.string()).ok());
  }

  Reply call(const std::string& name, const std::string& json) {
    auto responder = std::make_shared<FakeResponder>();
    Invocation inv{name, payloads::InJson::parse(json), ReplyHandle(responder)};
    EXPECT_TRUE(dispatch_command(context_, inv)) << name << " is not on the road";
    auto reply = responder->wait();
    EXPECT_TRUE(reply.has_value()) << name << " gave no reply";
    return reply.value_or(Reply{});
  }

  std::string file(const std::string& name, const std::string& text) {
    const std::string path = dir_.file(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::string import_args(const std::vector<std::string>& paths) {
    payloads::InJson req{{"paths", paths}, {"skip_duplicates", true}, {"default_account", nullptr},
                         {"currencies", payloads::InJson::array()}};
    return payloads::InJson{{"req", req}}.dump();
  }

  std::int64_t count(const std::string& sql) {
    auto db = state_.ledger_db.lock();
    auto n = (*db)->query_one(sql, db::read_int0);
    EXPECT_TRUE(n.ok()) << n.error().display();
    return n.ok() ? *n : -1;
  }

  std::vector<std::filesystem::path> backups() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path() / "backups", ec)) out.push_back(e.path());
    return out;
  }

  tessary::testing::TempDir dir_;
  std::filesystem::path ledger_;
  AppState state_;
  Runtime runtime_{2, 1};
  RecordingShell shell_;
  CommandContext context_{state_, runtime_, shell_};
};

TEST_F(QifCommands, PeekTellsWhetherEveryRecordHasItsAccount) {
  struct Row {
    const char* name;
    const char* text;
    const char* want;
  } rows[] = {
      {"empty file", "", R"({"named":true,"transactions":0,"accounts":[]})"},
      {"records without an account", "!Type:Bank\nD1/2/24\nT1\n^\nD1/3/24\nT2\n^\n",
       R"({"named":false,"transactions":2,"accounts":[]})"},
      {"named accounts, one without records",
       "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT1\n^\n!Account\nNSavings\nTBank\n^\n",
       R"({"named":true,"transactions":1,"accounts":["Checking","Savings"]})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = file("peek.qif", row.text);
    Reply r = call("qif_peek", payloads::InJson{{"path", path}}.dump());
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.body, row.want);
  }
  Reply bad = call("qif_peek", payloads::InJson{{"path", file("bad.qif", "!Type:Bank\nT1\n^\n")}}.dump());
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.body, "QIF error at line 2: transaction without a date");
  Reply folder = call("qif_peek", payloads::InJson{{"path", dir_.path().string()}}.dump());
  EXPECT_FALSE(folder.ok);
  EXPECT_EQ(folder.body, dir_.path().filename().string() + " is not a file");
}

TEST_F(QifCommands, ImportWritesACopyAndUndoPutsItBack) {
  const std::string a = file("a.qif", "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT-5\nPShop\n^\n");
  const std::string b = file("b.qif", "!Account\nNCard\nTCCard\n^\n!Type:CCard\nD1/3/24\nT-7\n^\nD1/4/24\nT-8\n^\n");
  Reply r = call("import_qif", import_args({a, b}));
  ASSERT_TRUE(r.ok) << r.body;
  auto results = payloads::InJson::parse(r.body);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]["file"], "a.qif");
  // The new accounts in the account list's order, all in the first result.
  EXPECT_EQ(results[0]["accounts_created"], (payloads::InJson{"Card", "Checking"}));
  EXPECT_EQ(results[1]["accounts_created"], payloads::InJson::array());
  EXPECT_EQ(results[1]["added_by_account"], payloads::InJson::parse(R"([["Card",2]])"));
  EXPECT_EQ(results[0]["bank_file"], true);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 3);

  auto label = undo_peek(state_);
  ASSERT_TRUE(label.ok());
  EXPECT_EQ(*label, "import of 2 files (3 new rows)");
  const auto copies = backups();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].filename().string().rfind("home-before-import-", 0), 0u) << copies[0];

  // The same bytes again: nothing new, and the label's counts follow.
  Reply again = call("import_qif", import_args({a}));
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(payloads::InJson::parse(again.body)[0]["already_imported"], true);
  EXPECT_EQ(*undo_peek(state_), "import of 1 file (0 new rows)");
  EXPECT_EQ(backups().size(), 2u);  // a second copy within the same second gets its own name

  ASSERT_TRUE(call("undo", "{}").ok);
  ASSERT_TRUE(call("undo", "{}").ok);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE name IN ('Checking', 'Card')"), 0);
}

TEST_F(QifCommands, EachFileIsImportedOrLeftOutWhole) {
  const std::string good = file("good.qif", "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT-5\n^\n");
  const std::string other = file("other.qif", "!Account\nNSavings\nTBank\n^\n!Type:Bank\nD1/3/24\nT-6\n^\n");
  // Its first record books; its second does not read, so the first goes too.
  const std::string bad =
      file("bad.qif", "!Account\nNCard\n^\n!Type:Bank\nD1/2/24\nT-7\n^\nD1/3/24\nTfive\n^\n");
  const std::int64_t accounts = count("SELECT COUNT(*) FROM accounts");

  // Good, good, bad: the two stay, the third says why it did not come in.
  Reply r = call("import_qif", import_args({good, other, bad}));
  ASSERT_TRUE(r.ok) << r.body;
  auto results = payloads::InJson::parse(r.body);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0]["error"], nullptr);
  EXPECT_EQ(results[1]["error"], nullptr);
  EXPECT_EQ(results[2]["file"], "bad.qif");
  EXPECT_EQ(results[2]["error"], "QIF error at line 8: invalid amount 'five'");
  EXPECT_EQ(results[2]["transactions_added"], 0);
  EXPECT_EQ(results[0]["accounts_created"], (payloads::InJson{"Checking", "Savings"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM imports"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE name = 'Card'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM postings WHERE amount IN (-7, 7)"), 0);
  // One undo step, back to before the whole request.
  EXPECT_EQ(*undo_peek(state_), "import of 3 files (2 new rows)");
  ASSERT_TRUE(call("undo", "{}").ok);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), accounts);

  // A bad file first does not keep the good one after it out.
  Reply first = call("import_qif", import_args({bad, good}));
  ASSERT_TRUE(first.ok) << first.body;
  results = payloads::InJson::parse(first.body);
  EXPECT_EQ(results[0]["error"], "QIF error at line 8: invalid amount 'five'");
  EXPECT_EQ(results[1]["error"], nullptr);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);
  ASSERT_TRUE(call("undo", "{}").ok);

  // Every file failing changes nothing and leaves no undo step.
  Reply none = call("import_qif", import_args({bad}));
  ASSERT_TRUE(none.ok) << none.body;
  EXPECT_EQ(payloads::InJson::parse(none.body)[0]["error"], "QIF error at line 8: invalid amount 'five'");
  EXPECT_FALSE(*undo_peek(state_));
}

// Two plain transfers from Checking, one to Savings and one into a brokerage, and the paycheck in
// Checking's register that holds both as lines of its split: however the files bring them, the
// paycheck is one transaction, and the results' counts and the undo label say so.
TEST_F(QifCommands, CountsAreWhatTheLedgerGained) {
  const std::string plain = "!Account\nNSavings\nTBank\n^\n!Type:Bank\nD1/2/24\nT500.00\nL[Checking]\n^\n"
                            "!Account\nNBrokerage\nTInvst\n^\n!Type:Invst\nD1/2/24\nNXIn\nT700.00\nL[Checking]\n^\n";
  const std::string paycheck = "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT1800.00\nPEmployer\n"
                               "SSalary\n$3000.00\nS[Savings]\n$-500.00\nS[Brokerage]\n$-700.00\n^\n";
  struct Row {
    const char* name;
    std::vector<std::string> texts;    // the files of one request, in order
  } rows[] = {
      {"the split in the later file", {plain, paycheck}},
      {"the split in the earlier file", {paycheck, plain}},
      {"both in one file", {plain + paycheck}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < row.texts.size(); ++i) paths.push_back(file(std::to_string(i) + ".qif", row.texts[i]));
    Reply r = call("import_qif", import_args(paths));
    ASSERT_TRUE(r.ok) << r.body;
    std::int64_t added = 0;
    for (const auto& result : payloads::InJson::parse(r.body)) added += result["transactions_added"].get<std::int64_t>();
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);
    EXPECT_EQ(added, 1) << r.body;
    EXPECT_EQ(*undo_peek(state_), "import of " + std::to_string(paths.size()) + " file" +
                                      (paths.size() == 1 ? "" : "s") + " (1 new row)");
    ASSERT_TRUE(call("undo", "{}").ok);
    ASSERT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
  }
}

// The starter categories go only when a file came in, and then within the request's undo step.
TEST_F(QifCommands, ARequestThatBringsNothingKeepsTheStarterCategories) {
  const std::string categories = "SELECT COUNT(*) FROM accounts WHERE kind IN ('income', 'expense')";
  {
    auto db = state_.ledger_db.lock();
    ASSERT_TRUE(category_tree::seed_starter_categories(**db).ok());
    ASSERT_TRUE(ledger::ensure_category_path(**db, "Hobbies", ledger::AccountKind::Expense).ok());
  }
  const std::int64_t starters = count(categories) - 1;
  ASSERT_EQ(starters, 48);
  const std::string bad = file("bad.qif", "!Account\nNCard\n^\n!Type:Bank\nD1/2/24\nTfive\n^\n");
  struct Row {
    const char* name;
    std::vector<std::string> paths;
    std::optional<std::string> undo;  // the label on top afterwards
  } rows[] = {
      {"no files", {}, "import of 0 files (0 new rows)"},
      {"only a file that fails", {bad}, "import of 0 files (0 new rows)"},  // no step of its own
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply r = call("import_qif", import_args(row.paths));
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(count(categories), starters + 1);
    EXPECT_EQ(*undo_peek(state_), row.undo);
  }
  // A file that comes in takes the unused starter categories with it, and its undo brings them back.
  const std::string good = file("good.qif", "!Type:Cat\nNBooks\nE\n^\n"
                                            "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT-5\nLBooks\n^\n");
  ASSERT_TRUE(call("import_qif", import_args({good})).ok);
  EXPECT_EQ(count(categories), 2);
  ASSERT_TRUE(call("undo", "{}").ok);
  EXPECT_EQ(count(categories), starters + 1);
}

TEST_F(QifCommands, ARequestRefusedBeforeItsFilesLeavesTheLedgerAsBefore) {
  const std::string good = file("good.qif", "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT-5\n^\n");
  const std::int64_t accounts = count("SELECT COUNT(*) FROM accounts");
  // A path that is no file refuses the request before anything is written.
  Reply folder = call("import_qif", import_args({good, dir_.path().string()}));
  EXPECT_FALSE(folder.ok);
  EXPECT_EQ(folder.body, dir_.path().filename().string() + " is not a file");
  // An unknown currency in the answers stops before any file.
  payloads::InJson req{{"paths", {good}},
                       {"skip_duplicates", true},
                       {"currencies", {{{"accounts", {"Checking"}}, {"currency", "XXX"}}}}};
  Reply r = call("import_qif", payloads::InJson{{"req", req}}.dump());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "not found: currency XXX");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM imports"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), accounts);
  EXPECT_FALSE(*undo_peek(state_));
}

TEST_F(QifCommands, PlanOfFilesWithDifferingTransfers) {
  const std::string a = file("a.qif", "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT-110\nL[Euro]\n^\n");
  const std::string b = file("b.qif", "!Account\nNEuro\nTBank\n^\n!Type:Bank\nD1/3/24\nT100\nL[Checking]\n^\n");
  Reply r = call("qif_currency_plan", payloads::InJson{{"paths", {a, b}}}.dump());
  ASSERT_TRUE(r.ok) << r.body;
  // Neither account is in the ledger yet: the scores tie and the greater name makes the home group.
  EXPECT_EQ(r.body, R"({"home_currency":"USD","groups":[{"accounts":[{"name":"Euro","currency":null}],)"
                    R"("suggested":"USD","home":true},{"accounts":[{"name":"Checking","currency":null}],)"
                    R"("suggested":null,"home":false}],"needs_answer":true})");
}

TEST_F(QifCommands, ExportOfAnEmptyLedgerWritesTheFourHeaderLines) {
  for (const char* args : {R"({"path": "%s"})", R"({"path": "%s", "accountId": null})"}) {
    SCOPED_TRACE(args);
    const std::string path = dir_.file("all.qif");
    std::string json(args);
    json.replace(json.find("%s"), 2, path);
    Reply r = call("export_qif", json);
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.body, "60");
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "!Type:Cat\r\n!Option:AutoSwitch\r\n!Account\r\n!Clear:AutoSwitch\r\n");
  }
}

// An export over a private file keeps it private; through a link it replaces the file the link
// names and the link stays.
TEST_F(QifCommands, ExportKeepsTheModeOfTheFileAndWritesThroughALink) {
  const std::string target = file("private.qif", "older export");
  const auto owner_only = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  std::filesystem::permissions(target, owner_only);
  const std::string link = dir_.file("link.qif");
  std::filesystem::create_symlink(target, link);
  for (const std::string& path : {target, link}) {
    SCOPED_TRACE(path);
    std::ofstream(target, std::ios::trunc) << "older export";
    Reply r = call("export_qif", payloads::InJson{{"path", path}}.dump());
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.body, "60");
    EXPECT_EQ(std::filesystem::file_size(target), 60u);
    EXPECT_EQ(std::filesystem::status(target).permissions(), owner_only);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
  }
}

TEST_F(QifCommands, AFailedExportLeavesAnExistingFileWhole) {
  const std::string path = file("kept.qif", "older export");
  struct Row {
    const char* name;
    std::string args;
    std::string error;
  } rows[] = {
      {"an unknown account", payloads::InJson{{"path", path}, {"accountId", "nope"}}.dump(), "account nope"},
      {"the open ledger", payloads::InJson{{"path", ledger_.string()}}.dump(), "That is the open ledger"},
      {"a missing folder", payloads::InJson{{"path", dir_.file("no/such/folder.qif")}}.dump(), "No such file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply r = call("export_qif", row.args);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.body.find(row.error), std::string::npos) << r.body;
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "older export");
  }
  EXPECT_GT(std::filesystem::file_size(ledger_), 0u);
}

}  // namespace
}  // namespace tessary::desktop
