// A small ledger for the currency, matching and payee-default tests: accounts in any currency,
// transactions and postings written row by row (so that a test can store exactly the home
// values, rate kinds and entered figures it needs, placeholders included), and stored rates.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/db/connection.h"
#include "core/ledger/accounts.h"
#include "core/money/amounts.h"

namespace tessary::testing {

// The optional columns of one posting row.
struct PostingExtras {
  std::optional<std::int64_t> home_amount;      // stored home value
  std::optional<std::string> rate_kind;         // "fixed" or "lookup"
  std::optional<std::int64_t> entered_amount;   // figure as entered in entered_currency
  std::optional<std::string> entered_currency;  // its currency
  std::optional<std::string> memo;              // the posting's memo
  std::string status;                           // "", "c" or "R"
};

class CurrencyLedger : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::open_in_memory();
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db_ = std::move(*opened);
  }

  // A top-level account; the home currency is USD unless a test changes it.
  std::string account(const std::string& name, ledger::AccountKind kind, const std::string& currency = "USD") {
    ledger::NewAccount in;
    in.name = name;
    in.kind = kind;
    in.currency = currency;
    auto made = ledger::create_account(db_, in);
    EXPECT_TRUE(made.ok()) << made.error().display();
    return made.ok() ? made->id : std::string();
  }

  // A transaction row without postings. `created_at` orders entries of one date.
  std::string txn(const std::string& date, const std::optional<std::string>& payee = std::nullopt,
                  const std::optional<std::string>& memo = std::nullopt,
                  const std::string& created_at = "2024-01-01T00:00:00.000Z") {
    const std::string id = fresh_id();
    std::optional<std::string> payee_id;
    if (payee) payee_id = payee_named(*payee);
    run("INSERT INTO transactions(id, date, payee_id, memo, created_at, modified_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
        id, date, payee_id, memo, created_at);
    return id;
  }

  // The payee of exactly this name, created when missing.
  std::string payee_named(const std::string& name) {
    auto found = db_.query_opt("SELECT id FROM payees WHERE name = ?1", db::read_text0, name);
    EXPECT_TRUE(found.ok());
    if (found.ok() && *found) return **found;
    const std::string id = fresh_id();
    run("INSERT INTO payees(id, name, created_at, modified_at) VALUES (?1, ?2, ?3, ?3)", id, name,
        "2024-01-01T00:00:00.000Z");
    return id;
  }

  // Appends a posting to `transaction` (next seq, the transaction's date) and returns its id.
  std::string post(const std::string& transaction, const std::string& account_id, std::int64_t amount,
                   const PostingExtras& x = {}) {
    const std::string id = fresh_id();
    run("INSERT INTO postings(id, transaction_id, account_id, seq, date, amount, home_amount, rate_kind, "
        "entered_amount, entered_currency, memo, status) "
        "SELECT ?1, ?2, ?3, (SELECT COALESCE(MAX(seq), -1) + 1 FROM postings WHERE transaction_id = ?2), "
        "t.date, ?4, ?5, ?6, ?7, ?8, ?9, ?10 FROM transactions t WHERE t.id = ?2",
        id, transaction, account_id, amount, x.home_amount, x.rate_kind, x.entered_amount, x.entered_currency,
        x.memo, x.status);
    return id;
  }

  // A foreign posting with a "lookup" placeholder equal to its amount, as a save leaves it.
  std::string post_lookup(const std::string& transaction, const std::string& account_id, std::int64_t amount) {
    PostingExtras x;
    x.home_amount = amount;
    x.rate_kind = "lookup";
    return post(transaction, account_id, amount, x);
  }

  void rate(const std::string& base, const std::string& quote, const std::string& date, std::int64_t rate_e9) {
    run("INSERT INTO rates(base, quote, date, rate_e9) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT(base, quote, date) DO UPDATE SET rate_e9 = excluded.rate_e9",
        base, quote, date, rate_e9);
  }

  std::int64_t amount_of(const std::string& posting) {
    auto v = db_.query_one("SELECT amount FROM postings WHERE id = ?1", db::read_int0, posting);
    EXPECT_TRUE(v.ok()) << posting;
    return v.ok() ? *v : 0;
  }

  std::optional<std::int64_t> home_of(const std::string& posting) {
    auto v = db_.query_one("SELECT home_amount FROM postings WHERE id = ?1",
                           [](const db::Statement& r) { return r.opt_integer(0); }, posting);
    EXPECT_TRUE(v.ok()) << posting;
    return v.ok() ? *v : std::nullopt;
  }

  std::optional<std::string> rate_kind_of(const std::string& posting) {
    auto v = db_.query_one("SELECT rate_kind FROM postings WHERE id = ?1", db::read_opt_text0, posting);
    EXPECT_TRUE(v.ok()) << posting;
    return v.ok() ? *v : std::nullopt;
  }

  // The amount of the transaction's "Currency Exchange" posting, none when it has none.
  std::optional<std::int64_t> exchange_amount(const std::string& transaction) {
    auto v = db_.query_opt("SELECT po.amount FROM postings po JOIN accounts a ON a.id = po.account_id "
                           "WHERE po.transaction_id = ?1 AND a.kind = 'equity' AND a.name = 'Currency Exchange'",
                           db::read_int0, transaction);
    EXPECT_TRUE(v.ok()) << transaction;
    return v.ok() ? *v : std::nullopt;
  }

  // Sum of home values (amount at home, else home_amount): zero for a balanced transaction.
  std::int64_t home_sum(const std::string& transaction) {
    auto v = db_.query_one("SELECT COALESCE(SUM(COALESCE(home_amount, amount)), 0) FROM postings "
                           "WHERE transaction_id = ?1",
                           db::read_int0, transaction);
    EXPECT_TRUE(v.ok());
    return v.ok() ? *v : -1;
  }

  template <typename... A>
  void run(const std::string& sql, A&&... args) {
    auto done = db_.execute(sql, std::forward<A>(args)...);
    ASSERT_TRUE(done.ok()) << sql << ": " << done.error().display();
  }

  static std::string fresh_id() {
    auto id = ledger::new_id();
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : std::string();
  }

  db::LedgerDb db_;
};

}  // namespace tessary::testing
