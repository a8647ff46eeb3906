// A small ledger for the phone pack tests, written row by row with fixed identifiers so that a
// pack built from it can be compared byte for byte. Helpers cover what the pack reads: accounts
// of every kind, entries with payees and memos, investment rows, schedules, bank links, the
// phone's queue and payee icons. `today` is pinned.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/ledger/transactions.h"
#include "core/money/amounts.h"

namespace tessary::mobile::testing {

inline Date day(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}
inline constexpr const char* kStamp = "2026-01-01T00:00:00.000Z";

// One posting: account, amount, and what investment rows and statuses need.
struct Leg {
  std::string account;
  std::int64_t amount = 0;
  std::string status = "";
  std::optional<std::string> security;
  std::optional<std::int64_t> quantity_e8;
  std::optional<std::int64_t> price_e6;
  std::optional<std::int64_t> home_amount;
  std::optional<std::string> memo;
};

class PackLedger : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::open_in_memory();
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db_ = std::move(*opened);
  }

  void exec(const std::string& sql) {
    auto r = db_.exec_batch(sql);
    ASSERT_TRUE(r.ok()) << sql << ": " << r.error().display();
  }

  // An account with a fixed id; `order` fixes its place in the account list.
  std::string account(const std::string& id, const std::string& name, const std::string& kind, std::int64_t order = 0,
                      const std::string& currency = "USD", std::optional<std::string> parent = std::nullopt) {
    auto r = db_.execute(
        "INSERT INTO accounts(id, name, kind, currency, parent_id, sort_order, created_at, modified_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
        id, name, kind, currency, parent, order, kStamp);
    EXPECT_TRUE(r.ok()) << name << ": " << r.error().display();
    return id;
  }
  void set_flag(const std::string& id, const std::string& column) {
    auto r = db_.execute("UPDATE accounts SET " + column + " = 1 WHERE id = ?1", id);
    EXPECT_TRUE(r.ok()) << r.error().display();
  }

  std::string security(const std::string& id, const std::string& name, std::optional<std::string> symbol) {
    auto r =
        db_.execute("INSERT INTO securities(id, name, symbol, created_at, modified_at) VALUES (?1, ?2, ?3, ?4, ?4)", id,
                    name, symbol, kStamp);
    EXPECT_TRUE(r.ok()) << r.error().display();
    return id;
  }

  // An entry with a fixed id; postings get ids "{id}.{seq}". Entries are created in call order.
  std::string entry(const std::string& id, const std::string& date, std::optional<std::string> payee,
                    const std::vector<Leg>& legs, std::optional<std::string> memo = std::nullopt,
                    std::optional<std::string> action = std::nullopt) {
    std::optional<std::string> payee_id;
    if (payee) {
      auto made = ledger::payee_id_for_name(db_, *payee);
      EXPECT_TRUE(made.ok()) << made.error().display();
      if (made.ok()) payee_id = *made;
    }
    const std::string created = "2026-01-01T00:00:" + std::to_string(10 + created_++) + ".000Z";
    auto t = db_.execute(
        "INSERT INTO transactions(id, date, payee_id, memo, action, created_at, modified_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
        id, date, payee_id, memo, action, created);
    EXPECT_TRUE(t.ok()) << t.error().display();
    std::int64_t seq = 0;
    for (const Leg& leg : legs) {
      auto p = db_.execute(
          "INSERT INTO postings(id, transaction_id, account_id, seq, date, amount, status, security_id, "
          "quantity_e8, price_e6, home_amount, memo) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
          id + "." + std::to_string(seq), id, leg.account, seq, date, leg.amount, leg.status, leg.security,
          leg.quantity_e8, leg.price_e6, leg.home_amount, leg.memo);
      EXPECT_TRUE(p.ok()) << p.error().display();
      ++seq;
    }
    return id;
  }

  void schedule(const std::string& id, const std::string& name, const std::string& account, const std::string& next,
                std::int64_t amount, std::int64_t lead_days, std::optional<std::string> payee = std::nullopt) {
    auto r = db_.execute(
        "INSERT INTO schedules(id, name, account_id, payee, amount, legs, frequency, next_date, anchor_day, "
        "lead_days, created_at, modified_at) VALUES (?1, ?2, ?3, ?4, ?5, '[]', 'monthly', ?6, 1, ?7, ?8, ?8)",
        id, name, account, payee, amount, next, lead_days, kStamp);
    EXPECT_TRUE(r.ok()) << r.error().display();
  }

  // A bank link feeding `account`, with what the bank last reported.
  void link(const std::string& source_account, const std::string& account, std::optional<std::int64_t> current,
            std::optional<std::string> as_of, bool enabled = true, std::optional<std::string> type = std::nullopt,
            std::optional<std::int64_t> available = std::nullopt) {
    auto r = db_.execute(
        "INSERT INTO link_accounts(source, item_label, source_account_id, name, account_id, enabled, bank_type, "
        "bank_current, bank_available, bank_as_of) VALUES ('plaid', 'Bank', ?1, ?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        source_account, account, enabled, type, current, available, as_of);
    EXPECT_TRUE(r.ok()) << r.error().display();
  }

  void phone_taken(const std::string& native_id, const std::string& imported_at) {
    auto r = db_.execute("INSERT INTO imported_ids(source, native_id, imported_at) VALUES ('phone', ?1, ?2)", native_id,
                         imported_at);
    EXPECT_TRUE(r.ok()) << r.error().display();
  }
  void phone_waiting(const std::string& native_id, const std::string& account, const std::string& state,
                     const std::string& fetched_at) {
    auto r = db_.execute(
        "INSERT INTO pending_txns(id, source, native_id, source_account_id, account_id, date, amount, description, "
        "state, fetched_at) VALUES (?1, 'phone', ?1, ?2, ?2, '2026-06-01', -100, 'phone entry', ?3, ?4)",
        native_id, account, state, fetched_at);
    EXPECT_TRUE(r.ok()) << r.error().display();
  }

  void payee_icon(const std::string& payee, std::optional<std::string> logo, std::optional<std::string> mime) {
    auto id = ledger::payee_id_for_name(db_, payee);
    ASSERT_TRUE(id.ok());
    auto r = db_.execute(
        "INSERT INTO payee_icons(payee_id, name, logo_b64, mime, source, fetched_at) VALUES (?1, ?2, ?3, ?4, 'file', "
        "?5)",
        *id, payee, logo, mime, kStamp);
    EXPECT_TRUE(r.ok()) << r.error().display();
  }

  // The ledger the golden pack is made from: every account kind, a closed, a hidden and a
  // separate account, a foreign currency, a transfer, a split, investment rows and bills at 45 and
  // 46 days from `today_`.
  void fill_golden() {
    account("a01-checking", "Checking", "checking", 1);
    account("a02-savings", "Savings", "savings", 2);
    account("a03-card", "Visa", "credit", 3);
    account("a04-wallet", "Wallet", "cash", 4);
    account("a05-broker", "Brokerage", "brokerage", 5);
    account("a06-ira", "IRA", "retirement", 6);
    account("a07-house", "House", "asset", 7);
    account("a08-owed", "Owed", "liability", 8);
    account("a09-mortgage", "Mortgage", "loan", 9);
    account("a10-euro", "Euro Account", "checking", 10, "EUR");
    account("a11-closed", "Old Checking", "checking", 11);
    set_flag("a11-closed", "closed");
    account("a12-hidden", "Hidden Savings", "savings", 12);
    set_flag("a12-hidden", "hidden");
    account("a13-kids", "Kids Fund", "savings", 13);
    set_flag("a13-kids", "separate");
    account("c01-food", "Food", "expense");
    account("c02-groceries", "Groceries", "expense", 0, "USD", "c01-food");
    account("c03-salary", "Salary", "income");
    account("c04-dividends", "Dividends", "income");
    account("c05-utilities", "utilities", "expense");
    security("s01-acme", "Acme Corp", "ACME");
    security("s02-fund", "Plain Fund", std::nullopt);

    entry("t01", "2026-06-01", "Employer", {{"a01-checking", 300000}, {"c03-salary", -300000}});
    entry("t02", "2026-06-02", "Grocer", {{"a01-checking", -5000, "c"}, {"c02-groceries", 5000}}, "weekly shop");
    entry("t03", "2026-06-03", std::nullopt, {{"a01-checking", -10000, "R"}, {"a02-savings", 10000}});
    entry("t04", "2026-06-04", " grocer ",
          {{"a01-checking", -8000, "", {}, {}, {}, {}, std::string("split memo")},
           {"c02-groceries", 5000},
           {"c05-utilities", 3000}});
    entry("t05", "2026-06-05", "Note \"quoted\"\ttab", {{"a01-checking", 0}});
    entry("t06", "2026-06-06", "Café", {{"a10-euro", -2000, "", {}, {}, {}, -2200}, {"c01-food", 2200}});
    entry("t07", "2026-06-07", "Employer", {{"a11-closed", 1000}, {"c03-salary", -1000}});
    entry("t08", "2026-06-07", "Employer", {{"a12-hidden", 500}, {"c03-salary", -500}});
    entry("t09", "2026-06-07", "Employer", {{"a13-kids", 700}, {"c03-salary", -700}});
    entry("t10", "2026-06-08", std::nullopt,
          {{"a05-broker", -100000}, {"a05-broker", 100000, "", std::string("s01-acme"), 1000000000, 100000000}},
          std::nullopt, "Buy");
    entry("t11", "2026-06-09", std::nullopt,
          {{"a05-broker", 1500, "c", std::string("s01-acme")}, {"c04-dividends", -1500}}, std::nullopt, "Div");
    entry("t12", "2026-06-10", std::nullopt, {{"a05-broker", 200000}, {"a01-checking", -200000}}, std::nullopt, "XIn");
    entry("t13", "2026-06-11", std::nullopt,
          {{"a06-ira", -50000}, {"a06-ira", 50000, "", std::string("s02-fund"), 500000000, 100000000}}, std::nullopt,
          "Buy");
    entry("t14", "2026-06-12", "Grocer", {{"a03-card", -2500}, {"c02-groceries", 2500}});
    entry("t15", "2026-01-02", "Builder",
          {{"a07-house", 50000000}, {"a09-mortgage", -40000000}, {"a01-checking", -10000000}});
    entry("t16", "2026-02-01", "Employer", {{"a01-checking", 20000000}, {"c03-salary", -20000000}});

    schedule("b01", "Rent", "a01-checking", "2026-07-30", -150000, 3, "Landlord");  // today + 45
    schedule("b02", "Gym", "a01-checking", "2026-07-31", -4000, 7);                 // today + 46
    schedule("b03", "Water", "a01-checking", "2026-06-01", -3000, 0, "City");       // overdue

    link("acc-1", "a01-checking", 10193000, std::string("2026-06-14T08:00:00Z"));
    link("acc-2", "a02-savings", std::nullopt, std::string("2026-06-13T08:00:00Z"));

    phone_taken("p-old", "2026-03-16T23:59:59.000Z");   // 91 days before today
    phone_taken("p-edge", "2026-03-17T00:00:00.000Z");  // 90 days before today
    phone_taken("p-skip", "2026-06-10T10:00:00.000Z");
    phone_waiting("p-edge", "a01-checking", "new", "2026-06-10T09:00:00.000Z");
    phone_waiting("p-skip", "a01-checking", "skipped", "2026-06-10T10:00:00.000Z");

    payee_icon("GROCER", std::string("aWNvbg=="), std::nullopt);
    payee_icon("Stranger", std::string("eA=="), std::string("image/svg+xml"));
  }

  db::LedgerDb db_;
  Date today_ = day(2026, 6, 15);
  int created_ = 0;
};

}  // namespace tessary::mobile::testing
