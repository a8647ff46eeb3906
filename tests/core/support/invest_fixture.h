// A small in-memory ledger for the investment tests: a USD brokerage, a checking account, and
// helpers that book entries through the real investment entry and read postings back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/db/connection.h"
#include "core/invest/entry.h"
#include "core/invest/securities.h"
#include "core/ledger/accounts.h"
#include "core/prices/store.h"

namespace tessary::invest::testing {

inline Date ymd(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// One stored posting as the tests compare it: account name, amount, quantity, price, security name.
using PostingView = std::tuple<std::string, std::int64_t, std::optional<std::int64_t>, std::optional<std::int64_t>,
                               std::optional<std::string>>;

class InvestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::open_in_memory();
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db_ = std::move(*opened);
    broker_ = account("Brokerage", ledger::AccountKind::Brokerage);
    checking_ = account("Checking", ledger::AccountKind::Checking);
  }

  // Puts the ledger in the file `path` instead, with the brokerage alone: for tests that open a
  // second connection on it.
  void use_file(const std::string& path) {
    auto opened = db::open_file(path);
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db_ = std::move(*opened);
    checking_.clear();
    broker_ = account("Brokerage", ledger::AccountKind::Brokerage);
  }

  std::string account(const std::string& name, ledger::AccountKind kind, const std::string& currency = "USD") {
    ledger::NewAccount in;
    in.name = name;
    in.kind = kind;
    in.currency = currency;
    auto made = ledger::create_account(db_, in);
    EXPECT_TRUE(made.ok()) << made.error().display();
    return made.ok() ? made->id : std::string();
  }

  // An input for the brokerage; the test fills in the rest.
  InvestInput input(const std::string& action, const Date& date = ymd(2024, 3, 1)) {
    InvestInput in;
    in.account_id = broker_;
    in.date = date;
    in.action = action;
    return in;
  }
  InvestInput trade(const std::string& action, const std::string& security, double shares, std::int64_t amount,
                    std::int64_t commission = 0, const Date& date = ymd(2024, 3, 1)) {
    InvestInput in = input(action, date);
    in.security = security;
    in.quantity_e8 = static_cast<std::int64_t>(shares * 1e8);
    in.amount = amount;
    in.commission = commission;
    return in;
  }
  // Saves an entry expected to succeed; returns its id.
  std::string save(const InvestInput& in) {
    auto id = save_invest_transaction(db_, in);
    EXPECT_TRUE(id.ok()) << in.action << ": " << id.error().display();
    return id.ok() ? *id : std::string();
  }

  std::vector<PostingView> postings(const std::string& txn) {
    auto rows = db_.query_all(
        "SELECT a.name, po.amount, po.quantity_e8, po.price_e6, s.name FROM postings po "
        "JOIN accounts a ON a.id = po.account_id LEFT JOIN securities s ON s.id = po.security_id "
        "WHERE po.transaction_id = ?1 ORDER BY po.seq",
        [](const db::Statement& r) -> Result<PostingView> {
          PostingView v;
          ASSIGN_OR_RETURN(std::get<0>(v), r.text(0));
          ASSIGN_OR_RETURN(std::get<1>(v), r.integer(1));
          ASSIGN_OR_RETURN(std::get<2>(v), r.opt_integer(2));
          ASSIGN_OR_RETURN(std::get<3>(v), r.opt_integer(3));
          ASSIGN_OR_RETURN(std::get<4>(v), r.opt_text(4));
          return v;
        },
        txn);
    EXPECT_TRUE(rows.ok()) << rows.error().display();
    return rows.ok() ? *rows : std::vector<PostingView>();
  }
  std::string text_of(const std::string& sql, const std::string& param) {
    auto t = db_.query_one(sql, db::read_opt_text0, param);
    EXPECT_TRUE(t.ok()) << t.error().display();
    return t.ok() ? t->value_or("<null>") : std::string();
  }
  std::int64_t count(const std::string& sql) {
    auto n = db_.query_one(sql, db::read_int0);
    EXPECT_TRUE(n.ok()) << n.error().display();
    return n.ok() ? *n : -1;
  }
  std::string security_id(const std::string& name) {
    auto s = ensure_security(db_, name, std::nullopt, std::nullopt);
    EXPECT_TRUE(s.ok());
    return s.ok() ? s->id : std::string();
  }
  void price(const std::string& security, const Date& date, std::int64_t price_e6, const std::string& source = "typed") {
    auto r = prices::upsert_price(db_, security_id(security), date, price_e6, source);
    EXPECT_TRUE(r.ok()) << r.error().display();
  }

  db::LedgerDb db_;
  std::string broker_, checking_;
};

// Shares and prices as the tests write them.
constexpr std::int64_t kShare = 100000000;   // one share in quantity_e8
constexpr std::int64_t kUnit = 1000000;      // one currency unit in price_e6

}  // namespace tessary::invest::testing
