// The QIF writer: the whole-ledger layout, bank-like records with their counterparts, splits and
// remainder, investment records by action, and a whole ledger written out and read back into a new
// one with every balance and the count of transactions kept.
#include "core/qif/export.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "core/category_tree/tree.h"
#include "core/db/connection.h"
#include "core/demo/build.h"
#include "core/invest/securities.h"
#include "core/ledger/admin.h"
#include "core/ledger/transactions.h"
#include "core/qif/currency.h"
#include "core/qif/import.h"
#include "core/rates/exchange.h"
#include "core/rates/store.h"

namespace tessary::qif {
namespace {

using ledger::AccountKind;

constexpr std::string_view kFormat = "%m/%d/%Y";

class QifExportTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = open(); }

  static db::LedgerDb open() {
    auto opened = db::open_in_memory();
    EXPECT_TRUE(opened.ok()) << opened.error().display();
    return std::move(*opened);
  }
  std::string account(const std::string& name, AccountKind kind, const std::string& currency = "USD") {
    ledger::NewAccount in;
    in.name = name;
    in.kind = kind;
    in.currency = currency;
    auto made = ledger::create_account(db_, in);
    EXPECT_TRUE(made.ok()) << made.error().display();
    return made.ok() ? made->id : "";
  }
  std::string category(const std::string& path, AccountKind kind = AccountKind::Expense) {
    auto id = ledger::ensure_category_path(db_, path, kind);
    EXPECT_TRUE(id.ok()) << id.error().display();
    return id.ok() ? *id : "";
  }
  static ledger::PostingData leg(const std::string& account_id, std::int64_t amount) {
    ledger::PostingData p;
    p.account_id = account_id;
    p.amount = amount;
    return p;
  }
  void book(std::vector<ledger::PostingData> postings, std::optional<std::string> payee = std::nullopt,
            std::optional<std::string> memo = std::nullopt) {
    book_on(31, std::move(postings), std::nullopt, std::move(payee), std::move(memo));
  }
  // The same on a day of January 2024, with an investment action.
  void book_on(unsigned day, std::vector<ledger::PostingData> postings, std::optional<std::string> action,
               std::optional<std::string> payee = std::nullopt, std::optional<std::string> memo = std::nullopt) {
    ledger::TransactionData t;
    t.date = Date{std::chrono::year{2024}, std::chrono::January, std::chrono::day{day}};
    t.payee = std::move(payee);
    t.memo = std::move(memo);
    t.action = std::move(action);
    t.postings = std::move(postings);
    auto id = ledger::insert_transaction(db_, t);
    ASSERT_TRUE(id.ok()) << id.error().display();
  }
  // A posting of a foreign account valued at `home` in the home currency.
  static ledger::PostingData valued(const std::string& account_id, std::int64_t amount, std::int64_t home) {
    ledger::PostingData p = leg(account_id, amount);
    p.home_amount = home;
    return p;
  }
  // A home-currency category line of a foreign account, entered there as `entered` of `currency`.
  static ledger::PostingData entered(const std::string& account_id, std::int64_t amount, std::int64_t entered,
                                     const std::string& currency) {
    ledger::PostingData p = leg(account_id, amount);
    p.entered_amount = entered;
    p.entered_currency = currency;
    return p;
  }
  static ledger::PostingData shares(ledger::PostingData p, const std::string& security_id, std::int64_t quantity_e8) {
    p.security_id = security_id;
    p.quantity_e8 = quantity_e8;
    return p;
  }
  // The register lines of one account, after its block and header.
  std::string register_of(const std::string& id) {
    auto text = export_account(db_, id, kFormat);
    EXPECT_TRUE(text.ok()) << text.error().display();
    if (!text.ok()) return "";
    const std::size_t start = text->find("!Type:");
    return text->substr(text->find('\n', start) + 1);
  }
  void import(db::LedgerDb& db, const std::string& text) {
    auto r = import_qif_text(db, text, "t.qif", std::nullopt, QifImportOptions{});
    ASSERT_TRUE(r.ok()) << r.error().display();
  }
  // Each balance-sheet account's money and shares, by name.
  static std::vector<std::string> balance_sheet(db::LedgerDb& db) {
    auto rows = db.query_all(
        "SELECT a.name || ' ' || SUM(po.amount) || ' ' || SUM(COALESCE(po.quantity_e8, 0)) FROM postings po "
        "JOIN accounts a ON a.id = po.account_id WHERE a.kind NOT IN ('income', 'expense', 'equity') "
        "GROUP BY a.name ORDER BY a.name",
        db::read_text0);
    EXPECT_TRUE(rows.ok()) << rows.error().display();
    return rows.ok() ? *rows : std::vector<std::string>{};
  }
  static std::int64_t transaction_count(db::LedgerDb& db) {
    return *db.query_one("SELECT COUNT(*) FROM transactions", db::read_int0);
  }
  // Each account's money and, per security, its shares: every account but the equity ones, whose
  // postings the posting sets show.
  static std::vector<std::string> every_balance(db::LedgerDb& db) {
    auto rows = db.query_all(
        "SELECT a.name || ' ' || COALESCE(s.name, '-') || ' ' || SUM(po.amount) || ' ' || "
        "SUM(COALESCE(po.quantity_e8, 0)) FROM postings po JOIN accounts a ON a.id = po.account_id "
        "LEFT JOIN securities s ON s.id = po.security_id WHERE a.kind <> 'equity' "
        "GROUP BY a.id, s.id ORDER BY 1",
        db::read_text0);
    EXPECT_TRUE(rows.ok()) << rows.error().display();
    return rows.ok() ? *rows : std::vector<std::string>{};
  }
  // Each transaction's date and postings (account, amount, shares, the figure a line was entered
  // with), "Currency Exchange" left out: the exchange moves with the rates, the rest must not.
  static std::multiset<std::string> posting_sets(db::LedgerDb& db) {
    auto rows = db.query_all(
        "SELECT t.date || ' ' || (SELECT group_concat(line, ' | ') FROM (SELECT a.name || ' ' || po.amount || ' ' "
        "|| COALESCE(po.quantity_e8, '-') || ' ' || COALESCE(po.entered_amount || po.entered_currency, '-') AS line "
        "FROM postings po JOIN accounts a ON a.id = po.account_id WHERE po.transaction_id = t.id AND NOT "
        "(a.kind = 'equity' AND a.name = 'Currency Exchange') ORDER BY line)) FROM transactions t",
        db::read_text0);
    EXPECT_TRUE(rows.ok()) << rows.error().display();
    return rows.ok() ? std::multiset<std::string>(rows->begin(), rows->end()) : std::multiset<std::string>{};
  }
  // Writes the ledger out, reads it into a new one whose accounts in `currency` are `foreign`, as
  // the answers to the import's currency question make them, and revalues both at the rates of
  // `rates` (USD to that currency, from 1 January 2024). Every balance, share count and posting set
  // must come back.
  void expect_round_trip(const std::vector<std::string>& foreign, const std::string& currency,
                         std::int64_t rate_e9) {
    const Date day{std::chrono::year{2024}, std::chrono::January, std::chrono::day{1}};
    ASSERT_TRUE(rates::upsert_rate(db_, "USD", currency, day, rate_e9, "test").ok());
    ASSERT_TRUE(rates::revalue_all(db_).ok());
    auto text = export_all(db_, kFormat);
    ASSERT_TRUE(text.ok()) << text.error().display();
    db::LedgerDb copy = open();
    ASSERT_TRUE(apply_currency_answers(copy, {{foreign, currency}}).ok());
    ASSERT_TRUE(rates::upsert_rate(copy, "USD", currency, day, rate_e9, "test").ok());
    auto imported = import_qif_text(copy, *text, "t.qif", std::nullopt, QifImportOptions{});
    ASSERT_TRUE(imported.ok()) << imported.error().display();
    ASSERT_TRUE(rates::revalue_all(copy).ok());
    EXPECT_EQ(every_balance(copy), every_balance(db_)) << *text;
    EXPECT_EQ(posting_sets(copy), posting_sets(db_)) << *text;
    EXPECT_EQ(transaction_count(copy), transaction_count(db_)) << *text;
    EXPECT_EQ(imported->warnings, std::vector<std::string>{}) << *text;
  }

