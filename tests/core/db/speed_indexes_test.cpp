// The speed indexes made at open, against the ledgers an earlier build made with them as schema
// script 48: the reads the register, the account list, the holdings, the price update, the
// valuation and the reconcile list run must be planned exactly as they were there, the widened
// postings_security read under its new name postings_security_value.
#include "core/db/speed_indexes.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/db/schema.h"
#include "core/invest/holdings.h"
#include "core/invest/register.h"
#include "core/ledger/accounts.h"
#include "core/ledger/balances.h"
#include "core/ledger/reconcile.h"
#include "core/ledger/register.h"
#include "core/prices/update.h"
#include "core/reports/valuation.h"

namespace tessary::db {
namespace {

// The schema as the earlier build left a ledger: scripts 1..47, its script 48 verbatim, and the
// action index its start-up repairs made.
constexpr const char* kEarlierScript48 = R"sql(
CREATE INDEX postings_account_date_cash ON postings (account_id, date, transaction_id, amount, home_amount,
    quantity_e8);
DROP INDEX postings_security;
CREATE INDEX postings_security ON postings (account_id, security_id, date, quantity_e8, amount, price_e6, seq,
    transaction_id) WHERE security_id IS NOT NULL;
CREATE INDEX transactions_id_action ON transactions (id, action);
CREATE INDEX IF NOT EXISTS postings_security_held ON postings (security_id, date, quantity_e8)
    WHERE security_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS transactions_action ON transactions (action, date) WHERE action IS NOT NULL;
PRAGMA user_version = 48;
)sql";

// A checking account, a brokerage account with two securities bought and one sold, prices, a
// reconciliation and a few months of cash lines; enough rows for the planner to choose indexes.
constexpr const char* kRows = R"sql(
INSERT INTO accounts (id, name, kind, currency, created_at, modified_at) VALUES
  ('chk', 'Checking', 'checking', 'USD', 'x', 'x'), ('brk', 'Broker', 'brokerage', 'USD', 'x', 'x'),
  ('food', 'Food', 'expense', 'USD', 'x', 'x'), ('inc', 'Dividends', 'income', 'USD', 'x', 'x');
INSERT INTO securities (id, name, symbol, created_at, modified_at) VALUES
  ('s1', 'Fund One', 'ONE', 'x', 'x'), ('s2', 'Fund Two', 'TWO', 'x', 'x');
INSERT INTO prices (security_id, date, price_e6) VALUES
  ('s1', '2026-01-05', 10000000), ('s1', '2026-02-05', 11000000), ('s2', '2026-01-05', 20000000);
INSERT INTO reconciliations (id, account_id, statement_date, ending_balance, items, created_at) VALUES
  ('r1', 'chk', '2026-01-31', 0, 0, 'x');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)
INSERT INTO transactions (id, date, memo, created_at, modified_at, action)
  SELECT 't' || i, printf('2026-%02d-%02d', 1 + i % 3, 1 + i % 27), 'line ' || i, 'x', 'x',
         CASE WHEN i % 5 = 0 THEN 'Buy' WHEN i % 7 = 0 THEN 'Sell' END FROM n;
INSERT INTO postings (id, transaction_id, account_id, seq, date, amount, status)
  SELECT 'a' || substr(t.id, 2), t.id, CASE WHEN t.action IS NULL THEN 'chk' ELSE 'brk' END, 0, t.date,
         -1000 - rowid, CASE WHEN rowid % 4 = 0 THEN 'R' ELSE '' END FROM transactions t;
INSERT INTO postings (id, transaction_id, account_id, seq, date, amount, security_id, quantity_e8, price_e6)
  SELECT 'b' || substr(t.id, 2), t.id, CASE WHEN t.action IS NULL THEN 'food' ELSE 'brk' END, 1, t.date,
         1000 + rowid, CASE WHEN t.action IS NULL THEN NULL WHEN rowid % 2 = 0 THEN 's1' ELSE 's2' END,
         CASE WHEN t.action = 'Buy' THEN 100000000 WHEN t.action = 'Sell' THEN -50000000 END,
         CASE WHEN t.action IS NULL THEN NULL ELSE 10000000 END
  FROM transactions t;
ANALYZE;
)sql";

// Every statement a connection prepares and runs while the collector is set on it.
struct Collector {
  std::set<std::string> sql;
  static int on_statement(unsigned, void* self, void* stmt, void*) {
    if (const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt))) {
      static_cast<Collector*>(self)->sql.insert(text);
    }
    return 0;
  }
};

