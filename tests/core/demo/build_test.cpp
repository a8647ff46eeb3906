// The demo builder on a real in-memory ledger: the seed-7 values a build must give, the statuses
// and dates around today, the parts of the plan and the bank link, and what a failed build leaves.
#include "core/demo/build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "core/db/connection.h"
#include "core/demo/marker.h"
#include "core/ledger/accounts.h"
#include "core/mobile/pack.h"

namespace tessary::demo {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return Date{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)}; }

db::LedgerDb built_ledger(const Date& today, std::uint64_t seed = kDemoSeed) {
  auto db = db::open_in_memory();
  EXPECT_TRUE(db.ok()) << db.error().display();
  auto built = build_demo_ledger(*db, today, seed);
  EXPECT_TRUE(built.ok()) << built.error().display();
  return std::move(*db);
}

std::vector<std::string> texts(db::LedgerDb& db, const std::string& sql) {
  auto rows = db.query_all(sql, db::read_text0);
  EXPECT_TRUE(rows.ok()) << sql << ": " << rows.error().display();
  return rows.ok() ? *rows : std::vector<std::string>{};
}

std::vector<std::int64_t> numbers(db::LedgerDb& db, const std::string& sql) {
  auto rows = db.query_all(sql, db::read_int0);
  EXPECT_TRUE(rows.ok()) << sql << ": " << rows.error().display();
  return rows.ok() ? *rows : std::vector<std::int64_t>{};
}

std::int64_t number(db::LedgerDb& db, const std::string& sql) {
  auto n = db.query_one(sql, db::read_int0);
  EXPECT_TRUE(n.ok()) << sql << ": " << (n.ok() ? "" : n.error().display());
  return n.ok() ? *n : -1;
}

// Everything a build writes apart from ids and stamps, in the order it was written.
std::vector<std::string> content(db::LedgerDb& db) {
  std::vector<std::string> out;
  for (const char* sql : {
           "SELECT printf('%s|%s|%s|%s|%s|%d', a.name, a.kind, a.currency, COALESCE(p.name, ''), a.sort_order, "
           "a.closed) FROM accounts a LEFT JOIN accounts p ON p.id = a.parent_id ORDER BY a.rowid",
           "SELECT printf('%s|%s|%s|%s|%s|%d|%s|%s|%s|%s', t.date, COALESCE(y.name, ''), COALESCE(t.memo, ''), "
           "COALESCE(t.action, ''), a.name, po.amount, COALESCE(po.home_amount, ''), po.status, "
           "COALESCE(po.quantity_e8, ''), COALESCE(po.price_e6, '')) FROM postings po JOIN transactions t ON "
           "t.id = po.transaction_id LEFT JOIN payees y ON y.id = t.payee_id JOIN accounts a ON a.id = po.account_id "
           "ORDER BY t.rowid, po.seq",
           "SELECT printf('%s|%s|%s|%d|%s', base, quote, date, rate_e9, source) FROM rates ORDER BY rowid",
           "SELECT printf('%s|%s|%d|%s', s.name, p.date, p.price_e6, p.source) FROM prices p JOIN securities s "
           "ON s.id = p.security_id ORDER BY p.rowid",
           "SELECT printf('%s|%s|%d|%s|%s', name, COALESCE(payee, ''), amount, next_date, frequency) FROM schedules "
           "ORDER BY rowid",
           "SELECT printf('%s|%s|%s|%d|%s', source_kind, part, as_of, monthly, source) FROM income_points "
           "ORDER BY rowid",
           "SELECT printf('%s|%s|%s|%d|%s|%s', native_id, date, description, amount, COALESCE(payee, ''), state) "
           "FROM pending_txns ORDER BY rowid",
           "SELECT printf('%s|%s', key, value) FROM meta WHERE key NOT LIKE 'sync.%' ORDER BY key",
       }) {
    for (std::string& row : texts(db, sql)) out.push_back(std::move(row));
  }
  return out;
}

