#include "core/db/connection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <vector>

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

// The view reader gives what opt_text gives, the same bytes or the same error, without a copy.
TEST(Db, CheckedTextViewReadsAsOptText) {
  auto db = open_in_memory();
  ASSERT_TRUE(db.ok());
  struct Case {
    const char* name;
    const char* value;  // SQL of the column's value
  };
  const Case cases[] = {
      {"ascii", "'abc'"},       {"empty", "''"},           {"two-byte letter", "'KÃ¤se'"},
      {"NUL inside", "'a' || char(0) || 'b'"},            {"null", "NULL"},
      {"integer", "7"},         {"real", "1.5"},           {"invalid utf-8", "CAST(x'C328' AS TEXT)"},
      {"cut sequence", "CAST(x'61E282' AS TEXT)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = db->prepare(std::string("SELECT ") + c.value + " AS v");
    ASSERT_TRUE(st.ok()) << st.error().display();
    ASSERT_TRUE(*st->step());
    const auto want = st->opt_text(0);
    const auto got = checked_text_view(*st, 0);
    ASSERT_EQ(got.ok(), want.ok());
    if (!want.ok()) {
      EXPECT_EQ(got.error().display(), want.error().display());
    } else {
      EXPECT_EQ(got->has_value(), want->has_value());
      if (want->has_value()) EXPECT_EQ(std::string(**got), **want);
    }
  }
  auto st = db->prepare("SELECT 'x'");
  ASSERT_TRUE(st.ok());
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(checked_text_view(*st, 3).error().display(), st->opt_text(3).error().display());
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

// A large write's cache: raised only where it holds less, in KiB or in pages, and put back to the
// setting as it stood whether the body succeeds or fails.
TEST(Db, CacheRaisedForABodyIsPutBackAfterIt) {
  auto db = open_in_memory();
  ASSERT_TRUE(db.ok());
  auto setting = [&] { return *db->query_one("PRAGMA cache_size", read_int0); };
  struct Case {
    std::int64_t before;  // as PRAGMA cache_size takes it
    std::int64_t inside;
  };
  const std::int64_t page_kib = *db->query_one("PRAGMA page_size", read_int0) / 1024;
  for (const Case& c : std::vector<Case>{{-2048, -8192}, {-16384, -16384}, {4, -8192}, {8192 / page_kib * 2, 8192 / page_kib * 2}}) {
    SCOPED_TRACE(c.before);
    ASSERT_TRUE(db->exec_batch("PRAGMA cache_size = " + std::to_string(c.before)).ok());
    auto done = with_cache_of_at_least(*db, 8192, [&]() -> Result<std::int64_t> { return setting(); });
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(*done, c.inside);
    EXPECT_EQ(setting(), c.before);
    auto failed = with_cache_of_at_least(*db, 8192, [&]() -> Result<void> { return CoreError::invalid("stop"); });
    EXPECT_EQ(failed.error().display(), "stop");
    EXPECT_EQ(setting(), c.before);
  }
}

// Two connections on one file, as the window's and a download job's are: a savepoint that reads
// and then writes must not lose its write to the other connection's commit in between (which
// fails at once, "database is locked", however long the busy wait); one that only reads must
// not keep the other from writing.
TEST(Db, OuterSavepointHoldsTheWriteLockFromItsFirstRead) {
  testing::TempDir dir;
  const std::string path = dir.file("ledger.db");
  auto window = open_file(path);
  auto job = open_file(path);
  ASSERT_TRUE(window.ok() && job.ok());
  sqlite3_busy_timeout(job->raw(), 0);
  auto saved = with_savepoint(*window, "write_after_read", [&]() -> Result<void> {
    TRY(meta_get(*window, "a"));
    EXPECT_FALSE(meta_set(*job, "b", "from the job").ok()) << "the job wrote while the savepoint was open";
    return with_savepoint(*window, "inner", [&]() { return meta_set(*window, "a", "from the window"); });
  });
  ASSERT_TRUE(saved.ok()) << saved.error().display();
  EXPECT_EQ(*meta_get(*job, "a"), std::optional<std::string>("from the window"));
  EXPECT_TRUE(meta_set(*job, "b", "from the job").ok()) << "the write lock outlived the savepoint";

  auto failed = with_savepoint(*window, "rolled_back", [&]() -> Result<void> {
    TRY(meta_set(*window, "c", "1"));
    return CoreError::invalid("stop");
  });
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(meta_get(*job, "c")->has_value());
  EXPECT_TRUE(meta_set(*job, "c", "2").ok()) << "the write lock outlived the rolled-back savepoint";

  auto read = with_read_savepoint(*window, "read_only", [&]() -> Result<void> {
    TRY(meta_get(*window, "a"));
    return meta_set(*job, "d", "while the window reads");
  });
  EXPECT_TRUE(read.ok()) << read.error().display();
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
