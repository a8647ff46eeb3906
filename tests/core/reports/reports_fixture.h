// A small in-memory ledger for the report tests: accounts and categories by name, and entries
// written straight into the tables with the payee, memo, action, status, home amount and shares
// each case needs (the ledger's own save rules are not under test here).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/ledger/accounts.h"
#include "core/money/amounts.h"
#include "core/reports/filter.h"
#include "core/reports/side_reads.h"
#include "tests/core/support/ledger_fixture.h"
#include "tests/support/temp_dir.h"

namespace tessary::reports::testing {

inline Date ymd(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// One posting of a test entry, by account name.
struct Leg {
  std::string account;
  std::int64_t amount = 0;
  std::string status;                       // "", "c" or "R"
  std::optional<std::int64_t> home_amount;  // home value of a foreign posting
  std::optional<std::string> memo;
  std::optional<std::string> security;      // security name (made on first use)
  std::optional<std::int64_t> quantity_e8;
  std::optional<std::int64_t> price_e6;
};

inline Leg leg(std::string account, std::int64_t amount) {
  Leg l;
  l.account = std::move(account);
  l.amount = amount;
  return l;
}
inline Leg with_status(Leg l, std::string status) {
  l.status = std::move(status);
  return l;
}
inline Leg with_home(Leg l, std::int64_t home) {
  l.home_amount = home;
  return l;
}
inline Leg with_memo(Leg l, std::string memo) {
  l.memo = std::move(memo);
  return l;
}
inline Leg shares_of(std::string account, std::string security, std::int64_t quantity_e8, std::int64_t amount,
                     std::optional<std::int64_t> price_e6 = std::nullopt) {
  Leg l = leg(std::move(account), amount);
  l.security = std::move(security);
  l.quantity_e8 = quantity_e8;
  l.price_e6 = price_e6;
  return l;
}

// One test entry.
struct Entry {
  Entry(std::string date, std::vector<Leg> legs, std::optional<std::string> payee = std::nullopt,
        std::optional<std::string> memo = std::nullopt, std::optional<std::string> action = std::nullopt)
      : date(std::move(date)), legs(std::move(legs)), payee(std::move(payee)), memo(std::move(memo)),
        action(std::move(action)) {}
  std::string date;
  std::vector<Leg> legs;
  std::optional<std::string> payee;   // payee name (made on first use)
  std::optional<std::string> memo;    // the transaction's memo
  std::optional<std::string> action;  // the transaction's action
};

class ReportsTest : public ::testing::Test {
 protected:
  // Creates an account or category (under `parent`, by name) and remembers it by name.
  std::string account(const std::string& name, ledger::AccountKind kind, const std::string& currency = "USD",
                      const std::optional<std::string>& parent = std::nullopt) {
    std::optional<std::string> parent_id;
    if (parent) parent_id = ids_.at(*parent);
    const std::string id = tessary::testing::add_account(db_, name, kind, currency, parent_id);
    const std::string key = parent ? *parent + ":" + name : name;
    ids_[key] = id;
    return id;
  }
  const std::string& id(const std::string& name) const { return ids_.at(name); }

  std::string security(const std::string& name, const std::optional<std::string>& symbol = std::nullopt) {
    if (auto found = securities_.find(name); found != securities_.end()) return found->second;
    const std::string sid = *ledger::new_id();
    const std::string stamp = ledger::now_stamp();
    auto r = db_.execute(
        "INSERT INTO securities(id, name, symbol, created_at, modified_at) VALUES (?1, ?2, ?3, ?4, ?4)", sid, name,
        symbol, stamp);
    EXPECT_TRUE(r.ok()) << r.error().display();
    securities_[name] = sid;
    return sid;
  }
  // The name a test gave the security of this id.
  std::string security_name_for(const std::string& sid) const {
    for (const auto& [name, known] : securities_) {
      if (known == sid) return name;
    }
    return sid;
  }
  void price(const std::string& security_name, const std::string& date, std::int64_t price_e6,
             const std::string& source = "typed") {
    auto r = db_.execute("INSERT OR REPLACE INTO prices(security_id, date, price_e6, source) VALUES (?1, ?2, ?3, ?4)",
                         security(security_name), date, price_e6, source);
    EXPECT_TRUE(r.ok()) << r.error().display();
  }

  std::string payee_id(const std::string& name) {
    if (auto found = payees_.find(name); found != payees_.end()) return found->second;
    const std::string pid = *ledger::new_id();
    const std::string stamp = ledger::now_stamp();
    auto r = db_.execute("INSERT INTO payees(id, name, created_at, modified_at) VALUES (?1, ?2, ?3, ?3)", pid, name,
                         stamp);
    EXPECT_TRUE(r.ok()) << r.error().display();
    payees_[name] = pid;
    return pid;
  }

  // Writes the entry with its postings in the order listed; returns the transaction id.
  std::string add(const Entry& e) {
    const std::string txn = *ledger::new_id();
    const std::string stamp = ledger::now_stamp();
    std::optional<std::string> payee;
    if (e.payee) payee = payee_id(*e.payee);
    auto inserted = db_.execute(
        "INSERT INTO transactions(id, date, payee_id, memo, action, created_at, modified_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
        txn, e.date, payee, e.memo, e.action, stamp);
    EXPECT_TRUE(inserted.ok()) << inserted.error().display();
    std::int64_t seq = 0;
    for (const Leg& l : e.legs) {
      std::optional<std::string> sid;
      if (l.security) sid = security(*l.security);
      auto row = db_.execute(
          "INSERT INTO postings(id, transaction_id, account_id, seq, date, amount, status, home_amount, memo, "
          "security_id, quantity_e8, price_e6) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
          *ledger::new_id(), txn, ids_.at(l.account), seq++, e.date, l.amount, l.status, l.home_amount, l.memo, sid,
          l.quantity_e8, l.price_e6);
      EXPECT_TRUE(row.ok()) << l.account << ": " << row.error().display();
    }
    return txn;
  }

  void clear_entries() { ASSERT_TRUE(db_.exec_batch("DELETE FROM postings; DELETE FROM transactions;").ok()); }

  db::LedgerDb db_ = tessary::testing::open_ledger();
  std::map<std::string, std::string> ids_;
  std::map<std::string, std::string> securities_;
  std::map<std::string, std::string> payees_;
};

// Shares and prices as the tests write them.
constexpr std::int64_t kShare = 100000000;  // one share in quantity_e8
constexpr std::int64_t kUnit = 1000000;     // one currency unit in price_e6

// A report fixture whose ledger is a file, with a second connection on it, so that reads side by
// side and writes elsewhere reach the same ledger.
template <typename Base>
class OnFile : public Base {
 protected:
  void SetUp() override {
    path_ = dir_.file("ledger.db");
    for (db::LedgerDb* connection : {&this->db_, &other_}) {
      auto opened = db::open_file(path_);
      ASSERT_TRUE(opened.ok()) << opened.error().display();
      *connection = std::move(*opened);
    }
    Base::SetUp();
  }

  // Reads side by side on connections of the file: `on_open` runs before each opens, and with
  // `open_fails` none opens.
  SideReaders side(std::size_t parts, std::function<void()> on_open = {}, bool open_fails = false) {
    return {[path = path_, on_open = std::move(on_open), open_fails]() -> Result<std::shared_ptr<db::LedgerDb>> {
              if (on_open) on_open();
              if (open_fails) return CoreError::io_message("no connection here");
              ASSIGN_OR_RETURN(db::LedgerDb opened, db::open_file(path));
              return std::make_shared<db::LedgerDb>(std::move(opened));
            },
            parts};
  }

  tessary::testing::TempDir dir_;
  std::string path_;
  db::LedgerDb other_ = tessary::testing::open_ledger();  // another connection on the file
};

}  // namespace tessary::reports::testing