// One build on 2026-12-16, shared by the tests that only read it.
class DemoBuildTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { db_ = new db::LedgerDb(built_ledger(kToday)); }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }
  static db::LedgerDb& db() { return *db_; }
  static std::string id_of(const std::string& name) {
    auto id = db_->query_one("SELECT id FROM accounts WHERE name = ?1", db::read_text0, name);
    EXPECT_TRUE(id.ok()) << name;
    return id.ok() ? *id : "";
  }

  static inline const Date kToday = ymd(2026, 12, 16);
  static inline db::LedgerDb* db_ = nullptr;
};

TEST_F(DemoBuildTest, MarksTheLedgerAsADemo) { EXPECT_TRUE(is_demo(db())); }

TEST_F(DemoBuildTest, RateSeriesGivesTheSeedsRates) {
  const std::vector<std::int64_t> rates = numbers(db(), "SELECT rate_e9 FROM rates WHERE base = 'USD' AND quote = 'EUR' ORDER BY date");
  ASSERT_EQ(rates.size(), 37u);
  EXPECT_EQ(std::vector<std::int64_t>(rates.begin(), rates.begin() + 4),
            (std::vector<std::int64_t>{932000000, 934000000, 931000000, 936000000}));
  EXPECT_EQ(rates.back(), 925000000);
  const auto lowest = std::min_element(rates.begin(), rates.end());
  EXPECT_EQ(*lowest, 890000000);
  EXPECT_EQ(lowest - rates.begin(), 15) << "the 16th month";
  EXPECT_EQ(texts(db(), "SELECT date FROM rates ORDER BY date LIMIT 1"), std::vector<std::string>{"2023-12-01"});
}

TEST_F(DemoBuildTest, PriceSeriesGivesTheSeedsPrices) {
  struct Row {
    const char* security;
    std::int64_t first, second, last;
  };
  const std::vector<Row> rows = {{"Apple Inc", 184630000, 183891480, 263470760},
                                 {"Microsoft Corp", 368890000, 367783330, 478738856},
                                 {"Vanguard Total Stock Market ETF", 236880000, 243512640, 364439125}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.security);
    const std::string sql = "SELECT p.price_e6 FROM prices p JOIN securities s ON s.id = p.security_id WHERE s.name = '" +
                            std::string(row.security) + "' ORDER BY p.date";
    const std::vector<std::int64_t> prices = numbers(db(), sql);
    ASSERT_EQ(prices.size(), 37u);
    EXPECT_EQ(prices[0], row.first);
    EXPECT_EQ(prices[1], row.second);
    EXPECT_EQ(prices[36], row.last);
  }
  // Each month's price is dated its last day; the current month's today.
  const std::vector<std::string> days = texts(db(), "SELECT DISTINCT date FROM prices ORDER BY date");
  ASSERT_EQ(days.size(), 37u);
  EXPECT_EQ(days.front(), "2023-12-31");
  EXPECT_EQ(days[2], "2024-02-29");
  EXPECT_EQ(days.back(), "2026-12-16");
}

