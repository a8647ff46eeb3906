// The two ways an import writes its rows (into the indexes row by row, or with the indexes created
// afresh afterwards), for test suites that run every case both ways, and what either way must
// leave: the schema of a fresh ledger and a sound file.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/db/connection.h"
#include "core/qif/import.h"

namespace tessary::qif::index_paths {

// Sets the path for the test and puts the program's rule back when it ends.
class IndexPathScope {
 public:
  explicit IndexPathScope(IndexRebuildRule rule) { TEST_set_index_rebuild_rule(rule); }
  ~IndexPathScope() { TEST_set_index_rebuild_rule(IndexRebuildRule::kByCounts); }
  IndexPathScope(const IndexPathScope&) = delete;
  IndexPathScope& operator=(const IndexPathScope&) = delete;
};

inline std::string path_name(const ::testing::TestParamInfo<IndexRebuildRule>& info) {
  return info.param == IndexRebuildRule::kAlways ? "IndexesRebuilt" : "RowByRow";
}

// "type|name|tbl_name|sql" of every index and trigger of the main schema.
inline std::set<std::string> stored_schema(db::LedgerDb& db) {
  auto rows = db.query_all("SELECT type || '|' || name || '|' || tbl_name || '|' || COALESCE(sql, '') "
                           "FROM main.sqlite_master WHERE type IN ('index', 'trigger')",
                           db::read_text0);
  EXPECT_TRUE(rows.ok()) << rows.error().display();
  return rows.ok() ? std::set<std::string>(rows->begin(), rows->end()) : std::set<std::string>{};
}

// Checks that `db` has a fresh ledger's indexes and triggers and passes the engine's check.
inline void expect_fresh_schema_and_sound_file(db::LedgerDb& db) {
  auto fresh = db::open_in_memory();
  ASSERT_TRUE(fresh.ok()) << fresh.error().display();
  EXPECT_EQ(stored_schema(db), stored_schema(*fresh));
  auto check = db.query_one("PRAGMA integrity_check", db::read_text0);
  ASSERT_TRUE(check.ok()) << check.error().display();
  EXPECT_EQ(*check, "ok");
}

}  // namespace tessary::qif::index_paths
