// Test-only builder of protected ledgers. The program itself never encrypts a ledger; tests of
// opening, re-keying and unprotecting need one, with known secrets and known contents.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/db/connection.h"
#include "core/encrypt/protection.h"
#include "core/base/error.h"

namespace tessary::testing {

// PBKDF2 rounds for key files made by tests: real files use encrypt::kKdfIterations, which would
// make every unwrap in a test cost a noticeable fraction of a second.
inline constexpr std::uint32_t kTestKdfIterations = 1000;

// A protected ledger on disk and the secrets that open it.
struct ProtectedLedger {
  std::string path;              // the encrypted ledger file
  encrypt::SecureBytes key;      // its raw 32-byte ledger key
  std::string password;          // opens the password pair of the key file
  std::string recovery_key;      // opens the recovery pair of the key file
};

// Writes an encrypted ledger at `path` (current schema, `accounts` accounts and `transactions`
// transactions) and its key file, wrapped with `iterations` rounds. The ledger is checkpointed
// and closed: no side files remain.
Result<ProtectedLedger> make_protected_ledger(const std::string& path, std::string_view password,
                                              int accounts, int transactions,
                                              std::uint32_t iterations = kTestKdfIterations);

// Inserts `accounts` accounts ("acct-{i}", "Account {i}", checking, USD) and `transactions`
// transactions ("txn-{i}", in January 2024) into an open, configured ledger.
Result<void> add_rows(db::LedgerDb& db, int accounts, int transactions);

}  // namespace tessary::testing
