// Every copy a command makes of the ledger lands in the one backups folder that the status names:
// the chosen folder once the user has set one, else the ledger's default folder (beside it, or
// in the local data folder, XDG_DATA_HOME included, for a ledger in a synced folder). There the
// daily backup counts them with its own and leaves them be.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "apps/desktop/config.h"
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

// A ledger opened for the tests below, with commands to run against it.
struct OpenWorld {
  World world;
  AppState state;
  Runtime runtime{2, 1};
  shell::NullShell shell;
  CommandContext context{state, runtime, shell};
};

// Each command's way of keeping a copy, with the words its copy's name carries.
struct CopyKind {
  const char* name;
  const char* word;
  std::function<Result<std::string>(OpenWorld&)> make;
};

Result<std::string> run(OpenWorld& w, const std::string& command, const nlohmann::json& args) {
  return testing_support::invoke_command(w.context, command, args.dump());
}

Result<std::string> import_one(OpenWorld& w, const std::string& payee) {
  const fs::path qif = w.world.root / (payee + ".qif");
  std::ofstream(qif) << "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT-5\nP" << payee << "\n^\n";
  return run(w, "import_qif", {{"req", {{"paths", nlohmann::json::array({qif.string()})}, {"skip_duplicates", true},
                                        {"default_account", nullptr}, {"currencies", nlohmann::json::array()}}}});
}

Result<std::string> merge_categories(OpenWorld& w) {
  ASSIGN_OR_RETURN(std::string a, run(w, "ensure_category", {{"path", "Old"}, {"income", false}}));
  ASSIGN_OR_RETURN(std::string b, run(w, "ensure_category", {{"path", "New"}, {"income", false}}));
  return run(w, "category_merge", {{"from", nlohmann::json::parse(a)["id"]}, {"into", nlohmann::json::parse(b)["id"]}});
}

Result<std::string> merge_payees(OpenWorld& w) {
  ASSIGN_OR_RETURN(std::string p, run(w, "payee_ensure", {{"name", "Harbor Mkt"}}));
  ASSIGN_OR_RETURN(std::string q, run(w, "payee_ensure", {{"name", "Harbor Market"}}));
  return run(w, "payee_merge", {{"from", nlohmann::json::array({nlohmann::json::parse(p)})},
                                {"into", nlohmann::json::parse(q)}});
}

Result<std::string> apply_no_fixes(OpenWorld& w) {
  const fs::path fixes = w.world.root / "fixes.json";
  std::ofstream(fixes) << "[]";
  return run(w, "text_fixes_apply", {{"path", fixes.string()}});
}

const std::vector<CopyKind>& copy_kinds() {
  static const std::vector<CopyKind> kinds = {
      {"daily", "-20",
       [](OpenWorld& w) -> Result<std::string> {
         ASSIGN_OR_RETURN(auto db, w.state.ledger_db.lock());
         TRY(backup_at_open(*db, w.world.ledger()));
         return std::string();
       }},
      {"on request", "-20", [](OpenWorld& w) { return run(w, "backup_now", nlohmann::json::object()); }},
      {"before a category merge", "-before-category-merge", merge_categories},
      {"before a payee merge", "-before-payee-merge", merge_payees},
      {"before text fixes", "-before-text-fixes", apply_no_fixes},
      {"before an import", "-before-import-", [](OpenWorld& w) { return import_one(w, "Shop"); }},
      {"before an undo", "-before-undo-", [](OpenWorld& w) { return run(w, "undo", nlohmann::json::object()); }},
  };
  return kinds;
}

class KeptCopies : public SafetyCopies {
 protected:
  // Starts the program on a plain ledger of its own (`chosen`: with a chosen backups folder).
  void open(OpenWorld& w, const std::string& name, bool chosen) {
    w.world = World{dir_.path() / name, false, false, chosen};
    for (const char* var : {"LOCALAPPDATA", "APPDATA", "TESSARY_DB", "XDG_DATA_HOME"}) env_.unset(var);
    env_.set("HOME", (w.world.root / "home").string());
    fs::create_directories(w.world.ledger().parent_path());
    { ASSERT_TRUE(db::open_file(w.world.ledger().string()).ok()); }
    ASSERT_TRUE(start_up(w.state, w.world.ledger(), {"tessary"}, [](const std::string&) {}).ok());
    if (chosen) ok(w.context, "set_backups_folder", {{"folder", w.world.chosen_folder().string()}});
  }
};

