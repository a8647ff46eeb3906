// Every command that reads a file the user picked, through the command road: a path that does not
// exist answers with the system's reason in each command's own form, while a folder, a pipe and a
// file over the limit are refused by name before anything is read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "apps/desktop/dispatch.h"
#include "apps/desktop/undo.h"
#include "core/base/user_file.h"
#include "tests/desktop/support/fake_responder.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop {
namespace {

using nlohmann::json;

class PickedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open_initial_ledger(state_, dir_.file("ledger.tessary")).ok());
    ASSERT_EQ(::mkfifo(dir_.file("pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir_.path() / "folder");
    std::ofstream(dir_.file("good.csv")) << "Date,Amount\n2024-01-02,-5.00\n";
    checking_ = ok("create_account", {{"input",
                                       {{"name", "Checking"}, {"kind", "checking"}, {"currency", "USD"},
                                        {"opening_balance", 0}, {"opening_date", nullptr}}}})
                    .get<std::string>();
    mapping_ = ok("csv_look", {{"path", dir_.file("good.csv")}, {"accountId", checking_}})["mapping"];
  }

  ::tessary::testing::Reply call(const std::string& name, const json& args) {
    auto responder = std::make_shared<::tessary::testing::FakeResponder>();
    Invocation inv{name, payloads::InJson(args), ReplyHandle(responder)};
    EXPECT_TRUE(dispatch_with(command_table(), context_, inv)) << name;
    return responder->wait().value_or(::tessary::testing::Reply{});
  }
  json ok(const std::string& name, const json& args) {
    auto reply = call(name, args);
    EXPECT_TRUE(reply.ok) << name << ": " << reply.body;
    return reply.ok ? json::parse(reply.body) : json();
  }

  // A sparse file one byte over `limit`: its size is refused before a byte is read.
  std::string oversized(const std::string& name, std::uint64_t limit) {
    const std::string path = dir_.file(name);
    std::ofstream(path).close();
    EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(limit + 1)), 0);
    return path;
  }

  // The refusal text of a command reading `path`: the failure text, or the result's "error" for
  // the broker import, which reports file failures inside its answer.
  std::string refusal(const std::string& command, const std::string& path) {
    json args;
    if (command == "qif_peek" || command == "ofx_import" || command == "ibkr_import") {
      args = {{"path", path}};
    } else if (command == "qif_currency_plan") {
      args = {{"paths", {path}}};
    } else if (command == "import_qif") {
      args = {{"req", {{"paths", {path}}, {"skip_duplicates", true}, {"default_account", nullptr},
                       {"currencies", json::array()}}}};
    } else if (command == "csv_look") {
      args = {{"path", path}, {"accountId", checking_}};
    } else if (command == "csv_preview") {
      args = {{"path", path}, {"accountId", checking_}, {"mapping", mapping_}, {"limit", 10u}};
    } else {
      args = {{"path", path}, {"accountId", checking_}, {"mapping", mapping_}, {"again", false}};
    }
    auto reply = call(command, args);
    if (command == "ibkr_import") {
      EXPECT_TRUE(reply.ok) << reply.body;
      const json answer = json::parse(reply.body);
      EXPECT_EQ(answer["label"], "ibkr file");
      EXPECT_EQ(answer["added"], 0);
      return answer["error"].is_string() ? answer["error"].get<std::string>() : "(no error)";
    }
    EXPECT_FALSE(reply.ok) << command << " answered " << reply.body;
    return reply.body;
  }

  ::tessary::testing::TempDir dir_;
  ::tessary::testing::ScopedEnv home_env_{"HOME", dir_.path().string()};
  AppState state_;
  Runtime runtime_{2, 2};
  ::tessary::testing::RecordingShell shell_;
  CommandContext context_{state_, runtime_, shell_};
  std::string checking_;
  json mapping_;
};

TEST_F(PickedFilesTest, EachCommandNamesWhyItCannotReadTheFile) {
  const std::string missing = dir_.file("gone.dat");
  const std::string reason = "No such file or directory (os error 2)";
  struct Row {
    const char* command;
    std::string missing;                  // the answer for a path that does not exist
    std::uint64_t limit;                  // the command's size limit
    std::string folder = "folder is not a file";  // the answer for a folder
  } rows[] = {
      {"qif_peek", reason, user_file::kQifLimit},
      {"qif_currency_plan", reason, user_file::kQifLimit},
      {"import_qif", "io error: " + reason, user_file::kQifLimit},
      {"ofx_import", "io error: " + reason, user_file::kOfxLimit},
      {"csv_look", missing + ": " + reason, user_file::kCsvLimit},
      {"csv_preview", missing + ": " + reason, user_file::kCsvLimit},
      {"csv_import", missing + ": " + reason, user_file::kCsvLimit},
      // A broker's export is often saved as a folder of files: the answer says what to pick in it.
      {"ibkr_import", "io error: " + reason, user_file::kBrokerLimit,
       "folder is a folder: pick the Flex statement saved as XML, or the transaction history saved as CSV, inside it"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    EXPECT_EQ(refusal(row.command, missing), row.missing);
    EXPECT_EQ(refusal(row.command, dir_.file("folder")), row.folder);
    EXPECT_EQ(refusal(row.command, dir_.file("pipe")), "pipe is not a file");
    const std::string big = oversized(std::string(row.command) + ".big", row.limit);
    EXPECT_EQ(refusal(row.command, big), std::string(row.command) + ".big is too large (" +
                                             std::to_string(row.limit / user_file::kMiB + 1) + " MiB; the limit is " +
                                             std::to_string(row.limit / user_file::kMiB) + " MiB)");
  }
  // Nothing was written by any refusal.
  auto db = lock_ledger(state_);
  ASSERT_TRUE(db.ok());
  auto pending = (*db)->query_one("SELECT COUNT(*) FROM pending_txns", db::read_int0);
  ASSERT_TRUE(pending.ok());
  EXPECT_EQ(*pending, 0);
}

TEST_F(PickedFilesTest, AHeaderOnlyCsvHasNoRowsToTakeIn) {
  std::ofstream(dir_.file("header.csv")) << "Date,Amount\n";
  for (const char* command : {"csv_look", "csv_preview", "csv_import"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(refusal(command, dir_.file("header.csv")), "that file has no rows");
  }
}

}  // namespace
}  // namespace tessary::desktop
