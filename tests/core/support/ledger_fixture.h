// A small in-memory ledger for the account and balance tests, with helpers that write postings
// directly (the transaction module's rules are not under test here).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/ledger/accounts.h"
#include "core/money/amounts.h"

namespace tessary::testing {

inline db::LedgerDb open_ledger() {
  auto db = db::open_in_memory();
  EXPECT_TRUE(db.ok()) << db.error().display();
  return std::move(*db);
}

// One posting as the tests write it; fields left unset are NULL ('' for status).
struct TestPosting {
  std::string account_id;                       // the account
  std::int64_t amount = 0;                      // minor units of the account's currency
  std::string status;                           // '', "c" or "R"
  std::optional<std::int64_t> home_amount;      // home value of a foreign posting
  std::optional<std::string> rate_kind;         // "fixed" or "lookup"
  std::optional<std::int64_t> quantity_e8;      // shares moved
  std::optional<std::int64_t> entered_amount;   // a category line's figure as entered
  std::optional<std::string> entered_currency;  // its currency
};

// The shapes of posting the tests need.
inline TestPosting posting(std::string account_id, std::int64_t amount, std::string status = "") {
  TestPosting p;
  p.account_id = std::move(account_id);
  p.amount = amount;
  p.status = std::move(status);
  return p;
}
inline TestPosting priced(std::string account_id, std::int64_t amount, std::optional<std::int64_t> home_amount,
                          std::optional<std::string> rate_kind) {
  TestPosting p = posting(std::move(account_id), amount);
  p.home_amount = home_amount;
  p.rate_kind = std::move(rate_kind);
  return p;
}
inline TestPosting entered(std::string account_id, std::int64_t amount, std::int64_t entered_amount,
                           std::string entered_currency) {
  TestPosting p = posting(std::move(account_id), amount);
  p.entered_amount = entered_amount;
  p.entered_currency = std::move(entered_currency);
  return p;
}
inline TestPosting shares(std::string account_id, std::int64_t amount, std::int64_t quantity_e8,
                          std::string status = "") {
  TestPosting p = posting(std::move(account_id), amount, std::move(status));
  p.quantity_e8 = quantity_e8;
  return p;
}

// Writes a transaction with its postings in seq order and returns its id.
inline std::string add_transaction(db::LedgerDb& db, const std::string& date, const std::vector<TestPosting>& postings) {
  const std::string txn = *ledger::new_id();
  const std::string stamp = ledger::now_stamp();
  auto inserted = db.execute("INSERT INTO transactions(id, date, created_at, modified_at) VALUES (?1, ?2, ?3, ?3)",
                             txn, date, stamp);
  EXPECT_TRUE(inserted.ok()) << inserted.error().display();
  std::int64_t seq = 0;
  for (const TestPosting& p : postings) {
    auto row = db.execute(
        "INSERT INTO postings(id, transaction_id, account_id, seq, date, amount, status, home_amount, rate_kind, "
        "quantity_e8, entered_amount, entered_currency) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
        *ledger::new_id(), txn, p.account_id, seq++, date, p.amount, p.status, p.home_amount, p.rate_kind,
        p.quantity_e8, p.entered_amount, p.entered_currency);
    EXPECT_TRUE(row.ok()) << row.error().display();
  }
  return txn;
}

inline ledger::NewAccount new_account(std::string name, std::optional<ledger::AccountKind> kind = std::nullopt,
                                      std::optional<std::string> currency = std::nullopt,
                                      std::optional<std::string> parent_id = std::nullopt) {
  ledger::NewAccount input;
  input.name = std::move(name);
  input.kind = kind;
  input.currency = std::move(currency);
  input.parent_id = std::move(parent_id);
  return input;
}

// Creates an account and returns its id; fails the test when creation fails.
inline std::string add_account(db::LedgerDb& db, const std::string& name, ledger::AccountKind kind,
                               std::optional<std::string> currency = std::nullopt,
                               std::optional<std::string> parent_id = std::nullopt) {
  auto created = ledger::create_account(db, new_account(name, kind, std::move(currency), std::move(parent_id)));
  EXPECT_TRUE(created.ok()) << name << ": " << created.error().display();
  return created.ok() ? created->id : std::string();
}

inline void add_rate(db::LedgerDb& db, const std::string& base, const std::string& quote, const std::string& date,
                     std::int64_t rate_e9) {
  auto r = db.execute("INSERT INTO rates(base, quote, date, rate_e9) VALUES (?1, ?2, ?3, ?4)", base, quote, date,
                      rate_e9);
  EXPECT_TRUE(r.ok()) << r.error().display();
}

}  // namespace tessary::testing
