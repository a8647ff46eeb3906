// A small ledger for the planner's tests: an in-memory ledger with a few helpers to read and
// plant `meta` texts and to make one statement of a table fail.
#pragma once

#include <string>

#include "tests/core/support/ledger_txn_fixture.h"

namespace tessary::retire::testing {

class RetireTest : public ledger::testing::LedgerTest {
 protected:
  std::int64_t count(const std::string& sql) {
    auto n = db_.query_one(sql, db::read_int0);
    EXPECT_TRUE(n.ok()) << (n.ok() ? "" : n.error().display());
    return n.ok() ? *n : -1;
  }
  std::optional<std::string> meta(const std::string& key) {
    auto v = db_.query_opt("SELECT value FROM meta WHERE key = ?1", db::read_text0, key);
    EXPECT_TRUE(v.ok());
    return v.ok() ? *v : std::nullopt;
  }
  void plant(const std::string& key, const std::string& value) {
    ASSERT_TRUE(db_.execute("INSERT OR REPLACE INTO meta(key, value) VALUES (?1, ?2)", key, value).ok());
  }
  // Makes every insert into `table` whose `when` condition holds fail, standing in for a disk
  // that fails part-way through a change.
  void fail_inserts(const std::string& table, const std::string& when = "1") {
    ASSERT_TRUE(db_.exec_batch("CREATE TEMP TRIGGER injected_failure BEFORE INSERT ON main." + table +
                               " WHEN " + when + " BEGIN SELECT RAISE(ABORT, 'injected failure'); END")
                    .ok());
  }
  void fail_deletes(const std::string& table) {
    ASSERT_TRUE(db_.exec_batch("CREATE TEMP TRIGGER injected_failure BEFORE DELETE ON main." + table +
                               " BEGIN SELECT RAISE(ABORT, 'injected failure'); END")
                    .ok());
  }
};

}  // namespace tessary::retire::testing
