// The category, payee and text-fix commands through the command road: their JSON forms, the
// safety copies written before merges and text fixes, and the start-up seeding they see.
#include "apps/desktop/commands/categories.h"
#include "core/category_tree/tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/desktop/undo.h"
#include "tests/desktop/support/fake_responder.h"
#include "tests/desktop/support/startup_fixture.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop {
namespace {

using testing::FakeResponder;
using testing::RecordingShell;
using testing::Reply;

class CategoryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copies go where the user's settings say: a home of the test's own has none.
    for (const char* name : {"LOCALAPPDATA", "APPDATA", "XDG_DATA_HOME", "TESSARY_DB"}) env_.unset(name);
    env_.set("HOME", (dir_.path() / "home").string());
    ledger_ = dir_.path() / "home.db";
    ASSERT_TRUE(open_initial_ledger(state_, ledger_.string()).ok());
    // A new ledger gets the starter categories at its first opening.
    ASSERT_TRUE(category_tree::seed_starter_categories(**state_.ledger_db.lock()).ok());
  }

  // Calls a real command and waits for its one reply.
  Reply call(const std::string& name, const char* json) {
    auto responder = std::make_shared<FakeResponder>();
    Invocation inv{name, payloads::InJson::parse(json), ReplyHandle(responder)};
    EXPECT_TRUE(dispatch_command(context_, inv)) << name << " is not on the road";
    auto reply = responder->wait();
    EXPECT_TRUE(reply.has_value()) << name << " gave no reply";
    return reply.value_or(Reply{});
  }

  // The id of the category at `path`, read through the commands.
  std::string category_id(const std::string& path) {
    const std::string args = R"({"path":")" + path + R"(","income":false})";
    Reply r = call("ensure_category", args.c_str());
    EXPECT_TRUE(r.ok) << r.body;
    return payloads::InJson::parse(r.body)["id"].get<std::string>();
  }

  std::vector<std::filesystem::path> backups() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path() / "backups", ec)) out.push_back(e.path());
    return out;
  }

  testing_support::EnvGuard env_;
  tessary::testing::TempDir dir_;
  std::filesystem::path ledger_;
  AppState state_;
  Runtime runtime_{2, 1};
  RecordingShell shell_;
  CommandContext context_{state_, runtime_, shell_};
};

TEST_F(CategoryCommands, ResultsKeepTheirKeysInOrder) {
  // A new ledger file got the starter set when it opened.
  EXPECT_EQ(call("starter_categories_present", "{}").body, "true");

  const std::string auto_id = category_id("Auto");
  const std::string fuel_id = category_id("Auto:Fuel");
  Reply list = call("categories_list", "{}");
  ASSERT_TRUE(list.ok) << list.body;
  const std::string first = R"({"id":")" + auto_id +
                            R"(","name":"Auto","path":"Auto","parent_id":null,"kind":"expense","depth":0,)"
                            R"("postings":0,"reconciled":0,"last_used":null,"children":4,"references":0})";
  EXPECT_NE(list.body.find(first), std::string::npos) << list.body.substr(0, 400);

  Reply refs = call("categories", "{}");
  EXPECT_NE(refs.body.find(R"({"id":")" + fuel_id + R"(","path":"Auto:Fuel","kind":"expense"})"), std::string::npos);

  const std::string preview_args = R"({"from":")" + fuel_id + R"(","into":")" + category_id("Dining") + R"("})";
  Reply preview = call("category_merge_preview", preview_args.c_str());
  EXPECT_EQ(preview.body, R"({"postings":0,"transactions":0,"reconciled":0,"children":0,"references":0})");

  Reply removed = call("remove_starter_categories", "{}");
  EXPECT_EQ(removed.body, "[48,0]");  // the preview changed nothing
}

TEST_F(CategoryCommands, PayeeCommandsAnswerTheirForms) {
  Reply made = call("payee_ensure", R"({"name":"  Harbor Market "})");
  ASSERT_TRUE(made.ok) << made.body;
  EXPECT_EQ(call("payee_by_name", R"({"name":"harbor market"})").body, made.body);
  EXPECT_EQ(call("payee_by_name", R"({"name":"nobody"})").body, "null");
  EXPECT_EQ(call("payees", R"({"prefix":"har","limit":15})").body, R"(["Harbor Market"])");

  Reply other = call("payee_ensure", R"({"name":"Harbor Mkt"})");
  const std::string rename_args = R"({"id":)" + other.body + R"(,"name":"HARBOR MARKET"})";
  Reply merged = call("payee_rename", rename_args.c_str());
  EXPECT_EQ(merged.body, R"({"entries":0,"reconciled":0,"references":0,"removed":1})");

  Reply list = call("payees_list", "{}");
  EXPECT_EQ(list.body, R"([{"id":)" + made.body +
                           R"(,"name":"Harbor Market","entries":0,"reconciled":0,"last_used":null,"references":0,)"
                           R"("usual_category":null,"aliases":["Harbor Mkt"]}])");
  EXPECT_EQ(call("payee_forget_alias", R"({"alias":"harbor mkt"})").body, "null");

  Reply empty = call("payee_ensure", R"({"name":" "})");
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.body, "a payee needs a name");
}

