// Writing with a table's indexes dropped and created again: the same schema and statistics after,
// the rows in every index, and a failure at any step (the write, or an index that the new rows
// break) leaving the table as it was.
#include "core/db/index_rebuild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessary::db {
namespace {

// A bare database with one table: a key index (kept), a plain, a partial and a unique index.
LedgerDb small_table() {
  LedgerDb db;
  EXPECT_TRUE(open_bare_in_memory(db).ok());
  EXPECT_TRUE(db.exec_batch("CREATE TABLE items (id TEXT PRIMARY KEY, kind TEXT, n INTEGER, code TEXT);"
                            "CREATE INDEX items_kind ON items (kind, n);"
                            "CREATE INDEX items_coded ON items (code) WHERE code IS NOT NULL;"
                            "CREATE UNIQUE INDEX items_n ON items (n);"
                            "CREATE TABLE other (x); CREATE INDEX other_x ON other (x);"
                            "INSERT INTO items VALUES ('a', 'k', 1, NULL), ('b', 'k', 2, 'B');")
                  .ok());
  return db;
}

std::vector<std::string> texts(LedgerDb& db, const std::string& sql) {
  auto rows = db.query_all(sql, read_text0);
  EXPECT_TRUE(rows.ok()) << rows.error().display();
  return rows.ok() ? *rows : std::vector<std::string>{};
}

std::vector<std::string> schema(LedgerDb& db) {
  return texts(db, "SELECT type || '|' || name || '|' || tbl_name || '|' || COALESCE(sql, '') FROM sqlite_master "
                   "ORDER BY name");
}

std::vector<std::string> rows(LedgerDb& db) {
  return texts(db, "SELECT id || ':' || kind || ':' || n || ':' || COALESCE(code, '') FROM items ORDER BY id");
}

TEST(IndexRebuild, RowsUpToCountsNoFurtherThanOneBeyondTheLimit) {
  LedgerDb db = small_table();
  ASSERT_TRUE(db.exec_batch("INSERT INTO items(id, n) WITH RECURSIVE s(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM s WHERE v < 8) "
                            "SELECT 'x' || v, v + 10 FROM s")
                  .ok());
  struct Case {
    std::int64_t limit, expected;
  };
  for (const Case& c : {Case{0, 1}, Case{3, 4}, Case{9, 10}, Case{10, 10}, Case{100, 10}}) {
    SCOPED_TRACE(c.limit);
    auto n = rows_up_to(db, "items", c.limit);
    ASSERT_TRUE(n.ok()) << n.error().display();
    EXPECT_EQ(*n, c.expected);
  }
}

TEST(IndexRebuild, TheIndexesComeBackWithTheirTextAndHoldTheNewRows) {
  LedgerDb db = small_table();
  const std::vector<std::string> before = schema(db);
  std::vector<std::string> during;
  auto done = write_with_indexes_rebuilt(db, "items", [&]() -> Result<void> {
    during = texts(db, "SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name");
    return db.exec_batch("INSERT INTO items VALUES ('c', 'j', 3, 'C'), ('d', 'k', 4, NULL)");
  });
  ASSERT_TRUE(done.ok()) << done.error().display();
  // Only the key's index and the other table's stay while the rows are written.
  EXPECT_EQ(during, (std::vector<std::string>{"other_x", "sqlite_autoindex_items_1"}));
  EXPECT_EQ(schema(db), before);
  EXPECT_EQ(texts(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(texts(db, "SELECT id FROM items INDEXED BY items_coded WHERE code IS NOT NULL ORDER BY code"),
            (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(texts(db, "SELECT id FROM items INDEXED BY items_kind WHERE kind = 'k' ORDER BY n"),
            (std::vector<std::string>{"a", "b", "d"}));
}

TEST(IndexRebuild, TheStatisticsOfTheIndexesArePutBack) {
  LedgerDb db = small_table();
  ASSERT_TRUE(db.exec_batch("ANALYZE").ok());
  const std::vector<std::string> stats = texts(db, "SELECT tbl || '|' || COALESCE(idx, '') || '|' || stat "
                                                   "FROM sqlite_stat1 ORDER BY tbl, idx");
  ASSERT_FALSE(stats.empty());
  auto done = write_with_indexes_rebuilt(
      db, "items", [&]() -> Result<void> { return db.exec_batch("INSERT INTO items VALUES ('c', 'j', 3, 'C')"); });
  ASSERT_TRUE(done.ok()) << done.error().display();
  EXPECT_EQ(texts(db, "SELECT tbl || '|' || COALESCE(idx, '') || '|' || stat FROM sqlite_stat1 ORDER BY tbl, idx"),
            stats);
  EXPECT_EQ(texts(db, "SELECT name FROM sqlite_temp_master"), std::vector<std::string>{});
}

TEST(IndexRebuild, AFailureAtAnyStepLeavesTableAndIndexesAsTheyWere) {
  struct Case {
    const char* name;
    const char* write;  // the rows written with the indexes gone
    bool write_fails;   // whether the write itself fails (else creating an index does)
  };
  const Case cases[] = {
      {"the write fails", "INSERT INTO items VALUES ('c', 'j', 3, NULL); INSERT INTO items VALUES ('a', 'x', 9, NULL)",
       true},
      {"the new rows break a unique index", "INSERT INTO items VALUES ('c', 'j', 1, NULL)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LedgerDb db = small_table();
    ASSERT_TRUE(db.exec_batch("ANALYZE").ok());
    const std::vector<std::string> before = schema(db);
    const std::vector<std::string> stats = texts(db, "SELECT idx || stat FROM sqlite_stat1 ORDER BY idx");
    bool wrote = false;
    auto done = write_with_indexes_rebuilt(db, "items", [&]() -> Result<void> {
      auto written = db.exec_batch(c.write);
      wrote = written.ok();
      return written;
    });
    EXPECT_FALSE(done.ok());
    EXPECT_EQ(wrote, !c.write_fails);
    EXPECT_EQ(schema(db), before);
    EXPECT_EQ(texts(db, "SELECT idx || stat FROM sqlite_stat1 ORDER BY idx"), stats);
    EXPECT_EQ(rows(db), (std::vector<std::string>{"a:k:1:", "b:k:2:B"}));
    EXPECT_EQ(texts(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  }
}

}  // namespace
}  // namespace tessary::db
