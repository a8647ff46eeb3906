// The ledger schema: the shape a new ledger reaches, the constraints stored files rely on, the
// data changes some scripts make when an older ledger is brought forward, and the runner's
// all-or-nothing handling of one script.
//
// Older ledgers are built here by applying scripts 1..n the way the runner does (ledger_at),
// filling in rows, and then handing the connection to configure_connection, which runs the rest.
#include "core/db/schema.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/db/speed_indexes.h"
#include "core/money/amounts.h"
#include "core/rates/exchange.h"
#include "tests/support/temp_dir.h"

namespace tessary::db {
namespace {

// ---------------------------------------------------------------- helpers

// Applies scripts first..last to `db` as the runner does: each in its own transaction, the
// entered-amount repair after script 19, the version stamped before the commit.
Result<void> apply_scripts(LedgerDb& db, int first, int last) {
  for (int n = first; n <= last; ++n) {
    TRY(db.exec_batch("BEGIN DEFERRED"));
    TRY(db.exec_batch(schema_script(n)));
    if (n == 19) {
      ASSIGN_OR_RETURN([[maybe_unused]] std::int64_t changed, rates::repair_entered_amounts(db));
    }
    TRY(db.exec_batch("PRAGMA user_version = " + std::to_string(n)));
    TRY(db.exec_batch("COMMIT"));
  }
  return Ok();
}

// A ledger that has received scripts 1..version only, with foreign keys enforced as on every
// configured connection. In memory unless a path is given.
Result<LedgerDb> ledger_at(int version, const std::string& path = ":memory:") {
  ASSIGN_OR_RETURN(LedgerDb db, open_raw(path));
  TRY(db.exec_batch("PRAGMA foreign_keys = ON"));
  TRY(apply_scripts(db, 1, version));
  return db;
}

// Runs `sql` and returns its single integer; a failure shows up as a test failure.
std::int64_t int_of(LedgerDb& db, const std::string& sql) {
  auto v = db.query_one(sql, read_int0);
  EXPECT_TRUE(v.ok()) << sql << ": " << v.error().display();
  return v.ok() ? *v : -1;
}

// The first column of the first row as optional text (NULL reads as nothing).
std::optional<std::string> text_of(LedgerDb& db, const std::string& sql) {
  auto v = db.query_one(sql, read_opt_text0);
  EXPECT_TRUE(v.ok()) << sql << ": " << v.error().display();
  return v.ok() ? *v : std::nullopt;
}

void exec(LedgerDb& db, const std::string& sql) {
  auto r = db.exec_batch(sql);
  ASSERT_TRUE(r.ok()) << sql << ": " << r.error().display();
}

constexpr const char* kStamp = "2024-01-01T00:00:00Z";

// Accounts and transactions for fixtures; time stamps are fixed, they play no part here.
void add_account(LedgerDb& db, const std::string& id, const std::string& kind,
                 const std::string& currency) {
  auto r = db.execute("INSERT INTO accounts (id, name, kind, currency, created_at, modified_at) "
                      "VALUES (?1, ?1, ?2, ?3, ?4, ?4)",
                      id, kind, currency, kStamp);
  ASSERT_TRUE(r.ok()) << id << ": " << r.error().display();
}

void add_transaction(LedgerDb& db, const std::string& id, const std::optional<std::string>& memo = {}) {
  auto r = db.execute("INSERT INTO transactions (id, date, memo, created_at, modified_at) "
                      "VALUES (?1, '2024-03-01', ?2, ?3, ?3)",
                      id, memo, kStamp);
  ASSERT_TRUE(r.ok()) << id << ": " << r.error().display();
}

void add_posting(LedgerDb& db, const std::string& id, const std::string& txn, const std::string& account,
                 int seq, std::int64_t amount, std::optional<std::int64_t> home_amount = {}) {
  auto r = db.execute("INSERT INTO postings (id, transaction_id, account_id, seq, date, amount, home_amount) "
                      "VALUES (?1, ?2, ?3, ?4, '2024-03-01', ?5, ?6)",
                      id, txn, account, seq, amount, home_amount);
  ASSERT_TRUE(r.ok()) << id << ": " << r.error().display();
}

// ---------------------------------------------------------------- golden description

// Every row of a query that yields one text per row, with `arg` bound to ?1.
Result<std::vector<std::string>> texts(LedgerDb& db, const std::string& sql, const std::string& arg) {
  return db.query_all(sql, read_text0, arg);
}

// Collapses runs of white space so that a statement's text does not depend on its line breaks.
std::string squeeze(const std::string& sql) {
  std::string out;
  for (char c : sql) {
    const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (space && (out.empty() || out.back() == ' ' || out.back() == '(')) continue;
    if (c == ')' && !out.empty() && out.back() == ' ') out.pop_back();
    out.push_back(space ? ' ' : c);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The CHECK clauses of a CREATE TABLE statement, each with its parenthesised condition.
std::vector<std::string> check_clauses(const std::string& create_sql) {
  std::vector<std::string> checks;
  for (std::size_t at = create_sql.find("CHECK"); at != std::string::npos;
       at = create_sql.find("CHECK", at + 1)) {
    const std::size_t open = create_sql.find('(', at);
    int depth = 0;
    std::size_t close = open;
    for (; close < create_sql.size(); ++close) {
      if (create_sql[close] == '(') ++depth;
      if (create_sql[close] == ')' && --depth == 0) break;
    }
    checks.push_back(squeeze(create_sql.substr(open, close - open + 1)));
  }
  return checks;
}

// A text description of the schema, table by table in name order:
//   column NAME TYPE notnull=0|1 default=TEXT|none pk=N     (in column order)
//   check (CONDITION)
//   references COLUMN -> TABLE(COLUMN) on delete ACTION
//   index NAME unique=0|1 partial=0|1 (COLUMN COLLATION, ...)   (<expr> for an expression)
//     followed by its statement when it has a WHERE clause or an expression, which the
//     pragmas do not show.
Result<std::string> describe_schema(LedgerDb& db) {
  std::ostringstream out;
  out << "# The ledger schema at its current version; rewritten by schema_test with "
         "TESSARY_UPDATE_GOLDEN=1.\n";
  ASSIGN_OR_RETURN(std::vector<std::string> tables,
                   db.query_all("SELECT name FROM sqlite_master WHERE type = 'table' "
                                "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
                                read_text0));
  for (const std::string& table : tables) {
    out << "table " << table << "\n";
    ASSIGN_OR_RETURN(auto columns, texts(db,
                                         "SELECT name || ' ' || type || ' notnull=' || \"notnull\" || "
                                         "' default=' || COALESCE(dflt_value, 'none') || ' pk=' || pk "
                                         "FROM pragma_table_info(?1) ORDER BY cid",
                                         table));
    for (const std::string& c : columns) out << "  column " << c << "\n";
    ASSIGN_OR_RETURN(std::string create_sql,
                     db.query_one("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1",
                                  read_text0, table));
    for (const std::string& check : check_clauses(create_sql)) out << "  check " << check << "\n";
    ASSIGN_OR_RETURN(auto keys, texts(db,
                                      "SELECT \"from\" || ' -> ' || \"table\" || '(' || \"to\" || ') on delete ' "
                                      "|| on_delete FROM pragma_foreign_key_list(?1) ORDER BY \"from\"",
                                      table));
    for (const std::string& k : keys) out << "  references " << k << "\n";
    ASSIGN_OR_RETURN(auto indexes, texts(db, "SELECT name FROM pragma_index_list(?1) ORDER BY name", table));
    for (const std::string& index : indexes) {
      ASSIGN_OR_RETURN(std::string flags,
                       db.query_one("SELECT 'unique=' || \"unique\" || ' partial=' || partial "
                                    "FROM pragma_index_list(?1) WHERE name = ?2",
                                    read_text0, table, index));
      ASSIGN_OR_RETURN(auto cols, texts(db,
                                        "SELECT COALESCE(name, '<expr>') || ' ' || coll "
                                        "|| CASE WHEN \"desc\" THEN ' DESC' ELSE '' END "
                                        "FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno",
                                        index));
      bool on_expression = false;
      out << "  index " << index << " " << flags << " (";
      for (std::size_t i = 0; i < cols.size(); ++i) {
        out << (i ? ", " : "") << cols[i];
        on_expression = on_expression || cols[i].rfind("<expr>", 0) == 0;
      }
      out << ")\n";
      if (flags.back() != '1' && !on_expression) continue;
      ASSIGN_OR_RETURN(std::string sql, db.query_one("SELECT sql FROM sqlite_master WHERE type = 'index' "
                                                     "AND name = ?1",
                                                     read_text0, index));
      out << "    " << squeeze(sql) << "\n";
    }
  }
  return out.str();
}

const std::string kGoldenPath = std::string(TESSARY_SOURCE_DIR) + "/tests/core/golden/schema.txt";

// What the schema scripts build, the file format; the program's speed indexes are not part of it
// (NewLedgerHoldsEveryScriptIndexAndTheSpeedIndexesBeside).
TEST(Schema, ScriptsBuildTheGoldenDescription) {
  auto db = ledger_at(kSchemaVersion);
  ASSERT_TRUE(db.ok()) << db.error().display();
  EXPECT_EQ(*schema_version(*db), 49);
  auto described = describe_schema(*db);
  ASSERT_TRUE(described.ok()) << described.error().display();

  const char* update = std::getenv("TESSARY_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::ofstream(kGoldenPath, std::ios::binary) << *described;
    GTEST_SKIP() << "rewrote " << kGoldenPath;
  }
  std::ifstream in(kGoldenPath, std::ios::binary);
  ASSERT_TRUE(in) << "missing " << kGoldenPath << "; run with TESSARY_UPDATE_GOLDEN=1 to write it";
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(*described, golden.str()) << "schema differs from " << kGoldenPath;
}

// The indexes of the schema scripts by name: whether partial, and their columns in order
// ("<expr>" for an expression).
struct IndexShape {
  bool partial = false;
  std::vector<std::string> columns;
  bool operator==(const IndexShape&) const = default;
};

Result<std::map<std::string, IndexShape>> index_shapes(LedgerDb& db) {
  ASSIGN_OR_RETURN(auto names, db.query_all("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL",
                                            read_text0));
  std::map<std::string, IndexShape> out;
  for (const std::string& name : names) {
    IndexShape shape;
    ASSIGN_OR_RETURN(std::int64_t partial,
                     db.query_one("SELECT partial FROM pragma_index_list((SELECT tbl_name FROM sqlite_master "
                                  "WHERE name = ?1)) WHERE name = ?1",
                                  read_int0, name));
    shape.partial = partial != 0;
    ASSIGN_OR_RETURN(shape.columns, texts(db,
                                          "SELECT COALESCE(name, '<expr>') FROM pragma_index_xinfo(?1) "
                                          "WHERE key = 1 ORDER BY seqno",
                                          name));
    out[name] = std::move(shape);
  }
  return out;
}

// A new ledger is at version 49 and holds every index of the schema scripts as they describe it;
// the indexes the program adds for its speed come on top under names of their own.
TEST(Schema, NewLedgerHoldsEveryScriptIndexAndTheSpeedIndexesBeside) {
  const std::map<std::string, IndexShape> described = {
      {"accounts_parent_name", {false, {"<expr>", "<expr>", "name"}}},
      {"accounts_kind", {false, {"kind"}}},
      {"transactions_date", {false, {"date"}}},
      {"transactions_external", {false, {"source", "external_id"}}},
      {"postings_account_date", {false, {"account_id", "date"}}},
      {"postings_account_status_amount", {false, {"account_id", "status", "amount"}}},
      {"postings_transaction", {false, {"transaction_id"}}},
      {"postings_fingerprint", {true, {"fingerprint"}}},
      {"reconciliations_account", {false, {"account_id", "statement_date"}}},
      {"postings_security", {true, {"account_id", "security_id", "date"}}},
      {"schedules_next", {false, {"next_date"}}},
      {"pending_txns_account", {false, {"account_id", "state"}}},
      {"statements_account", {false, {"account_id", "period"}}},
      {"bank_pending_account", {false, {"account_id", "date"}}},
      {"transactions_flagged", {true, {"flagged"}}},
      {"income_points_date", {false, {"as_of"}}},
      {"credit_scores_as_of", {false, {"as_of"}}},
      {"transactions_payee", {false, {"payee_id", "date"}}},
      {"payees_lower_name", {false, {"<expr>"}}},
      {"fill_orders_order", {false, {"source", "order_id"}}},
      {"payee_aliases_payee", {false, {"payee_id"}}},
      {"prices_aside_day", {false, {"security_id", "date", "<expr>"}}},
  };
  auto scripts_only = ledger_at(kSchemaVersion);
  ASSERT_TRUE(scripts_only.ok()) << scripts_only.error().display();
  auto from_scripts = index_shapes(*scripts_only);
  ASSERT_TRUE(from_scripts.ok()) << from_scripts.error().display();
  EXPECT_EQ(*from_scripts, described);

  auto db = open_in_memory();
  ASSERT_TRUE(db.ok()) << db.error().display();
  EXPECT_EQ(int_of(*db, "PRAGMA user_version"), 49);
  auto opened = index_shapes(*db);
  ASSERT_TRUE(opened.ok()) << opened.error().display();
  std::map<std::string, IndexShape> expected = described;
  for (const SpeedIndex& index : speed_indexes()) {
    SCOPED_TRACE(std::string(index.name));
    EXPECT_FALSE(described.count(std::string(index.name))) << "a speed index takes a scripts' index name";
    ASSERT_TRUE(opened->count(std::string(index.name)));
    expected[std::string(index.name)] = opened->at(std::string(index.name));
  }
  EXPECT_EQ(*opened, expected);
}

// Version 48 of an earlier build held only speed indexes, one of them a widened
// postings_security. Such a ledger comes back to the scripts' postings_security with every row as
// it was, and then receives the scripts after 48.
TEST(SchemaRunner, LedgerStampedWithTheOldSpeedScriptComesBackToTheScripts) {
  testing::TempDir dir;
  const std::string path = dir.file("ledger.db");
  {
    auto db = ledger_at(47, path);
    ASSERT_TRUE(db.ok()) << db.error().display();
    add_account(*db, "broker", "brokerage", "USD");
    add_transaction(*db, "t1", "bought");
    add_posting(*db, "p1", "t1", "broker", 0, -1000);
    exec(*db, "INSERT INTO securities (id, name, created_at, modified_at) VALUES ('s1', 'Fund', '2024-01-01T00:00:00Z', "
              "'2024-01-01T00:00:00Z');"
              "UPDATE postings SET security_id = 's1', quantity_e8 = 100000000 WHERE id = 'p1';"
              // what the old script 48 did, verbatim
              "BEGIN;"
              "CREATE INDEX postings_account_date_cash ON postings (account_id, date, transaction_id, amount, "
              "home_amount, quantity_e8);"
              "DROP INDEX postings_security;"
              "CREATE INDEX postings_security ON postings (account_id, security_id, date, quantity_e8, amount, "
              "price_e6, seq, transaction_id) WHERE security_id IS NOT NULL;"
              "CREATE INDEX transactions_id_action ON transactions (id, action);"
              "CREATE INDEX IF NOT EXISTS postings_security_held ON postings (security_id, date, quantity_e8) "
              "WHERE security_id IS NOT NULL;"
              "PRAGMA user_version = 48; COMMIT;");
  }
  auto opened = open_file(path);
  ASSERT_TRUE(opened.ok()) << opened.error().display();
  EXPECT_EQ(*schema_version(*opened), kSchemaVersion);
  auto shapes = index_shapes(*opened);
  ASSERT_TRUE(shapes.ok()) << shapes.error().display();
  EXPECT_EQ(shapes->at("postings_security"), (IndexShape{true, {"account_id", "security_id", "date"}}));
  for (const SpeedIndex& index : speed_indexes()) EXPECT_TRUE(shapes->count(std::string(index.name))) << index.name;
  EXPECT_EQ(int_of(*opened, "SELECT COUNT(*) FROM postings WHERE security_id = 's1' AND quantity_e8 = 100000000 "
                            "AND amount = -1000"), 1);
  EXPECT_EQ(text_of(*opened, "SELECT memo FROM transactions WHERE id = 't1'"), "bought");

  // The same new ledger and the brought-back one describe alike.
  auto fresh = open_in_memory();
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(*describe_schema(*opened), *describe_schema(*fresh));
}

// Script 48 is empty, so a ledger this build left at 48 is not the earlier build's: it keeps its
// rows and receives script 49 like any other.
TEST(SchemaRunner, LedgerAtTheEmptyScript48ReceivesTheNextScripts) {
  testing::TempDir dir;
  const std::string path = dir.file("ledger.db");
  {
    auto db = ledger_at(48, path);
    ASSERT_TRUE(db.ok()) << db.error().display();
    exec(*db, "INSERT INTO securities (id, name, created_at, modified_at) VALUES ('s1', 'Fund', 'x', 'x');"
              "INSERT INTO prices (security_id, date, price_e6, source) VALUES ('s1', '2024-01-02', 5, 'yahoo:F')");
  }
  auto opened = open_file(path);
  ASSERT_TRUE(opened.ok()) << opened.error().display();
  EXPECT_EQ(*schema_version(*opened), kSchemaVersion);
  EXPECT_EQ(int_of(*opened, "SELECT COUNT(*) FROM prices WHERE source = 'yahoo:F' AND price_e6 = 5"), 1);
  EXPECT_EQ(int_of(*opened, "SELECT COUNT(*) FROM prices_aside"), 0);
  auto fresh = open_in_memory();
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(*describe_schema(*opened), *describe_schema(*fresh));
}

TEST(Schema, NewLedgerHoldsSeededRows) {
  auto db = open_in_memory();
  ASSERT_TRUE(db.ok()) << db.error().display();

  struct Currency {
    std::string code, name;
    std::int64_t minor_units;
    std::string symbol;
  };
  const std::vector<Currency> want = {
      {"USD", "US Dollar", 2, "$"},           {"EUR", "Euro", 2, "€"},
      {"GBP", "Pound Sterling", 2, "£"},      {"CAD", "Canadian Dollar", 2, "CA$"},
      {"AUD", "Australian Dollar", 2, "A$"},  {"CHF", "Swiss Franc", 2, "CHF"},
      {"JPY", "Japanese Yen", 0, "¥"},        {"ILS", "Israeli New Shekel", 2, "₪"},
      {"MXN", "Mexican Peso", 2, "MX$"},      {"INR", "Indian Rupee", 2, "₹"},
      {"CNY", "Chinese Yuan", 2, "CN¥"},
  };
  auto got = db->query_all("SELECT code, name, minor_units, symbol FROM currencies ORDER BY rowid",
                           [](const Statement& r) -> Result<Currency> {
                             Currency c;
                             ASSIGN_OR_RETURN(c.code, r.text(0));
                             ASSIGN_OR_RETURN(c.name, r.text(1));
                             ASSIGN_OR_RETURN(c.minor_units, r.integer(2));
                             ASSIGN_OR_RETURN(c.symbol, r.text(3));
                             return c;
                           });
  ASSERT_TRUE(got.ok()) << got.error().display();
  ASSERT_EQ(got->size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].code);
    EXPECT_EQ((*got)[i].code, want[i].code);
    EXPECT_EQ((*got)[i].name, want[i].name);
    EXPECT_EQ((*got)[i].minor_units, want[i].minor_units);
    EXPECT_EQ((*got)[i].symbol, want[i].symbol);
  }

  EXPECT_EQ(int_of(*db, "SELECT COUNT(*) FROM meta"), 1);
  EXPECT_EQ(meta_get(*db, "home_currency")->value_or(""), "USD");
  EXPECT_EQ(text_of(*db, "SELECT start || ' ' || fixed_bps || ' ' || inflation_bps FROM ibond_rates"),
            "2026-11-01 140 204");
  EXPECT_EQ(int_of(*db, "SELECT COUNT(*) FROM ibond_rates"), 1);
}

// ---------------------------------------------------------------- constraints

TEST(Schema, AccountNamesAreUniquePerParentAndGroupWhateverTheCase) {
  auto db = open_in_memory();
  ASSERT_TRUE(db.ok());
  add_account(*db, "Food", "expense", "USD");
  add_account(*db, "parent", "checking", "USD");
  struct Row {
    const char* name;
    const char* sql;
    bool accepted;
  };
  const Row rows[] = {
      {"same group, other case", "INSERT INTO accounts (id, name, kind, currency, created_at, modified_at) "
                                 "VALUES ('a1', 'food', 'income', 'USD', 'x', 'x')", false},
      {"real account beside a category", "INSERT INTO accounts (id, name, kind, currency, created_at, "
                                         "modified_at) VALUES ('a2', 'Food', 'cash', 'USD', 'x', 'x')", true},
      {"equity beside both", "INSERT INTO accounts (id, name, kind, currency, created_at, modified_at) "
                             "VALUES ('a3', 'FOOD', 'equity', 'USD', 'x', 'x')", true},
      {"same name under a parent", "INSERT INTO accounts (id, name, kind, currency, parent_id, created_at, "
                                   "modified_at) VALUES ('a4', 'food', 'expense', 'USD', 'parent', 'x', 'x')", true},
      {"unknown kind", "INSERT INTO accounts (id, name, kind, currency, created_at, modified_at) "
                       "VALUES ('a5', 'X', 'Checking', 'USD', 'x', 'x')", false},
      {"unknown currency", "INSERT INTO accounts (id, name, kind, currency, created_at, modified_at) "
                           "VALUES ('a6', 'Y', 'cash', 'XXX', 'x', 'x')", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(db->exec_batch(row.sql).ok(), row.accepted);
  }
}

TEST(Schema, PostingStatusAndRateKindAreChecked) {
  auto db = open_in_memory();
  ASSERT_TRUE(db.ok());
  add_account(*db, "cash", "cash", "USD");
  add_transaction(*db, "t");
  struct Row {
    const char* name;
    const char* status_and_rate_kind;
    bool accepted;
  };
  const Row rows[] = {
      {"open, no rate kind", "'', NULL", true},
      {"cleared, fixed", "'c', 'fixed'", true},
      {"reconciled, lookup", "'R', 'lookup'", true},
      {"lower-case reconciled", "'r', NULL", false},
      {"upper-case cleared", "'C', NULL", false},
      {"NULL status", "NULL, NULL", false},
      {"unknown rate kind", "'', 'Fixed'", false},
  };
  int i = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string sql = "INSERT INTO postings (id, transaction_id, account_id, seq, date, amount, status, "
                            "rate_kind) VALUES ('p" + std::to_string(++i) + "', 't', 'cash', 0, '2024-01-01', 1, " +
                            row.status_and_rate_kind + ")";
    EXPECT_EQ(db->exec_batch(sql).ok(), row.accepted);
  }
  exec(*db, "INSERT INTO postings (id, transaction_id, account_id, seq, date, amount) "
            "VALUES ('d', 't', 'cash', 9, '2024-01-01', 1)");
  EXPECT_EQ(text_of(*db, "SELECT status FROM postings WHERE id = 'd'"), "");
}

// One account referred to from every table that names accounts: deleting it must cascade,
// null out, or be refused exactly as each reference says.
class SchemaAccountReferences : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_in_memory();
    ASSERT_TRUE(opened.ok());
    db_ = std::move(*opened);
    add_account(db_, "acct", "checking", "USD");
    add_account(db_, "cat", "expense", "USD");
    exec(db_, R"sql(
      INSERT INTO account_aliases VALUES ('Bank name', 'acct');
      INSERT INTO reconciliations VALUES ('r', 'acct', '2024-01-31', 0, 0, 'x');
      INSERT INTO retirement_accounts (account_id, treatment) VALUES ('acct', 'liquid');
      INSERT INTO schedules (id, name, account_id, amount, legs, frequency, next_date, anchor_day,
                             created_at, modified_at)
          VALUES ('s', 'rent', 'acct', -100, '[]', 'monthly', '2024-02-01', 1, 'x', 'x');
      INSERT INTO loans (account_id, original_amount, first_payment_date, term_months, rate_e6,
                         modified_at) VALUES ('acct', 100, '2024-01-01', 12, 3875000, 'x');
      INSERT INTO loan_rate_changes (account_id, date, rate_e6) VALUES ('acct', '2025-01-01', 1);
      INSERT INTO budget_amounts VALUES ('acct', '2024-01', 5);
      INSERT INTO budget_options (category_id) VALUES ('acct');
      INSERT INTO pending_txns (id, source, native_id, source_account_id, account_id, date, amount,
                                description, category_id, state, fetched_at)
          VALUES ('own', 'plaid', 'n1', 'x', 'acct', '2024-01-01', 1, 'd', NULL, 'new', 'x'),
                 ('other', 'plaid', 'n2', 'x', 'cat', '2024-01-01', 1, 'd', 'acct', 'new', 'x');
      INSERT INTO bank_pending VALUES ('plaid', 'n3', 'acct', '2024-01-01', 1, 'd', 'x');
      INSERT INTO account_activity (account_id, at) VALUES ('acct', 'x');
      INSERT INTO statement_sources VALUES ('bank', '1234', 'acct');
      INSERT INTO account_icons (account_id, source, fetched_at) VALUES ('acct', 'none', 'x');
      INSERT INTO csv_mappings VALUES ('acct', 'date,amount', '{}', 'x');
      INSERT INTO link_accounts (source, item_label, source_account_id, name, account_id)
          VALUES ('plaid', 'item', 'sa', 'Checking', 'acct');
      INSERT INTO statements (statement_id, source, item_label, source_account_id, account_name,
                              account_id, period) VALUES ('st', 'plaid', 'item', 'sa', 'n', 'acct', '2024-01');
    )sql");
  }

