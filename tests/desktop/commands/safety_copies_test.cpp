// Every copy a command makes of the ledger lands in the one backups folder that the status names:
// the chosen folder once the user has set one, else the ledger's default folder (beside it, or
// in the local data folder, XDG_DATA_HOME included, for a ledger in a synced folder). There the
// daily backup counts them with its own and leaves them be.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "apps/desktop/ledger/backups.h"
#include "apps/desktop/shell/shell.h"
#include "apps/desktop/startup.h"
#include "core/db/backup.h"
#include "tests/desktop/support/startup_fixture.h"

namespace tessary::desktop {
namespace {

using testing_support::EnvGuard;
using testing_support::names_in;
namespace fs = std::filesystem;

// One user's world under `root`: a home, perhaps XDG_DATA_HOME, a ledger and a folder to choose.
struct World {
  fs::path root;  // everything of this world lies under it
  bool synced;    // the ledger lies in a Dropbox folder
  bool xdg;       // XDG_DATA_HOME is set
  bool chosen;    // the user chose a backups folder

  fs::path ledger() const { return root / (synced ? "Dropbox" : "books") / "family.db"; }
  fs::path chosen_folder() const { return root / "chosen"; }
  fs::path local_data() const {
    return xdg ? root / "xdg" / "Tessary" : root / "home" / ".local" / "share" / "Tessary";
  }
  // Where the copies belong.
  fs::path backups() const {
    if (chosen) return chosen_folder();
    return synced ? local_data() / "backups" : ledger().parent_path() / "backups";
  }
  // Every folder a copy could wrongly land in.
  std::vector<fs::path> all_folders() const {
    return {root / "books" / "backups", root / "Dropbox" / "backups",
            root / "home" / ".local" / "share" / "Tessary" / "backups", root / "xdg" / "Tessary" / "backups",
            chosen_folder()};
  }
};

class SafetyCopies : public ::testing::Test {
 protected:
  // The JSON answer of a command expected to succeed.
  nlohmann::json ok(CommandContext& context, const std::string& command, const nlohmann::json& args) {
    auto answer = testing_support::invoke_command(context, command, args.dump());
    EXPECT_TRUE(answer.ok()) << command << ": " << (answer.ok() ? "" : answer.error().display());
    return answer.ok() && !answer->empty() ? nlohmann::json::parse(*answer) : nlohmann::json();
  }

  EnvGuard env_;
  tessary::testing::TempDir dir_;
};

TEST_F(SafetyCopies, EveryCopyGoesToTheBackupsFolderInUse) {
  const World worlds[] = {
      {dir_.path() / "plain", false, false, false},
      {dir_.path() / "plain-chosen", false, false, true},
      {dir_.path() / "synced-xdg", true, true, false},
      {dir_.path() / "synced-xdg-chosen", true, true, true},
      {dir_.path() / "synced-home-chosen", true, false, true},
  };
  for (const World& w : worlds) {
    SCOPED_TRACE(w.root.filename().string());
    for (const char* name : {"LOCALAPPDATA", "APPDATA", "TESSARY_DB"}) env_.unset(name);
    env_.set("HOME", (w.root / "home").string());
    if (w.xdg) env_.set("XDG_DATA_HOME", (w.root / "xdg").string()); else env_.unset("XDG_DATA_HOME");

    fs::create_directories(w.ledger().parent_path());
    { ASSERT_TRUE(db::open_file(w.ledger().string()).ok()); }
    AppState state;
    ASSERT_TRUE(start_up(state, w.ledger(), {"tessary"}, [](const std::string&) {}).ok());
    Runtime runtime(2, 1);
    shell::NullShell shell;
    CommandContext context{state, runtime, shell};
    if (w.chosen) ok(context, "set_backups_folder", {{"folder", w.chosen_folder().string()}});

    // Each command that copies the ledger first, and the words its copy's name carries.
    auto expect_copy = [&](const std::string& word) {
      auto names = names_in(w.backups());
      EXPECT_EQ(std::count_if(names.begin(), names.end(),
                              [&](const std::string& n) { return n.find(word) != std::string::npos; }),
                1)
          << word;
    };
    const std::string a = ok(context, "ensure_category", {{"path", "Old"}, {"income", false}})["id"];
    const std::string b = ok(context, "ensure_category", {{"path", "New"}, {"income", false}})["id"];
    ok(context, "category_merge", {{"from", a}, {"into", b}});
    expect_copy("-before-category-merge");
    const std::string p = ok(context, "payee_ensure", {{"name", "Harbor Mkt"}});
    const std::string q = ok(context, "payee_ensure", {{"name", "Harbor Market"}});
    ok(context, "payee_merge", {{"from", nlohmann::json::array({p})}, {"into", q}});
    expect_copy("-before-payee-merge");
    const fs::path fixes = w.root / "fixes.json";
    std::ofstream(fixes) << "[]";
    const fs::path text_fix_copy =
        ok(context, "text_fixes_apply", {{"path", fixes.string()}})["backup"].get<std::string>();
    expect_copy("-before-text-fixes");
    const fs::path qif = w.root / "a.qif";
    std::ofstream(qif) << "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT-5\nPShop\n^\n";
    ok(context, "import_qif", {{"req", {{"paths", nlohmann::json::array({qif.string()})}, {"skip_duplicates", true},
                                        {"default_account", nullptr}, {"currencies", nlohmann::json::array()}}}});
    expect_copy("-before-import-");
    ok(context, "undo", nlohmann::json::object());  // puts the import's copy in place, after a copy of its own
    expect_copy("-before-undo-");
    const fs::path by_hand = ok(context, "backup_now", nlohmann::json::object()).get<std::string>();

    // The answers name the folder the copies are in, and the status names the same one.
    EXPECT_EQ(text_fix_copy.parent_path(), w.backups());
    EXPECT_EQ(by_hand.parent_path(), w.backups());
    EXPECT_EQ(ok(context, "ledger_info", nlohmann::json::object())["backups_dir"], w.backups().string());
    const auto copies = names_in(w.backups());
    // Each is one of the copies the daily pruning counts, with the daily ones.
    for (const std::string& name : copies) EXPECT_TRUE(db::is_own_backup_name(name, "family")) << name;
    for (const fs::path& folder : w.all_folders()) {
      if (folder == w.backups()) continue;
      EXPECT_EQ(names_in(folder), std::vector<std::string>{}) << folder;
    }

    // The day's backup, made beside them, counts them with its own and deletes none of them.
    {
      auto db = state.ledger_db.lock();
      ASSERT_TRUE(db.ok());
      ASSERT_TRUE(backup_at_open(**db, w.ledger()).ok());
    }
    auto after = names_in(w.backups());
    for (const std::string& name : copies) {
      EXPECT_NE(std::find(after.begin(), after.end(), name), after.end()) << name << " was deleted";
    }
    EXPECT_EQ(after.size(), copies.size() + 1);
    join_all_phone_packs();  // a synced ledger's pack is written beside it at the opening
  }
}

}  // namespace
}  // namespace tessary::desktop