  db::LedgerDb db_;
};

TEST_F(QifExportTest, AnEmptyLedgerIsTheFourHeaderLines) {
  auto text = export_all(db_, kFormat);
  ASSERT_TRUE(text.ok()) << text.error().display();
  EXPECT_EQ(*text, "!Type:Cat\n!Option:AutoSwitch\n!Account\n!Clear:AutoSwitch\n");
}

TEST_F(QifExportTest, WholeLedgerListsCategoriesAccountsAndSecurities) {
  category("Auto:Fuel");
  category("Salary", AccountKind::Income);
  const std::string checking = account("Checking", AccountKind::Checking);
  account("Retire", AccountKind::Retirement);
  ASSERT_TRUE(invest::ensure_security(db_, "Beta", std::string("BB"), std::nullopt).ok());
  ASSERT_TRUE(invest::ensure_security(db_, "Acme", std::nullopt, std::string("Stock")).ok());
  auto text = export_all(db_, kFormat);
  ASSERT_TRUE(text.ok()) << text.error().display();
  const std::string cats = "!Type:Cat\n";
  EXPECT_NE(text->find("NAuto:Fuel\nE\n^\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("NSalary\nI\n^\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("!Option:AutoSwitch\n!Account\nNChecking\nTBank\n^\nNRetire\nTInvst\n^\n!Clear:AutoSwitch\n"
                       "!Type:Security\nNAcme\nTStock\n^\n!Type:Security\nNBeta\nSBB\n^\n"
                       "!Account\nNChecking\nTBank\n^\n!Type:Bank\n!Account\nNRetire\nTInvst\n^\n!Type:Invst\n"),
            std::string::npos)
      << *text;
  auto one = export_account(db_, category("Auto:Fuel"), kFormat);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(*one, "!Account\nNFuel\nTOth A\n^\n!Type:Oth A\n");
  EXPECT_EQ(export_account(db_, "nope", kFormat).error().display(), "not found: account nope");
  (void)checking;
}

TEST_F(QifExportTest, BankRecordsNameTheirOtherSide) {
  const std::string checking = account("Checking", AccountKind::Checking);
  const std::string savings = account("Savings", AccountKind::Savings);
  const std::string groceries = category("Groceries");
  const std::string opening = *ledger::ensure_account(db_, "Opening Balances", AccountKind::Equity);
  const std::string exchange = *ledger::ensure_account(db_, "Currency Exchange", AccountKind::Equity);
  struct Row {
    const char* name;
    std::vector<ledger::PostingData> postings;
    std::optional<std::string> memo;
    std::string want_checking;
    std::string want_savings;
  } rows[] = {
      {"a purchase with a class", {[&] { auto p = leg(checking, -2500); p.class_ = "Home"; return p; }(),
                                   leg(groceries, 2500)},
       std::nullopt, "D01/31/2024\nT-25.00\nPShop\nLGroceries/Home\n^\n", ""},
      {"an opening balance names the account itself", {leg(checking, 10000), leg(opening, -10000)}, std::nullopt,
       "D01/31/2024\nT100.00\nPShop\nL[Checking]\n^\n", ""},
      {"a transfer names the other account on both sides", {leg(checking, -4000), leg(savings, 4000)}, std::nullopt,
       "D01/31/2024\nT-40.00\nPShop\nL[Savings]\n^\n", "D01/31/2024\nT40.00\nPShop\nL[Checking]\n^\n"},
      {"a three-way split", {leg(checking, -15000), leg(groceries, 10000), leg(savings, 5000)}, std::nullopt,
       "D01/31/2024\nT-150.00\nPShop\nLGroceries\nSGroceries\n$-100.00\nS[Savings]\n$-50.00\n^\n",
       "D01/31/2024\nT50.00\nPShop\nL[Checking]\n^\n"},
      {"Currency Exchange is never a counterpart", {leg(checking, -1000), leg(exchange, 1000)}, std::nullopt,
       "D01/31/2024\nT-10.00\nPShop\n^\n", ""},
      {"a memo's line break becomes a blank", {leg(checking, -100), leg(groceries, 100)}, "one\r\n^two",
       "D01/31/2024\nT-1.00\nPShop\nMone  ^two\nLGroceries\n^\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(db_.execute("DELETE FROM postings").ok());
    ASSERT_TRUE(db_.execute("DELETE FROM transactions").ok());
    book(row.postings, "Shop", row.memo);
    EXPECT_EQ(register_of(checking), row.want_checking);
    EXPECT_EQ(register_of(savings), row.want_savings);
  }
}

TEST_F(QifExportTest, ConvertedSplitsGiveTheirRemainderToTheLargestCategory) {
  const std::string euro = account("Euro", AccountKind::Checking, "EUR");
  const std::string food = category("Food");
  const std::string fuel = category("Fuel");
  struct Row {
    const char* name;
    std::int64_t own, food, fuel;  // the euro posting (its home value is -(food + fuel)), categories in dollars
    std::string want;
  } rows[] = {
      {"the larger split takes it", -1000, 551, 549, "SFood\n$-5.01\nSFuel\n$-4.99\n"},
      {"of equal splits the later one", -1001, 550, 550, "SFood\n$-5.00\nSFuel\n$-5.01\n"},
      {"none to give", -1000, 550, 550, "SFood\n$-5.00\nSFuel\n$-5.00\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(db_.execute("DELETE FROM postings").ok());
    ASSERT_TRUE(db_.execute("DELETE FROM transactions").ok());
    auto own_leg = leg(euro, row.own);
    own_leg.home_amount = -(row.food + row.fuel);
    book({own_leg, leg(food, row.food), leg(fuel, row.fuel)});
    const std::string text = register_of(euro);
    EXPECT_NE(text.find(row.want), std::string::npos) << text;
  }
}

TEST_F(QifExportTest, InvestmentRecordsByAction) {
  import(db_,
         "!Account\nNChecking\nTBank\n^\n!Account\nNBrokerage\nTInvst\n^\n"
         "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/1/24\nT-100.00\nL[Brokerage]\n^\n"
         "!Account\nNBrokerage\nTInvst\n^\n!Type:Invst\n"
         "D1/2/24\nNBuy\nYAcme\nI25\nQ10\nT255.00\nO5.00\n^\n"
         "D1/3/24\nNBuyX\nYAcme\nI25\nQ10\nT250.00\nL[Checking]\n$250.00\n^\n"
         "D1/4/24\nNReinvLg\nYAcme\nQ2.5\nT50.00\n^\n"
         "D1/5/24\nNDiv\nT25.00\n^\n"
         "D1/6/24\nNShrsIn\nYBeta\nQ100\n^\n"
         "D1/7/24\nNStkSplit\nYBeta\nQ20\n^\n"
         "D1/8/24\nNSell\nYAcme\nI30\nQ5\nT150.00\nC*\nMsold\n^\n"
         "D1/9/24\nNRtrnCap\nYAcme\nT10.00\n^\n"
         "D1/10/24\nNRtrnCapX\nYAcme\nT4.00\nL[Checking]\n$4.00\n^\n");
  auto id = db_.query_one("SELECT id FROM accounts WHERE name = 'Brokerage'", db::read_text0);
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(register_of(*id),
            "D01/01/2024\nNXIn\nT100.00\nL[Checking]\n$100.00\n^\n"
            "D01/02/2024\nNBuy\nYAcme\nI25\nQ10\nT255.00\nO5.00\n^\n"
            "D01/03/2024\nNBuyX\nYAcme\nI25\nQ10\nT250.00\nL[Checking]\n$250.00\n^\n"
            "D01/04/2024\nNReinvLg\nYAcme\nI20\nQ2.5\nT50.00\nLCapital Gains:Long Term\n^\n"
            "D01/05/2024\nNDiv\nT25.00\nLDividend Income\n^\n"
            "D01/06/2024\nNShrsIn\nYBeta\nQ100\n^\n"
            "D01/07/2024\nNStkSplit\nYBeta\nQ20\n^\n"
            "D01/08/2024\nNSell\nYAcme\nI30\nQ5\nT150.00\nC*\nMsold\n^\n"
            "D01/09/2024\nNRtrnCap\nYAcme\nT10.00\n^\n"
            "D01/10/2024\nNRtrnCapX\nYAcme\nT4.00\nL[Checking]\n$4.00\n^\n");
}

// A cash move whose first posting is the account's own, beside shares arriving elsewhere, names the
// account the cash came from or went to, so that it reads back as a transfer.
TEST_F(QifExportTest, APlainTransferNamesTheOtherAccountWhenItsFirstPostingIsOwn) {
  const std::string brokerage = account("Brokerage", AccountKind::Brokerage);
  const std::string ira = account("IRA", AccountKind::Retirement);
  auto acme = invest::ensure_security(db_, "Acme", std::nullopt, std::nullopt);
  ASSERT_TRUE(acme.ok());
  ledger::PostingData shares = leg(ira, 10000);
  shares.security_id = acme->id;
  shares.quantity_e8 = 100'000'000;
  book({leg(brokerage, -10000), shares}, std::nullopt, std::string("moved"));
  EXPECT_EQ(register_of(brokerage), "D01/31/2024\nNXOut\nT100.00\nMmoved\nL[IRA]\n$100.00\n^\n");
}

// An option exercise moves two securities: one record per leg, the option as a share move and the
// stock as a trade carrying the cash.
TEST_F(QifExportTest, AnExerciseIsWrittenAsTwoRecords) {
  const std::string brokerage = account("Brokerage", AccountKind::Brokerage);
  auto option = invest::ensure_security(db_, "AAPL 01/17/2025 150 C", std::nullopt, std::nullopt);
  auto stock = invest::ensure_security(db_, "AAPL", std::nullopt, std::nullopt);
  ASSERT_TRUE(option.ok() && stock.ok());
  ledger::PostingData out = leg(brokerage, 0);
  out.security_id = option->id;
  out.quantity_e8 = -100'000'000;
  ledger::PostingData in = leg(brokerage, 1'500'000);
  in.security_id = stock->id;
  in.quantity_e8 = 10'000'000'000;
  in.price_e6 = 150'000'000;
  ledger::TransactionData t;
  t.date = Date{std::chrono::year{2025}, std::chrono::January, std::chrono::day{17}};
  t.action = "Exercise";
  t.postings = {out, in, leg(brokerage, -1'500'000)};
  ASSERT_TRUE(ledger::insert_transaction(db_, t).ok());
  EXPECT_EQ(register_of(brokerage),
            "D01/17/2025\nNShrsOut\nYAAPL 01/17/2025 150 C\nQ1\n^\n"
            "D01/17/2025\nNBuy\nYAAPL\nI150\nQ100\nT15000.00\n^\n");
}

// A ledger written out whole and read into a new one keeps every balance and transaction.
TEST_F(QifExportTest, RoundTripKeepsBalancesAndTransactions) {
  import(db_,
         "!Type:Cat\nNGroceries\nE\n^\nNSalary\nI\n^\n"
         "!Account\nNChecking\nTBank\n^\n!Type:Bank\n"
         "D1/1/24\nT1000.00\nL[Checking]\n^\n"                              // opening balance
         "D1/2/24\nT-150.00\nPShop\nLGroceries\nSGroceries/Home\n$-100.00\nEfood\nS[Savings]\n$-50.00\n^\n"
         "D1/3/24\nT2000.00\nLSalary\nCX\n^\n"
         "D1/4/24\nT-500.00\nL[Brokerage]\n^\n"
         "D1/5/24\nT-60.00\nL[Card]\n^\n"
         "!Account\nNSavings\nTBank\n^\n!Type:Bank\nD1/2/24\nT50.00\nL[Checking]\n^\n"
         "!Account\nNCard\nTCCard\n^\n!Type:CCard\nD1/3/24\nT-60.00\nLGroceries\n^\nD1/5/24\nT60.00\nL[Checking]\n^\n"
         "!Account\nNWallet\nTCash\n^\n!Type:Cash\nD1/6/24\nT-5.00\nLGroceries\n^\n"
         "!Account\nNHouse\nTOth A\n^\n!Type:Oth A\nD1/1/24\nT300000.00\nL[House]\n^\n"
         "!Account\nNMortgage\nTOth L\n^\n!Type:Oth L\nD1/1/24\nT-200000.00\nL[Mortgage]\n^\n"
         "!Account\nNBrokerage\nTInvst\n^\n!Type:Invst\n"
         "D1/4/24\nNXIn\nT500.00\nL[Checking]\n^\n"
         "D1/6/24\nNBuy\nYAcme\nI25\nQ10\nT255.00\nO5.00\n^\n"
         "D1/7/24\nNBuyX\nYAcme\nI20\nQ5\nT100.00\nL[Checking]\n$100.00\n^\n"
         "D1/8/24\nNDiv\nYAcme\nT12.50\n^\n"
         "D1/9/24\nNSell\nYAcme\nI30\nQ4\nT120.00\n^\n"
         "D1/10/24\nNXOut\nT50.00\nL[Savings]\n$50.00\n^\n");
  auto text = export_all(db_, kFormat);
  ASSERT_TRUE(text.ok()) << text.error().display();
  db::LedgerDb copy = open();
  import(copy, *text);

  EXPECT_EQ(balance_sheet(copy), balance_sheet(db_)) << *text;
  EXPECT_EQ(transaction_count(copy), transaction_count(db_)) << *text;
  EXPECT_EQ(balance_sheet(db_).size(), 7u);
}

// Splits whose lines move money to other balance-sheet accounts (loan payments, a paycheck shared
// with savings) read back whole whichever register the file brings first: the other account's
// record, written as a plain transfer, and the split become one transaction.
TEST_F(QifExportTest, SplitTransfersComeBackWholeInEitherOrderOfTheAccountList) {
  const std::string checking = account("Checking", AccountKind::Checking);
  const std::string loan = account("Car Loan", AccountKind::Loan);
  const std::string savings = account("Savings", AccountKind::Savings);
  const std::string retirement = account("401K", AccountKind::Retirement);
  const std::string interest = category("Loan Interest");
  const std::string salary = category("Salary", AccountKind::Income);
  const std::string opening = *ledger::ensure_account(db_, "Opening Balances", AccountKind::Equity);
  book({leg(checking, 500000), leg(opening, -500000)});
  book({leg(loan, -1800000), leg(opening, 1800000)});
  for (int month = 0; month < 11; ++month) {
    const std::int64_t paid_interest = 7200 - month * 300;
    book({leg(checking, -82000), leg(loan, 82000 - paid_interest), leg(interest, paid_interest)}, "Car Co");
  }
  ledger::PostingData shared = leg(savings, 30000);
  shared.memo = "put by";
  book({leg(checking, 80000), leg(salary, -120000), shared, leg(retirement, 10000)}, "Employer");

  auto balances = [](db::LedgerDb& db) {
    auto rows = db.query_all("SELECT a.name || ' ' || SUM(po.amount) FROM postings po JOIN accounts a ON a.id = "
                             "po.account_id WHERE a.kind <> 'equity' GROUP BY a.name ORDER BY a.name",
                             db::read_text0);
    EXPECT_TRUE(rows.ok()) << rows.error().display();
    return rows.ok() ? *rows : std::vector<std::string>{};
  };
  auto count = [](db::LedgerDb& db, const char* sql) { return *db.query_one(sql, db::read_int0); };
  struct Row {
    const char* name;
    std::vector<std::string> order;
  } rows[] = {
      {"the bank account first", {checking, loan, savings, retirement}},
      {"the other accounts first", {loan, savings, retirement, checking}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(ledger::set_account_order(db_, row.order).ok());
    auto text = export_all(db_, kFormat);
    ASSERT_TRUE(text.ok()) << text.error().display();
    db::LedgerDb copy = open();
    auto imported = import_qif_text(copy, *text, "t.qif", std::nullopt, QifImportOptions{});
    ASSERT_TRUE(imported.ok()) << imported.error().display();
    EXPECT_EQ(balances(copy), balances(db_)) << *text;
    EXPECT_EQ(count(copy, "SELECT COUNT(*) FROM transactions"), 14);
    EXPECT_EQ(imported->transactions_added, 14u);
    EXPECT_EQ(imported->transfers_merged, 13u);
    // Written out again and read into a third ledger, nothing of the splits is lost.
    auto again = export_all(copy, kFormat);
    ASSERT_TRUE(again.ok()) << again.error().display();
    db::LedgerDb third = open();
    import(third, *again);
    EXPECT_EQ(balances(third), balances(db_)) << *again;
    EXPECT_EQ(count(third, "SELECT COUNT(*) FROM transactions"), 14);
  }
}

// Transfers between a home-currency account and one held in another currency, each side entered in
// its own account's currency (the euro side valued at what the dollars bought, one with a spread
// left to Currency Exchange), read back into a new ledger whose accounts are in the same
// currencies, as the answers to the import's currency question make them: each transfer is one
// transaction again, whichever register the file brings first and whether the euro account is a
// bank or an investment register.
TEST_F(QifExportTest, TransfersBetweenCurrenciesComeBackOnceInEitherOrderOfTheAccountList) {
  const std::string checking = account("Checking", AccountKind::Checking);
  const std::string opening = *ledger::ensure_account(db_, "Opening Balances", AccountKind::Equity);
  const std::string exchange = *ledger::ensure_account(db_, "Currency Exchange", AccountKind::Equity);
  book({leg(checking, 1000000), leg(opening, -1000000)});
  struct Row {
    const char* name;
    AccountKind kind;
  } rows[] = {{"Euro Savings", AccountKind::Savings}, {"Euro Brokerage", AccountKind::Brokerage}};
  std::vector<std::string> in_euros;  // the names of the euro accounts so far
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string euro = account(row.name, row.kind, "EUR");
    in_euros.push_back(row.name);
    for (const std::int64_t euros : {91000, 92345, 90011}) {
      ledger::PostingData bought = leg(euro, euros);
      bought.home_amount = 100000;
      book({leg(checking, -100000), bought}, "Wire");
    }
    ledger::PostingData spread = leg(euro, 88000);
    spread.home_amount = 99000;
    book({leg(checking, -100000), spread, leg(exchange, 1000)}, "Wire with a spread");
    ledger::PostingData back = leg(euro, -45000);
    back.home_amount = -50000;
    book({back, leg(checking, 50000)}, "Wire home");
    for (const auto& order : {std::vector<std::string>{checking, euro}, std::vector<std::string>{euro, checking}}) {
      SCOPED_TRACE(order.front() == checking ? "the home-currency account first" : "the euro account first");
      ASSERT_TRUE(ledger::set_account_order(db_, order).ok());
      auto text = export_all(db_, kFormat);
      ASSERT_TRUE(text.ok()) << text.error().display();
      db::LedgerDb copy = open();
      ASSERT_TRUE(apply_currency_answers(copy, {{in_euros, "EUR"}}).ok());
      auto imported = import_qif_text(copy, *text, "t.qif", std::nullopt, QifImportOptions{});
      ASSERT_TRUE(imported.ok()) << imported.error().display();
      EXPECT_EQ(balance_sheet(copy), balance_sheet(db_)) << *text;
      EXPECT_EQ(transaction_count(copy), transaction_count(db_)) << *text;
      EXPECT_EQ(imported->transfers_merged, 5 * in_euros.size());
    }
  }
}

// A foreign account whose name holds a "/": the currency question asks about it as about any
// other (its transfers name it in brackets, "/" and all), and with the answer it comes back in its
// currency, each wire one transaction again, whichever register the file brings first.
TEST_F(QifExportTest, AForeignAccountWhoseNameHoldsASlashIsAskedAboutAndComesBack) {
  const std::string checking = account("Checking", AccountKind::Checking);
  const std::string konto = account("Konto/EUR", AccountKind::Checking, "EUR");
  const std::string opening = *ledger::ensure_account(db_, "Opening Balances", AccountKind::Equity);
  book({leg(checking, 100000), leg(opening, -100000)});
  book({leg(checking, -11000), valued(konto, 10000, 11000)}, "Wire");
  book({leg(checking, -22000), valued(konto, 20000, 22000)}, "Wire");
  for (const auto& order : {std::vector<std::string>{checking, konto}, std::vector<std::string>{konto, checking}}) {
    SCOPED_TRACE(order.front() == checking ? "the home-currency account first" : "the euro account first");
    ASSERT_TRUE(ledger::set_account_order(db_, order).ok());
    auto text = export_all(db_, kFormat);
    ASSERT_TRUE(text.ok()) << text.error().display();
    auto parsed = parse_qif(*text, false);
    ASSERT_TRUE(parsed.ok()) << parsed.error().display();
    db::LedgerDb copy = open();
    auto plan = currency_plan(copy, {*parsed}, '.', 7);
    ASSERT_TRUE(plan.ok()) << plan.error().display();
    EXPECT_TRUE(plan->needs_answer) << *text;
    // The user answers each group with the currency its accounts were held in.
    std::set<std::vector<std::string>> groups;
    std::vector<GroupChoice> answers;
    for (const CurrencyGroup& group : plan->groups) {
      GroupChoice choice;
      for (const PlanAccount& a : group.accounts) choice.accounts.push_back(a.name);
      auto held =
          db_.query_one("SELECT currency FROM accounts WHERE name = ?1", db::read_text0, choice.accounts.front());
      ASSERT_TRUE(held.ok()) << held.error().display();
      choice.currency = *held;
      groups.insert(choice.accounts);
      answers.push_back(std::move(choice));
    }
    EXPECT_EQ(groups, (std::set<std::vector<std::string>>{{"Checking"}, {"Konto/EUR"}})) << *text;
    ASSERT_TRUE(apply_currency_answers(copy, answers).ok());
    auto imported = import_qif_text(copy, *text, "t.qif", std::nullopt, QifImportOptions{});
    ASSERT_TRUE(imported.ok()) << imported.error().display();
    EXPECT_EQ(balance_sheet(copy), balance_sheet(db_)) << *text;
    EXPECT_EQ(posting_sets(copy), posting_sets(db_)) << *text;
    EXPECT_EQ(transaction_count(copy), transaction_count(db_)) << *text;
    EXPECT_EQ(imported->transfers_merged, 2u);
  }
}

// Trades of a brokerage held in euros paid from, or into, a checking account in dollars, each side
// in its own account's currency (the euro side valued at what the dollars bought): the shares come
// back at their cost in euros, the commission in euros, the dollars as they moved, with nothing on
// Imbalance, whichever register the file brings first.
TEST_F(QifExportTest, TradesBetweenCurrenciesComeBackInEitherOrderOfTheAccountList) {
  const std::string checking = account("Checking", AccountKind::Checking);
  const std::string depot = account("Depot", AccountKind::Brokerage, "EUR");
  const std::string commissions = *category_tree::ensure_commissions_category(db_);
  const std::string acme = invest::ensure_security(db_, "Acme", std::nullopt, std::nullopt)->id;
  const std::string beta = invest::ensure_security(db_, "Beta", std::nullopt, std::nullopt)->id;
  // At 1.25 dollars to the euro.
  book_on(2, {shares(valued(depot, 40000, 50000), acme, 1000000000), leg(checking, -50000)}, "BuyX");
  book_on(3, {shares(valued(depot, 39500, 49375), beta, 500000000), entered(commissions, 625, 500, "EUR"),
              leg(checking, -50000)},
          "BuyX");
  book_on(4, {shares(valued(depot, -20500, -25625), acme, -500000000), entered(commissions, 625, 500, "EUR"),
              leg(checking, 25000)},
          "SellX");
  book_on(5, {shares(valued(depot, -12000, -15000), beta, -200000000), leg(checking, 15000)}, "ExercisX");
  for (const auto& order : {std::vector<std::string>{checking, depot}, std::vector<std::string>{depot, checking}}) {
    SCOPED_TRACE(order.front() == checking ? "the home-currency account first" : "the euro account first");
    ASSERT_TRUE(ledger::set_account_order(db_, order).ok());
    expect_round_trip({"Depot"}, "EUR", 800000000);
  }
}

// The income, expenses and commissions of a brokerage held in euros: each category line keeps the
// figure it was entered with in euros and comes back with it, so that the category counts euros
// as euros.
TEST_F(QifExportTest, TheIncomeOfABrokerageInAnotherCurrencyComesBackInItsCurrency) {
  const std::string depot = account("Depot", AccountKind::Brokerage, "EUR");
  const std::string acme = invest::ensure_security(db_, "Acme", std::nullopt, std::nullopt)->id;
  const std::string commissions = *category_tree::ensure_commissions_category(db_);
  const std::string margin = *category_tree::ensure_invest_category(db_, category_tree::InvestCategory::MarginInterest);
  auto income = [&](const char* path) { return category(path, AccountKind::Income); };
  // At 1.25 dollars to the euro.
  book_on(2, {shares(valued(depot, 39500, 49375), acme, 1000000000), entered(commissions, 625, 500, "EUR"),
              valued(depot, -40000, -50000)},
          "Buy");
  struct Row {
    const char* action;
    std::string category;
    std::int64_t euros;                // the income (expense when negative) in euros
  } rows[] = {{"Div", income("Dividend Income"), 800},
              {"IntInc", income("Interest Income"), 200},
              {"CGLong", income("Capital Gains:Long Term"), 1600},
              {"CGMid", income("Capital Gains:Mid Term"), 400},
              {"CGShort", income("Capital Gains:Short Term"), 1200},
              {"MiscInc", income("Royalties"), 120},
              {"MiscExp", category("Investment Expenses"), -600},
              {"MargInt", margin, -400}};
  unsigned day = 3;
  for (const Row& row : rows) {
    book_on(day++, {entered(row.category, -row.euros * 5 / 4, -row.euros, "EUR"), valued(depot, row.euros, row.euros * 5 / 4)},
            row.action);
  }
  book_on(day++, {shares(valued(depot, 2000, 2500), acme, 100000000), entered(income("Dividend Income"), -2500,
                                                                               -2000, "EUR")},
          "ReinvDiv");
  book_on(day++, {shares(valued(depot, -20500, -25625), acme, -500000000), entered(commissions, 625, 500, "EUR"),
                  valued(depot, 20000, 25000)},
          "Sell");
  expect_round_trip({"Depot"}, "EUR", 800000000);
}

// The demo ledger written out and read back into a new ledger: the file does not say which
// currency an account is held in, so the import's currency question lists the accounts whose
// transfers differ from the others' (the euro account) and takes the answer the user gives, the
// currency the account was held in. Then as many transactions, and every account's balance and
// currency, come back as they went out.
TEST_F(QifExportTest, TheDemoLedgerComesBackAsItWentOut) {
  const Date today{std::chrono::year{2026}, std::chrono::December, std::chrono::day{16}};
  ASSERT_TRUE(demo::build_demo_ledger(db_, today, demo::kDemoSeed).ok());
  auto text = export_all(db_, kFormat);
  ASSERT_TRUE(text.ok()) << text.error().display();
  auto accounts = [](db::LedgerDb& db) {
    auto rows = db.query_all("SELECT name || ' ' || currency FROM accounts WHERE kind NOT IN ('income', 'expense', "
                             "'equity') ORDER BY name",
                             db::read_text0);
    EXPECT_TRUE(rows.ok()) << rows.error().display();
    return rows.ok() ? *rows : std::vector<std::string>{};
  };
  db::LedgerDb copy = open();
  auto parsed = parse_qif(*text, false);
  ASSERT_TRUE(parsed.ok()) << parsed.error().display();
  auto plan = currency_plan(copy, {*parsed}, '.', 7);
  ASSERT_TRUE(plan.ok()) << plan.error().display();
  EXPECT_TRUE(plan->needs_answer);
  std::vector<GroupChoice> answers;
  for (const CurrencyGroup& group : plan->groups) {
    if (group.suggested) continue;
    GroupChoice choice;
    for (const PlanAccount& a : group.accounts) choice.accounts.push_back(a.name);
    auto held = db_.query_one("SELECT currency FROM accounts WHERE name = ?1", db::read_text0, choice.accounts.front());
    ASSERT_TRUE(held.ok()) << held.error().display();
    choice.currency = *held;
    answers.push_back(std::move(choice));
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers.front().accounts, std::vector<std::string>{"BBVA Madrid"});
  ASSERT_TRUE(apply_currency_answers(copy, answers).ok());
  auto imported = import_qif_text(copy, *text, "t.qif", std::nullopt, QifImportOptions{});
  ASSERT_TRUE(imported.ok()) << imported.error().display();
  EXPECT_EQ(balance_sheet(copy), balance_sheet(db_));
  EXPECT_EQ(transaction_count(copy), transaction_count(db_));
  EXPECT_EQ(accounts(copy), accounts(db_));
}

// Every investment action the import books, written out and read back into a new ledger: each
// account's money, and its shares of each security, come back as they went out.
TEST_F(QifExportTest, EveryInvestmentActionComesBackAsItWentOut) {
  const std::string base =
      "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/1/24\nT10000.00\nL[Checking]\n^\n"
      "!Account\nNIRA\nTInvst\n^\n!Type:Invst\nD1/1/24\nNXIn\nT100.00\n^\n"
      "!Account\nNBrokerage\nTInvst\n^\n!Type:Invst\n"
      "D1/2/24\nNBuy\nYAcme\nI10\nQ100\nT1000.00\n^\n"
      "D1/2/24\nNShrsIn\nYAcme 01/17/2025 150 C\nI2\nQ3\n^\n";
  struct Row {
    const char* action;
    const char* records;  // Brokerage records, dated after the base
  } rows[] = {
      {"Buy", "D1/10/24\nNBuy\nYAcme\nI10\nQ10\nT105.00\nO5.00\n^\n"},
      {"BuyX", "D1/10/24\nNBuyX\nYAcme\nI10\nQ10\nT105.00\nO5.00\nL[Checking]\n$105.00\n^\n"},
      {"Sell", "D1/10/24\nNSell\nYAcme\nI12\nQ20\nT235.00\nO5.00\n^\n"},
      {"SellX", "D1/10/24\nNSellX\nYAcme\nI12\nQ5\nT60.00\nL[Checking]\n$60.00\n^\n"},
      {"ShtSell and CvrShrt", "D1/10/24\nNShtSell\nYBeta\nI50\nQ10\nT500.00\n^\n"
                              "D1/11/24\nNCvrShrt\nYBeta\nI40\nQ10\nT400.00\n^\n"},
      {"Div", "D1/10/24\nNDiv\nYAcme\nT25.00\n^\n"},
      {"DivX", "D1/10/24\nNDivX\nYAcme\nT15.00\nL[Checking]\n$15.00\n^\n"},
      {"IntInc", "D1/10/24\nNIntInc\nT3.00\n^\n"},
      {"CGLong", "D1/10/24\nNCGLong\nYAcme\nT40.00\n^\n"},
      {"CGMid", "D1/10/24\nNCGMid\nYAcme\nT4.00\n^\n"},
      {"CGShort", "D1/10/24\nNCGShort\nYAcme\nT7.00\n^\n"},
      {"MiscInc", "D1/10/24\nNMiscInc\nT2.00\nLRoyalties\n^\n"},
      {"ReinvDiv", "D1/10/24\nNReinvDiv\nYAcme\nI10\nQ2\nT20.00\n^\n"},
      {"ReinvInt", "D1/10/24\nNReinvInt\nYAcme\nI10\nQ1\nT10.00\n^\n"},
      {"ReinvLg", "D1/10/24\nNReinvLg\nYAcme\nI10\nQ1\nT10.00\n^\n"},
      {"ReinvSh", "D1/10/24\nNReinvSh\nYAcme\nI10\nQ1\nT10.00\n^\n"},
      {"ReinvMd", "D1/10/24\nNReinvMd\nYAcme\nI10\nQ1\nT10.00\n^\n"},
      {"MiscExp", "D1/10/24\nNMiscExp\nT6.00\n^\n"},
      {"MiscExpX", "D1/10/24\nNMiscExpX\nT6.00\nL[Checking]\n$6.00\n^\n"},
      {"MargInt", "D1/10/24\nNMargInt\nT8.00\n^\n"},
      {"RtrnCap", "D1/10/24\nNRtrnCap\nYAcme\nT10.00\n^\n"},
      {"RtrnCapX", "D1/10/24\nNRtrnCapX\nYAcme\nT10.00\nL[Checking]\n$10.00\n^\n"},
      {"Cash", "D1/10/24\nNCash\nT50.00\n^\nD1/11/24\nNCash\nT-20.00\nLFees\n^\n"},
      {"XIn and XOut", "D1/10/24\nNXIn\nT500.00\nL[Checking]\n$500.00\n^\n"
                       "D1/11/24\nNXOut\nT100.00\nL[Checking]\n$100.00\n^\n"},
      {"ContribX and WithdrwX", "D1/10/24\nNContribX\nT200.00\nL[Checking]\n$200.00\n^\n"
                                "D1/11/24\nNWithdrwX\nT50.00\nL[Checking]\n$50.00\n^\n"},
      {"ShrsIn and ShrsOut", "D1/10/24\nNShrsIn\nYAcme\nI10\nQ5\n^\nD1/11/24\nNShrsOut\nYAcme\nI10\nQ2\n^\n"},
      {"ShrsOut to another account", "D1/10/24\nNShrsOut\nYAcme\nI10\nQ3\nL[IRA]\n^\n"},
      {"Vest", "D1/10/24\nNVest\nYAcme\nQ4\n^\n"},
      {"Grant", "D1/10/24\nNGrant\nYAcme\nI1\n^\n"},
      {"StkSplit", "D1/10/24\nNStkSplit\nYAcme\nQ20\n^\n"},
      {"Expire", "D1/10/24\nNExpire\nYAcme 01/17/2025 150 C\nQ3\n^\n"},
  };
  // Each account's money and, per security, its shares.
  auto holdings = [](db::LedgerDb& db) {
    auto rows = db.query_all(
        "SELECT a.name || ' ' || COALESCE(s.name, '-') || ' ' || SUM(po.amount) || ' ' || "
        "SUM(COALESCE(po.quantity_e8, 0)) FROM postings po JOIN accounts a ON a.id = po.account_id "
        "LEFT JOIN securities s ON s.id = po.security_id WHERE a.kind <> 'equity' "
        "GROUP BY a.name, s.name ORDER BY 1",
        db::read_text0);
    EXPECT_TRUE(rows.ok()) << rows.error().display();
    return rows.ok() ? *rows : std::vector<std::string>{};
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.action);
    db::LedgerDb first = open();
    import(first, base + row.records);
    auto text = export_all(first, kFormat);
    ASSERT_TRUE(text.ok()) << text.error().display();
    db::LedgerDb second = open();
    import(second, *text);
    EXPECT_EQ(holdings(second), holdings(first)) << *text;
  }
}

// The whole-ledger export reads every register in one pass; each register must come out exactly as
// the one-account export writes it. The generated entries are booked in no date order, so that the
// pass has to put each register back in date order, and they cover every kind of record: splits,
// transfers, converted amounts, cleared marks, numbers, classes, memos, and trades, income and
// share moves in two investment accounts.
TEST_F(QifExportTest, WholeLedgerRegistersMatchTheOneAccountExport) {
  const std::string checking = account("Checking", AccountKind::Checking);
  const std::string savings = account("Savings", AccountKind::Savings);
  const std::string card = account("Card", AccountKind::Credit);
  const std::string euro = account("Euro", AccountKind::Checking, "EUR");
  const std::string house = account("House", AccountKind::Asset);
  const std::string brokerage = account("Brokerage", AccountKind::Brokerage);
  const std::string ira = account("IRA", AccountKind::Retirement);
  const std::string opening = *ledger::ensure_account(db_, "Opening Balances", AccountKind::Equity);
  const std::string exchange = *ledger::ensure_account(db_, "Currency Exchange", AccountKind::Equity);
  const std::vector<std::string> spending = {category("Food"), category("Food:Dining"), category("Auto:Fuel")};
  const std::string salary = category("Salary", AccountKind::Income);
  const std::string dividends = category("Dividends", AccountKind::Income);
  const std::string commission = category("Investment:Commission");
  auto acme = invest::ensure_security(db_, "Acme", std::string("ACM"), std::nullopt);
  auto beta = invest::ensure_security(db_, "Beta", std::nullopt, std::nullopt);
  ASSERT_TRUE(acme.ok() && beta.ok());
  const std::vector<std::string> banks = {checking, savings, card, house};

  std::mt19937 random(20261219);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  auto cents = [&] { return static_cast<std::int64_t>(100 + random() % 50'000); };
  auto marked = [&](ledger::PostingData p) {
    const ledger::ClearedStatus marks[] = {ledger::ClearedStatus::None, ledger::ClearedStatus::Cleared,
                                           ledger::ClearedStatus::Reconciled};
    p.status = marks[pick(3)];
    if (pick(5) == 0) p.class_ = "Trip";
    if (pick(6) == 0) p.memo = "line " + std::to_string(pick(100));
    return p;
  };
  auto shares = [&](const std::string& account_id, const std::string& security, std::int64_t quantity,
                    std::int64_t amount) {
    ledger::PostingData p = leg(account_id, amount);
    p.security_id = security;
    p.quantity_e8 = quantity;
    p.price_e6 = quantity == 0 ? 0 : amount * 10'000 / (quantity / 100'000'000 == 0 ? 1 : quantity / 100'000'000);
    return p;
  };
  for (int i = 0; i < 3000; ++i) {
    ledger::TransactionData t;
    t.date = Date{std::chrono::year{2023 + static_cast<int>(pick(2))}, std::chrono::month{1 + static_cast<unsigned>(pick(12))},
                  std::chrono::day{1 + static_cast<unsigned>(pick(28))}};
    if (pick(3) == 0) t.payee = "Payee " + std::to_string(pick(40));
    if (pick(4) == 0) t.memo = "entry " + std::to_string(i);
    if (pick(8) == 0) t.num = std::to_string(1000 + i);
    const std::int64_t a = cents();
    const std::int64_t b = cents();
    const std::string& bank = banks[pick(banks.size())];
    switch (pick(10)) {
      case 0:  // an opening balance
        t.postings = {marked(leg(bank, a)), leg(opening, -a)};
        break;
      case 1: {  // a transfer between two bank-like accounts
        const std::string& other = banks[(pick(banks.size() - 1) + 1 + (&bank - banks.data())) % banks.size()];
        t.postings = {marked(leg(bank, -a)), marked(leg(other, a))};
        break;
      }
      case 2:  // a three-way split
        t.postings = {marked(leg(checking, -(a + b))), marked(leg(spending[pick(3)], a)), marked(leg(savings, b))};
        break;
      case 3: {  // euro spending in dollar categories, the remainder rule
        ledger::PostingData own = marked(leg(euro, -(a + b) * 9 / 10));
        own.home_amount = -(a + b);
        t.postings = {own, leg(spending[0], a), leg(spending[2], b)};
        break;
      }
      case 4:  // a purchase through Currency Exchange
        t.postings = {marked(leg(checking, -a)), leg(exchange, a)};
        break;
      case 5:  // pay arriving
        t.postings = {marked(leg(bank, a)), leg(salary, -a)};
        break;
      case 6:  // a trade with commission
        t.action = pick(2) == 0 ? "Buy" : "Sell";
        if (*t.action == "Buy") {
          t.postings = {shares(brokerage, acme->id, 200'000'000, a), leg(brokerage, -(a + 500)), leg(commission, 500)};
        } else {
          t.postings = {shares(brokerage, acme->id, -100'000'000, -a), leg(brokerage, a - 500), leg(commission, 500)};
        }
        break;
      case 7:  // a dividend
        t.action = "Div";
        t.postings = {marked(leg(ira, a)), leg(dividends, -a)};
        break;
      case 8:  // cash to an investment account, or shares between them
        if (pick(2) == 0) {
          t.postings = {marked(leg(checking, -a)), leg(pick(2) == 0 ? brokerage : ira, a)};
        } else {
          t.postings = {shares(brokerage, beta->id, -300'000'000, -a), shares(ira, beta->id, 300'000'000, a)};
        }
        break;
      default:  // spending
        t.postings = {marked(leg(bank == house ? card : bank, -a)), marked(leg(spending[pick(3)], a))};
        break;
    }
    auto id = ledger::insert_transaction(db_, t);
    ASSERT_TRUE(id.ok()) << id.error().display();
  }

  auto accounts = ledger::list_accounts(db_);
  ASSERT_TRUE(accounts.ok()) << accounts.error().display();
  std::string registers;
  for (const ledger::LedgerAccount& a : *accounts) {
    if (a.kind == AccountKind::Income || a.kind == AccountKind::Expense || a.kind == AccountKind::Equity) continue;
    auto text = export_account(db_, a.id, kFormat);
    ASSERT_TRUE(text.ok()) << text.error().display();
    registers += *text;
  }
  auto all = export_all(db_, kFormat);
  ASSERT_TRUE(all.ok()) << all.error().display();
  ASSERT_GT(all->size(), registers.size());
  EXPECT_EQ(all->substr(all->size() - registers.size()), registers);
  for (const char* kind : {"\nS[Savings]\n", "\nL[Card]\n", "\nCX\n", "\nC*\n", "\nNBuy\n", "\nNSell\n",
                           "\nNDiv\n", "\nNShrsIn\n", "\nNXIn\n", "/Trip\n", "\nE", "\nO5.00\n"}) {
    EXPECT_NE(registers.find(kind), std::string::npos) << kind;
  }
}

// The whole-ledger export reads postings in storage order; a transaction whose lines lie apart
// there (an edit that added one, for instance) must still come out whole and in its place, also
// when its first line is stored after every other posting of the ledger.
TEST_F(QifExportTest, WholeLedgerKeepsTransactionsWhoseLinesLieApartInStorage) {
  const std::string checking = account("Checking", AccountKind::Checking);
  const std::string savings = account("Savings", AccountKind::Savings);
  const std::string brokerage = account("Brokerage", AccountKind::Brokerage);
  const std::string food = category("Food");
  const std::string fuel = category("Auto:Fuel");
  auto acme = invest::ensure_security(db_, "Acme", std::nullopt, std::nullopt);
  ASSERT_TRUE(acme.ok());
  ledger::PostingData shares = leg(brokerage, 10000);
  shares.security_id = acme->id;
  shares.quantity_e8 = 400'000'000;
  book({leg(checking, -15000), leg(food, 10000), leg(savings, 5000)}, "Shop");
  book({shares, leg(brokerage, -10500), leg(fuel, 500)}, std::nullopt, std::string("bought"));
  book({leg(checking, -2000), leg(savings, 2000)});
  book({leg(checking, -700), leg(fuel, 300), leg(food, 400)}, "Garage");
  auto before = export_all(db_, kFormat);
  ASSERT_TRUE(before.ok()) << before.error().display();

  // Each posting put back as the newest row of the table: same id and line, new storage place.
  auto store_last = [&](const std::string& sql_where) {
    auto ids = db_.query_all("SELECT id FROM postings WHERE " + sql_where, db::read_text0);
    ASSERT_TRUE(ids.ok()) << ids.error().display();
    for (const std::string& id : *ids) {
      ASSERT_TRUE(db_.execute("CREATE TEMP TABLE kept AS SELECT * FROM postings WHERE id = ?1", id).ok());
      ASSERT_TRUE(db_.execute("DELETE FROM postings WHERE id = ?1", id).ok());
      ASSERT_TRUE(db_.execute("INSERT INTO postings SELECT * FROM kept").ok());
      ASSERT_TRUE(db_.execute("DROP TABLE kept").ok());
    }
  };
  store_last("seq = 0 AND amount = -15000");  // the split's first line
  store_last("seq = 1 AND amount = -10500");  // the purchase's cash line, between its other two
  store_last("seq = 2 AND amount = 400");     // the last split's last line
  auto moved = db_.query_one("SELECT COUNT(*) FROM postings WHERE rowid > 11", db::read_int0);  // 11 booked
  ASSERT_TRUE(moved.ok());
  ASSERT_EQ(*moved, 3);
  auto after = export_all(db_, kFormat);
  ASSERT_TRUE(after.ok()) << after.error().display();
  EXPECT_EQ(*after, *before);
}

}  // namespace
}  // namespace tessary::qif
