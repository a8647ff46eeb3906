// Moving the statements folder: refusals, the same folder, a missing old folder, clashes, rows
// pointed at moved files, a move across file systems, links and a new folder inside the old one.
#include "core/connect/statements/move.h"

#include <gtest/gtest.h>

#include "tests/core/connect/statements/fixture.h"

namespace tessary::connect::statements {
namespace {

using testing::read_bytes;
using testing::write_bytes;

class StatementFolderMove : public testing::StatementsTest {
 protected:
  std::optional<std::string> setting() {
    auto v = db::meta_get(db_, "statements.folder");
    EXPECT_TRUE(v.ok());
    return v.ok() ? *v : std::nullopt;
  }
  fs::path new_folder_ = dir_.path() / "Archive" / "Statements";
};

TEST_F(StatementFolderMove, RefusesARelativeFolderAndIgnoresTheSameOne) {
  write_bytes(folder_ / "Visa" / "2024-01.pdf", "v");
  auto relative = move_folder(db_, folder_, "Statements");
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error().display(), "statements folder must be an absolute path: Statements");
  for (const fs::path& same : {folder_ / "", fs::path(folder_.string() + "/./")}) {
    auto moved = move_folder(db_, folder_, same);
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(*moved, 0u);
  }
  EXPECT_FALSE(setting().has_value());
  EXPECT_TRUE(fs::exists(folder_ / "Visa" / "2024-01.pdf"));
}

TEST_F(StatementFolderMove, MovesFilesAndPointsFullPathRowsAtThem) {
  write_bytes(folder_ / "Checking 1234" / "2024-03.pdf", "moved");
  write_bytes(folder_ / "Checking 1234" / "2024-04.pdf", "old copy");
  write_bytes(new_folder_ / "Checking 1234" / "2024-04.pdf", "already there");
  write_bytes(folder_ / "Visa" / "2024-01.pdf", "visa");
  add_row({.id = "full", .path = (folder_ / "Checking 1234" / "2024-03.pdf").string()});
  add_row({.id = "outside", .path = "/elsewhere/2024-03.pdf"});
  add_row({.id = "relative", .path = "Visa/2024-01.pdf"});
  auto moved = move_folder(db_, folder_, new_folder_);
  ASSERT_TRUE(moved.ok()) << moved.error().display();
  EXPECT_EQ(*moved, 2u);
  EXPECT_EQ(read_bytes(new_folder_ / "Checking 1234" / "2024-03.pdf"), "moved");
  EXPECT_EQ(read_bytes(new_folder_ / "Checking 1234" / "2024-04.pdf"), "already there");
  EXPECT_EQ(read_bytes(folder_ / "Checking 1234" / "2024-04.pdf"), "old copy") << "a clash leaves the old file";
  EXPECT_FALSE(fs::exists(folder_ / "Visa")) << "an emptied subfolder goes";
  EXPECT_TRUE(fs::exists(folder_)) << "the old folder itself stays";
  EXPECT_EQ(rows(), (std::vector<std::string>{"full Checking 1234/2024-03.pdf -", "outside /elsewhere/2024-03.pdf -",
                                              "relative Visa/2024-01.pdf -"}));
  EXPECT_EQ(setting(), new_folder_.string());
}

TEST_F(StatementFolderMove, AMissingOldFolderOnlyPointsRowsAndWritesTheSetting) {
  const fs::path gone = dir_.path() / "Gone";
  write_bytes(new_folder_ / "Visa" / "2024-01.pdf", "v");
  add_row({.id = "here", .path = (gone / "Visa" / "2024-01.pdf").string()});
  add_row({.id = "missing", .path = (gone / "Visa" / "2024-02.pdf").string()});
  auto moved = move_folder(db_, gone, new_folder_);
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(*moved, 0u);
  EXPECT_EQ(rows(), (std::vector<std::string>{"here Visa/2024-01.pdf -", "missing " + (gone / "Visa" / "2024-02.pdf").string() + " -"}));
  EXPECT_EQ(setting(), new_folder_.string());
}

TEST_F(StatementFolderMove, AcrossFileSystemsCopiesThroughAPartThenDeletes) {
  write_bytes(folder_ / "Visa" / "2024-01.pdf", "visa");
  const RenameFile other_volume = [](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::cross_device_link);
  };
  auto moved = move_folder(db_, folder_, new_folder_, other_volume);
  ASSERT_TRUE(moved.ok()) << moved.error().display();
  EXPECT_EQ(*moved, 1u);
  EXPECT_EQ(read_bytes(new_folder_ / "Visa" / "2024-01.pdf"), "visa");
  EXPECT_FALSE(fs::exists(new_folder_ / "Visa" / "2024-01.pdf.part"));
  EXPECT_FALSE(fs::exists(folder_ / "Visa" / "2024-01.pdf"));
}

TEST_F(StatementFolderMove, AnyOtherRenameFailureStopsBeforeRowsAndSetting) {
  write_bytes(folder_ / "Visa" / "2024-01.pdf", "visa");
  add_row({.id = "full", .path = (folder_ / "Visa" / "2024-01.pdf").string()});
  const RenameFile refused = [](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::permission_denied);
  };
  auto moved = move_folder(db_, folder_, new_folder_, refused);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().display(), "io error: Permission denied");
  EXPECT_FALSE(setting().has_value());
  EXPECT_EQ(rows(), (std::vector<std::string>{"full " + (folder_ / "Visa" / "2024-01.pdf").string() + " -"}));
  // Repeating the move completes it.
  ASSERT_TRUE(move_folder(db_, folder_, new_folder_).ok());
  EXPECT_EQ(rows(), (std::vector<std::string>{"full Visa/2024-01.pdf -"}));
}

TEST_F(StatementFolderMove, LinksMoveAsLinksAndANewFolderInsideIsLeftOut) {
  const fs::path outside = dir_.path() / "Outside";
  write_bytes(outside / "private.pdf", "not ours");
  fs::create_directory_symlink(outside, folder_ / "link");
  fs::create_directory_symlink(folder_, folder_ / "loop");
  write_bytes(folder_ / "Visa" / "2024-01.pdf", "visa");
  const fs::path inside = folder_ / "Archive";
  auto moved = move_folder(db_, folder_, inside);
  ASSERT_TRUE(moved.ok()) << moved.error().display();
  EXPECT_EQ(*moved, 3u);  // two links and one file
  EXPECT_TRUE(fs::is_symlink(inside / "link"));
  EXPECT_TRUE(fs::is_symlink(inside / "loop"));
  EXPECT_EQ(read_bytes(outside / "private.pdf"), "not ours");
  EXPECT_EQ(read_bytes(inside / "Visa" / "2024-01.pdf"), "visa");
  EXPECT_FALSE(fs::exists(inside / "Archive"));
}

}  // namespace
}  // namespace tessary::connect::statements