// The query plan of `sql` as lines "parent id: detail", or nothing when it cannot be prepared
// there (a temporary table the other connection made, say).
std::optional<std::vector<std::string>> plan_of(LedgerDb& db, const std::string& sql) {
  auto rows = db.query_all("EXPLAIN QUERY PLAN " + sql, [](const Statement& r) -> Result<std::string> {
    ASSIGN_OR_RETURN(std::int64_t id, r.integer(0));
    ASSIGN_OR_RETURN(std::int64_t parent, r.integer(1));
    ASSIGN_OR_RETURN(std::string detail, r.text(3));
    return std::to_string(parent) + " " + std::to_string(id) + ": " + detail;
  });
  if (!rows.ok()) return std::nullopt;
  return *rows;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Whether a statement reads or writes rows (its plan is what speed depends on).
bool is_read_or_write(const std::string& sql) {
  const std::size_t start = sql.find_first_not_of(" \n\t");
  if (start == std::string::npos) return false;
  for (const char* verb : {"SELECT", "WITH", "INSERT", "UPDATE", "DELETE"}) {
    if (sql.compare(start, std::strlen(verb), verb) == 0) return true;
  }
  return false;
}

void exec(LedgerDb& db, const std::string& sql) {
  auto done = db.exec_batch(sql);
  ASSERT_TRUE(done.ok()) << done.error().display();
}

TEST(SpeedIndexes, EveryReadIsPlannedAsWithTheEarlierScript48) {
  auto earlier = open_raw(":memory:");
  ASSERT_TRUE(earlier.ok());
  for (int n = 1; n <= kSchemaVersion; ++n) exec(*earlier, std::string(schema_script(n)));
  exec(*earlier, kEarlierScript48);
  exec(*earlier, kRows);
  auto now = open_in_memory();
  ASSERT_TRUE(now.ok());
  exec(*now, kRows);

  Collector collected;
  sqlite3_trace_v2(now->raw(), SQLITE_TRACE_STMT, &Collector::on_statement, &collected);
  const Date day{std::chrono::year(2026), std::chrono::month(3), std::chrono::day(1)};
  EXPECT_TRUE(ledger::account_balances_as_of(*now, day).ok());
  EXPECT_TRUE(ledger::register_page(*now, "chk", {}, 50, 0).ok());
  EXPECT_TRUE(ledger::register_page(*now, "brk", {}, 50, 10).ok());
  EXPECT_TRUE(ledger::investment_cash(*now, "brk").ok());
  EXPECT_TRUE(ledger::reconcile_items(*now, "chk", true).ok());
  EXPECT_TRUE(ledger::reconcile_items(*now, "brk", false).ok());
  EXPECT_TRUE(invest::holdings(*now, "brk", day).ok());
  EXPECT_TRUE(invest::register_page(*now, "brk", "date", false, 50, 0, {}).ok());
  EXPECT_TRUE(prices::held_securities(*now).ok());
  auto accounts = ledger::list_accounts(*now);
  ASSERT_TRUE(accounts.ok());
  EXPECT_TRUE(reports::holdings_value_by_date(*now, *accounts, {day}).ok());
  sqlite3_trace_v2(now->raw(), 0, nullptr, nullptr);

  int compared = 0;
  std::map<std::string, int> speed_index_uses;
  for (const std::string& sql : collected.sql) {
    if (!is_read_or_write(sql)) continue;  // schema statements of temporary tables, pragmas, savepoints
    const auto plan_now = plan_of(*now, sql);
    if (!plan_now) continue;
    // The earlier build named the widened index postings_security.
    const auto plan_then = plan_of(*earlier, replaced(sql, "postings_security_value", "postings_security"));
    if (!plan_then) continue;  // reads a temporary table only the program's connection has
    ++compared;
    std::vector<std::string> expected;
    for (const std::string& line : *plan_then) {
      expected.push_back(replaced(line, "INDEX postings_security ", "INDEX postings_security_value "));
    }
    EXPECT_EQ(*plan_now, expected) << sql;
    for (const SpeedIndex& index : speed_indexes()) {
      for (const std::string& line : *plan_now) {
        if (line.find("INDEX " + std::string(index.name) + " ") != std::string::npos) ++speed_index_uses[std::string(index.name)];
      }
    }
  }
  EXPECT_GT(compared, 20);
  // The reads above do lean on the speed indexes; a schema without them would be planned apart.
  EXPECT_GT(speed_index_uses["postings_account_date_cash"], 0);
  EXPECT_GT(speed_index_uses["postings_security_value"], 0);
}

TEST(SpeedIndexes, AreMadeOnceAndLeaveALedgerThatHasThemUnwritten) {
  auto db = open_in_memory();
  ASSERT_TRUE(db.ok());
  const auto changes_before = sqlite3_total_changes(db->raw());
  auto schema_before = db->query_one("PRAGMA schema_version", read_int0);
  ASSERT_TRUE(ensure_speed_indexes(*db).ok());
  EXPECT_EQ(*db->query_one("PRAGMA schema_version", read_int0), *schema_before);
  EXPECT_EQ(sqlite3_total_changes(db->raw()), changes_before);
  for (const SpeedIndex& index : speed_indexes()) {
    SCOPED_TRACE(std::string(index.name));
    EXPECT_EQ(*db->query_one("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?1", read_int0,
                             index.name),
              1);
  }
}

}  // namespace
}  // namespace tessary::db