TEST_F(DemoBuildTest, FirstMonthDrawsGiveTheSeedsBillsAndSpending) {
  EXPECT_EQ(numbers(db(), "SELECT po.amount FROM postings po JOIN transactions t ON t.id = po.transaction_id "
                          "JOIN payees y ON y.id = t.payee_id WHERE y.name = 'City Light & Power' AND "
                          "t.date = '2023-12-08' AND po.amount > 0"),
            std::vector<std::int64_t>{9066});
  // The spending table's purchases of the first month, in table order: (payee, day, amount).
  const std::vector<std::string> expected = {
      "Whole Foods Market|11|13798", "Whole Foods Market|28|5015", "Whole Foods Market|14|13803",
      "Trader Joe's|3|2814",         "Trader Joe's|16|4278",       "Trader Joe's|3|3945",
      "Costco|7|15807",              "Chipotle|5|2099",            "Blue Bottle Coffee|8|1153",
      "Blue Bottle Coffee|17|653",   "Blue Bottle Coffee|23|823",  "Blue Bottle Coffee|1|573",
      "Olive Garden|23|7623",        "Shell|14|6597",              "Shell|21|5383",
      "CVS Pharmacy|14|3242",        "Home Depot|22|9033",         "Amazon|24|2354",
      "Amazon|2|5329",               "Amazon|17|3667",             "Steam|13|1879"};
  const std::vector<std::string> got = texts(
      db(), "SELECT printf('%s|%d|%d', y.name, CAST(substr(t.date, 9, 2) AS INTEGER), po.amount) FROM transactions t "
            "JOIN payees y ON y.id = t.payee_id JOIN postings po ON po.transaction_id = t.id AND po.seq = 1 "
            "WHERE t.date LIKE '2023-12-%' AND y.name NOT IN ('Netflix', 'Spotify', 'Delta Air Lines', 'Marriott', "
            "'Etsy') AND po.account_id IN (SELECT id FROM accounts WHERE kind = 'expense') "
            "AND EXISTS (SELECT 1 FROM postings c WHERE c.transaction_id = t.id AND c.account_id = "
            "(SELECT id FROM accounts WHERE name = 'Citi Double Cash')) ORDER BY t.rowid");
  EXPECT_EQ(got, expected);
}

TEST_F(DemoBuildTest, EuroOpeningIsValuedAtTheEarliestRate) {
  EXPECT_EQ(texts(db(), "SELECT printf('%s|%d|%d|%s', t.date, po.amount, po.home_amount, po.status) FROM postings po "
                        "JOIN transactions t ON t.id = po.transaction_id JOIN accounts a ON a.id = po.account_id "
                        "WHERE a.name = 'BBVA Madrid' ORDER BY t.date LIMIT 1"),
            std::vector<std::string>{"2023-11-30|600000|643777|R"});
}

TEST_F(DemoBuildTest, FundPurchaseAndMortgageSplitGiveTheSeedsFigures) {
  EXPECT_EQ(numbers(db(), "SELECT po.quantity_e8 FROM postings po JOIN transactions t ON t.id = po.transaction_id "
                          "WHERE t.date = '2023-12-16' AND po.account_id = (SELECT id FROM accounts WHERE name = "
                          "'Fidelity 401(k)') AND po.quantity_e8 IS NOT NULL"),
            std::vector<std::int64_t>{270178900});
  EXPECT_EQ(texts(db(), "SELECT printf('%s|%d', a.name, po.amount) FROM postings po JOIN transactions t ON "
                        "t.id = po.transaction_id JOIN accounts a ON a.id = po.account_id JOIN payees y ON "
                        "y.id = t.payee_id WHERE y.name = 'Mr. Cooper' AND t.date = '2023-12-01' ORDER BY po.seq"),
            (std::vector<std::string>{"Chase Total Checking|-164525", "Mortgage Interest|126583", "Mortgage|37942"}));
}

TEST_F(DemoBuildTest, BankPostingsTakeTheirStatusByDate) {
  // today - 45 = 2026-11-01, today - 10 = 2026-12-06.
  const std::string banks =
      "po.account_id IN (SELECT id FROM accounts WHERE name IN ('Chase Total Checking', 'Bank of America Savings', "
      "'Citi Double Cash'))";
  EXPECT_EQ(number(db(), "SELECT COUNT(*) FROM postings po WHERE " + banks + " AND date <= '2026-11-01' AND status <> 'R'"), 0);
  EXPECT_EQ(number(db(), "SELECT COUNT(*) FROM postings po WHERE " + banks +
                             " AND date > '2026-11-01' AND date <= '2026-12-06' AND status <> 'c'"),
            0);
  EXPECT_EQ(number(db(), "SELECT COUNT(*) FROM postings po WHERE " + banks + " AND date > '2026-12-06' AND status <> ''"), 0);
  EXPECT_GT(number(db(), "SELECT COUNT(*) FROM postings po WHERE " + banks + " AND date = '2026-11-01' AND status = 'R'"), 0);
  EXPECT_GT(number(db(), "SELECT COUNT(*) FROM postings po WHERE " + banks + " AND date > '2026-12-06' AND status = ''"), 0);
  // Category sides stay open.
  EXPECT_EQ(number(db(), "SELECT COUNT(*) FROM postings po JOIN accounts a ON a.id = po.account_id WHERE "
                         "a.kind = 'expense' AND status <> ''"),
            0);
}

