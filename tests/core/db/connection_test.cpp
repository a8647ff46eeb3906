#include "core/db/connection.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace tessary::db {
namespace {

TEST(Db, NewLedgerReachesCurrentVersionWithSeededHomeCurrency) {
  auto db = open_in_memory();
  ASSERT_TRUE(db.ok()) << db.error().display();
  EXPECT_EQ(*schema_version(*db), kSchemaVersion);
  EXPECT_EQ(meta_get(*db, "home_currency")->value_or(""), "USD");
}

TEST(Db, MetaSetReplacesAndMissingKeyHasNoValue) {
  auto db = open_in_memory();
  ASSERT_TRUE(db.ok());
  ASSERT_TRUE(meta_set(*db, "k", "1").ok());
  ASSERT_TRUE(meta_set(*db, "k", "2").ok());
  EXPECT_EQ(meta_get(*db, "k")->value_or(""), "2");
  EXPECT_EQ(*db->query_one("SELECT COUNT(*) FROM meta WHERE key = 'k'", read_int0), 1);
  EXPECT_FALSE(meta_get(*db, "missing")->has_value());
}

TEST(Db, ColumnRulesRefuseOtherStorageTypes) {
  auto db = open_in_memory();
  ASSERT_TRUE(db.ok());
  auto null_as_text = db->query_one("SELECT NULL AS x", read_text0);
  EXPECT_EQ(null_as_text.error().display(), "database error: Invalid column type Null at index: 0, name: x");
  auto real_as_int = db->query_one("SELECT 1.5 AS y", read_int0);
  EXPECT_EQ(real_as_int.error().display(), "database error: Invalid column type Real at index: 0, name: y");
  auto none = db->query_one("SELECT 1 WHERE 0", read_int0);
  EXPECT_EQ(none.error().display(), "database error: Query returned no rows");
  auto rows_from_execute = db->execute("SELECT 1");
  EXPECT_EQ(rows_from_execute.error().display(),
            "database error: Execute returned results - did you mean to call query?");
}

TEST(Db, SavepointRollsBackOnFailure) {
  auto db = open_in_memory();
  ASSERT_TRUE(db.ok());
  auto failed = with_savepoint(*db, "sp_test", [&]() -> Result<void> {
    TRY(meta_set(*db, "a", "1"));
    return CoreError::invalid("stop");
  });
  EXPECT_EQ(failed.error().display(), "stop");
  EXPECT_FALSE(meta_get(*db, "a")->has_value());
  auto done = with_savepoint(*db, "sp_test", [&]() -> Result<int> {
    TRY(meta_set(*db, "a", "1"));
    return 7;
  });
  EXPECT_EQ(*done, 7);
  EXPECT_TRUE(meta_get(*db, "a")->has_value());
}

TEST(Db, StatementCacheKeepsAtMost256) {
  auto db = open_in_memory();
  ASSERT_TRUE(db.ok());
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(*db->query_one("SELECT " + std::to_string(i), read_int0), i);
  }
  // The same text twice while the first is still out gives a private copy.
  auto a = db->cached("SELECT 1");
  auto b = db->cached("SELECT 1");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->raw(), b->raw());
}

TEST(Db, OpenFileCreatesFoldersAndReopensUnchanged) {
  testing::TempDir dir;
  const std::string path = dir.file("a/b/ledger.db");
  {
    auto db = open_file(path);
    ASSERT_TRUE(db.ok()) << db.error().display();
    ASSERT_TRUE(meta_set(*db, "x", "y").ok());
  }
  auto again = open_file(path);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(meta_get(*again, "x")->value_or(""), "y");
}

TEST(Db, OpenBareInMemoryReplacesTheSlot) {
  auto slot = open_in_memory();
  ASSERT_TRUE(slot.ok());
  ASSERT_TRUE(open_bare_in_memory(*slot).ok());
  EXPECT_EQ(*slot->query_one("SELECT COUNT(*) FROM sqlite_master", read_int0), 0);
}

TEST(Db, EscapeLikeEscapesWildcardsAndEscape) {
  EXPECT_EQ(escape_like("50%_a\\b"), "50\\%\\_a\\\\b");
}

}  // namespace
}  // namespace tessary::db
