// Files handed over by a second start, the single-instance socket and the small commands.
#include "apps/desktop/commands/system.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "apps/desktop/shell/single_instance.h"
#include "tests/desktop/support/fake_responder.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop {
namespace {

void touch(const std::string& path) { std::ofstream(path) << "x"; }

TEST(ImportFile, FirstFittingArgumentWins) {
  testing::TempDir dir;
  touch(dir.file("notes.txt"));
  touch(dir.file("bank.QFX"));
  touch(dir.file("card.qif"));
  std::filesystem::create_directory(dir.file("folder.qif"));
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> want;
  };
  const std::vector<Row> rows = {
      {"capitals after a text file", {"tessary", dir.file("notes.txt"), dir.file("bank.QFX")}, dir.file("bank.QFX")},
      {"first of two", {"tessary", dir.file("card.qif"), dir.file("bank.QFX")}, dir.file("card.qif")},
      {"folder skipped", {"tessary", dir.file("folder.qif"), dir.file("card.qif")}, dir.file("card.qif")},
      {"missing file", {"tessary", dir.file("gone.ofx")}, std::nullopt},
      {"program path never taken", {dir.file("card.qif")}, std::nullopt},
      {"too short", {"tessary", ".qif"}, std::nullopt},
      {"no arguments", {}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(find_import_file(row.args), row.want);
  }
}

TEST(ImportFile, SecondStartReplacesTheWaitingFileAndTellsThePage) {
  testing::TempDir dir;
  touch(dir.file("a.qif"));
  touch(dir.file("b.ofx"));
  AppState state;
  Runtime runtime(1, 1);
  testing::RecordingShell shell;
  CommandContext context{state, runtime, shell};

  handle_opened_files(context, {"tessary", dir.file("a.qif")});
  handle_opened_files(context, {"tessary", dir.file("b.ofx")});
  handle_opened_files(context, {"tessary", dir.file("missing.qif")});
  {
    auto slot = state.opened_file.lock();
    ASSERT_TRUE(slot.ok());
    EXPECT_EQ(**slot, dir.file("b.ofx"));
  }
  std::lock_guard<std::mutex> hold(shell.mutex);
  EXPECT_EQ(shell.events,
            (std::vector<std::string>{"open-file null", "forward", "open-file null", "forward", "forward"}));
}

TEST(SmallCommands, FileChecksAndTexts) {
  testing::TempDir dir;
  touch(dir.file("statement.pdf"));
  EXPECT_TRUE(is_plain_file(dir.file("statement.pdf")));
  EXPECT_FALSE(is_plain_file(dir.path().string()));
  EXPECT_FALSE(is_plain_file(dir.file("none")));
  std::filesystem::create_symlink(dir.file("statement.pdf"), dir.file("link.pdf"));
  EXPECT_TRUE(is_plain_file(dir.file("link.pdf")));  // followed to its file

  auto folder = open_in_explorer(dir.path().string());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().display(), dir.path().string() + " is not there");

  EXPECT_EQ(percent_encode("Tessary 0.3.62 on Windows (x86_64)"), "Tessary%200.3.62%20on%20Windows%20%28x86_64%29");
  EXPECT_EQ(percent_encode("a~b-c.d_e/é"), "a~b-c.d_e%2F%C3%A9");
  const std::string description = program_description();
  EXPECT_EQ(description.rfind("Tessary ", 0), 0u);
  EXPECT_NE(description.find(" on Linux ("), std::string::npos);

  // The contact form's address carries the description with its blanks and brackets encoded.
  const std::string page = feedback_page();
  EXPECT_EQ(page, "contact.html?topic=problem&app=" + percent_encode(description));
  EXPECT_EQ(page.find_first_of(" ()"), std::string::npos) << page;
}

TEST(SingleInstance, SecondStartHandsOverItsCommandLine) {
  testing::TempDir dir;
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  const std::string path = shell::instance_socket_path();
  EXPECT_EQ(path, dir.file("tessary/instance.sock"));
  EXPECT_FALSE(shell::hand_over_to_running_instance({"tessary"}));  // nobody listens yet

  auto listener = shell::InstanceListener::listen(path);
  ASSERT_TRUE(listener.ok()) << listener.error().display();
  const std::vector<std::string> sent = {"/usr/bin/tessary", "with space.qfx", "ünï"};
  bool handed = false;
  std::thread second([&] { handed = shell::hand_over_to_running_instance(sent); });
  auto received = (*listener)->accept_one();
  second.join();
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_TRUE(handed);
  EXPECT_EQ(received, sent);
}

TEST(SingleInstance, SocketLeftByACrashIsReplaced) {
  testing::TempDir dir;
  const std::string path = dir.file("run/instance.sock");
  {
    auto crashed = shell::InstanceListener::listen(path);
    ASSERT_TRUE(crashed.ok());
    // A crashed run leaves its socket file behind: keep a copy of it under the same name.
    std::filesystem::rename(path, path + ".kept");
  }
  std::filesystem::rename(path + ".kept", path);
  auto listener = shell::InstanceListener::listen(path);
  EXPECT_TRUE(listener.ok()) << listener.error().display();
  // A live instance is never replaced.
  EXPECT_FALSE(shell::InstanceListener::listen(path).ok());
}

}  // namespace
}  // namespace tessary::desktop
