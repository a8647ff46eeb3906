// Replacing a file's content in one step: the new bytes take the place of the old file, which
// keeps who may read it and who owns it, a link keeps pointing at the file it names, which takes
// the bytes, and a file with other names takes them in place. (What an ordinary user may not
// write is refused as the program's exports show it: tests/ui/protected_files.test.mjs runs the
// program as one.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "core/base/platform.h"
#include "tests/support/temp_dir.h"

namespace tessary::platform {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(ReplaceFileDurably, KeepsTheModeOfTheFileAndFollowsLinks) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  enum class Link { None, Absolute, Relative };
  struct Row {
    const char* name;
    std::optional<mode_t> existing;  // the target's mode before; none: no target yet
    Link link;                       // how the written path reaches the target
    mode_t want;                     // the target's mode after
  };
  const Row rows[] = {
      {"a new file", std::nullopt, Link::None, 0644 & ~mask},
      {"a private file stays private", 0600, Link::None, 0600},
      {"a shared file stays shared", 0664, Link::None, 0664},
      {"through a link: the file it names, private", 0600, Link::Absolute, 0600},
      {"through a relative link into another folder", 0640, Link::Relative, 0640},
      {"through a link to a file not there yet", std::nullopt, Link::Absolute, 0644 & ~mask},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    tessary::testing::TempDir dir;
    fs::create_directory(dir.path() / "here");
    fs::create_directory(dir.path() / "there");
    const fs::path target = dir.path() / (row.link == Link::None ? "here" : "there") / "rows.csv";
    if (row.existing) {
      std::ofstream(target) << "an older and longer export";
      fs::permissions(target, static_cast<fs::perms>(*row.existing));
    }
    fs::path path = target;
    if (row.link != Link::None) {
      path = dir.path() / "here" / "rows.csv";
      fs::create_symlink(row.link == Link::Absolute ? target : fs::path("../there/rows.csv"), path);
    }

    auto written = replace_file_durably(path, "a,b\r\n");
    ASSERT_TRUE(written.ok()) << written.error().display();
    EXPECT_EQ(read(target), "a,b\r\n");
    EXPECT_EQ(mode_of(target), row.want);
    EXPECT_EQ(fs::is_symlink(path), row.link != Link::None);
    // Nothing is left beside either.
    EXPECT_EQ(entries(dir.path() / "here"), 1u);
    EXPECT_EQ(entries(dir.path() / "there"), row.link == Link::None ? 0u : 1u);
  }
}

// A new file in the old one's place would leave a hard link's other names with the old text and
// give a file of another owner to this process: both are written in place or given back.
TEST(ReplaceFileDurably, KeepsTheOtherNamesAndTheOwnerOfTheFile) {
  constexpr uid_t kOther = 65534;  // "nobody": an owner this process is not
  struct Row {
    const char* name;
    bool second_name;  // the file has a second hard link
    bool other_owner;  // the file belongs to another user (and group); needs root to set up
  };
  const Row rows[] = {
      {"a file with a second name: both names read the new text", true, false},
      {"another user's file stays theirs", false, true},
      {"another user's file with a second name", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.other_owner && ::geteuid() != 0) {
      std::cout << "skipped \"" << row.name << "\": giving a file to another user needs root\n";
      continue;
    }
    tessary::testing::TempDir dir;
    const fs::path path = dir.path() / "rows.csv";
    std::ofstream(path) << "an older and longer export";
    fs::permissions(path, static_cast<fs::perms>(0664));
    const fs::path other_name = dir.path() / "kept.csv";
    if (row.second_name) fs::create_hard_link(path, other_name);
    if (row.other_owner) {
      ASSERT_EQ(::chown(path.c_str(), kOther, kOther), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    auto written = replace_file_durably(path, "a,b\r\n");
    ASSERT_TRUE(written.ok()) << written.error().display();
    EXPECT_EQ(read(path), "a,b\r\n");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 0777, 0664u);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    if (row.second_name) {
      EXPECT_EQ(read(other_name), "a,b\r\n");
      EXPECT_TRUE(fs::equivalent(path, other_name));
    }
    EXPECT_EQ(entries(dir.path()), row.second_name ? 2u : 1u);  // nothing left beside them
  }
}

TEST(ReplaceFileDurably, FailuresLeaveTheTargetAsItWas) {
  tessary::testing::TempDir dir;
  // Links that go round in a loop name no file.
  fs::create_symlink(dir.path() / "b", dir.path() / "a");
  fs::create_symlink(dir.path() / "a", dir.path() / "b");
  auto looped = replace_file_durably(dir.path() / "a", "x");
  ASSERT_FALSE(looped.ok());
  EXPECT_EQ(looped.error().code(), ELOOP);
  // A folder in the way keeps its content.
  const fs::path folder = dir.path() / "taken";
  fs::create_directory(folder);
  std::ofstream(folder / "old.csv") << "old";
  EXPECT_FALSE(replace_file_durably(folder, "new").ok());
  EXPECT_EQ(read(folder / "old.csv"), "old");
  // A link into a folder that is not there.
  fs::create_symlink(dir.path() / "missing" / "rows.csv", dir.path() / "dangling");
  EXPECT_FALSE(replace_file_durably(dir.path() / "dangling", "x").ok());
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
  EXPECT_EQ(entries(dir.path()), 4u);  // the two looped links, the folder and the dangling link
}

}  // namespace
}  // namespace tessary::platform
