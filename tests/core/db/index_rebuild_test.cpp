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

TEST(IndexRebuild, APartialIndexThatNoIncomingRowEntersStays) {
  struct Case {
    const char* name;
    const char* incoming;             // the rows about to be written, as a temp table
    const char* write;                // writes them
    std::vector<std::string> during;  // the table's indexes while they are written
    std::vector<std::string> coded;   // what items_coded holds after
  };
  const char* const kWithCodes = "INSERT INTO items SELECT id, kind, n, code FROM temp.incoming";
  const Case cases[] = {
      {"no incoming row has a code", "SELECT 'c' AS id, 'j' AS kind, 3 AS n, NULL AS code", kWithCodes,
       {"items_coded", "items_lower", "sqlite_autoindex_items_1"}, {"b", "e"}},
      {"one has", "SELECT 'c' AS id, 'j' AS kind, 3 AS n, 'C' AS code UNION ALL SELECT 'd', 'k', 4, NULL", kWithCodes,
       {"items_lower", "sqlite_autoindex_items_1"}, {"b", "c", "e"}},
      {"a clause's column is not among the incoming ones", "SELECT 'c' AS id, 'j' AS kind, 3 AS n, NULL AS other",
       "INSERT INTO items(id, kind, n) SELECT id, kind, n FROM temp.incoming",
       {"items_lower", "sqlite_autoindex_items_1"}, {"b", "e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LedgerDb db = small_table();
    // Parentheses and a quoted one in the column list, a quoted one in the clause.
    ASSERT_TRUE(db.exec_batch("CREATE INDEX items_lower ON items (lower(kind), coalesce(code, ')')) "
                              "WHERE kind <> ')' AND n > 100")
                    .ok());
    const std::vector<std::string> before = schema(db);
    ASSERT_TRUE(db.exec_batch(std::string("CREATE TEMP TABLE incoming AS ") + c.incoming).ok());
    ASSERT_TRUE(db.exec_batch("BEGIN").ok());
    auto dropped = drop_indexes(db, "items", "temp.incoming");
    ASSERT_TRUE(dropped.ok()) << dropped.error().display();
    EXPECT_EQ(texts(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'items' ORDER BY name"),
              c.during);
    // The incoming rows, then a later one that enters both partial indexes, kept or not.
    ASSERT_TRUE(db.exec_batch(c.write).ok());
    ASSERT_TRUE(db.exec_batch("INSERT INTO items VALUES ('e', 'x', 200, 'E')").ok());
    auto created = create_indexes_again(db, *dropped);
    ASSERT_TRUE(created.ok()) << created.error().display();
    ASSERT_TRUE(db.exec_batch("COMMIT").ok());
    EXPECT_EQ(schema(db), before);
    EXPECT_EQ(texts(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(texts(db, "SELECT id FROM items INDEXED BY items_lower WHERE kind <> ')' AND n > 100"),
              std::vector<std::string>{"e"});
    EXPECT_EQ(texts(db, "SELECT id FROM items INDEXED BY items_coded WHERE code IS NOT NULL ORDER BY code"), c.coded);
  }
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
