#include "core/ledger/balances.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>

#include "core/rates/exchange.h"
#include "tests/core/support/ledger_fixture.h"
#include "tests/support/temp_dir.h"

namespace tessary::ledger {
namespace {

using testing::add_account;
using testing::add_rate;
using testing::add_transaction;
using testing::open_ledger;
using testing::posting;
using testing::priced;
using testing::shares;

const Date kToday = *parse_date("2024-06-15");

const AccountBalance* entry_for(const std::vector<AccountBalance>& list, const std::string& id) {
  for (const AccountBalance& b : list) {
    if (b.account.id == id) return &b;
  }
  ADD_FAILURE() << "account " << id << " is not listed";
  return nullptr;
}

std::vector<AccountBalance> balances(db::LedgerDb& db) {
  auto list = account_balances_as_of(db, kToday);
  EXPECT_TRUE(list.ok()) << list.error().display();
  return list.ok() ? std::move(*list) : std::vector<AccountBalance>{};
}

TEST(AccountBalances, SumsByStatus) {
  db::LedgerDb db = open_ledger();
  const std::string bank = add_account(db, "Bank", AccountKind::Checking);
  const std::string empty = add_account(db, "Empty", AccountKind::Savings);
  const std::string food = add_account(db, "Food", AccountKind::Expense);
  add_transaction(db, "2024-01-02", {posting(bank, -1000, "R"), posting(food, 1000)});
  add_transaction(db, "2024-01-03", {posting(bank, -200, "c"), posting(food, 200)});
  add_transaction(db, "2024-01-04", {posting(bank, 5000), posting(food, -5000)});

  const std::vector<AccountBalance> list = balances(db);
  ASSERT_EQ(list.size(), 3u);
  const AccountBalance* b = entry_for(list, bank);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->balance, 3800);
  EXPECT_EQ(b->home_balance, 3800);
  EXPECT_EQ(b->cleared_balance, -1200);
  EXPECT_EQ(b->reconciled_balance, -1000);
  EXPECT_EQ(b->reconciled_through, "2024-01-02");

  const AccountBalance* e = entry_for(list, empty);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->balance, 0);
  EXPECT_EQ(e->home_balance, 0);
  EXPECT_EQ(e->cleared_balance, 0);
  EXPECT_EQ(e->reconciled_balance, 0);
  EXPECT_FALSE(e->reconciled_through);

  const AccountBalance* f = entry_for(list, food);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->balance, -3800);
  EXPECT_FALSE(f->reconciled_through);  // categories have no reconcile date
}

// A foreign balance-sheet account is valued at the latest rate on or before today; with no rate
// for its pair at all, by the home amounts of its postings. Categories are never converted.
TEST(AccountBalances, ValuesForeignAccountsAtTodaysRate) {
  struct Row {
    const char* name;
    std::vector<std::tuple<std::string, std::string, std::string, std::int64_t>> rates;  // base, quote, date, rate
    std::int64_t euro_home;
    std::int64_t yen_home;
  };
  const Row rows[] = {
      {"latest rate on or before today",
       {{"USD", "EUR", "2024-06-01", 800000000},
        {"USD", "EUR", "2024-06-14", 920000000},
        {"USD", "EUR", "2024-06-16", 500000000},
        {"USD", "JPY", "2024-01-01", 150000000000}},
       11413,   // 10500 euro cents / 0.92
       10000},  // 15000 yen / 150, into cents
      {"only a rate after today: the earliest", {{"USD", "EUR", "2024-07-01", 500000000}}, 21000, -1},
      // 10500 for the priced posting and 500 for the one without a home amount
      {"no rate: the postings' home amounts", {}, 11000, -1},
      {"a reversed pair is not a rate", {{"EUR", "USD", "2024-06-01", 1100000000}}, 11000, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    db::LedgerDb db = open_ledger();
    const std::string euro = add_account(db, "Euro", AccountKind::Checking, "EUR");
    const std::string yen = add_account(db, "Yen", AccountKind::Cash, "JPY");
    const std::string travel = add_account(db, "Travel", AccountKind::Expense, "EUR");
    const std::string bank = add_account(db, "Bank", AccountKind::Checking);
    add_transaction(db, "2024-02-01", {priced(euro, 10000, 10500, "fixed"), posting(bank, -10500)});
    add_transaction(db, "2024-02-01", {priced(yen, 15000, 9000, "lookup"), posting(bank, -9000)});
    add_transaction(db, "2024-02-02", {priced(travel, 300, 330, "fixed"), posting(bank, -330)});
    add_transaction(db, "2024-02-03", {posting(euro, 500), posting(bank, -500)});
    for (const auto& [base, quote, date, rate] : row.rates) add_rate(db, base, quote, date, rate);

    const std::vector<AccountBalance> list = balances(db);
    const AccountBalance* e = entry_for(list, euro);
    const AccountBalance* y = entry_for(list, yen);
    const AccountBalance* t = entry_for(list, travel);
    ASSERT_TRUE(e && y && t);
    EXPECT_EQ(e->balance, 10500);
    EXPECT_EQ(e->home_balance, row.euro_home);
    EXPECT_EQ(y->home_balance, row.yen_home < 0 ? 9000 : row.yen_home);
    EXPECT_EQ(t->home_balance, 330);
  }
}

TEST(AccountBalances, ForeignAccountInACurrencyWithoutRowFailsOnlyWhenItHasARate) {
  db::LedgerDb db = open_ledger();
  ASSERT_TRUE(db.exec_batch("PRAGMA foreign_keys = OFF").ok());
  const std::string odd = add_account(db, "Odd", AccountKind::Checking);
  ASSERT_TRUE(db.execute("UPDATE accounts SET currency = 'XYZ' WHERE id = ?1", odd).ok());
  EXPECT_TRUE(account_balances_as_of(db, kToday).ok());
  add_rate(db, "USD", "XYZ", "2024-01-01", 2000000000);
  auto failed = account_balances_as_of(db, kToday);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display(), "not found: currency XYZ");
}

