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
  EXPECT_EQ(r.body, "null");
  EXPECT_EQ(read(path), first);

  ASSERT_TRUE(call({{"path", path.string()}, {"text", "short"}}).ok);
  EXPECT_EQ(read(path), "short");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "rows.csv.tessary-part"));
}

TEST_F(WriteTextFile, AFolderThatIsNotThereIsRefused) {
  const auto path = dir_.path() / "missing" / "rows.csv";
  Reply r = call({{"path", path.string()}, {"text", "x"}});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.body.find("could not write"), std::string::npos) << r.body;
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing"));
}

}  // namespace
}  // namespace tessary::desktop