TEST_F(DemoBuildTest, NothingIsDatedAfterToday) {
  EXPECT_EQ(number(db(), "SELECT COUNT(*) FROM transactions WHERE date > '2026-12-16'"), 0);
  EXPECT_EQ(number(db(), "SELECT COUNT(*) FROM prices WHERE date > '2026-12-16'"), 0);
  EXPECT_EQ(number(db(), "SELECT COUNT(*) FROM pending_txns WHERE date > '2026-12-16'"), 0);
  // Today's month: both paydays and the 15th's dividends are in; a date equal to today is due, a
  // later one is not (the mobile bill of the 20th).
  EXPECT_EQ(texts(db(), "SELECT DISTINCT t.date FROM transactions t JOIN payees y ON y.id = t.payee_id WHERE "
                        "y.name = 'Northwind Traders Payroll' AND t.date >= '2026-12-01' ORDER BY t.date"),
            (std::vector<std::string>{"2026-12-01", "2026-12-15"}));
  EXPECT_EQ(number(db(), "SELECT COUNT(*) FROM transactions WHERE date = '2026-12-15' AND action = 'Div'"), 3);
  EXPECT_EQ(number(db(), "SELECT COUNT(*) FROM transactions t JOIN payees y ON y.id = t.payee_id WHERE "
                         "y.name = 'Transfer to savings' AND t.date = '2026-12-16'"),
            1);
  EXPECT_EQ(number(db(), "SELECT COUNT(*) FROM transactions t JOIN payees y ON y.id = t.payee_id WHERE "
                         "y.name = 'T-Mobile' AND t.date LIKE '2026-12-%'"),
            0);
}

TEST_F(DemoBuildTest, LeapFebruaryEndsOnThe29th) {
  EXPECT_EQ(texts(db(), "SELECT t.date FROM transactions t JOIN payees y ON y.id = t.payee_id WHERE "
                        "y.name = 'Interest' AND t.date LIKE '2024-02-%'"),
            std::vector<std::string>{"2024-02-29"});
}

TEST_F(DemoBuildTest, CardChargesArePaidOnTheNextMonths25th) {
  // November's charges are paid on 25 December, which lies after today: both stay owed.
  EXPECT_EQ(number(db(), "SELECT COUNT(*) FROM transactions t JOIN payees y ON y.id = t.payee_id WHERE "
                         "y.name = 'Citi card payment'"),
            35);
  const std::int64_t december_2023 = number(
      db(), "SELECT -SUM(po.amount) FROM postings po JOIN transactions t ON t.id = po.transaction_id LEFT JOIN payees y "
            "ON y.id = t.payee_id WHERE po.account_id = (SELECT id FROM accounts WHERE name = 'Citi Double Cash') AND "
            "t.date LIKE '2023-12-%' AND po.amount < 0");
  EXPECT_EQ(number(db(), "SELECT po.amount FROM postings po JOIN transactions t ON t.id = po.transaction_id JOIN "
                         "payees y ON y.id = t.payee_id WHERE y.name = 'Citi card payment' AND t.date = '2024-01-25' AND "
                         "po.amount > 0"),
            december_2023);
}