TEST_F(CategoryCommands, RefusedMergeStillLeavesItsSafetyCopy) {
  const std::string food = category_id("Groceries");
  const std::string args = R"({"from":")" + food + R"(","into":")" + food + R"("})";
  Reply refused = call("category_merge", args.c_str());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.body, "pick a different category to merge into");
  Reply payee_refused = call("payee_merge", R"({"from":[],"into":"nope"})");
  EXPECT_EQ(payee_refused.body, "not found: payee nope");

  const auto copies = backups();
  ASSERT_EQ(copies.size(), 2u);  // same minute or not, neither replaced the other
  for (const auto& copy : copies) {
    const std::string name = copy.filename().string();
    EXPECT_EQ(name.rfind("home-", 0), 0u) << name;
    EXPECT_TRUE(name.find("-before-category-merge") != std::string::npos ||
                name.find("-before-payee-merge") != std::string::npos)
        << name;
  }
}

TEST_F(CategoryCommands, TextFixApplyRollsBackOnABadRecordAndKeepsTheCopy) {
  const std::string file = dir_.file("fixes.json");
  {
    auto db = state_.ledger_db.lock();
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->execute("INSERT INTO transactions(id, date, memo, created_at, modified_at) "
                               "VALUES ('t1', '2025-01-01', 'cofee', 'x', 'x')")
                    .ok());
  }
  std::ofstream(file) << R"([{"txn":"t1","field":"memo","old":"cofee","new":"coffee"},)"
                         R"({"txn":"t1","field":"Memo","old":"a","new":"b"}])";
  const std::string args = R"({"path":")" + file + R"("})";
  Reply checked = call("text_fixes_check", args.c_str());
  EXPECT_EQ(checked.body, "text fix field 'Memo'");
  Reply applied = call("text_fixes_apply", args.c_str());
  EXPECT_FALSE(applied.ok);
  EXPECT_EQ(applied.body, "text fix field 'Memo'");
  {
    auto db = state_.ledger_db.lock();
    ASSERT_TRUE(db.ok());
    EXPECT_EQ((*db)->query_one("SELECT memo FROM transactions WHERE id = 't1'", db::read_text0).value(), "cofee");
  }
  EXPECT_EQ(backups().size(), 1u);

  std::ofstream(file) << R"([{"txn":"t1","field":"memo","old":"cofee","new":"coffee"}])";
  Reply done = call("text_fixes_apply", args.c_str());
  ASSERT_TRUE(done.ok) << done.body;
  const auto report = payloads::InJson::parse(done.body);
  EXPECT_EQ(done.body.substr(0, done.body.find(R"("backup")")),
            R"({"total":1,"to_apply":1,"reconciled":0,"already":0,"changed":0,"missing":0,"payees_removed":0,)");
  EXPECT_TRUE(std::filesystem::exists(report["backup"].get<std::string>()));
  EXPECT_EQ(backups().size(), 2u);

  Reply unreadable = call("text_fixes_check", R"({"path":"/no/such/file.json"})");
  EXPECT_EQ(unreadable.body.rfind("io error: ", 0), 0u) << unreadable.body;
}

}  // namespace
}  // namespace tessary::desktop

namespace tessary::desktop {
namespace {

// Merges reach beyond single transactions: a later undo must not cross them. A refused merge,
// and a rename that stays a rename, keep the stack; the redo stack is never touched.
TEST_F(CategoryCommands, MergesEmptyTheUndoStackAndKeepRedo) {
  auto push_both = [&] {
    record_undo(state_, "new entry", UndoStep{DeleteTransaction{"t-1"}});
    auto redo = state_.undo_stacks.redo.lock();
    ASSERT_TRUE(redo.ok());
    (*redo)->push_back(UndoEntry{"redo me", UndoStep{DeleteTransaction{"t-2"}}});
  };
  auto labels = [&] { return std::make_pair(*undo_peek(state_), *redo_peek(state_)); };
  const std::pair<std::optional<std::string>, std::optional<std::string>> kept{"new entry", "redo me"};
  const std::pair<std::optional<std::string>, std::optional<std::string>> emptied{std::nullopt, "redo me"};

  push_both();
  const std::string food = category_id("Groceries");
  const std::string same = R"({"from":")" + food + R"(","into":")" + food + R"("})";
  EXPECT_FALSE(call("category_merge", same.c_str()).ok);
  EXPECT_EQ(labels(), kept);

  const std::string fuel = category_id("Fuel Two");
  const std::string merge = R"({"from":")" + fuel + R"(","into":")" + food + R"("})";
  ASSERT_TRUE(call("category_merge", merge.c_str()).ok);
  EXPECT_EQ(labels(), emptied);

  push_both();
  Reply a = call("payee_ensure", R"({"name":"Corner Shop"})");
  Reply b = call("payee_ensure", R"({"name":"Corner Shop Ltd"})");
  const std::string plain_rename = R"({"id":)" + b.body + R"(,"name":"Corner Store"})";
  ASSERT_TRUE(call("payee_rename", plain_rename.c_str()).ok);
  EXPECT_EQ(labels(), kept);
  const std::string merging_rename = R"({"id":)" + b.body + R"(,"name":"corner shop"})";
  ASSERT_TRUE(call("payee_rename", merging_rename.c_str()).ok);
  EXPECT_EQ(labels(), emptied);

  push_both();
  Reply c = call("payee_ensure", R"({"name":"Deli"})");
  const std::string payee_merge = R"({"from":[)" + c.body + R"(],"into":)" + a.body + "}";
  ASSERT_TRUE(call("payee_merge", payee_merge.c_str()).ok);
  EXPECT_EQ(labels(), emptied);
}

}  // namespace
}  // namespace tessary::desktop
