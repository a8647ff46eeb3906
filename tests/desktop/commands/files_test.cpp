// write_text_file through the command road: the bytes land as sent, an existing file is replaced
// whole, and a path that cannot be written is refused without leaving a partial file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/desktop/commands/files.h"
#include "tests/desktop/support/fake_responder.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop {
namespace {

using testing::FakeResponder;
using testing::RecordingShell;
using testing::Reply;

class WriteTextFile : public ::testing::Test {
 protected:
  Reply call(const payloads::InJson& args) {
    auto responder = std::make_shared<FakeResponder>();
    Invocation inv{"write_text_file", args, ReplyHandle(responder)};
    EXPECT_TRUE(dispatch_command(context_, inv));
    return responder->wait().value_or(Reply{});
  }

  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  tessary::testing::TempDir dir_;
  AppState state_;
  Runtime runtime_{2, 1};
  RecordingShell shell_;
  CommandContext context_{state_, runtime_, shell_};
};

TEST_F(WriteTextFile, WritesTheBytesAsSentAndReplacesAnOlderFile) {
  const auto path = dir_.path() / "rows.csv";
  const std::string first = "\xEF\xBB\xBF" "Date,Num\r\n2024-01-02,\"a,b\"\r\n";
  Reply r = call({{"path", path.string()}, {"text", first}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, std::to_string(first.size()));
  EXPECT_EQ(read(path), first);

  struct Row {
    const char* name;
    std::string text;
    const char* answer;  // the byte count
  };
  const Row rows[] = {
      {"a line with CR LF", "a,b\r\n", "5"},
      {"an accented letter counts two bytes", "\xC3\xA9", "2"},
      {"empty", "", "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply again = call({{"path", path.string()}, {"text", row.text}});
    ASSERT_TRUE(again.ok) << again.body;
    EXPECT_EQ(again.body, row.answer);
    EXPECT_EQ(read(path), row.text);
  }
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), std::filesystem::directory_iterator()), 1);
}

TEST_F(WriteTextFile, AFailedReplaceKeepsWhatWasThere) {
  // A folder in the way: the new text cannot take its place, and the folder keeps its content.
  const auto path = dir_.path() / "taken";
  std::filesystem::create_directory(path);
  std::ofstream(path / "old.csv") << "old";
  Reply r = call({{"path", path.string()}, {"text", "new"}});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.body.find("(os error "), std::string::npos) << r.body;
  EXPECT_EQ(read(path / "old.csv"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), std::filesystem::directory_iterator()), 1);
}

// An export over a file the user keeps private stays private, and one through a link lands in the
// file the link names, the link left as it was.
TEST_F(WriteTextFile, KeepsTheModeOfTheFileAndWritesThroughALink) {
  const auto target = dir_.path() / "private.csv";
  std::ofstream(target) << "older";
  std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const auto link = dir_.path() / "link.csv";
  std::filesystem::create_symlink(target, link);
  for (const auto& path : {target, link}) {
    SCOPED_TRACE(path.filename().string());
    Reply r = call({{"path", path.string()}, {"text", path.filename().string()}});
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(read(target), path.filename().string());
    EXPECT_EQ(std::filesystem::status(target).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), std::filesystem::directory_iterator()), 2);
}

TEST_F(WriteTextFile, AFolderThatIsNotThereIsRefused) {
  const auto path = dir_.path() / "missing" / "rows.csv";
  Reply r = call({{"path", path.string()}, {"text", "x"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing"));
}

}  // namespace
}  // namespace tessary::desktop
