#include "tests/support/protected_ledger.h"

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <vector>

namespace tessary::testing {

namespace {

// The columns of `table` (none when it does not exist).
Result<std::vector<std::string>> columns_of(db::LedgerDb& db, const std::string& table) {
  return db.query_all("SELECT name FROM pragma_table_info(?1)", db::read_text0, table);
}

// Inserts `count` rows into `table`, each from `row(i)`, using only the columns the table has.
template <typename RowFn>
Result<void> insert_rows(db::LedgerDb& db, const std::string& table, int count, RowFn row) {
  ASSIGN_OR_RETURN(std::vector<std::string> have, columns_of(db, table));
  for (int i = 0; i < count; ++i) {
    const std::map<std::string, std::string> values = row(i);
    std::string names, marks;
    std::vector<std::string> args;
    for (const std::string& column : have) {
      auto it = values.find(column);
      if (it == values.end()) continue;
      names += (args.empty() ? "" : ", ") + column;
      args.push_back(it->second);
      marks += (args.size() == 1 ? "?" : ", ?") + std::to_string(args.size());
    }
    ASSIGN_OR_RETURN(db::Statement st, db.prepare("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")"));
    for (std::size_t k = 0; k < args.size(); ++k) st.bind(static_cast<int>(k + 1), args[k]);
    TRY(st.run());
  }
  return Ok();
}

}  // namespace

Result<void> add_rows(db::LedgerDb& db, int accounts, int transactions) {
  const std::string stamp = "2024-01-01T00:00:00.000Z";
  TRY(insert_rows(db, "accounts", accounts, [&](int i) {
    return std::map<std::string, std::string>{{"id", "acct-" + std::to_string(i)},
                                              {"name", "Account " + std::to_string(i)},
                                              {"kind", "checking"},
                                              {"currency", "USD"},
                                              {"created_at", stamp},
                                              {"modified_at", stamp}};
  }));
  // A schema that does not have transactions yet gets a minimal table, so that counts can differ.
  TRY(db.exec_batch("CREATE TABLE IF NOT EXISTS transactions (id TEXT PRIMARY KEY, date TEXT NOT NULL)"));
  return insert_rows(db, "transactions", transactions, [&](int i) {
    char date[16];
    std::snprintf(date, sizeof date, "2024-01-%02d", i % 28 + 1);
    return std::map<std::string, std::string>{{"id", "txn-" + std::to_string(i)},
                                              {"date", date},
                                              {"created_at", stamp},
                                              {"modified_at", stamp}};
  });
}

Result<ProtectedLedger> make_protected_ledger(const std::string& path, std::string_view password,
                                              int accounts, int transactions, std::uint32_t iterations) {
  ProtectedLedger made;
  made.path = path;
  made.password = std::string(password);
  ASSIGN_OR_RETURN(encrypt::Bytes raw, encrypt::random_bytes(encrypt::kLedgerKeySize));
  made.key.assign(raw.begin(), raw.end());
  {
    ASSIGN_OR_RETURN(db::LedgerDb conn, db::open_raw(path));
    const encrypt::SecureBytes literal = encrypt::key_blob_literal(made.key);
    TRY(conn.exec_batch("PRAGMA key = \"" + std::string(literal.begin(), literal.end()) + "\";"));
    ASSIGN_OR_RETURN(conn, db::configure_connection(std::move(conn)));
    TRY(add_rows(conn, accounts, transactions));
    TRY(conn.exec_batch("PRAGMA wal_checkpoint(TRUNCATE);"));
  }
  ASSIGN_OR_RETURN(made.recovery_key, encrypt::make_recovery_key());
  encrypt::KeyFile file;
  ASSIGN_OR_RETURN(file.password_salt, encrypt::random_bytes(encrypt::kSaltSize));
  ASSIGN_OR_RETURN(file.password_wrapped,
                   encrypt::wrap_key(encrypt::trim_secret(password), file.password_salt, made.key, iterations));
  ASSIGN_OR_RETURN(file.recovery_salt, encrypt::random_bytes(encrypt::kSaltSize));
  ASSIGN_OR_RETURN(file.recovery_wrapped,
                   encrypt::wrap_key(made.recovery_key, file.recovery_salt, made.key, iterations));
  TRY(encrypt::write_key_file(file, encrypt::key_file_path(path)));
  return made;
}

}  // namespace tessary::testing
