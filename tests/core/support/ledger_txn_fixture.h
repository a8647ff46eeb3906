// Small helpers for the ledger tests: an in-memory ledger, accounts by name and kind, and
// transactions from (account, amount) pairs.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "core/db/connection.h"
#include "core/ledger/accounts.h"
#include "core/ledger/transactions.h"

namespace tessary::ledger::testing {

inline Date day(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

class LedgerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::open_in_memory();
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db_ = std::move(*opened);
  }

  // A new account; `parent` makes a sub-category.
  std::string account(const std::string& name, AccountKind kind, const std::string& currency = "USD",
                      const std::optional<std::string>& parent = std::nullopt) {
    NewAccount in;
    in.name = name;
    in.kind = kind;
    in.currency = currency;
    in.parent_id = parent;
    auto made = create_account(db_, in);
    EXPECT_TRUE(made.ok()) << made.error().display();
    return made.ok() ? made->id : std::string();
  }

  static PostingRecord leg(const std::string& account_id, std::int64_t amount) {
    PostingRecord p;
    p.account_id = account_id;
    p.amount = amount;
    return p;
  }

  static TransactionRecord record(const Date& date, std::initializer_list<PostingRecord> legs,
                                  std::optional<std::string> payee = std::nullopt,
                                  std::optional<std::string> memo = std::nullopt) {
    TransactionRecord t;
    t.date = date;
    t.payee = std::move(payee);
    t.memo = std::move(memo);
    t.postings = legs;
    return t;
  }

  // Inserts and returns the id; fails the test when the insert fails.
  std::string insert(const TransactionRecord& t) {
    auto id = insert_transaction(db_, t);
    EXPECT_TRUE(id.ok()) << id.error().display();
    return id.ok() ? *id : std::string();
  }

  std::string posting_id(const std::string& txn, std::int64_t seq) {
    auto id = db_.query_one("SELECT id FROM postings WHERE transaction_id = ?1 AND seq = ?2",
                            db::read_text0, txn, seq);
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : std::string();
  }

  db::LedgerDb db_;
};

}  // namespace tessary::ledger::testing
