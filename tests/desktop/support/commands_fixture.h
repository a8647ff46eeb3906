// A small ledger behind the real command table, for the register and account commands' tests:
// calls go in as JSON through the dispatcher and come back as JSON or a failure text.
//
// The ledger: Checking and Savings (USD), Visa (credit card), the categories Food:Groceries and
// Salary, and three entries in Checking:
//   pay       2024-01-05  Employer      +3000.00  Salary
//   shop      2024-01-10  Corner Shop     -80.00  Food:Groceries  memo "50% off"
//   transfer  2024-01-12  (no payee)     -500.00  Savings
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/undo.h"
#include "apps/desktop/dispatch.h"
#include "core/ledger/accounts.h"
#include "core/ledger/transactions.h"
#include "tests/desktop/support/fake_responder.h"

namespace tessary::desktop::testing {

inline Date ymd(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open_initial_ledger(state_, std::nullopt).ok());
    checking_ = account("Checking", ledger::AccountKind::Checking);
    savings_ = account("Savings", ledger::AccountKind::Savings);
    visa_ = account("Visa", ledger::AccountKind::Credit);
    const std::string food = account("Food", ledger::AccountKind::Expense);
    groceries_ = account("Groceries", ledger::AccountKind::Expense, "USD", food);
    salary_ = account("Salary", ledger::AccountKind::Income);
    pay_ = insert(ymd(2024, 1, 5), {{checking_, 300000}, {salary_, -300000}}, "Employer");
    shop_ = insert(ymd(2024, 1, 10), {{checking_, -8000}, {groceries_, 8000}}, "Corner Shop", "50% off");
    transfer_ = insert(ymd(2024, 1, 12), {{checking_, -50000}, {savings_, 50000}});
  }

  // One call through the real table, its arguments read as the transports read them (a key given
  // twice is noted); fails the test when no reply comes.
  ::tessary::testing::Reply call(const std::string& name, const std::string& json) {
    auto responder = std::make_shared<::tessary::testing::FakeResponder>();
    auto payload = payloads::parse_payload(json);
    EXPECT_TRUE(payload.ok()) << name << ": the test's arguments do not read";
    Invocation inv{name, payload.ok() ? *payload : payloads::Payload(payloads::InJson::parse(json)), ReplyHandle(responder)};
    EXPECT_TRUE(dispatch_with(command_table(), context_, inv)) << name << " is not handled";
    auto reply = responder->wait();
    EXPECT_TRUE(reply.has_value()) << name << " gave no reply";
    return reply.value_or(::tessary::testing::Reply{});
  }
  // The JSON answer of a call expected to succeed.
  std::string ok(const std::string& name, const std::string& json) {
    auto reply = call(name, json);
    EXPECT_TRUE(reply.ok) << name << ": " << reply.body;
    return reply.body;
  }
  payloads::InJson ok_json(const std::string& name, const std::string& json) {
    std::string body = ok(name, json);
    return body.empty() ? payloads::InJson() : payloads::InJson::parse(body);
  }
  // The failure text of a call expected to fail.
  std::string fail(const std::string& name, const std::string& json) {
    auto reply = call(name, json);
    EXPECT_FALSE(reply.ok) << name << " succeeded with " << reply.body;
    return reply.body;
  }

  // A single value read straight from the ledger.
  std::int64_t count(const std::string& sql, const std::string& param = "") {
    auto db = lock_ledger(state_);
    EXPECT_TRUE(db.ok());
    auto n = param.empty() ? (*db)->query_one(sql, db::read_int0) : (*db)->query_one(sql, db::read_int0, param);
    EXPECT_TRUE(n.ok()) << (n.ok() ? "" : n.error().display());
    return n.ok() ? *n : -1;
  }
  std::string text(const std::string& sql, const std::string& param) {
    auto db = lock_ledger(state_);
    EXPECT_TRUE(db.ok());
    auto t = (*db)->query_one(sql, db::read_text0, param);
    EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error().display());
    return t.ok() ? *t : std::string();
  }
  std::string posting_of(const std::string& txn, const std::string& account_id) {
    return text("SELECT id FROM postings WHERE transaction_id = ?1 AND account_id = '" + account_id + "'", txn);
  }

  // The labels of the undo (or redo) stack, oldest first.
  std::vector<std::string> undo_labels() { return labels(state_.undo_stacks.undo); }
  std::vector<std::string> redo_labels() { return labels(state_.undo_stacks.redo); }
  // The steps of the undo stack, oldest first.
  std::vector<UndoStep> undo_steps() {
    std::vector<UndoStep> steps;
    auto undo = state_.undo_stacks.undo.lock();
    EXPECT_TRUE(undo.ok());
    if (undo.ok()) {
      for (const UndoEntry& entry : **undo) steps.push_back(entry.step);
    }
    return steps;
  }

  // Building the ledger; each takes the ledger lock for its own write.
  std::string account(const std::string& name, ledger::AccountKind kind, const std::string& currency = "USD",
                      const std::optional<std::string>& parent = std::nullopt) {
    ledger::NewAccount in;
    in.name = name;
    in.kind = kind;
    in.currency = currency;
    in.parent_id = parent;
    auto db = lock_ledger(state_);
    EXPECT_TRUE(db.ok());
    auto made = ledger::create_account(**db, in);
    EXPECT_TRUE(made.ok()) << made.error().display();
    return made.ok() ? made->id : std::string();
  }
  struct Leg {
    std::string account_id;
    std::int64_t amount;
  };
  std::string insert(const Date& date, std::vector<Leg> legs, std::optional<std::string> payee = std::nullopt,
                     std::optional<std::string> memo = std::nullopt) {
    ledger::TransactionRecord t;
    t.date = date;
    t.payee = std::move(payee);
    t.memo = std::move(memo);
    for (const Leg& l : legs) {
      ledger::PostingRecord p;
      p.account_id = l.account_id;
      p.amount = l.amount;
      t.postings.push_back(p);
    }
    auto db = lock_ledger(state_);
    EXPECT_TRUE(db.ok());
    auto id = ledger::insert_transaction(**db, t);
    EXPECT_TRUE(id.ok()) << id.error().display();
    return id.ok() ? *id : std::string();
  }

  AppState state_;
  Runtime runtime_{3, 1};
  ::tessary::testing::RecordingShell shell_;
  CommandContext context_{state_, runtime_, shell_};
  std::string checking_, savings_, visa_, groceries_, salary_;
  std::string pay_, shop_, transfer_;

 private:
  static std::vector<std::string> labels(Locked<std::vector<UndoEntry>>& stack) {
    std::vector<std::string> out;
    auto held = stack.lock();
    EXPECT_TRUE(held.ok());
    if (held.ok()) {
      for (const UndoEntry& entry : **held) out.push_back(entry.label);
    }
    return out;
  }
};

}  // namespace tessary::desktop::testing
