// Safety copies within one minute: a second merge's copy replaces the minute's copy, while copies
// before text fixes keep each other.
#include "core/base/safety_copy.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/db/connection.h"
#include "tests/support/temp_dir.h"

namespace tessary::safety_copy {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SafetyCopy, AMergeWithinTheSameMinuteReplacesItsCopy) {
  testing::TempDir dir;
  const fs::path ledger = dir.path() / "home.db";
  const auto when = std::chrono::system_clock::now();
  struct Row {
    Before what;
    std::size_t copies;  // files after two copies in one minute
  } rows[] = {{Before::CategoryMerge, 1}, {Before::PayeeMerge, 1}, {Before::TextFixes, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(label(row.what)));
    const fs::path folder = dir.path() / std::string(label(row.what));
    auto db = db::open_in_memory();
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->exec_batch("CREATE TABLE t(v); INSERT INTO t VALUES ('first');").ok());
    auto first = write(*db, folder, ledger, row.what, when);
    ASSERT_TRUE(first.ok()) << first.error().display();
    ASSERT_TRUE(db->exec_batch("UPDATE t SET v = 'second';").ok());
    auto second = write(*db, folder, ledger, row.what, when);
    ASSERT_TRUE(second.ok()) << second.error().display();
    EXPECT_EQ(names_in(folder).size(), row.copies);
    EXPECT_EQ(*second == *first, row.copies == 1);
    // The newest copy holds the ledger as it was just before the second operation.
    auto copy = db::open_file(second->string());
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(copy->query_one("SELECT v FROM t", [](const db::Statement& r) { return r.text(0); }).value(), "second");
  }
}

}  // namespace
}  // namespace tessary::safety_copy
