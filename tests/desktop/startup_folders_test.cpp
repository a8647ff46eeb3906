// Data folders, config.json and the choice of the ledger path.
#include <gtest/gtest.h>

#include "apps/desktop/config.h"
#include "apps/desktop/data_folders.h"
#include "apps/desktop/startup.h"
#include "tests/desktop/support/startup_fixture.h"

namespace tessary::desktop {
namespace {

using testing_support::EnvGuard;
using testing_support::read_file;
using testing_support::StartupTest;
using testing_support::write_file;
namespace fs = std::filesystem;

TEST(DataFolders, VariablesAreTriedInOrder) {
  struct Row {
    const char* name;
    std::optional<std::string> local, roaming, xdg, home;  // nullopt: unset
    std::optional<std::string> want_local, want_roaming;   // nullopt: no folder
  } rows[] = {
      {"both named", "/L", "/R", "/X", "/H", "/L/Tessary", "/R/Tessary"},
      {"empty local falls back", "", "/R", std::nullopt, "/H", "/H/.local/share/Tessary", "/R/Tessary"},
      {"xdg before home", std::nullopt, std::nullopt, "/X", "/H", "/X/Tessary", "/X/Tessary"},
      {"relative xdg ignored", std::nullopt, std::nullopt, "rel", "/H", "/H/.local/share/Tessary",
       "/H/.local/share/Tessary"},
      {"not UTF-8 counts as missing", "/L\xFF", std::nullopt, std::nullopt, "/H", "/H/.local/share/Tessary",
       "/H/.local/share/Tessary"},
      {"nothing usable", std::nullopt, std::nullopt, std::nullopt, "", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EnvGuard env;
    auto apply = [&](const char* var, const std::optional<std::string>& v) {
      if (v) env.set(var, *v); else env.unset(var);
    };
    apply("LOCALAPPDATA", row.local);
    apply("APPDATA", row.roaming);
    apply("XDG_DATA_HOME", row.xdg);
    apply("HOME", row.home);
    auto as_text = [](const std::optional<fs::path>& p) { return p ? std::optional(p->string()) : std::nullopt; };
    EXPECT_EQ(as_text(data_folder(true)), row.want_local);
    EXPECT_EQ(as_text(data_folder(false)), row.want_roaming);
  }
}

TEST(DataFolders, DefaultLedgerWithoutAnyFolderGoesToTheTemporaryFolder) {
  EnvGuard env;
  for (const char* v : {"LOCALAPPDATA", "APPDATA", "XDG_DATA_HOME", "HOME"}) env.unset(v);
  EXPECT_EQ(default_ledger_path(), fs::temp_directory_path() / "Tessary" / "tessary.db");
  env.set("LOCALAPPDATA", "/L");
  EXPECT_EQ(default_ledger_path(), fs::path("/L/Tessary/tessary.db"));
}

TEST(DataFolders, FindingAFolderCreatesNothing) {
  testing::TempDir dir;
  EnvGuard env;
  env.set("LOCALAPPDATA", dir.file("local"));
  (void)data_folder(true);
  (void)default_ledger_path();
  EXPECT_FALSE(fs::exists(dir.file("local")));
}

using ConfigTest = StartupTest;

TEST_F(ConfigTest, UnusableFilesReadAsNoSettings) {
  struct Row {
    const char* name;
    std::string bytes;
    bool usable;
  } rows[] = {
      {"object", R"({"ledger": "/x.db"})", true},
      {"white space after", "{\"ledger\": \"/x.db\"}\n\t \r\n", true},
      {"array", "[]", false},
      {"bare text", "\"/x.db\"", false},
      {"number", "7", false},
      {"byte-order mark", "\xEF\xBB\xBF{\"ledger\": \"/x.db\"}", false},
      {"text after the object", "{\"ledger\": \"/x.db\"} x", false},
      {"cut short", "{\"ledger\": \"/x.d", false},
      {"not UTF-8", "{\"ledger\": \"/x\xFF.db\"}", false},
      {"empty", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(data() / "config.json", row.bytes);
    EXPECT_EQ(read_config().count("ledger"), row.usable ? 1u : 0u);
  }
}

TEST_F(ConfigTest, WritesKeepOtherMembersInNameOrder) {
  write_file(data() / "config.json", R"({"zeta": {"b": 1, "a": [true]}, "ledger": "/old.db"})");
  ASSERT_TRUE(write_config("backups_folder", "C:\\bak \"x\"").ok());
  EXPECT_EQ(read_file(data() / "config.json"),
            "{\n"
            "  \"backups_folder\": \"C:\\\\bak \\\"x\\\"\",\n"
            "  \"ledger\": \"/old.db\",\n"
            "  \"zeta\": {\n"
            "    \"b\": 1,\n"
            "    \"a\": [\n"
            "      true\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_FALSE(fs::exists(data() / "config.json.tmp"));
}

TEST_F(ConfigTest, NullRemovesAMemberAndTheLastLeavesAnEmptyObject) {
  ASSERT_TRUE(write_config("ledger", "/a.db").ok());
  ASSERT_TRUE(write_config("backups_folder", nullptr).ok());  // absent: the file is rewritten as it was
  EXPECT_EQ(read_file(data() / "config.json"), "{\n  \"ledger\": \"/a.db\"\n}");
  ASSERT_TRUE(write_config("ledger", nullptr).ok());
  EXPECT_EQ(read_file(data() / "config.json"), "{}");
}

TEST_F(ConfigTest, ADamagedFileIsReplacedByTheMemberWritten) {
  write_file(data() / "config.json", "[1, 2");
  ASSERT_TRUE(remember_ledger_path("/books/caf\xC3\xA9.db").ok());
  EXPECT_EQ(read_file(data() / "config.json"), "{\n  \"ledger\": \"/books/caf\xC3\xA9.db\"\n}");
}

TEST_F(ConfigTest, AFolderNamedConfigJsonReadsAsNoSettings) {
  std::filesystem::create_directories(data() / "config.json");
  EXPECT_TRUE(read_config().empty());
  EXPECT_FALSE(write_config("ledger", "/a.db").ok());
}

TEST_F(ConfigTest, WithoutAnyFolderNothingIsStoredAndWritesSucceed) {
  env_.unset("HOME");
  EXPECT_TRUE(write_config("ledger", "/a.db").ok());
  EXPECT_TRUE(read_config().empty());
  EXPECT_FALSE(fs::exists(data()));
}

TEST_F(ConfigTest, AFolderThatCannotBeMadeIsAnIoError) {
  write_file(home() / ".local", "a file where the folder should be");
  auto written = write_config("ledger", "/a.db");
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(written.error().is_io());
}

TEST_F(ConfigTest, ChosenBackupsFolderMustBeNonBlankText) {
  struct Row {
    const char* name;
    nlohmann::ordered_json value;
    std::optional<std::string> want;
  } rows[] = {
      {"text, kept untrimmed", " /bak ", " /bak "},
      {"blanks only", "  \t", std::nullopt},
      {"number", 5, std::nullopt},
      {"absent", nullptr, std::nullopt},
  };
  const fs::path ledger = plain_ledger();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(write_config("backups_folder", row.value).ok());
    auto chosen = configured_backups_folder();
    EXPECT_EQ(chosen ? std::optional(chosen->string()) : std::nullopt, row.want);
    EXPECT_EQ(backups_folder(ledger), row.want ? fs::path(*row.want) : ledger.parent_path() / "backups");
  }
}

TEST_F(ConfigTest, SyncedLedgersKeepTheirBackupsInTheLocalFolder) {
  EXPECT_EQ(backups_folder(synced_ledger()), data() / "backups");
  EXPECT_EQ(backups_folder(plain_ledger()), plain_ledger().parent_path() / "backups");
}

TEST_F(ConfigTest, LedgerPathComesFromTheEnvironmentThenTheSettingsThenTheDefault) {
  EXPECT_EQ(resolve_ledger_path(), data() / "tessary.db");
  write_file(data() / "config.json", R"({"ledger": 12})");
  EXPECT_EQ(resolve_ledger_path(), data() / "tessary.db");  // not text: missing
  write_file(data() / "config.json", R"({"ledger": "/books/family.db"})");
  EXPECT_EQ(resolve_ledger_path(), fs::path("/books/family.db"));
  env_.set("TESSARY_DB", "/env/other.db");
  EXPECT_EQ(resolve_ledger_path(), fs::path("/env/other.db"));
  env_.set("TESSARY_DB", "/env/\xFF.db");  // not UTF-8: not set
  EXPECT_EQ(resolve_ledger_path(), fs::path("/books/family.db"));
}

}  // namespace
}  // namespace tessary::desktop