  LedgerDb db_;
};

TEST_F(SchemaAccountReferences, DeletingAnAccountCascadesOrClearsItsRows) {
  exec(db_, "DELETE FROM accounts WHERE id = 'acct'");
  const char* gone[] = {
      "account_aliases", "reconciliations", "retirement_accounts", "schedules", "loans",
      "loan_rate_changes", "budget_amounts", "budget_options", "bank_pending", "account_activity",
      "statement_sources", "account_icons", "csv_mappings",
  };
  for (const char* table : gone) {
    SCOPED_TRACE(table);
    EXPECT_EQ(int_of(db_, std::string("SELECT COUNT(*) FROM ") + table), 0);
  }
  EXPECT_EQ(int_of(db_, "SELECT COUNT(*) FROM pending_txns WHERE id = 'own'"), 0);
  EXPECT_EQ(text_of(db_, "SELECT COALESCE(category_id, 'null') FROM pending_txns WHERE id = 'other'"), "null");
  EXPECT_EQ(text_of(db_, "SELECT COALESCE(account_id, 'null') FROM link_accounts"), "null");
  EXPECT_EQ(text_of(db_, "SELECT COALESCE(account_id, 'null') FROM statements"), "null");
}

TEST_F(SchemaAccountReferences, DeletingAnAccountStillReferredToWithoutActionFails) {
  struct Row {
    const char* name;
    const char* refer;  // makes one more row point at 'cat'
  };
  const Row rows[] = {
      {"posting", "INSERT INTO transactions (id, date, created_at, modified_at) VALUES ('t', '2024-01-01', 'x', 'x');"
                  "INSERT INTO postings (id, transaction_id, account_id, seq, date, amount) "
                  "VALUES ('p', 't', 'cat', 0, '2024-01-01', 1)"},
      {"child account", "INSERT INTO accounts (id, name, kind, currency, parent_id, created_at, modified_at) "
                        "VALUES ('child', 'Groceries', 'expense', 'USD', 'cat', 'x', 'x')"},
      {"payee default", "INSERT INTO payees (id, name, default_account_id, created_at, modified_at) "
                        "VALUES ('py', 'Shop', 'cat', 'x', 'x')"},
      {"loan interest category", "UPDATE loans SET interest_category_id = 'cat'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    exec(db_, std::string("SAVEPOINT ref; ") + row.refer);
    auto deleted = db_.exec_batch("DELETE FROM accounts WHERE id = 'cat'");
    EXPECT_FALSE(deleted.ok());
    if (!deleted.ok()) {
      EXPECT_NE(deleted.error().text().find("FOREIGN KEY"), std::string::npos);
    }
    exec(db_, "ROLLBACK TO ref; RELEASE ref");
  }
  exec(db_, "DELETE FROM accounts WHERE id = 'cat'");  // nothing refers to it any more
}

TEST(Schema, DeletingATransactionDeletesItsPostings) {
  auto db = open_in_memory();
  ASSERT_TRUE(db.ok());
  add_account(*db, "cash", "cash", "USD");
  add_account(*db, "food", "expense", "USD");
  add_transaction(*db, "t");
  add_posting(*db, "p0", "t", "cash", 0, -5);
  add_posting(*db, "p1", "t", "food", 1, 5);
  exec(*db, "DELETE FROM transactions WHERE id = 't'");
  EXPECT_EQ(int_of(*db, "SELECT COUNT(*) FROM postings"), 0);
}

TEST(Schema, PendingDownloadsAreUniquePerSourceAndChecked) {
  auto db = open_in_memory();
  ASSERT_TRUE(db.ok());
  add_account(*db, "acct", "checking", "USD");
  const std::string insert =
      "INSERT INTO pending_txns (id, source, native_id, source_account_id, account_id, date, amount, "
      "description, state, fetched_at) VALUES ";
  exec(*db, insert + "('a', 'plaid', 'n1', 'x', 'acct', '2024-01-01', 1, 'd', 'new', 'x')");
  EXPECT_EQ(text_of(*db, "SELECT kind FROM pending_txns WHERE id = 'a'"), "cash");
  EXPECT_FALSE(db->exec_batch(insert + "('b', 'plaid', 'n1', 'x', 'acct', '2024-01-01', 1, 'd', 'new', 'x')").ok());
  EXPECT_TRUE(db->exec_batch(insert + "('c', 'other', 'n1', 'x', 'acct', '2024-01-01', 1, 'd', 'unsure', 'x')").ok());
  EXPECT_FALSE(db->exec_batch(insert + "('d', 'plaid', 'n2', 'x', 'acct', '2024-01-01', 1, 'd', 'done', 'x')").ok());
}

// ---------------------------------------------------------------- the runner

TEST(SchemaRunner, LedgerAboveCurrentVersionOpensUnchanged) {
  auto db = ledger_at(kSchemaVersion);
  ASSERT_TRUE(db.ok()) << db.error().display();
  exec(*db, "PRAGMA user_version = 52; CREATE TABLE from_the_future (x)");
  ASSERT_TRUE(ensure_speed_indexes(*db).ok());
  auto before = describe_schema(*db);
  auto opened = configure_connection(std::move(*db));
  ASSERT_TRUE(opened.ok()) << opened.error().display();
  EXPECT_EQ(*schema_version(*opened), 52);
  EXPECT_EQ(*describe_schema(*opened), *before);
}

TEST(SchemaRunner, FailingScriptLeavesPreviousVersionAndNothingOfIt) {
  testing::TempDir dir;
  const std::string path = dir.file("ledger.db");
  {
    // Script 7 makes retirement_accounts, then income_streams; the second statement fails.
    auto db = ledger_at(6, path);
    ASSERT_TRUE(db.ok()) << db.error().display();
    exec(*db, "CREATE TABLE income_streams (id TEXT)");
  }
  auto opened = open_file(path);
  ASSERT_FALSE(opened.ok());
  EXPECT_TRUE(opened.error().is_db());
  EXPECT_NE(opened.error().text().find("income_streams already exists"), std::string::npos)
      << opened.error().display();

  auto raw = open_raw(path);
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(*schema_version(*raw), 6);
  EXPECT_EQ(int_of(*raw, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'retirement_accounts'"), 0);
  EXPECT_EQ(int_of(*raw, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'reports'"), 1);
}

// Scripts whose objects some ledgers already had when the script shipped must pass over them.
TEST(SchemaRunner, IfNotExistsScriptsAcceptObjectsAlreadyThere) {
  for (int n : {24, 26, 36, 37, 40}) {
    SCOPED_TRACE("script " + std::to_string(n));
    auto db = ledger_at(n - 1);
    ASSERT_TRUE(db.ok()) << db.error().display();
    exec(*db, std::string(schema_script(n)));  // the objects, without the version
    auto opened = configure_connection(std::move(*db));
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    EXPECT_EQ(*schema_version(*opened), kSchemaVersion);
  }
}

// A ledger can count script 41 yet lack its column; every open gives it the column, and leaves
// a table that has it alone.
TEST(SchemaRunner, AccessAgeIsAddedAtOpenWhenMissing) {
  {
    SCOPED_TRACE("stamped 41 without the column");
    auto db = ledger_at(40);
    ASSERT_TRUE(db.ok()) << db.error().display();
    exec(*db, "PRAGMA user_version = 41");
    auto opened = configure_connection(std::move(*db));
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    EXPECT_EQ(int_of(*opened, "SELECT COUNT(*) FROM pragma_table_info('retirement_accounts') "
                              "WHERE name = 'access_age' AND type = 'REAL'"), 1);
    EXPECT_EQ(int_of(*opened, "SELECT COUNT(*) FROM pragma_table_info('income_streams') WHERE name = 'lump'"), 1);
  }
  {
    SCOPED_TRACE("current ledger that lost the column");
    auto db = ledger_at(kSchemaVersion);
    ASSERT_TRUE(db.ok()) << db.error().display();
    exec(*db, "ALTER TABLE retirement_accounts DROP COLUMN access_age");
    auto opened = configure_connection(std::move(*db));
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    EXPECT_EQ(int_of(*opened, "SELECT COUNT(*) FROM pragma_table_info('retirement_accounts') "
                              "WHERE name = 'access_age'"), 1);
  }
  {
    SCOPED_TRACE("current ledger with the column");
    auto db = ledger_at(kSchemaVersion);
    ASSERT_TRUE(db.ok()) << db.error().display();
    add_account(*db, "ira", "retirement", "USD");
    exec(*db, "INSERT INTO retirement_accounts (account_id, treatment, access_age) VALUES ('ira', 'liquid', 59.5)");
    ASSERT_TRUE(ensure_speed_indexes(*db).ok());
    auto before = describe_schema(*db);
    auto opened = configure_connection(std::move(*db));
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    EXPECT_EQ(*describe_schema(*opened), *before);
    EXPECT_EQ(*opened->query_one("SELECT access_age FROM retirement_accounts",
                                 [](const Statement& r) { return r.real(0); }),
              59.5);
  }
}

// ---------------------------------------------------------------- data changes

// Script 19 gives category lines of transactions booked on a foreign account their figure in
// that currency, at the booking rate; the repair then makes the entered figures balance.
class SchemaEnteredAmounts : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = ledger_at(18);
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db_ = std::move(*opened);
    add_account(db_, "ils", "checking", "ILS");
    add_account(db_, "eur", "savings", "EUR");
    add_account(db_, "usd", "checking", "USD");
    add_account(db_, "salary", "income", "USD");
    add_account(db_, "food", "expense", "USD");
    add_account(db_, "trips", "expense", "EUR");
    add_account(db_, "fx", "equity", "ILS");
  }

  void migrate() {
    auto opened = configure_connection(std::move(db_));
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db_ = std::move(*opened);
  }

  // "currency amount" of a posting's entered figure, or "-" when it has none.
  std::string entered(const std::string& posting) {
    return text_of(db_, "SELECT COALESCE(entered_currency || ' ' || entered_amount, '-') FROM postings "
                        "WHERE id = '" + posting + "'")
        .value_or("?");
  }

  LedgerDb db_;
};

TEST_F(SchemaEnteredAmounts, CategoryLinesTakeTheBookingRate) {
  // Salary received on the shekel account.
  add_transaction(db_, "pay");
  add_posting(db_, "pay0", "pay", "ils", 0, 2700004, 750000);
  add_posting(db_, "pay1", "pay", "salary", 1, -750000);
  // First posting without a home value, with a zero one, or itself a category: left alone.
  add_transaction(db_, "nohome");
  add_posting(db_, "nohome0", "nohome", "ils", 0, 1000);
  add_posting(db_, "nohome1", "nohome", "food", 1, -270);
  add_transaction(db_, "zero");
  add_posting(db_, "zero0", "zero", "ils", 0, 1000, 0);
  add_posting(db_, "zero1", "zero", "food", 1, 0);
  add_transaction(db_, "catfirst");
  add_posting(db_, "catfirst0", "catfirst", "trips", 0, 1000, 1100);
  add_posting(db_, "catfirst1", "catfirst", "food", 1, -1100);
  // Home-currency first posting: nothing foreign to enter.
  add_transaction(db_, "home");
  add_posting(db_, "home0", "home", "usd", 0, -500);
  add_posting(db_, "home1", "home", "food", 1, 500);
  // A category in another currency than home is not a line to fill.
  add_transaction(db_, "eurcat");
  add_posting(db_, "eurcat0", "eurcat", "ils", 0, -4000, -1100);
  add_posting(db_, "eurcat1", "eurcat", "trips", 1, 1000, 1100);
  // Half a unit rounds away from zero: 3 * 5 / 2 = 7.5 -> 8, and -7.5 -> -8.
  add_transaction(db_, "half");
  add_posting(db_, "half0", "half", "eur", 0, 5, 2);
  add_posting(db_, "half1", "half", "food", 1, 3);
  add_posting(db_, "half2", "half", "food", 2, -3);
  add_posting(db_, "half3", "half", "salary", 3, -2);
  migrate();

  struct Row {
    const char* posting;
    const char* want;
  };
  const Row rows[] = {
      {"pay0", "-"},        {"pay1", "ILS -2700004"}, {"nohome1", "-"}, {"zero1", "-"},
      {"catfirst1", "-"},   {"home1", "-"},           {"eurcat1", "-"}, {"half1", "EUR 8"},
      {"half2", "EUR -8"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.posting);
    EXPECT_EQ(entered(row.posting), row.want);
  }
  EXPECT_EQ(*schema_version(db_), kSchemaVersion);
}

TEST_F(SchemaEnteredAmounts, MissingHomeCurrencyCountsAsUsd) {
  exec(db_, "DELETE FROM meta WHERE key = 'home_currency'");
  add_transaction(db_, "pay");
  add_posting(db_, "pay0", "pay", "ils", 0, 2700004, 750000);
  add_posting(db_, "pay1", "pay", "salary", 1, -750000);
  migrate();
  EXPECT_EQ(entered("pay1"), "ILS -2700004");
}

TEST_F(SchemaEnteredAmounts, RepairMakesEnteredFiguresBalance) {
  // -100000 against three lines of 33333 sums to -1: the first of the three takes it up.
  add_transaction(db_, "thirds");
  add_posting(db_, "thirds0", "thirds", "ils", 0, -100000, -27000);
  add_posting(db_, "thirds1", "thirds", "food", 1, 9000);
  add_posting(db_, "thirds2", "thirds", "food", 2, 9000);
  add_posting(db_, "thirds3", "thirds", "food", 3, 9000);
  // Already balanced: 15000 * 100000 / 30000 = 50000 twice.
  add_transaction(db_, "even");
  add_posting(db_, "even0", "even", "ils", 0, -100000, -30000);
  add_posting(db_, "even1", "even", "food", 1, 15000);
  add_posting(db_, "even2", "even", "food", 2, 15000);
  // Off by one, but with a posting on an account in a third currency...
  add_transaction(db_, "third");
  add_posting(db_, "third0", "third", "ils", 0, -100000, -27000);
  add_posting(db_, "third1", "third", "food", 1, 9000);
  add_posting(db_, "third2", "third", "food", 2, 9000);
  add_posting(db_, "third3", "third", "eur", 3, 8000, 9000);
  // ...or on a category or equity account without an entered figure.
  add_transaction(db_, "cat");
  add_posting(db_, "cat0", "cat", "ils", 0, -100000, -27000);
  add_posting(db_, "cat1", "cat", "food", 1, 9000);
  add_posting(db_, "cat2", "cat", "food", 2, 9000);
  add_posting(db_, "cat3", "cat", "trips", 3, 8000, 9000);
  add_transaction(db_, "eq");
  add_posting(db_, "eq0", "eq", "ils", 0, -100000, -27000);
  add_posting(db_, "eq1", "eq", "food", 1, 9000);
  add_posting(db_, "eq2", "eq", "food", 2, 9000);
  add_posting(db_, "eq3", "eq", "fx", 3, -33333, -9000);
  migrate();

  struct Row {
    const char* posting;
    const char* want;
  };
  const Row rows[] = {
      {"thirds1", "ILS 33334"}, {"thirds2", "ILS 33333"}, {"thirds3", "ILS 33333"},
      {"even1", "ILS 50000"},   {"even2", "ILS 50000"},
      {"third1", "ILS 33333"},  {"third2", "ILS 33333"},
      {"cat1", "ILS 33333"},    {"cat2", "ILS 33333"},    {"cat3", "-"},
      {"eq1", "ILS 33333"},     {"eq2", "ILS 33333"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.posting);
    EXPECT_EQ(entered(row.posting), row.want);
  }
  // Once balanced there is nothing left to repair.
  EXPECT_EQ(*rates::repair_entered_amounts(db_), 0);
}

// Builds a ledger at version n - 1, lets `fill` add rows, then brings it to the current version.
template <typename Fill>
Result<LedgerDb> migrate_from(int n, Fill&& fill) {
  ASSIGN_OR_RETURN(LedgerDb db, ledger_at(n - 1));
  fill(db);
  return configure_connection(std::move(db));
}

TEST(SchemaData, Script21MarksPensionStreamsByName) {
  struct Row {
    const char* name;
    int pension;
  };
  const Row rows[] = {
      {"Social Security (spouse)", 1}, {"My Pension", 1},  {"BITUACH leumi", 1},
      {"National Insurance UK", 1},    {"קצבת ביטוח לאומי", 1}, {"Salary", 0},
      {"Social-Security", 0},
  };
  auto db = migrate_from(21, [&](LedgerDb& d) {
    int i = 0;
    for (const Row& row : rows) {
      auto r = d.execute("INSERT INTO income_streams (id, name, monthly, start_age, created_at, modified_at) "
                         "VALUES (?1, ?2, 100, 67, 'x', 'x')",
                         std::to_string(++i), row.name);
      ASSERT_TRUE(r.ok()) << r.error().display();
    }
  });
  ASSERT_TRUE(db.ok()) << db.error().display();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = db->query_one("SELECT pension FROM income_streams WHERE name = ?1", read_int0, row.name);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, row.pension);
  }
}

TEST(SchemaData, Script22DeletesCommissionsStoredAsFuturesPrices) {
  struct Row {
    const char* name;
    const char* symbol;
    const char* source;
    std::int64_t price_e6;
    bool kept;
  };
  const Row rows[] = {
      {"e-mini commission", "ESZ5", "quicken", 2250000, false},
      {"micro russell commission", "m2kh6", "quicken", 2250000, false},
      {"stock", "AAPL", "quicken", 2250000, true},
      {"quote-service price", "ESZ5", "yahoo", 2250000, true},
      {"real futures price", "ESZ5", "quicken", 5506250000, true},
      {"exactly 10", "CLF7", "quicken", 10000000, true},
      {"unknown root", "XXZ5", "quicken", 2250000, true},
      {"too long", "ESZ5ABZ5", "quicken", 2250000, true},
  };
  auto db = migrate_from(22, [&](LedgerDb& d) {
    int i = 0;
    for (const Row& row : rows) {
      const std::string id = std::to_string(++i);
      auto s = d.execute("INSERT INTO securities (id, name, symbol, created_at, modified_at) "
                         "VALUES (?1, ?1, ?2, 'x', 'x')",
                         id, row.symbol);
      auto p = d.execute("INSERT INTO prices VALUES (?1, '2024-01-02', ?2, ?3)", id, row.price_e6, row.source);
      ASSERT_TRUE(s.ok() && p.ok());
    }
  });
  ASSERT_TRUE(db.ok()) << db.error().display();
  int i = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto n = db->query_one("SELECT COUNT(*) FROM prices WHERE security_id = ?1", read_int0, std::to_string(++i));
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, row.kept ? 1 : 0);
  }
}

