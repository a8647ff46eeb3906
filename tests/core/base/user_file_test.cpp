// Reading picked files: only regular files, only up to the limit; devices, pipes and folders are
// refused before anything is read.
#include "core/base/user_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace tessary::user_file {
namespace {

TEST(UserFile, ReadsRegularFilesWithinTheLimitOnly) {
  testing::TempDir dir;
  std::ofstream(dir.file("ten.qif"), std::ios::binary) << "0123456789";
  ASSERT_EQ(::mkfifo(dir.file("pipe.qif").c_str(), 0600), 0);
  struct Row {
    const char* name;
    std::string path;
    std::uint64_t limit;
    const char* want;  // the bytes, or the refusal's text
    bool ok;
  } rows[] = {
      {"a file at the limit", dir.file("ten.qif"), 10, "0123456789", true},
      {"a file above the limit", dir.file("ten.qif"), 9, "ten.qif is too large (1 MiB; the limit is 0 MiB)", false},
      {"a missing file", dir.file("none.qif"), 10, "io error: No such file or directory (os error 2)", false},
      {"a path through a file", dir.file("ten.qif") + "/x", 10, "io error: Not a directory (os error 20)", false},
      {"a folder", dir.path().string(), 10, nullptr, false},
      {"a pipe does not block the read", dir.file("pipe.qif"), 10, "pipe.qif is not a file", false},
      {"an endless device", "/dev/zero", kQifLimit, "zero is not a file", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto read = read_user_file(row.path, row.limit);
    auto checked = check_user_file(row.path, row.limit);
    ASSERT_EQ(read.ok(), row.ok);
    ASSERT_EQ(checked.ok(), row.ok);
    const std::string want = row.want ? row.want : dir.path().filename().string() + " is not a file";
    if (row.ok) {
      EXPECT_EQ(*read, want);
    } else {
      EXPECT_EQ(read.error().display(), want);
      EXPECT_EQ(checked.error().display(), want);
    }
  }
}

}  // namespace
}  // namespace tessary::user_file
