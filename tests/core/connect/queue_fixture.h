// A small in-memory ledger with a review queue, for the queue, matcher and acceptance tests.
//
// Accounts: Checking and Savings (USD), Visa (credit card), Euro (a EUR checking account), the
// categories Utilities:Electric and Salary. Rows are written straight into pending_txns.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/connect/queue.h"
#include "tests/core/support/ledger_txn_fixture.h"

namespace tessary::connect {
using ledger::AccountKind;
using ledger::testing::day;
}  // namespace tessary::connect

namespace tessary::connect::testing {

// Picks in [0, n) from a fixed seed: the same generated ledger on every run.
struct SeededPicks {
  std::uint32_t seed;
  std::uint32_t operator()(std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  }
};

// "2024-03-01" for 0, "2024-03-02" for 1, and so on through March 2024.
inline std::string march_2024(std::uint32_t d) {
  char text[16];
  std::snprintf(text, sizeof text, "2024-03-%02u", 1 + d);
  return text;
}

// A row to queue; the fields left unset take the values below.
struct QueuedRow {
  std::string account_id{};
  std::string date = "2024-03-05";
  std::int64_t amount = -1000;
  std::string description = "CORNER BAKERY";
  std::string state = "new";
  std::string source = "plaid";
  std::optional<std::string> native_id{};  // none: the row's id
  std::optional<std::string> payee{};
  std::optional<std::string> category_id{};
  std::optional<std::string> memo{};
  std::optional<std::string> match_posting_id{};
  std::optional<std::string> match_note{};
  std::string kind = "cash";
  std::optional<std::string> action{};
  std::optional<std::string> security{};
  std::optional<std::int64_t> quantity_e8{};
  std::optional<std::int64_t> price_e6{};
  std::optional<std::int64_t> fees{};
  std::optional<std::string> counterpart_posting_id{};
  std::optional<std::string> counterpart_pending_id{};
  bool counterpart_declined = false;
  bool kept_new = false;
};

class QueueTest : public ledger::testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    checking_ = account("Checking", AccountKind::Checking);
    savings_ = account("Savings", AccountKind::Savings);
    visa_ = account("Visa", AccountKind::Credit);
    utilities_ = account("Utilities", AccountKind::Expense);
    electric_ = account("Electric", AccountKind::Expense, "USD", utilities_);
    salary_ = account("Salary", AccountKind::Income);
  }

  // Writes the row and returns its id.
  std::string queue(const QueuedRow& r) {
    const std::string id = *ledger::new_id();
    auto done = db_.execute(
        "INSERT INTO pending_txns (id, source, native_id, source_account_id, account_id, date, amount, description, "
        "payee, category_id, memo, state, match_posting_id, match_note, fetched_at, kind, action, security, "
        "quantity_e8, price_e6, fees, counterpart_posting_id, counterpart_pending_id, counterpart_declined, kept_new) "
        "VALUES (?1, ?2, ?3, 'acct-1', ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, '2024-03-06T00:00:00.000Z', ?14, "
        "?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23)",
        id, r.source, r.native_id.value_or(id), r.account_id, r.date, r.amount, r.description, r.payee, r.category_id,
        r.memo, r.state, r.match_posting_id, r.match_note, r.kind, r.action, r.security, r.quantity_e8, r.price_e6,
        r.fees, r.counterpart_posting_id, r.counterpart_pending_id, r.counterpart_declined, r.kept_new);
    EXPECT_TRUE(done.ok()) << done.error().display();
    return id;
  }

  // A two-posting entry (account, amount) against `other`, with optional payee; returns the
  // account's posting id.
  std::string entry(const std::string& account_id, const std::string& date, std::int64_t amount,
                    const std::string& other, const std::optional<std::string>& payee = std::nullopt,
                    ledger::ClearedStatus status = ledger::ClearedStatus::None) {
    auto parsed = ledger::parse_date(date);
    EXPECT_TRUE(parsed.ok());
    ledger::TransactionRecord t = record(*parsed, {leg(account_id, amount), leg(other, -amount)}, payee);
    t.postings[0].status = status;
    const std::string txn = insert(t);
    return posting_id(txn, 0);
  }

  PendingTxn load(const std::string& id) {
    auto row = load_pending(db_, id);
    EXPECT_TRUE(row.ok()) << row.error().display();
    return row.ok() ? *row : PendingTxn{};
  }
  std::int64_t count(const std::string& sql) {
    auto n = db_.query_one(sql, db::read_int0);
    EXPECT_TRUE(n.ok()) << n.error().display();
    return n.ok() ? *n : -1;
  }
  std::optional<std::string> opt_text(const std::string& sql, const std::string& param) {
    auto t = db_.query_one(sql, db::read_opt_text0, param);
    EXPECT_TRUE(t.ok()) << t.error().display();
    return t.ok() ? *t : std::nullopt;
  }
  PendingFlags flags(const std::string& id) {
    auto f = read_pending_flags(db_, id);
    EXPECT_TRUE(f.ok() && *f);
    return f.ok() && *f ? **f : PendingFlags{};
  }

  std::string checking_, savings_, visa_, utilities_, electric_, salary_;
};

}  // namespace tessary::connect::testing