TEST(SchemaData, Script23TakesFuturesFillPricesFromMemos) {
  struct Row {
    const char* name;
    const char* symbol;
    std::optional<std::string> posting_memo;
    std::optional<std::string> transaction_memo;
    std::optional<std::int64_t> quantity_e8;
    std::int64_t want_price_e6;  // 2250000 is the stored commission, left alone
  };
  const Row rows[] = {
      {"fill price in posting memo", "ESZ5", "FUTURE TRADE PR: 5506.25", std::nullopt, 100000000, 5506250000},
      {"fill price in transaction memo", "esz5", std::nullopt, "FUTURE TRADE PR:5506.25 ET", 100000000, 5506250000},
      {"first PR: counts", "CLF7", "PR: 71.25 PR: 80", std::nullopt, -100000000, 71250000},
      {"no number after PR:", "ESZ5", "FUTURE TRADE PR: n/a", std::nullopt, 100000000, 2250000},
      {"zero price", "ESZ5", "PR: 0", std::nullopt, 100000000, 2250000},
      {"no PR:", "ESZ5", "FUTURE TRADE 5506.25", std::nullopt, 100000000, 2250000},
      {"lower-case pr:", "ESZ5", "trade pr: 5506.25", std::nullopt, 100000000, 2250000},
      {"stock symbol", "AAPL", "PR: 190.5", std::nullopt, 100000000, 2250000},
      {"cash posting", "ESZ5", "PR: 5506.25", std::nullopt, std::nullopt, 2250000},
  };
  auto db = migrate_from(23, [&](LedgerDb& d) {
    add_account(d, "broker", "brokerage", "USD");
    int i = 0;
    for (const Row& row : rows) {
      const std::string id = std::to_string(++i);
      add_transaction(d, id, row.transaction_memo);
      auto s = d.execute("INSERT INTO securities (id, name, symbol, created_at, modified_at) "
                         "VALUES (?1, ?1, ?2, 'x', 'x')",
                         id, row.symbol);
      auto p = d.execute("INSERT INTO postings (id, transaction_id, account_id, seq, date, amount, memo, "
                         "security_id, quantity_e8, price_e6) "
                         "VALUES (?1, ?1, 'broker', 0, '2024-01-02', -113, ?2, ?1, ?3, 2250000)",
                         id, row.posting_memo, row.quantity_e8);
      ASSERT_TRUE(s.ok() && p.ok());
    }
  });
  ASSERT_TRUE(db.ok()) << db.error().display();
  int i = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = db->query_one("SELECT price_e6 || ' ' || amount || ' ' || COALESCE(quantity_e8, '-') "
                             "FROM postings WHERE id = ?1",
                             read_text0, std::to_string(++i));
    ASSERT_TRUE(got.ok());
    const std::string quantity = row.quantity_e8 ? std::to_string(*row.quantity_e8) : "-";
    EXPECT_EQ(*got, std::to_string(row.want_price_e6) + " -113 " + quantity);
  }
}

