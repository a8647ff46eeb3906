// A small in-memory ledger for the category, payee and text-fix tests: categories by path,
// transactions written straight into the tables, and the rows of bills, downloads and loans that
// name categories and payees. The transaction module's own rules are not under test here.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/ledger/accounts.h"
#include "core/money/amounts.h"

namespace tessary::tree_testing {

using ledger::AccountKind;

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::open_in_memory();
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db_ = std::move(*opened);
  }

  // The id of the category at `path`, made (as `kind`) when missing.
  std::string category(const std::string& path, AccountKind kind = AccountKind::Expense) {
    auto id = ledger::ensure_category_path(db_, path, kind);
    EXPECT_TRUE(id.ok()) << path << ": " << id.error().display();
    return id.ok() ? *id : std::string();
  }

  // A top-level account of any kind, optionally in another currency.
  std::string account(const std::string& name, AccountKind kind = AccountKind::Checking,
                      std::optional<std::string> currency = std::nullopt,
                      std::optional<std::string> parent = std::nullopt) {
    ledger::NewAccount in;
    in.name = name;
    in.kind = kind;
    in.currency = std::move(currency);
    in.parent_id = std::move(parent);
    auto made = ledger::create_account(db_, in);
    EXPECT_TRUE(made.ok()) << name << ": " << made.error().display();
    return made.ok() ? made->id : std::string();
  }

  std::string payee(const std::string& name) {
    const std::string id = *ledger::new_id();
    run("INSERT INTO payees(id, name, created_at, modified_at) VALUES (?1, ?2, 'x', 'x')", id, name);
    return id;
  }

  struct Leg {
    std::string account_id;   // the posting's account
    std::int64_t amount = 0;  // minor units
    std::string status;       // '', "c" or "R"
  };

  // A transaction on `date` with its postings in order; returns its id.
  std::string txn(const std::string& date, const std::vector<Leg>& legs,
                  std::optional<std::string> payee_id = std::nullopt, std::optional<std::string> memo = std::nullopt) {
    const std::string id = *ledger::new_id();
    run("INSERT INTO transactions(id, date, payee_id, memo, created_at, modified_at) VALUES (?1, ?2, ?3, ?4, 'x', 'x')",
        id, date, payee_id, memo);
    std::int64_t seq = 0;
    for (const Leg& leg : legs) {
      run("INSERT INTO postings(id, transaction_id, account_id, seq, date, amount, status) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
          *ledger::new_id(), id, leg.account_id, seq++, date, leg.amount, leg.status);
    }
    return id;
  }

  // A monthly bill on `account_id` with the given legs text and payee text.
  std::string bill(const std::string& account_id, const std::string& legs,
                   std::optional<std::string> payee_text = std::nullopt) {
    const std::string id = *ledger::new_id();
    run("INSERT INTO schedules(id, name, account_id, payee, amount, legs, frequency, next_date, anchor_day, "
        "created_at, modified_at) VALUES (?1, 'bill', ?2, ?3, -100, ?4, 'monthly', '2024-01-01', 1, 'x', 'x')",
        id, account_id, payee_text, legs);
    return id;
  }

  // A waiting download on `account_id`.
  std::string download(const std::string& account_id, std::optional<std::string> category_id,
                       std::optional<std::string> payee_text = std::nullopt, const std::string& state = "new") {
    const std::string id = *ledger::new_id();
    run("INSERT INTO pending_txns(id, source, native_id, source_account_id, account_id, date, amount, description, "
        "payee, category_id, state, fetched_at) VALUES (?1, 'csv', ?1, 'x', ?2, '2024-01-01', -5, 'd', ?3, ?4, ?5, 'x')",
        id, account_id, payee_text, category_id, state);
    return id;
  }

  // A loan on `account_id` booking its interest to `category_id`.
  void loan(const std::string& account_id, const std::string& category_id) {
    run("INSERT INTO loans(account_id, original_amount, first_payment_date, term_months, rate_e6, "
        "interest_category_id, modified_at) VALUES (?1, 100000, '2024-01-01', 12, 5000000, ?2, 'x')",
        account_id, category_id);
  }

  template <typename... A>
  void run(const std::string& sql, A&&... args) {
    auto done = db_.execute(sql, std::forward<A>(args)...);
    EXPECT_TRUE(done.ok()) << sql << ": " << done.error().display();
  }

  std::int64_t count(const std::string& sql) {
    auto n = db_.query_one(sql, db::read_int0);
    EXPECT_TRUE(n.ok()) << sql << ": " << n.error().display();
    return n.ok() ? *n : -1;
  }

  std::optional<std::string> text(const std::string& sql, const std::string& arg) {
    auto v = db_.query_opt(sql, db::read_opt_text0, arg);
    EXPECT_TRUE(v.ok()) << sql << ": " << v.error().display();
    return v.ok() && *v ? **v : std::nullopt;
  }

  std::string path_of(const std::string& id) {
    auto p = ledger::account_path(db_, id);
    return p.ok() ? *p : "<" + p.error().display() + ">";
  }

  db::LedgerDb db_;
};

// The display text of a failed result, or "ok".
template <typename T>
std::string outcome(const Result<T>& r) {
  return r.ok() ? std::string("ok") : r.error().display();
}

}  // namespace tessary::tree_testing
