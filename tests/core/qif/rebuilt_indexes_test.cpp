// Imports that write their rows with the postings' and transactions' indexes created afresh: when
// the rule takes that path, that it books what the row-by-row path books, that no read of the
// import scans a table for want of an index, that a failure inside it leaves the ledger as it
// was, and that the ledger's reads (on this connection and others) find their indexes after.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/db/backup.h"
#include "core/db/connection.h"
#include "core/qif/import.h"
#include "tests/core/qif/index_paths.h"
#include "tests/support/temp_dir.h"

namespace tessary::qif {
namespace {

// A history of `records` records in `accounts` bank accounts named "{prefix} {n}", in date order:
// every tenth record a transfer written on both sides (so that one side joins the other), every
// seventh one with two splits, payees from a few hundred names.
std::string history_file(const std::string& prefix, int accounts, int records, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::string> sections(accounts);
  for (int a = 0; a < accounts; ++a) {
    sections[a] = "!Account\nN" + prefix + " " + std::to_string(a) + "\nTBank\n^\n!Type:Bank\n";
  }
  const char* categories[] = {"Food", "Food:Dining", "Auto:Fuel", "Utilities", "Salary", "Gifts/Trip"};
  int written = 0;
  for (int i = 0; written < records; ++i) {
    const int a = i % accounts;
    char date[32];
    std::snprintf(date, sizeof date, "D%d/%d/%d\n", 1 + (i / (accounts * 28)) % 12, 1 + (i / accounts) % 28,
                  2000 + i / (accounts * 28 * 12));
    if (i % 10 == 0 && written + 2 <= records) {
      const std::string other = prefix + " " + std::to_string((a + 1) % accounts);
      sections[a] += std::string(date) + "T-25.00\nPMove\nL[" + other + "]\n^\n";
      sections[(a + 1) % accounts] +=
          std::string(date) + "T25.00\nPMove\nL[" + prefix + " " + std::to_string(a) + "]\n^\n";
      written += 2;
      continue;
    }
    std::string record = date;
    if (i % 7 == 0) {
      record += "T-15.00\nPPayee " + std::to_string(random() % 300) + "\nSFood\n$-10.00\nSAuto:Fuel\n$-5.00\n";
    } else {
      record += "T-" + std::to_string(1 + random() % 900) + "." + std::to_string(10 + random() % 90) +
                "\nPPayee " + std::to_string(random() % 300) + "\nL" + categories[random() % 6] + "\n";
    }
    sections[a] += record + "^\n";
    ++written;
  }
  std::string file;
  for (const std::string& s : sections) file += s;
  return file;
}

Result<QifImportResult> import_text(db::LedgerDb& db, const std::string& text, bool skip_duplicates = false) {
  QifImportOptions options;
  options.skip_duplicates = skip_duplicates;
  return import_qif_text(db, text, "test.qif", sha256_hex(text), options);
}

db::LedgerDb fresh_ledger() {
  auto opened = db::open_in_memory();
  EXPECT_TRUE(opened.ok()) << opened.error().display();
  return opened.ok() ? std::move(*opened) : db::LedgerDb{};
}

// Every posting with its transaction, by names and in booking order: what two ledgers with
// different ids but the same bookings share.
std::vector<std::string> bookings(db::LedgerDb& db) {
  auto rows = db.query_all(
      "SELECT t.date || '|' || COALESCE(t.num, '') || '|' || COALESCE(py.name, '') || '|' || "
      "COALESCE(t.memo, '') || '|' || po.seq || '|' || a.name || '|' || po.amount || '|' || "
      "COALESCE(po.home_amount, '') || '|' || po.status || '|' || COALESCE(po.memo, '') || '|' || "
      "COALESCE(po.class, '') || '|' || (po.fingerprint IS NOT NULL) FROM postings po "
      "JOIN transactions t ON t.id = po.transaction_id JOIN accounts a ON a.id = po.account_id "
      "LEFT JOIN payees py ON py.id = t.payee_id ORDER BY t.rowid, po.seq",
      db::read_text0);
  EXPECT_TRUE(rows.ok()) << rows.error().display();
  return rows.ok() ? *rows : std::vector<std::string>{};
}

std::int64_t count(db::LedgerDb& db, const std::string& sql) {
  auto n = db.query_one(sql, db::read_int0);
  EXPECT_TRUE(n.ok()) << n.error().display();
  return n.ok() ? *n : -1;
}

// The statements a connection runs while the log lives, with the rows each stepped through in
// full scans of a table (the engine's own count, read as each run ends).
class StatementLog {
 public:
  explicit StatementLog(db::LedgerDb& db) : db_(db) {
    sqlite3_trace_v2(db_.raw(), SQLITE_TRACE_PROFILE, &StatementLog::on_run, this);
  }
  ~StatementLog() { sqlite3_trace_v2(db_.raw(), 0, nullptr, nullptr); }
  StatementLog(const StatementLog&) = delete;
  StatementLog& operator=(const StatementLog&) = delete;