TEST_F(DemoBuildTest, PlansHaveTheirTermsBillsAndReadings) {
  EXPECT_EQ(texts(db(), "SELECT printf('%d|%s|%d|%d', original_amount, first_payment_date, term_months, rate_e6) FROM loans"),
            std::vector<std::string>{"31000000|2023-12-01|360|4900000"});
  EXPECT_EQ(texts(db(), "SELECT printf('%s|%d|%s|%d', name, amount, next_date, lead_days) FROM schedules ORDER BY rowid"),
            (std::vector<std::string>{"Mortgage|-164525|2027-01-01|5", "Internet|-7999|2027-01-12|5",
                                      "Netflix|-1549|2027-01-05|5", "Car insurance|-12850|2027-01-03|5"}));
  // Quarter ends from 31 March 2023 to 30 September 2026, then today's typed figure.
  const std::vector<std::string> pension =
      texts(db(), "SELECT printf('%s|%s', as_of, source) FROM income_points WHERE source_kind = 'account' ORDER BY as_of");
  ASSERT_EQ(pension.size(), 16u);
  EXPECT_EQ(pension.front(), "2023-03-31|statement");
  EXPECT_EQ(pension[14], "2026-09-30|statement");
  EXPECT_EQ(pension.back(), "2026-12-16|typed");
  EXPECT_EQ(texts(db(), "SELECT printf('%s|%d', as_of, monthly) FROM income_points WHERE source_kind = 'stream' ORDER BY as_of"),
            (std::vector<std::string>{"2023-06-30|225000", "2024-06-30|233000", "2026-12-16|240000"}));
  EXPECT_EQ(number(db(), "SELECT COUNT(*) FROM meta WHERE key = 'retire.spend_monthly'"), 0);
  EXPECT_EQ(texts(db(), "SELECT value FROM meta WHERE key = 'retire.birth_date'"), std::vector<std::string>{"1975-05-20"});
}

TEST_F(DemoBuildTest, BankLinkRunsAheadOfTheRegisterByTheWaitingDownloads) {
  const std::string card = id_of("Citi Double Cash");
  const std::int64_t total = number(db(), "SELECT SUM(amount) FROM postings WHERE account_id = '" + card + "'");
  EXPECT_LT(total, 0);
  EXPECT_EQ(number(db(), "SELECT bank_current FROM link_accounts WHERE source = 'demo'"), total - 6774);
  EXPECT_EQ(texts(db(), "SELECT printf('%s|%s|%d|%s|%s|%d', p.native_id, p.date, p.amount, p.payee, COALESCE(c.name, '-'), "
                        "length(p.description)) FROM pending_txns p LEFT JOIN accounts c ON c.id = p.category_id "
                        "ORDER BY p.rowid"),
            (std::vector<std::string>{"demo:1|2026-12-15|-645|Starbucks|Dining|23", "demo:2|2026-12-14|-1830|Uber|-|24",
                                      "demo:3|2026-12-13|-4299|Amazon|Household|30"}));
  EXPECT_EQ(number(db(), "SELECT COUNT(*) FROM imported_ids"), 0);
}

TEST(DemoBuild, TwoBuildsOnOneDayWriteTheSameContent) {
  db::LedgerDb first = built_ledger(ymd(2026, 3, 31));
  db::LedgerDb second = built_ledger(ymd(2026, 3, 31));
  const std::vector<std::string> a = content(first);
  EXPECT_GT(a.size(), 2000u);
  EXPECT_EQ(a, content(second));
  // Another seed draws other amounts.
  db::LedgerDb other = built_ledger(ymd(2026, 3, 31), 8);
  EXPECT_NE(a, content(other));
}

TEST(DemoBuild, TodayOnTheFirstWritesOnlyTheFirstsEntries) {
  db::LedgerDb db = built_ledger(ymd(2026, 4, 1));
  EXPECT_EQ(texts(db, "SELECT DISTINCT date FROM transactions WHERE date >= '2026-04-01'"),
            std::vector<std::string>{"2026-04-01"});
  // Besides the pay and the mortgage, only card charges the draws put on the 1st.
  EXPECT_EQ(texts(db, "SELECT DISTINCT y.name FROM transactions t JOIN payees y ON y.id = t.payee_id WHERE "
                      "t.date = '2026-04-01' AND NOT EXISTS (SELECT 1 FROM postings po JOIN accounts a ON "
                      "a.id = po.account_id WHERE po.transaction_id = t.id AND a.name = 'Citi Double Cash') "
                      "ORDER BY y.name"),
            (std::vector<std::string>{"Mr. Cooper", "Northwind Traders Payroll"}));
  // The month's draws were all made: the next months would differ otherwise, and the bank
  // downloads still follow.
  EXPECT_EQ(number(db, "SELECT COUNT(*) FROM pending_txns"), 3);
}