// Until holdings are valued, an investment account is worth its cash; its cleared and reconciled
// sums still count every posting, shares included.
TEST(AccountBalances, InvestmentAccountIsWorthItsCash) {
  db::LedgerDb db = open_ledger();
  const std::string broker = add_account(db, "Broker", AccountKind::Brokerage);
  const std::string bank = add_account(db, "Bank", AccountKind::Checking);
  add_transaction(db, "2024-01-02", {posting(broker, 10000, "R"), posting(bank, -10000, "R")});
  add_transaction(db, "2024-01-03", {posting(broker, -6000, "c"), shares(broker, 6000, 50'00000000, "c")});

  const std::vector<AccountBalance> list = balances(db);
  const AccountBalance* b = entry_for(list, broker);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->balance, 4000);
  EXPECT_EQ(b->home_balance, 4000);
  EXPECT_EQ(b->cleared_balance, 10000);
  EXPECT_EQ(b->reconciled_balance, 10000);
}

// The list costs a fixed number of statements per account, whatever the number of postings.
TEST(AccountBalances, StatementCountDoesNotGrowWithPostings) {
  auto count_statements = [](int postings_per_account) {
    db::LedgerDb db = open_ledger();
    const std::string bank = add_account(db, "Bank", AccountKind::Checking);
    const std::string euro = add_account(db, "Euro", AccountKind::Savings, "EUR");
    const std::string broker = add_account(db, "Broker", AccountKind::Retirement);
    const std::string food = add_account(db, "Food", AccountKind::Expense);
    add_rate(db, "USD", "EUR", "2024-01-01", 900000000);
    for (int i = 0; i < postings_per_account; ++i) {
      add_transaction(db, "2024-01-02", {posting(bank, -100, i % 2 ? "R" : ""), posting(food, 100)});
      add_transaction(db, "2024-01-03", {priced(euro, 90, 100, "lookup"), posting(broker, -100, "c")});
    }
    int statements = 0;
    sqlite3_trace_v2(
        db.raw(), SQLITE_TRACE_STMT,
        [](unsigned, void* counter, void*, void*) {
          ++*static_cast<int*>(counter);
          return 0;
        },
        &statements);
    EXPECT_TRUE(account_balances_as_of(db, kToday).ok());
    sqlite3_trace_v2(db.raw(), 0, nullptr, nullptr);
    return statements;
  };
  const int few = count_statements(2);
  EXPECT_GT(few, 0);
  EXPECT_EQ(few, count_statements(60));
}

TEST(RateOn, LatestOnOrBeforeElseEarliestOnlyAsAsked) {
  db::LedgerDb db = open_ledger();
  add_rate(db, "USD", "EUR", "2024-01-02", 910000000);
  add_rate(db, "USD", "EUR", "2024-01-05", 920000000);
  add_rate(db, "EUR", "GBP", "2024-01-01", 850000000);
  struct Row {
    const char* name;
    const char* base;
    const char* quote;
    const char* day;
    std::optional<std::pair<std::int64_t, const char*>> rate;
  };
  const Row rows[] = {
      {"between two rates", "USD", "EUR", "2024-01-04", std::pair{910000000, "2024-01-02"}},
      {"on the day", "USD", "EUR", "2024-01-05", std::pair{920000000, "2024-01-05"}},
      {"before the first: the earliest", "USD", "EUR", "2023-12-31", std::pair{910000000, "2024-01-02"}},
      {"after the last", "USD", "EUR", "2024-02-01", std::pair{920000000, "2024-01-05"}},
      {"reverse pair not read", "EUR", "USD", "2024-01-04", std::nullopt},
      {"itself, nothing read", "GBP", "GBP", "2020-02-29", std::pair{1000000000, "2020-02-29"}},
      {"no rate", "USD", "JPY", "2024-01-04", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto rate = rates::rate_on(db, row.base, row.quote, *parse_date(row.day));
    ASSERT_TRUE(rate.ok()) << rate.error().display();
    ASSERT_EQ(rate->has_value(), row.rate.has_value());
    if (row.rate) {
      EXPECT_EQ((*rate)->rate_e9, row.rate->first);
      EXPECT_EQ(format_date((*rate)->date), row.rate->second);
    }
  }
  add_rate(db, "USD", "ILS", "2024-1-9", 3600000000);
  auto bad = rates::rate_on(db, "USD", "ILS", kToday);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().display(), "invalid date '2024-1-9'");
}

TEST(ConvertDiv, RoundsHalfAwayFromZeroAcrossDecimals) {
  struct Row {
    const char* name;
    std::int64_t amount;
    std::uint32_t from;
    std::uint32_t to;
    std::int64_t rate_e9;
    std::int64_t result;
  };
  const Row rows[] = {
      {"half up", 5, 2, 2, 2000000000, 3},
      {"half down for negatives", -5, 2, 2, 2000000000, -3},
      {"below half", 4, 2, 2, 3000000000, 1},
      {"zero rate", 12345, 2, 2, 0, 0},
      {"negative rate", 12345, 2, 2, -1, 0},
      {"euro cents to dollar cents", 10000, 2, 2, 920000000, 10870},
      {"yen to dollar cents", 15000, 0, 2, 150000000000, 10000},
      {"dollar cents to yen", 10000, 2, 0, 6666666667, 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(rates::convert_div(row.amount, row.from, row.to, row.rate_e9), row.result);
  }
}

TEST(ReconcileDates, LastReconciledBeforeFirstOpenCappedByStatement) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> postings;  // date, status; amounts are 100
    std::optional<std::string> zero_open;                        // date of an open posting of amount 0
    std::optional<std::string> statement;                       // last statement date
    std::optional<std::string> through;
  };
  const Row rows[] = {
      {"open posting between", {{"2024-03-01", "R"}, {"2024-03-05", ""}, {"2024-03-10", "R"}}, {}, "2024-03-31",
       "2024-03-01"},
      {"cleared counts as open", {{"2024-03-01", "R"}, {"2024-03-05", "c"}, {"2024-03-10", "R"}}, {}, {},
       "2024-03-01"},
      {"all reconciled", {{"2024-03-01", "R"}, {"2024-03-10", "R"}}, {}, "2024-03-31", "2024-03-10"},
      {"statement earlier", {{"2024-03-01", "R"}, {"2024-03-10", "R"}}, {}, "2024-03-08", "2024-03-08"},
      {"open zero ignored", {{"2024-03-01", "R"}, {"2024-03-10", "R"}}, "2024-03-05", {}, "2024-03-10"},
      {"statement only", {{"2024-03-05", ""}}, {}, "2024-02-29", "2024-02-29"},
      {"open first", {{"2024-03-01", ""}, {"2024-03-10", "R"}}, {}, {}, std::nullopt},
      {"nothing", {}, {}, {}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    db::LedgerDb db = open_ledger();
    const std::string bank = add_account(db, "Bank", AccountKind::Checking);
    const std::string food = add_account(db, "Food", AccountKind::Expense);
    for (const auto& [date, status] : row.postings) {
      add_transaction(db, date, {posting(bank, -100, status), posting(food, 100, "R")});
    }
    if (row.zero_open) add_transaction(db, *row.zero_open, {posting(bank, 0), posting(food, 0)});
    if (row.statement) {
      ASSERT_TRUE(db.execute("INSERT INTO reconciliations(id, account_id, statement_date, ending_balance, created_at) "
                             "VALUES ('r1', ?1, ?2, 0, 'now'), ('r0', ?1, '2000-01-01', 0, 'now')",
                             bank, *row.statement)
                      .ok());
    }
    auto dates = reconcile_dates(db);
    ASSERT_TRUE(dates.ok()) << dates.error().display();
    const auto it = dates->find(bank);
    EXPECT_EQ(it == dates->end() ? std::nullopt : std::optional<std::string>(it->second), row.through);
    EXPECT_FALSE(dates->contains(food));
  }
}

TEST(BalanceOn, CountsTheDayAndCanLeaveOutShareMoves) {
  db::LedgerDb db = open_ledger();
  const std::string broker = add_account(db, "Broker", AccountKind::Brokerage);
  const std::string bank = add_account(db, "Bank", AccountKind::Checking);
  add_transaction(db, "2024-01-02", {posting(broker, 10000), posting(bank, -10000)});
  add_transaction(db, "2024-01-03", {posting(broker, -6000), shares(broker, 6000, 50'00000000)});
  add_transaction(db, "2024-01-04", {shares(broker, 0, 0), posting(bank, 0)});  // a quantity of 0 is cash
  add_transaction(db, "2024-01-05", {posting(broker, 700), posting(bank, -700)});
  struct Row {
    const char* name;
    const char* day;
    bool cash_only;
    std::int64_t sum;
  };
  const Row rows[] = {
      {"before everything", "2024-01-01", false, 0},
      {"the day counts", "2024-01-02", false, 10000},
      {"shares included", "2024-01-04", false, 10000},
      {"cash only", "2024-01-04", true, 4000},
      {"later day", "2024-12-31", true, 4700},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto sum = balance_on(db, broker, *parse_date(row.day), row.cash_only);
    ASSERT_TRUE(sum.ok()) << sum.error().display();
    EXPECT_EQ(*sum, row.sum);
  }
  EXPECT_EQ(*account_total(db, broker), 10700);
  EXPECT_EQ(*account_total(db, "nope"), 0);
}

// The day falls on either side of the middle of the account's history, so that both ways of
// summing run; each must give the plain sum of the postings up to the day.
TEST(BalanceOn, EqualsThePlainSumOnEveryDay) {
  db::LedgerDb db = open_ledger();
  const std::string bank = add_account(db, "Bank", AccountKind::Checking);
  const std::string food = add_account(db, "Food", AccountKind::Expense);
  for (int month = 1; month <= 12; ++month) {
    for (int d = 1; d <= 28; d += 9) {
      char date[11];
      std::snprintf(date, sizeof date, "2024-%02d-%02d", month, d);
      const std::int64_t amount = month * 1000 - d * 37;
      add_transaction(db, date, {posting(bank, -amount, d == 1 ? "R" : ""), posting(food, amount)});
      add_transaction(db, date, {posting(bank, d), posting(food, -d)});
    }
  }
  const std::string plain = "SELECT COALESCE(SUM(amount), 0) FROM postings WHERE account_id = ?1 AND date <= ?2";
  for (Date day = *parse_date("2023-12-30"); day <= *parse_date("2025-01-02");
       day = std::chrono::sys_days(day) + std::chrono::days(1)) {
    SCOPED_TRACE(format_date(day));
    for (const std::string& account : {bank, food}) {
      auto sum = balance_on(db, account, day, false);
      ASSERT_TRUE(sum.ok()) << sum.error().display();
      EXPECT_EQ(*sum, *db.query_one(plain, db::read_int0, account, format_date(day)));
    }
  }
  EXPECT_EQ(*balance_on(db, "nope", kToday, false), 0);
}

// The day's sum is read several ways, by what the connection's memo holds (nothing, the account
// list's totals, the register's days) and inside transactions (reading only, or after a write not
// yet committed); each must be the plain sum of the postings up to the day as the connection sees
// them.
TEST(BalanceOn, EqualsThePlainSumWhateverTheMemoHolds) {
  testing::TempDir dir;
  auto opened = db::open_file(dir.file("ledger.db"));
  ASSERT_TRUE(opened.ok()) << opened.error().display();
  db::LedgerDb db = std::move(*opened);
  const std::string bank = add_account(db, "Bank", AccountKind::Checking);
  const std::string food = add_account(db, "Food", AccountKind::Expense);
  for (int month = 1; month <= 12; ++month) {
    char date[11];
    std::snprintf(date, sizeof date, "2024-%02d-%02d", month, month + 3);
    add_transaction(db, date, {posting(bank, -month * 100), posting(food, month * 100)});
  }
  const std::string plain = "SELECT COALESCE(SUM(amount), 0) FROM postings WHERE account_id = ?1 AND date <= ?2";
  auto expect_every_day = [&] {
    for (const char* day : {"2023-12-31", "2024-01-04", "2024-03-01", "2024-06-09", "2024-10-13", "2024-11-30",
                            "2024-12-15", "2025-01-01"}) {
      SCOPED_TRACE(day);
      auto sum = balance_on(db, bank, *parse_date(day), false);
      ASSERT_TRUE(sum.ok()) << sum.error().display();
      EXPECT_EQ(*sum, *db.query_one(plain, db::read_int0, bank, std::string(day)));
    }
  };
  struct Step {
    const char* name;
    std::function<void()> before;
  };
  const Step steps[] = {
      {"nothing kept", [] {}},
      {"the account list's totals kept", [&] { ASSERT_TRUE(account_balances(db).ok()); }},
      {"the register's days kept",
       [&] {
         ASSERT_TRUE(internal::with_account_days(db, bank, [](const internal::AccountDays&) -> Result<void> {
                       return Ok();
                     }).ok());
       }},
      {"inside a reading transaction", [&] { ASSERT_TRUE(db.exec_batch("BEGIN").ok()); }},
      {"after a write in that transaction",
       [&] { add_transaction(db, "2024-06-20", {posting(bank, -7777), posting(food, 7777)}); }},
      {"after its rollback", [&] { ASSERT_TRUE(db.exec_batch("ROLLBACK").ok()); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.before();
    expect_every_day();
  }
}

// An account whose sums leave the 64-bit integers has no figure in the kept account list; a day's
// sum of it must report the overflow, not count the later postings off a total of 0.
TEST(BalanceOn, AnAccountBeyondRangeReportsTheOverflow) {
  testing::TempDir dir;
  auto opened = db::open_file(dir.file("ledger.db"));
  ASSERT_TRUE(opened.ok()) << opened.error().display();
  db::LedgerDb db = std::move(*opened);
  const std::string bank = add_account(db, "Bank", AccountKind::Checking);
  const std::string food = add_account(db, "Food", AccountKind::Expense);
  constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
  add_transaction(db, "2001-01-01", {posting(bank, kHuge), posting(food, -kHuge)});
  add_transaction(db, "2001-01-02", {posting(bank, kHuge), posting(food, -kHuge)});
  add_transaction(db, "2024-06-01", {posting(bank, 5), posting(food, -5)});
  auto list = account_balances(db);
  ASSERT_TRUE(list.ok()) << list.error().display();
  const AccountBalance* b = entry_for(*list, bank);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->error.has_value());
  auto sum = balance_on(db, bank, *parse_date("2024-05-01"), false);
  ASSERT_FALSE(sum.ok());
  EXPECT_NE(sum.error().display().find("integer overflow"), std::string::npos) << sum.error().display();
}

// A new connection on `path`, whose memo has read nothing yet, and the memo's mark.
void open_with_mark(const std::string& path, db::LedgerDb& db, internal::MemoMark& mark) {
  auto opened = db::open_file(path);
  ASSERT_TRUE(opened.ok()) << opened.error().display();
  db = std::move(*opened);
  auto taken = internal::memo_mark(db);
  ASSERT_TRUE(taken.ok() && taken->has_value());
  mark = **taken;
}

// The sums are kept with the connection between calls; every kind of change must show at once.
class BalanceMemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("ledger.db");
    auto opened = db::open_file(path_);
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db_ = std::move(*opened);
    bank_ = add_account(db_, "Bank", AccountKind::Checking);
    food_ = add_account(db_, "Food", AccountKind::Expense);
    add_transaction(db_, "2024-01-02", {posting(bank_, -500, "R"), posting(food_, 500)});
  }

  // The bank's balance, cleared sum and total as the list, account_total and balance_on see them.
  void expect_bank(std::int64_t balance, std::int64_t cleared) {
    const std::vector<AccountBalance> list = balances(db_);
    const AccountBalance* b = entry_for(list, bank_);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->balance, balance);
    EXPECT_EQ(b->cleared_balance, cleared);
    EXPECT_EQ(*account_total(db_, bank_), balance);
    EXPECT_EQ(*balance_on(db_, bank_, *parse_date("2099-01-01"), false), balance);
  }

  testing::TempDir dir_;
  std::string path_;
  db::LedgerDb db_;
  std::string bank_, food_;
};

// A transaction that only reads is served the kept figures; once it writes, it sees its own
// rows, and after its rollback the figures are the committed ones again.
TEST_F(BalanceMemoTest, ATransactionSeesItsOwnRowsAndARollbackTheCommittedOnes) {
  expect_bank(-500, -500);
  ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
  expect_bank(-500, -500);
  add_transaction(db_, "2024-01-03", {posting(bank_, -40, "c"), posting(food_, 40)});
  expect_bank(-540, -540);
  ASSERT_TRUE(db_.exec_batch("ROLLBACK").ok());
  expect_bank(-500, -500);
  // Another connection's commit while a transaction of this one is open: the transaction goes on
  // reading its own state; the next read outside it sees the commit.
  ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
  expect_bank(-500, -500);
  {
    auto other = db::open_file(path_);
    ASSERT_TRUE(other.ok()) << other.error().display();
    add_transaction(*other, "2024-01-04", {posting(bank_, -60), posting(food_, 60)});
  }
  expect_bank(-500, -500);
  ASSERT_TRUE(db_.exec_batch("COMMIT").ok());
  expect_bank(-560, -500);
}

TEST_F(BalanceMemoTest, ChangesOnThisConnectionShow) {
  expect_bank(-500, -500);
  add_transaction(db_, "2024-01-03", {posting(bank_, -70), posting(food_, 70)});
  expect_bank(-570, -500);
  ASSERT_TRUE(db_.execute("UPDATE postings SET status = 'c' WHERE amount = -70").ok());
  expect_bank(-570, -570);
  // A deleted transaction takes its postings with it through the foreign key.
  ASSERT_TRUE(db_.execute("DELETE FROM transactions WHERE id = (SELECT transaction_id FROM postings "
                          "WHERE amount = -70)")
                  .ok());
  expect_bank(-500, -500);
}

TEST_F(BalanceMemoTest, ChangesOnAnotherConnectionShow) {
  expect_bank(-500, -500);
  {
    auto other = db::open_file(path_);
    ASSERT_TRUE(other.ok()) << other.error().display();
    add_transaction(*other, "2024-01-03", {posting(bank_, -70), posting(food_, 70)});
  }
  expect_bank(-570, -500);
}

TEST_F(BalanceMemoTest, ARolledBackTransactionLeavesTheCommittedSums) {
  expect_bank(-500, -500);
  ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
  add_transaction(db_, "2024-01-03", {posting(bank_, -70), posting(food_, 70)});
  expect_bank(-570, -500);  // the transaction sees its own rows
  ASSERT_TRUE(db_.exec_batch("ROLLBACK").ok());
  expect_bank(-500, -500);
}

// Days read on a second connection reach the memo only when the ledger did not change between the
// mark and the hand-over; a stale table would misplace every running balance of the register.
TEST_F(BalanceMemoTest, DaysReadElsewhereAreKeptOnlyWhenNothingChanged) {
  enum class Between { Nothing, WriteHere, WriteElsewhere, OtherConnectionsMark };
  const struct {
    const char* name;
    Between between;
    bool kept;
  } cases[] = {
      {"nothing changed", Between::Nothing, true},
      {"a write on this connection", Between::WriteHere, false},
      {"a write on another connection", Between::WriteElsewhere, false},
      {"the mark of another connection", Between::OtherConnectionsMark, false},
  };
  int day = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A write on another connection drops what the memo holds from the case before (this
    // connection's own writes would keep its days up to date); the account list fills its counts.
    {
      auto writer = db::open_file(path_);
      ASSERT_TRUE(writer.ok()) << writer.error().display();
      add_transaction(*writer, "2024-01-0" + std::to_string(day - 7), {posting(bank_, -1), posting(food_, 1)});
    }
    balances(db_);
    auto wanted = internal::days_wanted(db_, 1, std::nullopt);
    ASSERT_TRUE(wanted.ok()) << wanted.error().display();
    ASSERT_TRUE(wanted->has_value());
    internal::MemoMark mark = (*wanted)->mark;
    EXPECT_NE(std::find((*wanted)->accounts.begin(), (*wanted)->accounts.end(), bank_), (*wanted)->accounts.end());

    auto other = db::open_file(path_);
    ASSERT_TRUE(other.ok()) << other.error().display();
    auto days = internal::read_account_days(*other, bank_);
    ASSERT_TRUE(days.ok()) << days.error().display();
    const std::string later = "2024-02-" + std::to_string(day++);
    switch (c.between) {
      case Between::Nothing:
        break;
      case Between::WriteHere:
        add_transaction(db_, later, {posting(bank_, -70), posting(food_, 70)});
        break;
      case Between::WriteElsewhere:
        add_transaction(*other, later, {posting(bank_, -70), posting(food_, 70)});
        break;
      case Between::OtherConnectionsMark: {
        balances(*other);
        auto theirs = internal::days_wanted(*other, 1, std::nullopt);
        ASSERT_TRUE(theirs.ok() && theirs->has_value());
        mark = (*theirs)->mark;
        break;
      }
    }
    auto kept = internal::adopt_account_days(db_, mark, bank_, std::move(*days));
    ASSERT_TRUE(kept.ok()) << kept.error().display();
    EXPECT_EQ(*kept, c.kept);

    // Once kept, the account's days are no longer wanted.
    auto again = internal::days_wanted(db_, 1, bank_);
    ASSERT_TRUE(again.ok() && again->has_value());
    EXPECT_EQ((*again)->accounts.empty(), c.kept);

    // Whatever happened, the sums the register reads are those of the rows as they are now.
    auto plain = db_.query_one("SELECT COALESCE(SUM(amount), 0) FROM postings WHERE account_id = ?1",
                               db::read_int0, bank_);
    ASSERT_TRUE(plain.ok());
    auto sums = internal::sums_before_days(db_, bank_, {"2099-01-01"});
    ASSERT_TRUE(sums.ok()) << sums.error().display();
    EXPECT_EQ(sums->front(), *plain);
  }
}

// An investment account's cash figures read on another connection reach the memo only when
// nothing changed since the mark: the list's cash balance is always that of the rows now.
TEST_F(BalanceMemoTest, InvestmentCashReadElsewhereIsKeptOnlyWhenNothingChanged) {
  const std::string brokerage = add_account(db_, "Broker", AccountKind::Brokerage);
  add_transaction(db_, "2024-01-03", {shares(brokerage, -1000, 500000000), posting(brokerage, 1000, "c")});
  const struct {
    const char* name;
    bool write_between;
    bool kept;
  } cases[] = {
      {"nothing changed", false, true},
      {"a cash posting written meanwhile", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db::LedgerDb fresh;
    internal::MemoMark mark;
    ASSERT_NO_FATAL_FAILURE(open_with_mark(path_, fresh, mark));
    auto cash = internal::read_investment_cash(db_, brokerage);
    ASSERT_TRUE(cash.ok()) << cash.error().display();
    if (c.write_between) add_transaction(db_, "2024-01-04", {posting(brokerage, 250, "c"), posting(food_, -250)});
    auto kept = internal::adopt_investment_cash(fresh, mark, brokerage, *cash);
    ASSERT_TRUE(kept.ok()) << kept.error().display();
    EXPECT_EQ(*kept, c.kept);
    auto want = internal::read_investment_cash(db_, brokerage);
    ASSERT_TRUE(want.ok()) << want.error().display();
    const std::vector<AccountBalance> list = balances(fresh);
    const AccountBalance* b = entry_for(list, brokerage);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->cash_balance, want->cash);
    EXPECT_EQ(b->cash_cleared, want->cleared);
  }
}

// The cash figures read from the indexes equal the reference's pass over the rows: cash and share
// postings of every status, amounts near the limits (left to the reference), and an account
// beyond range, which fails alike.
TEST(InvestmentCash, IndexReadEqualsTheReference) {
  const std::int64_t quarter = std::int64_t{1} << 61;
  const struct {
    const char* name;
    std::vector<testing::TestPosting> legs;  // on the brokerage, each in a transaction of its own
    bool fails;                              // a sum leaves the integers
  } cases[] = {
      {"no postings", {}, false},
      {"cash and shares of every status",
       {posting("B", 10000, "R"), posting("B", -2500, "c"), posting("B", 700), shares("B", -6000, 50'00000000, "c"),
        shares("B", 4000, -20'00000000), shares("B", -300, 1'00000000, "R"), posting("B", -40, "R")},
       false},
      {"shares only", {shares("B", -6000, 50'00000000), shares("B", 6100, -50'00000000, "R")}, false},
      {"uncleared cash only", {posting("B", 5), posting("B", -8)}, false},
      // Too large for the bound of the index read, within the integers in any order.
      {"amounts near the limits", {posting("B", -2 * quarter, "R"), posting("B", 2 * quarter), posting("B", quarter, "c")},
       false},
      {"a share posting near the limits", {shares("B", 3 * quarter, 1), posting("B", 3 * quarter, "c")}, false},
      {"cash beyond the integers", {posting("B", 3 * quarter), posting("B", 3 * quarter, "c"), posting("B", 3 * quarter)},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db::LedgerDb db = open_ledger();
    const std::string broker = add_account(db, "Broker", AccountKind::Brokerage);
    const std::string equity = add_account(db, "Other side", AccountKind::Equity);
    for (testing::TestPosting leg : c.legs) {
      leg.account_id = broker;
      const std::int64_t amount = leg.amount;
      add_transaction(db, "2024-01-02", {leg, posting(equity, amount == std::numeric_limits<std::int64_t>::min() ? 0 : -amount)});
    }
    auto want = internal::read_investment_cash_reference(db, broker);
    auto got = internal::read_investment_cash(db, broker);
    ASSERT_EQ(got.ok(), want.ok()) << (got.ok() ? want.error().display() : got.error().display());
    EXPECT_EQ(!want.ok(), c.fails);
    if (!want.ok()) {
      EXPECT_EQ(got.error().display(), want.error().display());
      continue;
    }
    EXPECT_EQ(got->cash, want->cash);
    EXPECT_EQ(got->cleared, want->cleared);
  }
}

TEST_F(BalanceMemoTest, WarmingReadsTheDaysOfLongRegistersOnly) {
  add_transaction(db_, "2024-01-05", {posting(bank_, -70), posting(food_, 70)});
  const std::string savings = add_account(db_, "Savings", AccountKind::Savings);
  add_transaction(db_, "2024-01-06", {posting(savings, 70), posting(food_, -70)});
  ASSERT_TRUE(warm_sums_memo(db_, 2).ok());
  auto wanted = internal::days_wanted(db_, 1, std::nullopt);
  ASSERT_TRUE(wanted.ok() && wanted->has_value());
  // Bank and Food have two postings or more and were read; Savings has one and waits.
  EXPECT_EQ((*wanted)->accounts, std::vector<std::string>{savings});
}

TEST_F(BalanceMemoTest, OnlyAccountsWithEnoughPostingsWantTheirDays) {
  auto wanted = internal::days_wanted(db_, 2, bank_);
  ASSERT_TRUE(wanted.ok() && wanted->has_value());
  EXPECT_TRUE((*wanted)->accounts.empty());
  add_transaction(db_, "2024-01-05", {posting(bank_, -70), posting(food_, 70)});
  wanted = internal::days_wanted(db_, 2, bank_);
  ASSERT_TRUE(wanted.ok() && wanted->has_value());
  EXPECT_EQ((*wanted)->accounts, std::vector<std::string>{bank_});
  // Inside a caller's transaction the memo is not used, so nothing is wanted.
  ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
  wanted = internal::days_wanted(db_, 2, bank_);
  ASSERT_TRUE(wanted.ok());
  EXPECT_FALSE(wanted->has_value());
  ASSERT_TRUE(db_.exec_batch("ROLLBACK").ok());
}

// This connection's own writes are followed by adding their moves to the memo instead of reading
// every sum again; after each kind of write the figures must be those a fresh connection reads.
TEST_F(BalanceMemoTest, OwnWritesAreFollowedExactly) {
  const std::string brokerage = add_account(db_, "Broker", AccountKind::Brokerage);
  const std::string card = add_account(db_, "Card", AccountKind::Credit);
  add_transaction(db_, "2024-01-04", {shares(brokerage, -1000, 500000000), posting(bank_, 1000, "c")});
  add_transaction(db_, "2024-01-05", {priced(card, -300, -290, "lookup"), posting(food_, 300)});

  // The figures of every account, as this connection and as a fresh one read them.
  auto expect_as_read_afresh = [&] {
    auto fresh = db::open_file(path_);
    ASSERT_TRUE(fresh.ok()) << fresh.error().display();
    const std::vector<AccountBalance> mine = balances(db_);
    const std::vector<AccountBalance> theirs = balances(*fresh);
    ASSERT_EQ(mine.size(), theirs.size());
    for (std::size_t i = 0; i < mine.size(); ++i) {
      SCOPED_TRACE(theirs[i].account.name);
      EXPECT_EQ(mine[i].balance, theirs[i].balance);
      EXPECT_EQ(mine[i].home_balance, theirs[i].home_balance);
      EXPECT_EQ(mine[i].cleared_balance, theirs[i].cleared_balance);
      EXPECT_EQ(mine[i].reconciled_balance, theirs[i].reconciled_balance);
      EXPECT_EQ(mine[i].reconciled_through, theirs[i].reconciled_through);
      EXPECT_EQ(mine[i].postings, theirs[i].postings);
      EXPECT_EQ(mine[i].cash_balance, theirs[i].cash_balance);
      EXPECT_EQ(mine[i].cash_cleared, theirs[i].cash_cleared);
      auto days = internal::sums_before_days(db_, theirs[i].account.id, {"2024-01-04", "2099-01-01"});
      auto plain = fresh->query_one("SELECT COALESCE(SUM(amount), 0) FROM postings WHERE account_id = ?1 "
                                    "AND date < '2024-01-04'",
                                    db::read_int0, theirs[i].account.id);
      ASSERT_TRUE(days.ok() && plain.ok());
      EXPECT_EQ((*days)[0], *plain);
      const auto total = account_total(*fresh, theirs[i].account.id);
      ASSERT_TRUE(total.ok());
      EXPECT_EQ((*days)[1], *total);
      EXPECT_EQ(*account_total(db_, theirs[i].account.id), *total);
      // The whole day table the register pages read, kept across the writes, against a recount.
      auto recounted = internal::read_account_days(*fresh, theirs[i].account.id);
      ASSERT_TRUE(recounted.ok()) << recounted.error().display();
      auto kept = internal::with_account_days(db_, theirs[i].account.id, [&](const internal::AccountDays& d) -> Result<void> {
        EXPECT_EQ(d.text_dates, recounted->text_dates);
        EXPECT_EQ(d.days.size(), recounted->days.size());
        for (std::size_t k = 0; k < std::min(d.days.size(), recounted->days.size()); ++k) {
          SCOPED_TRACE(recounted->days[k].date);
          EXPECT_EQ(d.days[k].date, recounted->days[k].date);
          EXPECT_EQ(d.days[k].sum, recounted->days[k].sum);
          EXPECT_EQ(d.days[k].lines, recounted->days[k].lines);
        }
        return Ok();
      });
      ASSERT_TRUE(kept.ok()) << kept.error().display();
    }
  };

  const struct {
    const char* name;
    const char* sql;
  } writes[] = {
      {"a status set", "UPDATE postings SET status = 'R' WHERE amount = -300"},
      {"an amount changed", "UPDATE postings SET amount = amount * 3 WHERE amount = 300"},
      {"a posting moved to another account", "UPDATE postings SET account_id = (SELECT id FROM accounts "
                                             "WHERE name = 'Card') WHERE amount = 1000"},
      {"a home amount set", "UPDATE postings SET home_amount = -777 WHERE home_amount = -290"},
      {"a date moved earlier", "UPDATE postings SET date = '2024-01-01' WHERE amount = -500"},
      {"a new day before the first", "INSERT INTO postings(id, transaction_id, account_id, seq, date, amount, status) "
                                     "SELECT 'p-early', transaction_id, account_id, 9, '2023-12-30', 40, '' "
                                     "FROM postings WHERE amount = -500"},
      {"a day between two others", "INSERT INTO postings(id, transaction_id, account_id, seq, date, amount, status) "
                                   "SELECT 'p-middle', transaction_id, account_id, 8, '2024-01-03', -40, '' "
                                   "FROM postings WHERE amount = 500"},
      {"a day emptied", "DELETE FROM postings WHERE id = 'p-early'"},
      {"a day moved past the last", "UPDATE postings SET date = '2024-01-07' WHERE id = 'p-middle'"},
      {"shares taken off a cash line", "UPDATE postings SET quantity_e8 = NULL WHERE quantity_e8 IS NOT NULL"},
      {"a transaction deleted with its postings", "DELETE FROM transactions WHERE id = (SELECT transaction_id "
                                                  "FROM postings WHERE amount = 900)"},
      {"a statement recorded", "INSERT INTO reconciliations(id, account_id, statement_date, ending_balance, "
                               "created_at) SELECT 'r1', id, '2024-01-02', -500, '2024-01-06T00:00:00Z' "
                               "FROM accounts WHERE name = 'Bank'"},
  };
  expect_as_read_afresh();
  for (const auto& w : writes) {
    SCOPED_TRACE(w.name);
    auto done = db_.exec_batch(w.sql);
    ASSERT_TRUE(done.ok()) << done.error().display();
    expect_as_read_afresh();
  }

  // A write that fails, and one rolled back, leave the figures as they were.
  EXPECT_FALSE(db_.exec_batch("INSERT INTO postings(id, transaction_id, account_id, seq, date, amount, status) "
                              "VALUES ('x', 'no such transaction', 'no such account', 0, '2024-01-09', 5, '')")
                   .ok());
  expect_as_read_afresh();
  ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
  add_transaction(db_, "2024-01-08", {posting(bank_, -70), posting(food_, 70)});
  ASSERT_TRUE(db_.exec_batch("ROLLBACK").ok());
  expect_as_read_afresh();
}

// ---- the account list's sums read in parts ----

void expect_same_sums(const internal::PostingSumsByAccount& got, const internal::PostingSumsByAccount& want) {
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [account_id, w] : want) {
    SCOPED_TRACE(account_id);
    const auto found = got.find(account_id);
    ASSERT_NE(found, got.end());
    const internal::AccountPostingSums& g = found->second;
    EXPECT_EQ(g.total, w.total);
    EXPECT_EQ(g.cleared, w.cleared);
    EXPECT_EQ(g.reconciled, w.reconciled);
    EXPECT_EQ(g.home, w.home);
    EXPECT_EQ(g.count, w.count);
    EXPECT_EQ(g.beyond_range, w.beyond_range);
  }
}

// Splits the read into `parts`, reads each part on `reader` and adds them up on `db`.
std::optional<internal::PostingSumsByAccount> sums_in_parts(db::LedgerDb& db, db::LedgerDb& reader,
                                                            std::size_t parts) {
  auto ranges = internal::split_posting_sums(db, parts);
  EXPECT_TRUE(ranges.ok()) << ranges.error().display();
  if (!ranges.ok()) return std::nullopt;
  EXPECT_LE(ranges->size(), parts);
  std::vector<internal::SumsPart> read;
  for (const internal::SumsRange& range : *ranges) {
    auto part = internal::read_posting_sums_part(reader, range);
    EXPECT_TRUE(part.ok()) << part.error().display();
    if (!part.ok()) return std::nullopt;
    read.push_back(std::move(*part));
  }
  auto added = internal::add_posting_sums(db, read);
  EXPECT_TRUE(added.ok()) << added.error().display();
  return added.ok() ? *added : std::nullopt;
}

class PostingSumsInPartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("ledger.db");
    auto opened = db::open_file(path_);
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db_ = std::move(*opened);
    auto other = db::open_file(path_);
    ASSERT_TRUE(other.ok()) << other.error().display();
    other_ = std::move(*other);
  }

  // Three thousand transactions over four years: most of them in one account (as a checking
  // account holds most of a ledger's lines), every status, amounts of both signs, home amounts
  // on the foreign account.
  void generate() {
    big_ = add_account(db_, "Checking", AccountKind::Checking);
    savings_ = add_account(db_, "Savings", AccountKind::Savings);
    euro_ = add_account(db_, "Euro", AccountKind::Checking, "EUR");
    food_ = add_account(db_, "Food", AccountKind::Expense);
    rent_ = add_account(db_, "Rent", AccountKind::Expense);
    const std::string days = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) ";
    const std::string day = "date('2020-01-01', '+' || (i * 37 % 1500) || ' days')";
    const std::string amount = "((i * 7919 % 20001) - 10000)";
    ASSERT_TRUE(db_.execute(days + "INSERT INTO transactions(id, date, created_at, modified_at) "
                                   "SELECT 't' || i, " + day + ", 'x', 'x' FROM n")
                    .ok());
    auto legs = db_.execute(
        days + "INSERT INTO postings(id, transaction_id, account_id, seq, date, amount, status, home_amount) "
               "SELECT 'a' || i, 't' || i, CASE WHEN i % 10 < 7 THEN ?1 WHEN i % 10 < 9 THEN ?2 ELSE ?3 END, 0, " +
            day + ", " + amount + ", CASE i % 3 WHEN 0 THEN '' WHEN 1 THEN 'c' ELSE 'R' END, " +
            "CASE WHEN i % 10 = 9 THEN " + amount + " * 11 / 10 END FROM n "
            "UNION ALL SELECT 'b' || i, 't' || i, CASE WHEN i % 2 = 0 THEN ?4 ELSE ?5 END, 1, " +
            day + ", -" + amount + ", '', NULL FROM n",
        big_, savings_, euro_, food_, rent_);
    ASSERT_TRUE(legs.ok()) << legs.error().display();
  }

  void expect_parts_as_reference(const std::string& when) {
    SCOPED_TRACE(when);
    auto want = internal::read_posting_sums_reference(db_);
    ASSERT_TRUE(want.ok()) << want.error().display();
    for (std::size_t parts : {1u, 2u, 3u, 5u, 8u}) {
      SCOPED_TRACE(std::to_string(parts) + " parts");
      std::optional<internal::PostingSumsByAccount> got = sums_in_parts(db_, other_, parts);
      ASSERT_TRUE(got.has_value());
      expect_same_sums(*got, *want);
    }
    auto single = internal::read_posting_sums(db_);
    ASSERT_TRUE(single.ok()) << single.error().display();
    expect_same_sums(*single, *want);
  }

  testing::TempDir dir_;
  std::string path_;
  db::LedgerDb db_, other_;
  std::string big_, savings_, euro_, food_, rent_;
};

// Whatever the number of parts, every posting counts once and the parts add up to the single
// read; so they do after each kind of change.
TEST_F(PostingSumsInPartsTest, PartsAddUpToTheSingleRead) {
  expect_parts_as_reference("an empty ledger");
  generate();
  expect_parts_as_reference("as generated");
  const struct {
    const char* name;
    const char* sql;
  } writes[] = {
      {"statuses changed", "UPDATE postings SET status = 'R' WHERE status = 'c' AND rowid % 7 = 0"},
      {"amounts changed", "UPDATE postings SET amount = amount * 3 WHERE rowid % 11 = 0"},
      {"home amounts set", "UPDATE postings SET home_amount = amount * 2 WHERE rowid % 13 = 0"},
      {"postings moved to another account", "UPDATE postings SET account_id = (SELECT id FROM accounts "
                                            "WHERE name = 'Savings') WHERE rowid % 17 = 0"},
      {"transactions deleted", "DELETE FROM transactions WHERE rowid % 5 = 0"},
  };
  for (const auto& w : writes) {
    auto done = other_.exec_batch(w.sql);
    ASSERT_TRUE(done.ok()) << w.name << ": " << done.error().display();
    expect_parts_as_reference(w.name);
  }
}

// Sums near the limits of the integers depend on the order of addition (the engine fails as soon
// as a running sum leaves them); the parts leave such accounts to the single read, which keeps
// the reference's figures and its mark of an account beyond range.
TEST_F(PostingSumsInPartsTest, SumsNearTheLimitsAreLeftToTheSingleRead) {
  const std::int64_t quarter = std::int64_t{1} << 61;
  const struct {
    const char* name;
    std::vector<std::int64_t> amounts;
    bool beyond_range;
  } cases[] = {
      // Read in index order (-2^62, 2^62, 2^62) no running sum overflows; in another it could.
      {"a sum within the integers whose order matters", {-2 * quarter, 2 * quarter, 2 * quarter}, false},
      {"a sum beyond the integers", {3 * quarter, 3 * quarter, 3 * quarter}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db_.exec_batch("DELETE FROM transactions").ok());
    const std::string account = add_account(db_, std::string("Big ") + c.name, AccountKind::Checking);
    const std::string other_side = add_account(db_, std::string("Other ") + c.name, AccountKind::Equity);
    for (std::int64_t amount : c.amounts) add_transaction(db_, "2024-01-02", {posting(account, amount), posting(other_side, -amount)});
    // A part whose sum leaves the integers fails; parts that read cannot be proved exact.
    auto ranges = internal::split_posting_sums(db_, 2);
    ASSERT_TRUE(ranges.ok()) << ranges.error().display();
    std::vector<internal::SumsPart> read;
    bool all_read = true;
    for (const internal::SumsRange& range : *ranges) {
      auto part = internal::read_posting_sums_part(other_, range);
      all_read = all_read && part.ok();
      if (part.ok()) read.push_back(std::move(*part));
    }
    if (all_read) {
      auto added = internal::add_posting_sums(db_, read);
      ASSERT_TRUE(added.ok()) << added.error().display();
      EXPECT_FALSE(added->has_value());
    }
    auto want = internal::read_posting_sums_reference(db_);
    ASSERT_TRUE(want.ok()) << want.error().display();
    EXPECT_EQ(want->at(account).beyond_range, c.beyond_range);
    auto single = internal::read_posting_sums(db_);
    ASSERT_TRUE(single.ok()) << single.error().display();
    expect_same_sums(*single, *want);
  }
}

// Sums read in parts on another connection reach the memo only when nothing changed since the
// mark: a write on either connection between them has the account list read the sums afresh.
TEST_F(PostingSumsInPartsTest, PartsReadAcrossAWriteAreNotKept) {
  generate();
  enum class Between { Nothing, WriteHere, WriteElsewhere };
  const struct {
    const char* name;
    Between between;
    bool kept;
  } cases[] = {
      {"nothing changed", Between::Nothing, true},
      {"a write on this connection", Between::WriteHere, false},
      {"a write on another connection", Between::WriteElsewhere, false},
  };
  int day = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh connection each time, so that its memo starts without the account list's sums.
    db::LedgerDb fresh;
    internal::MemoMark mark;
    ASSERT_NO_FATAL_FAILURE(open_with_mark(path_, fresh, mark));
    std::optional<internal::PostingSumsByAccount> parts = sums_in_parts(other_, other_, 3);
    ASSERT_TRUE(parts.has_value());
    const std::string later = "2025-02-" + std::to_string(day++);
    if (c.between == Between::WriteHere) add_transaction(fresh, later, {posting(big_, -70), posting(food_, 70)});
    if (c.between == Between::WriteElsewhere) add_transaction(other_, later, {posting(big_, -70), posting(food_, 70)});
    auto kept = internal::adopt_posting_sums(fresh, mark, std::move(*parts));
    ASSERT_TRUE(kept.ok()) << kept.error().display();
    EXPECT_EQ(*kept, c.kept);
    // Kept or not, the list shows the rows as they are now.
    auto want = internal::read_posting_sums_reference(other_);
    ASSERT_TRUE(want.ok()) << want.error().display();
    const std::vector<AccountBalance> list = balances(fresh);
    const AccountBalance* b = entry_for(list, big_);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->balance, want->at(big_).total);
    EXPECT_EQ(b->cleared_balance, want->at(big_).cleared);
    EXPECT_EQ(b->postings, want->at(big_).count);
  }
}

}  // namespace
}  // namespace tessary::ledger