  // Statement text -> full-scan steps over all its runs.
  const std::map<std::string, std::int64_t>& scans() const { return scans_; }
  bool ran(const std::string& sql) const { return scans_.count(sql) > 0; }

 private:
  static int on_run(unsigned, void* self, void* stmt, void*) {
    auto* st = static_cast<sqlite3_stmt*>(stmt);
    const char* sql = sqlite3_sql(st);
    static_cast<StatementLog*>(self)->scans_[sql ? sql : ""] +=
        sqlite3_stmt_status(st, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
    return 0;
  }

  db::LedgerDb& db_;
  std::map<std::string, std::int64_t> scans_;
};

const std::string kDropPostingIndex = "DROP INDEX main.\"postings_account_date\"";
const std::string kDropTransactionIndex = "DROP INDEX main.\"transactions_date\"";

// ---------------------------------------------------------------- the rule

TEST(QifRebuiltIndexes, TheFileIsWeighedAgainstTheLedgerAndBooksWhatRowByRowBooks) {
  struct Case {
    const char* name;
    int held;     // records of a first file imported before (0: none)
    int records;  // records of the file weighed
    bool rebuilt; // whether its rows go in with the indexes created afresh
    int kept;     // the most transactions kept whole (0: the program's limit)
    bool holding; // a section in the middle of the file reads a holding
  };
  const Case cases[] = {
      {"a history into an empty ledger", 0, 6000, true, 0, false},
      {"a history into a smaller ledger", 3000, 6000, true, 0, false},
      {"a file below the fewest rows worth a rebuild", 0, 2000, false, 0, false},
      {"a file into a larger ledger", 6500, 6000, false, 0, false},
      // Written in parts with the indexes left dropped between them: later sections join the
      // transfers of written parts.
      {"a history too large to keep whole", 0, 6000, true, 1000, false},
      {"a history too large to keep whole, into a smaller ledger", 3000, 6000, true, 1000, false},
      // The holding's read creates the indexes again in the middle; the parts after go into them.
      {"a history too large to keep whole that reads a holding", 0, 6000, true, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = c.held ? history_file("Old", 12, c.held, 7) : "";
    std::string text = history_file("Account", 20, c.records, 11);
    if (c.holding) {
      const std::size_t middle = text.find("!Account\nNAccount 10\n");
      ASSERT_NE(middle, std::string::npos);
      text.insert(middle, "!Account\nNBroker\nTInvst\n^\n!Type:Invst\nD1/3/2000\nNBuy\nYFund\nI10\nQ5\nT50\n^\n"
                          "D1/9/2000\nNStkSplit\nYFund\nQ20\n^\n");
    }
    std::vector<std::string> booked[2];
    QifImportResult results[2];
    for (int by_rule = 0; by_rule < 2; ++by_rule) {
      index_paths::IndexPathScope path(by_rule ? IndexRebuildRule::kByCounts : IndexRebuildRule::kNever);
      TEST_set_whole_file_limit(by_rule ? static_cast<std::size_t>(c.kept) : 0);
      db::LedgerDb db = fresh_ledger();
      if (!before.empty()) {
        ASSERT_TRUE(import_text(db, before).ok());
      }
      StatementLog log(db);
      auto imported = import_text(db, text);
      ASSERT_TRUE(imported.ok()) << imported.error().display();
      if (by_rule) {
        EXPECT_EQ(log.ran(kDropPostingIndex), c.rebuilt);
        EXPECT_EQ(log.ran(kDropTransactionIndex), c.rebuilt);
      }
      index_paths::expect_fresh_schema_and_sound_file(db);
      booked[by_rule] = bookings(db);
      results[by_rule] = std::move(*imported);
    }
    EXPECT_EQ(booked[1], booked[0]);
    EXPECT_EQ(results[1].transactions_added, results[0].transactions_added);
    EXPECT_EQ(results[1].transfers_merged, results[0].transfers_merged);
    EXPECT_EQ(results[1].added_by_account, results[0].added_by_account);
    EXPECT_EQ(results[1].warnings, results[0].warnings);
  }
  TEST_set_whole_file_limit(0);
}

// ---------------------------------------------------------------- reads while rebuilding

// Every statement of an import scans no more rows by the rebuilding path than by the row-by-row
// one; what only the rebuilding path runs reads the schema or the rows it is about to write, never
// a whole table of the ledger.
TEST(QifRebuiltIndexes, NoReadOfTheImportScansATableForWantOfAnIndex) {
  const std::string history = history_file("Account", 6, 600, 3);
  // A bank download whose records look like the history's: its look-alike checks read the
  // register between the flushes of its sections.
  std::string download = "!Account\nNAccount 1\nTBank\n^\n!Type:Bank\n";
  for (int d = 1; d <= 20; ++d) download += "D1/" + std::to_string(d) + "/2000\nT-25.00\nPMove\n^\n";
  std::map<std::string, std::int64_t> scans[2];
  std::int64_t postings = 0;
  for (int rebuilt = 0; rebuilt < 2; ++rebuilt) {
    index_paths::IndexPathScope path(rebuilt ? IndexRebuildRule::kAlways : IndexRebuildRule::kNever);
    db::LedgerDb db = fresh_ledger();
    StatementLog log(db);
    ASSERT_TRUE(import_text(db, history).ok());
    ASSERT_TRUE(import_text(db, download, true).ok());
    scans[rebuilt] = log.scans();
    postings = count(db, "SELECT COUNT(*) FROM postings");
  }
  for (const auto& [sql, steps] : scans[1]) {
    SCOPED_TRACE(sql);
    if (sql.starts_with("CREATE INDEX")) continue;  // building an index reads its table once
    // Asking whether any incoming row enters a partial index reads the write's own staged rows.
    if (sql.starts_with("SELECT EXISTS (SELECT 1 FROM temp.qif_staged_")) continue;
    const auto before = scans[0].find(sql);
    if (before != scans[0].end()) {
      EXPECT_LE(steps, before->second);
    } else {
      EXPECT_LT(steps, postings);
    }
  }
}

// A file written in parts leaves the indexes dropped between them; the joins of its later sections
// with transfers already written change those rows by their ids and read no table in full, even
// on a connection whose memos follow a transaction's texts and look up its postings.
TEST(QifRebuiltIndexes, JoinsWithWrittenPartsReadNoTableInFull) {
  index_paths::IndexPathScope path(IndexRebuildRule::kAlways);
  TEST_set_whole_file_limit(100);
  db::LedgerDb db = fresh_ledger();
  ASSERT_TRUE(db.exec_batch("CREATE TEMP TABLE watched(account); CREATE TEMP TRIGGER watch AFTER UPDATE OF num, "
                            "memo ON main.transactions BEGIN INSERT INTO watched SELECT account_id FROM "
                            "main.postings WHERE transaction_id = new.id; END")
                  .ok());
  StatementLog log(db);
  auto imported = import_text(db, history_file("Account", 6, 600, 3));
  TEST_set_whole_file_limit(0);
  ASSERT_TRUE(imported.ok()) << imported.error().display();
  EXPECT_GT(imported->transfers_merged, 20u);
  EXPECT_TRUE(log.ran(kDropPostingIndex));
  for (const auto& [sql, steps] : log.scans()) {
    if (!sql.starts_with("UPDATE") && !sql.starts_with("SELECT num")) continue;
    SCOPED_TRACE(sql);
    EXPECT_EQ(steps, 0);
  }
  index_paths::expect_fresh_schema_and_sound_file(db);
}

// ---------------------------------------------------------------- failures

// A failure at any step of the rebuilding path fails the file and leaves the ledger, its indexes
// and its rows, as they were; the ledger then takes the file once the cause is gone.
TEST(QifRebuiltIndexes, AFailureAtAnyStepLeavesTheLedgerAsItWas) {
  struct Case {
    const char* name;
    int refused_action;          // an action the authorizer refuses on the postings, or 0
    const char* refusing_trigger;  // a temporary trigger that fails a row, or ""
  };
  const Case cases[] = {
      {"a row refused while the indexes are gone", 0,
       "CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.postings WHEN NEW.amount = -1500 "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END"},
      {"an index that cannot be dropped", SQLITE_DROP_INDEX, ""},
      {"an index that cannot be created again", SQLITE_CREATE_INDEX, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    index_paths::IndexPathScope path(IndexRebuildRule::kAlways);
    db::LedgerDb db = fresh_ledger();
    ASSERT_TRUE(import_text(db, history_file("Old", 3, 50, 5)).ok());
    const std::set<std::string> schema = index_paths::stored_schema(db);
    const std::vector<std::string> booked = bookings(db);
    if (*c.refusing_trigger) {
      ASSERT_TRUE(db.exec_batch(c.refusing_trigger).ok());
    }
    static int refused;
    refused = c.refused_action;
    if (refused) {
      sqlite3_set_authorizer(
          db.raw(),
          [](void*, int action, const char*, const char* table, const char*, const char*) {
            return action == refused && table && std::string(table) == "postings" ? SQLITE_DENY : SQLITE_OK;
          },
          nullptr);
    }
    const std::string text = history_file("Account", 4, 200, 9);
    auto failed = import_text(db, text);
    EXPECT_FALSE(failed.ok());
    sqlite3_set_authorizer(db.raw(), nullptr, nullptr);
    ASSERT_TRUE(db.exec_batch("DROP TRIGGER IF EXISTS temp.refuse").ok());
    EXPECT_EQ(index_paths::stored_schema(db), schema);
    EXPECT_EQ(bookings(db), booked);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM imports"), 1);
    index_paths::expect_fresh_schema_and_sound_file(db);
    auto again = import_text(db, text);
    ASSERT_TRUE(again.ok()) << again.error().display();
    EXPECT_GT(again->transactions_added, 0u);
    index_paths::expect_fresh_schema_and_sound_file(db);
  }
}

// ---------------------------------------------------------------- reads after

// The register's and the reports' kinds of read plan the same use of the indexes after either
// path.
TEST(QifRebuiltIndexes, ReadsPlanTheirIndexesAsAfterRowByRow) {
  struct Case {
    const char* query;
    const char* index;  // the index its plan names
  };
  const Case cases[] = {
      {"SELECT id, amount FROM postings WHERE account_id = ?1 AND date BETWEEN ?2 AND ?3 ORDER BY date",
       "postings_account_date"},
      {"SELECT SUM(amount) FROM postings WHERE account_id = ?1 AND status = 'R'", "postings_account_status_amount"},
      {"SELECT account_id, amount FROM postings WHERE transaction_id = ?1", "postings_transaction"},
      {"SELECT id FROM postings WHERE fingerprint = ?1", "postings_fingerprint"},
      {"SELECT id FROM transactions WHERE date BETWEEN ?1 AND ?2", "transactions_date"},
      {"SELECT id FROM transactions WHERE payee_id = ?1 ORDER BY date", "transactions_payee"},
  };
  const std::string text = history_file("Account", 6, 600, 13);
  std::vector<std::string> plans[2];
  for (int rebuilt = 0; rebuilt < 2; ++rebuilt) {
    index_paths::IndexPathScope path(rebuilt ? IndexRebuildRule::kAlways : IndexRebuildRule::kNever);
    db::LedgerDb db = fresh_ledger();
    ASSERT_TRUE(import_text(db, text).ok());
    for (const Case& c : cases) {
      auto plan = db.query_all(std::string("EXPLAIN QUERY PLAN ") + c.query,
                               [](const db::Statement& r) { return r.text(3); });
      ASSERT_TRUE(plan.ok()) << plan.error().display();
      std::string joined;
      for (const std::string& step : *plan) joined += step + ";";
      EXPECT_NE(joined.find(c.index), std::string::npos) << c.query << ": " << joined;
      plans[rebuilt].push_back(joined);
    }
  }
  EXPECT_EQ(plans[1], plans[0]);
}

// Another connection keeps reading its snapshot while the import runs, and its prepared
// statements see the new rows through the indexes once the import is committed.
TEST(QifRebuiltIndexes, AnotherConnectionReadsTheNewRowsAfterTheCommit) {
  index_paths::IndexPathScope path(IndexRebuildRule::kAlways);
  tessary::testing::TempDir dir;
  auto writer = db::open_file(dir.file("ledger.db"));
  ASSERT_TRUE(writer.ok()) << writer.error().display();
  auto reader = db::open_file(dir.file("ledger.db"));
  ASSERT_TRUE(reader.ok()) << reader.error().display();
  const std::string in_account = "SELECT COUNT(*) FROM postings WHERE transaction_id >= ''";
  EXPECT_EQ(count(*reader, in_account), 0);
  ASSERT_TRUE(reader->exec_batch("BEGIN").ok());
  EXPECT_EQ(count(*reader, in_account), 0);
  auto imported = import_text(*writer, history_file("Account", 4, 300, 17));
  ASSERT_TRUE(imported.ok()) << imported.error().display();
  EXPECT_EQ(count(*reader, in_account), 0);  // its snapshot began before the commit
  ASSERT_TRUE(reader->exec_batch("COMMIT").ok());
  const std::int64_t written = count(*writer, "SELECT COUNT(*) FROM postings");
  EXPECT_GT(written, 0);
  EXPECT_EQ(count(*reader, in_account), written);
  auto plan = reader->query_all("EXPLAIN QUERY PLAN " + in_account, [](const db::Statement& r) { return r.text(3); });
  ASSERT_TRUE(plan.ok()) << plan.error().display();
  ASSERT_FALSE(plan->empty());
  EXPECT_NE(plan->front().find("postings_transaction"), std::string::npos) << plan->front();
  index_paths::expect_fresh_schema_and_sound_file(*reader);
}

// Undoing an import puts back the copy taken before it: after an import that created its indexes
// afresh, that copy holds the ledger as it was, with its own indexes whole.
TEST(QifRebuiltIndexes, TheBeforeImportCopyHoldsTheLedgerAsItWas) {
  index_paths::IndexPathScope path(IndexRebuildRule::kAlways);
  tessary::testing::TempDir dir;
  auto ledger = db::open_file(dir.file("ledger.db"));
  ASSERT_TRUE(ledger.ok()) << ledger.error().display();
  ASSERT_TRUE(import_text(*ledger, history_file("Old", 3, 60, 19)).ok());
  const std::vector<std::string> before = bookings(*ledger);
  ASSERT_TRUE(db::vacuum_into(*ledger, dir.file("before-import.db")).ok());
  ASSERT_TRUE(import_text(*ledger, history_file("Account", 4, 300, 23)).ok());
  EXPECT_GT(bookings(*ledger).size(), before.size());
  auto copy = db::open_file(dir.file("before-import.db"));
  ASSERT_TRUE(copy.ok()) << copy.error().display();
  EXPECT_EQ(bookings(*copy), before);
  index_paths::expect_fresh_schema_and_sound_file(*copy);
}

}  // namespace
}  // namespace tessary::qif