TEST(DemoBuild, FailedBuildLeavesNothing) {
  auto db = db::open_in_memory();
  ASSERT_TRUE(db.ok());
  ledger::NewAccount taken;
  taken.name = "Chase Total Checking";
  taken.kind = ledger::AccountKind::Checking;
  ASSERT_TRUE(ledger::create_account(*db, taken).ok());
  auto built = build_demo_ledger(*db, ymd(2026, 12, 16), kDemoSeed);
  EXPECT_FALSE(built.ok());
  EXPECT_FALSE(is_demo(*db));
  EXPECT_EQ(number(*db, "SELECT COUNT(*) FROM accounts"), 1);
  EXPECT_EQ(number(*db, "SELECT COUNT(*) FROM transactions"), 0);
}

TEST(DemoFlag, OnlyTheTextOneMarksADemo) {
  struct Row {
    const char* name;
    const char* insert;  // the meta row's value, as SQL; nullptr: no row
    bool demo;
  };
  const std::vector<Row> rows = {
      {"no row", nullptr, false},  {"one", "'1'", true},        {"zero", "'0'", false},
      {"empty", "''", false},      {"true", "'true'", false},   {"yes", "'yes'", false},
      {"leading blank", "' 1'", false}, {"trailing blank", "'1 '", false}, {"leading zero", "'01'", false},
      {"blob", "X'31'", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto db = db::open_in_memory();
    ASSERT_TRUE(db.ok());
    if (row.insert) {
      ASSERT_TRUE(db->exec_batch(std::string("INSERT INTO meta(key, value) VALUES ('demo', ") + row.insert + ")").ok());
    }
    EXPECT_EQ(is_demo(*db), row.demo);
  }
}

TEST(DemoFlag, IsReadAfreshAndNeverFails) {
  auto db = db::open_in_memory();
  ASSERT_TRUE(db.ok());
  EXPECT_FALSE(is_demo(*db));
  ASSERT_TRUE(db->exec_batch("INSERT INTO meta(key, value) VALUES ('demo', '1')").ok());
  EXPECT_TRUE(is_demo(*db));
  ASSERT_TRUE(db->exec_batch("UPDATE meta SET value = '0' WHERE key = 'demo'").ok());
  EXPECT_FALSE(is_demo(*db));

  db::LedgerDb bare;
  ASSERT_TRUE(db::open_bare_in_memory(bare).ok());
  EXPECT_FALSE(is_demo(bare)) << "no meta table";
}

// The demo is the phone pack's fullest fixture: every section has something to show but the
// budget, which the demo leaves for the user to make.
TEST(DemoBuild, ThePhonePackOfTheDemoHasEverySectionButTheBudget) {
  const Date today = ymd(2026, 12, 16);
  db::LedgerDb db = built_ledger(today);
  auto pack = mobile::build_phone_pack(db, "test", today);
  ASSERT_TRUE(pack.ok()) << pack.error().display();
  EXPECT_FALSE(pack->accounts.empty());
  EXPECT_FALSE(pack->categories.empty());
  EXPECT_FALSE(pack->payees.empty());
  EXPECT_FALSE(pack->transactions.empty());
  EXPECT_FALSE(pack->bills.empty());
  EXPECT_FALSE(pack->monthly.empty());
  EXPECT_FALSE(pack->reports.empty());
  EXPECT_FALSE(pack->payee_defaults.empty());
  EXPECT_FALSE(pack->group_totals.empty());
  EXPECT_TRUE(pack->net_worth.has_value());
  EXPECT_TRUE(pack->portfolio.has_value());
  EXPECT_TRUE(pack->retirement.has_value());
  EXPECT_TRUE(pack->home.has_value());
  EXPECT_FALSE(pack->budget.has_value());
}

}  // namespace
}  // namespace tessary::demo
