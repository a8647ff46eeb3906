#include "tests/support/protected_ledger.h"

#include <cstdio>

namespace tessary::testing {

Result<void> add_rows(db::LedgerDb& db, int accounts, int transactions) {
  const std::string stamp = "2024-01-01T00:00:00.000Z";
  for (int i = 0; i < accounts; ++i) {
    TRY(db.execute("INSERT INTO accounts (id, name, kind, currency, created_at, modified_at) "
                   "VALUES (?1, ?2, 'checking', 'USD', ?3, ?3)",
                   "acct-" + std::to_string(i), "Account " + std::to_string(i), stamp));
  }
  for (int i = 0; i < transactions; ++i) {
    char date[16];
    std::snprintf(date, sizeof date, "2024-01-%02d", i % 28 + 1);
    TRY(db.execute("INSERT INTO transactions (id, date, created_at, modified_at) VALUES (?1, ?2, ?3, ?3)",
                   "txn-" + std::to_string(i), std::string(date), stamp));
  }
  return Ok();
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