// Whatever kind of copy is kept in the middle of a session (its last change only in the open
// ledger's log), the copy alone holds the ledger as it was: opened in a folder of its own, without
// the log, it is whole and has that last change, and nothing lies beside it in the backups folder.
TEST_F(KeptCopies, EveryKindOfCopyOpensAloneWithTheSessionItWasTakenIn) {
  OpenWorld w;
  open(w, "session", false);
  ASSERT_TRUE(import_one(w, "First").ok());  // for the undo's copy
  for (const CopyKind& kind : copy_kinds()) {
    SCOPED_TRACE(kind.name);
    const std::string entry = std::string("session before ") + kind.name;
    {
      auto db = w.state.ledger_db.lock();
      ASSERT_TRUE(db.ok());
      ASSERT_TRUE((**db).exec_batch("PRAGMA wal_autocheckpoint = 0").ok());
      ASSERT_TRUE(db::meta_set(**db, "session.entry", entry).ok());
      ASSERT_GT(fs::file_size(w.world.ledger().string() + "-wal"), 0u);
    }
    const auto before = names_in(w.world.backups());
    auto made = kind.make(w);
    ASSERT_TRUE(made.ok()) << made.error().display();
    std::vector<std::string> added;
    for (const std::string& name : names_in(w.world.backups())) {
      if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
    }
    ASSERT_EQ(added.size(), 1u) << ::testing::PrintToString(added);
    EXPECT_NE(added[0].find(kind.word), std::string::npos) << added[0];
    ASSERT_TRUE(added[0].ends_with(".db")) << added[0];

    tessary::testing::TempDir alone;
    fs::copy_file(w.world.backups() / added[0], alone.path() / "copy.db");
    auto copy = db::open_raw((alone.path() / "copy.db").string());
    ASSERT_TRUE(copy.ok()) << copy.error().display();
    EXPECT_EQ(copy->query_one("PRAGMA integrity_check", db::read_text0).value(), "ok");
    auto kept = db::meta_get(*copy, "session.entry");
    ASSERT_TRUE(kept.ok());
    // The undo's copy is of the ledger before the import's copy went back in place.
    EXPECT_EQ(kept->value_or("(none)"), entry);
  }
  for (const std::string& name : names_in(w.world.backups())) {
    EXPECT_TRUE(name.ends_with(".db")) << name << " lies in the backups folder";
  }
  join_all_phone_packs();
}

// Every command that keeps a copy says the same thing when the backups folder cannot be made.
TEST_F(KeptCopies, ABackupsFolderThatCannotBeMadeGivesEveryCopyTheSameText) {
  OpenWorld w;
  open(w, "blocked", false);
  ASSERT_TRUE(import_one(w, "First").ok());  // for the undo's copy
  const fs::path file = w.world.root / "a file";
  std::ofstream(file) << "x";
  ASSERT_TRUE(write_config("backups_folder", (file / "backups").string()).ok());
  for (const CopyKind& kind : copy_kinds()) {
    SCOPED_TRACE(kind.name);
    auto made = kind.make(w);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().display(), "io error: Not a directory (os error 20)");
  }
  join_all_phone_packs();
}

// A copy that an undo step puts back goes along when the backups move to another folder, and the
// undo and its redo still find it there.
TEST_F(KeptCopies, UndoFindsItsCopyAfterTheBackupsMoved) {
  OpenWorld w;
  open(w, "moved", false);
  ASSERT_TRUE(import_one(w, "Shop").ok());
  const fs::path target = w.world.root / "elsewhere";
  auto moved = run(w, "set_backups_folder", {{"folder", target.string()}});
  ASSERT_TRUE(moved.ok()) << moved.error().display();
  EXPECT_GE(nlohmann::json::parse(*moved)["moved"].get<int>(), 1);
  EXPECT_EQ(names_in(w.world.ledger().parent_path() / "backups"), std::vector<std::string>{});

  auto undone = run(w, "undo", nlohmann::json::object());
  ASSERT_TRUE(undone.ok()) << undone.error().display();
  EXPECT_EQ(nlohmann::json::parse(*undone), "import of 1 file (1 new row)");
  auto count = [&] {
    auto db = w.state.ledger_db.lock();
    return (**db).query_one("SELECT count(*) FROM transactions", db::read_int0).value();
  };
  EXPECT_EQ(count(), 0);
  auto redone = run(w, "redo", nlohmann::json::object());
  ASSERT_TRUE(redone.ok()) << redone.error().display();
  EXPECT_EQ(count(), 1);

  // Moving back takes the redo's copy along in turn.
  ASSERT_TRUE(run(w, "set_backups_folder", {{"folder", nullptr}}).ok());
  ASSERT_TRUE(run(w, "undo", nlohmann::json::object()).ok());
  EXPECT_EQ(count(), 0);
  join_all_phone_packs();
}

}  // namespace
}  // namespace tessary::desktop
