// One place, however its path is spelt: "./", a trailing "/", "//" and ".." do not make another
// place, while another name, another letter case or a longer name do; on disk a link to a folder
// is that folder.
#include "core/base/platform.h"

#include <gtest/gtest.h>

#include <fstream>
#include <system_error>

#include "tests/support/temp_dir.h"

namespace tessary::platform {
namespace {

namespace fs = std::filesystem;

TEST(SamePath, SpellingsOfOnePlaceAreOnePlace) {
  tessary::testing::TempDir dir;
  const std::string root = dir.path().string();
  fs::create_directories(dir.path() / "books" / "backups");
  fs::create_directories(dir.path() / "books" / "sub");
  std::ofstream(dir.path() / "books" / "family.db") << "x";
  fs::create_directory_symlink(dir.path() / "books", dir.path() / "link");

  struct Row {
    const char* name;
    std::string a;
    std::string b;
    bool same;
  } rows[] = {
      // a folder and a file that exist
      {"trailing /", root + "/books/backups/", root + "/books/backups", true},
      {"./ inside", root + "/books/./backups", root + "/books/backups", true},
      {"./ at the end", root + "/books/backups/.", root + "/books/backups", true},
      {"doubled /", root + "/books//backups", root + "/books/backups", true},
      {"..", root + "/books/sub/../backups", root + "/books/backups", true},
      {"file with ./", root + "/./books/family.db", root + "/books/family.db", true},
      {"through a link", root + "/link/family.db", root + "/books/family.db", true},
      {"another folder", root + "/books/sub", root + "/books/backups", false},
      {"letter case", root + "/books/Family.db", root + "/books/family.db", false},
      {"a longer name", root + "/books/backups2", root + "/books/backups", false},
      // places that do not exist (yet): compared as written, lexically normalised
      {"missing, trailing /", root + "/none/backups/", root + "/none/backups", true},
      {"missing, ./ and //", root + "/none/.//backups", root + "/none/backups", true},
      {"missing, ..", root + "/none/x/../backups", root + "/none/backups", true},
      {"missing, .. to the parent", root + "/none/backups/..", root + "/none", true},
      {"missing, another name", root + "/none/backup", root + "/none/backups", false},
      {"one missing", root + "/none/family.db", root + "/books/family.db", false},
      {"empty and a path", "", root + "/books", false},
      {"both empty", "", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(same_path(row.a, row.b), row.same) << row.a << " vs " << row.b;
    EXPECT_EQ(same_path(row.b, row.a), row.same);
  }
}

TEST(SamePath, ARelativePathIsTakenFromTheWorkingFolder) {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  ASSERT_FALSE(ec);
  EXPECT_TRUE(same_path("no-such-folder/backups/", here / "no-such-folder" / "backups"));
  EXPECT_EQ(normal_path("no-such-folder/./x/../backups/"), here / "no-such-folder" / "backups");
  EXPECT_EQ(normal_path("/"), fs::path("/"));
}

}  // namespace
}  // namespace tessary::platform