TEST(SchemaData, Script27MovesPensionReadingsIntoIncomePoints) {
  auto db = migrate_from(27, [](LedgerDb& d) {
    add_account(d, "pension", "retirement", "ILS");
    exec(d, "INSERT INTO pension_points VALUES ('pension', '2023-01-01', 500000, 67, 'statement', 'st1', "
            "'first', '2023-01-05T00:00:00Z'), "
            "('pension', '2024-01-01', 520000, NULL, 'typed', NULL, NULL, '2024-01-05T00:00:00Z')");
  });
  ASSERT_TRUE(db.ok()) << db.error().display();
  auto rows = db->query_all(
      "SELECT source_kind || '|' || source_id || '|' || part || '|' || as_of || '|' || monthly || '|' || "
      "currency || '|' || COALESCE(start_age, '-') || '|' || source || '|' || estimate || '|' || "
      "COALESCE(note, '-') || '|' || created_at FROM income_points ORDER BY as_of",
      read_text0);
  ASSERT_TRUE(rows.ok()) << rows.error().display();
  EXPECT_EQ(*rows, (std::vector<std::string>{
                       "account|pension||2023-01-01|500000|ILS|67|statement|0|first|2023-01-05T00:00:00Z",
                       "account|pension||2024-01-01|520000|ILS|-|typed|0|-|2024-01-05T00:00:00Z",
                   }));
  EXPECT_EQ(int_of(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'pension_points%'"), 0);
  EXPECT_EQ(int_of(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'income_points_date'"), 1);
}

TEST(SchemaData, Script29MarksFiledStatementsAsOpened) {
  const std::string before = ledger::now_stamp();
  auto db = migrate_from(29, [](LedgerDb& d) {
    exec(d, "INSERT INTO statements (statement_id, source, item_label, source_account_id, account_name, period, "
            "path, downloaded_at) VALUES "
            "('known', 'plaid', 'i', 'a', 'n', '2024-01', '/s/1.pdf', '2024-02-03T04:05:06.789Z'), "
            "('unknown', 'plaid', 'i', 'a', 'n', '2024-02', '/s/2.pdf', NULL), "
            "('never', 'plaid', 'i', 'a', 'n', '2024-03', NULL, NULL)");
  });
  ASSERT_TRUE(db.ok()) << db.error().display();
  EXPECT_EQ(text_of(*db, "SELECT opened_at FROM statements WHERE statement_id = 'known'"),
            "2024-02-03T04:05:06.789Z");
  EXPECT_EQ(text_of(*db, "SELECT opened_at FROM statements WHERE statement_id = 'never'"), std::nullopt);
  const std::string now = text_of(*db, "SELECT opened_at FROM statements WHERE statement_id = 'unknown'").value_or("");
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << now;
  EXPECT_GE(now.substr(0, 19), before.substr(0, 19));
}

TEST(SchemaData, Script39NamesTheTickerOfQuoteServicePrices) {
  struct Row {
    const char* name;
    std::optional<std::string> symbol;
    std::optional<std::string> price_symbol;
    const char* source;
    const char* want;
  };
  const Row rows[] = {
      {"price symbol wins, trimmed", "VTI", " VTI ", "yahoo", "yahoo:VTI"},
      {"price symbol over symbol", "SAP", "SAP.DE", "Yahoo", "yahoo:SAP.DE"},
      {"blank price symbol falls back", " BND ", "   ", "YAHOO", "yahoo:BND"},
      {"no ticker at all", std::nullopt, std::nullopt, "yahoo", "yahoo:"},
      {"already tagged is retagged", "VXUS", std::nullopt, "yahoo:OLD", "yahoo:VXUS"},
      {"other source untouched", "VTI", std::nullopt, "quicken", "quicken"},
  };
  auto db = migrate_from(39, [&](LedgerDb& d) {
    int i = 0;
    for (const Row& row : rows) {
      const std::string id = std::to_string(++i);
      auto s = d.execute("INSERT INTO securities (id, name, symbol, price_symbol, created_at, modified_at) "
                         "VALUES (?1, ?1, ?2, ?3, 'x', 'x')",
                         id, row.symbol, row.price_symbol);
      auto p = d.execute("INSERT INTO prices VALUES (?1, '2024-01-02', 1000000, ?2)", id, row.source);
      ASSERT_TRUE(s.ok() && p.ok());
    }
  });
  ASSERT_TRUE(db.ok()) << db.error().display();
  int i = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = db->query_one("SELECT source FROM prices WHERE security_id = ?1", read_text0, std::to_string(++i));
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, row.want);
  }
}

}  // namespace
}  // namespace tessary::db
