// Safety copies within one minute: whatever operation a copy precedes, a second copy of the same
// minute gets a name of its own and leaves the first as it was.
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

std::string value_in(const fs::path& copy) {
  auto db = db::open_file(copy.string());
  if (!db.ok()) return "(unreadable)";
  return db->query_one("SELECT v FROM t", [](const db::Statement& r) { return r.text(0); }).value();
}

TEST(SafetyCopy, ASecondCopyWithinTheSameMinuteKeepsTheFirst) {
  testing::TempDir dir;
  const fs::path ledger = dir.path() / "home.db";
  const auto when = std::chrono::system_clock::now();
  for (Before what : {Before::CategoryMerge, Before::PayeeMerge, Before::TextFixes}) {
    SCOPED_TRACE(std::string(label(what)));
    const fs::path folder = dir.path() / std::string(label(what));
    auto db = db::open_in_memory();
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->exec_batch("CREATE TABLE t(v); INSERT INTO t VALUES ('first');").ok());
    auto first = write(*db, folder, ledger, what, when);
    ASSERT_TRUE(first.ok()) << first.error().display();
    ASSERT_TRUE(db->exec_batch("UPDATE t SET v = 'second';").ok());
    auto second = write(*db, folder, ledger, what, when);
    ASSERT_TRUE(second.ok()) << second.error().display();
    const std::string name = first->filename().string();
    EXPECT_EQ(name.rfind("home-", 0), 0u) << name;
    EXPECT_TRUE(name.ends_with("-" + std::string(label(what)) + ".db")) << name;
    EXPECT_EQ(second->filename().string(), name.substr(0, name.size() - 3) + "-2.db");
    EXPECT_EQ(names_in(folder).size(), 2u);
    // Each copy holds the ledger as it was just before its operation.
    EXPECT_EQ(value_in(*first), "first");
    EXPECT_EQ(value_in(*second), "second");
  }
}

}  // namespace
}  // namespace tessary::safety_copy
