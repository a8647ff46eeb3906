// The allocation view on a small ledger (which accounts count, how holdings and cash become
// lines and cash entries, conversion), its arithmetic steps as tables, and the rebalancing moves
// worked by hand.
#include "core/alloc/view.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/invest/holdings.h"
#include "core/ledger/transactions.h"
#include "tests/core/support/invest_fixture.h"
#include "tests/support/temp_dir.h"

namespace tessary::alloc {
namespace {

using invest::testing::InvestTest;
using invest::testing::kShare;
using invest::testing::kUnit;
using invest::testing::ymd;
using ledger::AccountKind;

const Date kToday = ymd(2025, 6, 15);

class ViewTest : public InvestTest {
 protected:
  // Cash into an account from an equity account, as one plain transaction (of `on`, else this
  // test's connection).
  void cash_in(const std::string& account_id, std::int64_t amount, db::LedgerDb* on = nullptr) {
    if (opening_.empty()) opening_ = account("Opening", AccountKind::Equity);
    ledger::TransactionRecord t;
    t.date = ymd(2024, 1, 2);
    ledger::PostingRecord a;
    a.account_id = account_id;
    a.amount = amount;
    ledger::PostingRecord b;
    b.account_id = opening_;
    b.amount = -amount;
    t.postings = {a, b};
    auto id = ledger::insert_transaction(on ? *on : db_, t);
    ASSERT_TRUE(id.ok()) << id.error().display();
  }
  // Shares moved into an account at a price (no cash moves).
  void shares_in(const std::string& account_id, const std::string& security, std::int64_t shares,
                 std::int64_t price_units) {
    auto in = trade("ShrsIn", security, static_cast<double>(shares), 0);
    in.account_id = account_id;
    in.price_e6 = price_units * kUnit;
    save(in);
  }
  const AllocationCash& cash_of(const AllocationView& v, const std::string& id) {
    for (const AllocationCash& c : v.cash) {
      if (c.account_id == id) return c;
    }
    ADD_FAILURE() << "no cash entry of " << id;
    static const AllocationCash kNone;
    return kNone;
  }
  void birth_date(const std::string& date) {
    ASSERT_TRUE(db_.execute("INSERT OR REPLACE INTO meta(key, value) VALUES ('retire.birth_date', ?1)", date).ok());
  }
  AllocationView view() {
    auto v = build_allocation(db_, kToday);
    EXPECT_TRUE(v.ok()) << v.error().display();
    return v.ok() ? *v : AllocationView{};
  }

  // The worked ledger: a brokerage with cash, a stock fund (also held in the IRA), a bond fund,
  // a fund priced by its fill, shares without any price and a position sold down to 0; an IRA; a credit card; a euro
  // brokerage without a rate; a checking account with money in it.
  void build_worked_ledger() {
    ira_ = account("IRA", AccountKind::Retirement);
    card_ = account("Card", AccountKind::Credit);
    euro_ = account("Euro Broker", AccountKind::Brokerage, "EUR");
    cash_in(broker_, 50000);
    cash_in(checking_, 40000);
    cash_in(card_, -7000);
    cash_in(euro_, 10000);
    shares_in(broker_, "Stock Fund", 10, 100);
    price("Stock Fund", ymd(2025, 6, 1), 120 * kUnit);
    shares_in(broker_, "Total Bond Market", 10, 50);
    price("Total Bond Market", ymd(2025, 6, 1), 50 * kUnit);
    shares_in(broker_, "Old Fund", 5, 10);
    save(trade("ShrsOut", "Old Fund", 5, 0));
    save(trade("Buy", "Private Fund", 10, 30000));  // priced by its own fill
    save(trade("ShrsIn", "Gift Shares", 3, 0));      // no price anywhere: carried at its cost, 0
    shares_in(ira_, "Stock Fund", 5, 100);
    birth_date("1980-06-15");  // 45.0 years on kToday
  }

  std::string opening_, ira_, card_, euro_;
};

TEST_F(ViewTest, NothingInvestedYet) {
  const AllocationView v = view();
  EXPECT_EQ(v.home_currency, "USD");
  EXPECT_EQ(v.total, 0);
  EXPECT_FALSE(v.age.has_value());
  EXPECT_EQ(v.target_mix, (Mix{6000, 3500, 500, 0}));  // no birth date: the stored shares
  ASSERT_EQ(v.classes.size(), 4u);
  for (const AllocationClass& c : v.classes) {
    EXPECT_EQ(c.value, 0);
    EXPECT_EQ(c.pct_bps, 0);
    EXPECT_EQ(c.target_value, 0);
    EXPECT_EQ(c.gap, 0);
  }
  EXPECT_TRUE(v.within_band);
  EXPECT_TRUE(v.moves.empty());
  EXPECT_TRUE(v.lines.empty());
  ASSERT_EQ(v.cash.size(), 1u);  // the empty brokerage still has its cash entry, of 0
  EXPECT_EQ(v.cash[0].account_id, broker_);
  EXPECT_EQ(v.cash[0].value, 0);
  EXPECT_EQ(v.cash[0].mix, kAllCash);
}

TEST_F(ViewTest, WorkedLedger) {
  build_worked_ledger();
  const AllocationView v = view();
  ASSERT_TRUE(v.age.has_value());
  EXPECT_DOUBLE_EQ(*v.age, 45.0);
  EXPECT_EQ(v.target_mix, (Mix{6500, 3000, 500, 0}));

  ASSERT_EQ(v.lines.size(), 4u);  // the position sold down to 0 makes no line
  EXPECT_EQ(v.lines[0].name, "Stock Fund");
  EXPECT_EQ(v.lines[0].value, 180000);
  ASSERT_EQ(v.lines[0].accounts.size(), 2u);
  EXPECT_EQ(v.lines[0].accounts[0].account_id, broker_);
  EXPECT_EQ(v.lines[0].accounts[0].value, 120000);
  EXPECT_FALSE(v.lines[0].accounts[0].sheltered);
  EXPECT_EQ(v.lines[0].accounts[1].account_id, ira_);
  EXPECT_TRUE(v.lines[0].accounts[1].sheltered);
  EXPECT_EQ(v.lines[1].name, "Total Bond Market");
  EXPECT_EQ(v.lines[1].mix, kAllBonds);
  EXPECT_FALSE(v.lines[1].chosen);
  EXPECT_EQ(v.lines[2].name, "Private Fund");
  EXPECT_EQ(v.lines[2].value, 30000);
  EXPECT_FALSE(v.lines[2].unpriced);
  EXPECT_EQ(v.lines[3].name, "Gift Shares");
  EXPECT_EQ(v.lines[3].value, 0);
  EXPECT_TRUE(v.lines[3].unpriced);
  EXPECT_EQ(v.unpriced, 0);

  // Cash: the brokerage (50000 in, 30000 spent), the IRA's 0, the euro account at 0 for want of
  // a rate; no bank account (include_bank is off) and never the card.
  ASSERT_EQ(v.cash.size(), 3u);
  EXPECT_EQ(cash_of(v, broker_).value, 20000);
  EXPECT_EQ(cash_of(v, ira_).value, 0);
  EXPECT_TRUE(cash_of(v, ira_).sheltered);
  EXPECT_EQ(cash_of(v, euro_).value, 0);

  EXPECT_EQ(v.total, 280000);
  struct Expected {
    std::int64_t value, pct, target_bps, target_value, gap;
  };
  const std::vector<Expected> classes = {
      {210000, 7500, 6500, 182000, -28000}, {50000, 1786, 3000, 84000, 34000}, {20000, 714, 500, 14000, -6000},
      {0, 0, 0, 0, 0}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(v.classes[i].class_name);
    EXPECT_EQ(v.classes[i].value, classes[i].value);
    EXPECT_EQ(v.classes[i].pct_bps, classes[i].pct);
    EXPECT_EQ(v.classes[i].target_bps, classes[i].target_bps);
    EXPECT_EQ(v.classes[i].target_value, classes[i].target_value);
    EXPECT_EQ(v.classes[i].gap, classes[i].gap);
  }
  EXPECT_FALSE(v.within_band);

  // Minimum 5000 (50 dollars). The IRA's sheltered stock fund goes first and covers the whole
  // stock excess; the brokerage's cash covers the cash excess; each account buys bonds with its
  // own proceeds, the brokerage naming its bond fund, the IRA nothing (it holds no bonds).
  const std::string stock_fund = v.lines[0].security_id;
  const std::string bond_fund = v.lines[1].security_id;
  const std::vector<AllocationMove> expected = {
      {true, "cash", 6000, broker_, "Brokerage", false, {}, {}},
      {false, "bonds", 6000, broker_, "Brokerage", false, bond_fund, "Total Bond Market"},
      {true, "stocks", 28000, ira_, "IRA", true, stock_fund, "Stock Fund"},
      {false, "bonds", 28000, ira_, "IRA", true, {}, {}},
  };
  EXPECT_EQ(v.moves, expected);
}

TEST_F(ViewTest, ContractsWithAMultiplierMakeNoLine) {
  shares_in(broker_, "Stock Fund", 10, 100);
  price("Stock Fund", ymd(2025, 6, 1), 100 * kUnit);
  shares_in(broker_, "ESZ25", 1, 5000);  // a futures contract: its point value is its multiplier
  auto held = invest::holdings(db_, broker_);
  ASSERT_TRUE(held.ok()) << held.error().display();
  ASSERT_EQ(held->size(), 2u);
  EXPECT_EQ(std::count_if(held->begin(), held->end(), [](const auto& h) { return h.multiplier.has_value(); }), 1);
  const AllocationView v = view();
  ASSERT_EQ(v.lines.size(), 1u);
  EXPECT_EQ(v.lines[0].name, "Stock Fund");
  EXPECT_EQ(v.total, 100000);
}

TEST_F(ViewTest, BankAccountsCountOnlyWhenAsked) {
  build_worked_ledger();
  Target t;
  t.include_bank = true;
  ASSERT_TRUE(set_target(db_, t).ok());
  ASSERT_TRUE(set_account_mix(db_, broker_, kAllBonds).ok());
  const AllocationView v = view();
  ASSERT_EQ(v.cash.size(), 4u);
  EXPECT_EQ(v.cash[0].account_id, broker_);
  EXPECT_TRUE(v.cash[0].chosen);
  EXPECT_EQ(v.cash[0].mix, kAllBonds);
  EXPECT_EQ(v.cash[1].account_id, checking_);
  EXPECT_EQ(v.cash[1].kind, AccountKind::Checking);
  EXPECT_EQ(v.cash[1].value, 40000);
  EXPECT_EQ(v.cash[1].mix, kAllCash);
  for (const AllocationCash& c : v.cash) EXPECT_NE(c.account_id, card_);
  EXPECT_EQ(v.total, 320000);
  EXPECT_EQ(v.classes[1].value, 70000);  // the bond fund and the brokerage's cash set to bonds
}

TEST_F(ViewTest, ChosenMixReplacesTheGuess) {
  build_worked_ledger();
  const std::string private_fund = security_id("Private Fund");
  ASSERT_TRUE(set_security_mix(db_, private_fund, Mix{0, 0, 0, 10000}).ok());
  const AllocationView v = view();
  EXPECT_TRUE(v.lines[2].chosen);
  EXPECT_EQ(v.classes[3].value, 30000);
  EXPECT_EQ(v.classes[0].value, 180000);
}

TEST_F(ViewTest, ForeignAccountConvertsAtTheRateOfTheDay) {
  build_worked_ledger();
  // 0.92 euro per dollar: the euro account's 100.00 euro is 108.70 dollars.
  ASSERT_TRUE(db_.execute("INSERT INTO rates(base, quote, date, rate_e9) VALUES ('USD', 'EUR', '2025-06-01', 920000000)").ok());
  const AllocationView v = view();
  EXPECT_EQ(cash_of(v, euro_).value, 10870);
  EXPECT_EQ(v.total, 290870);
}

TEST_F(ViewTest, OverflowFailsInsteadOfWrapping) {
  // Two brokerages each holding most of the 64-bit range in cash: the sum cannot be shown.
  const std::string second = account("Second", AccountKind::Brokerage);
  for (const std::string& id : {broker_, second}) {
    ASSERT_TRUE(db_.execute("INSERT INTO transactions(id, date, created_at, modified_at) VALUES (?1, '2024-01-01', 'x', 'x')",
                            "t" + id).ok());
    ASSERT_TRUE(db_.execute("INSERT INTO postings(id, transaction_id, account_id, seq, date, amount) "
                            "VALUES (?1, ?2, ?3, 0, '2024-01-01', ?4)",
                            "p" + id, "t" + id, id, std::int64_t{INT64_MAX / 3 * 2}).ok());
  }
  auto v = build_allocation(db_, kToday);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().display(), "database error: integer overflow");
}

TEST(ViewStepsTest, TargetMixByAgeAndStoredShares) {
  struct Row {
    const char* name;
    Target target;
    std::optional<double> age;
    Mix expected;
  };
  auto age_target = [](std::int64_t cash) {
    Target t;
    t.cash_bps = cash;
    return t;
  };
  Target fixed;
  fixed.mode = "fixed";
  fixed.stocks_bps = 7000;
  fixed.bonds_bps = 2000;
  fixed.cash_bps = 1000;
  Target unchecked;  // mode "age" stores whatever shares it was given
  unchecked.stocks_bps = 6000;
  unchecked.bonds_bps = 3500;
  unchecked.cash_bps = 9000;
  Target all_nines = unchecked;
  all_nines.stocks_bps = 9000;
  all_nines.bonds_bps = 9000;
  const std::vector<Row> rows = {
      {"age 40", age_target(500), 40.0, {7000, 2500, 500, 0}},
      {"age 95 floors at 20 %", age_target(500), 95.0, {2000, 7500, 500, 0}},
      {"age 10 caps at 95 %", age_target(500), 10.0, {9500, 0, 500, 0}},
      {"cash limited to what stocks leave", age_target(900), 15.0, {9500, 0, 500, 0}},
      {"cash 900 at age 20", age_target(900), 20.0, {9000, 100, 900, 0}},
      {"negative cash counts as none", age_target(-300), 40.0, {7000, 3000, 0, 0}},
      {"a tenth of a year moves stocks by 10 points", age_target(0), 44.9, {6510, 3490, 0, 0}},
      {"no birth date: stored shares", Target{}, std::nullopt, {6000, 3500, 500, 0}},
      {"fixed ignores the age", fixed, 40.0, {7000, 2000, 1000, 0}},
      {"stored shares past 100 % are kept to 100 %", unchecked, std::nullopt, {6000, 0, 4000, 0}},
      {"9000 each", all_nines, std::nullopt, {9000, 0, 1000, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(target_mix(row.target, row.age), row.expected);
  }
}

TEST(ViewStepsTest, AgeInTenthsOfAYear) {
  EXPECT_DOUBLE_EQ(age_on(ymd(1980, 6, 15), ymd(2025, 6, 15)), 45.0);  // 16436 days, 44.9993
  EXPECT_DOUBLE_EQ(age_on(ymd(1985, 9, 1), ymd(2025, 3, 1)), 39.5);
}

TEST(ViewStepsTest, SplitGivesTheRestToTheLargestShare) {
  struct Row {
    std::int64_t amount;
    Mix mix;
    ClassAmounts expected;
  };
  const std::vector<Row> rows = {
      {1, {2500, 2500, 2500, 2500}, {0, 0, 0, 1}},  // equal shares: the later class takes the rest
      {3, {5000, 5000, 0, 0}, {2, 1, 0, 0}},        // rest -1 to bonds
      {-3, {5000, 5000, 0, 0}, {-1, -2, 0, 0}},     // truncation toward zero, rest to bonds
      {280000, {6500, 3000, 500, 0}, {182000, 84000, 14000, 0}},
      {7, {0, 0, 10000, 0}, {0, 0, 7, 0}},
      {INT64_MAX, {10000, 0, 0, 0}, {INT64_MAX, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.amount);
    EXPECT_EQ(split_by_mix(row.amount, row.mix), row.expected);
  }
}

// ---- moves, from hand-made classes and lines ----

AllocationClass klass(const char* name, std::int64_t gap) {
  AllocationClass c;
  c.class_name = name;
  c.gap = gap;
  return c;
}
std::vector<AllocationClass> gaps(std::int64_t stocks, std::int64_t bonds, std::int64_t cash, std::int64_t other = 0) {
  return {klass("stocks", stocks), klass("bonds", bonds), klass("cash", cash), klass("other", other)};
}
AllocationLine line(const std::string& id, Mix mix, std::vector<AllocationHolding> held) {
  AllocationLine l;
  l.security_id = id;
  l.name = id;
  l.mix = mix;
  for (const auto& h : held) l.value += h.value;
  l.accounts = std::move(held);
  return l;
}
AllocationHolding in(const std::string& account, std::int64_t value, bool sheltered = false) {
  return AllocationHolding{account, account, sheltered, value};
}
AllocationCash cash_of(const std::string& account, std::int64_t value, bool sheltered = false) {
  AllocationCash c;
  c.account_id = account;
  c.account_name = account;
  c.sheltered = sheltered;
  c.value = value;
  return c;
}
AllocationMove sell(const char* klass_name, std::int64_t amount, const std::string& account,
                    std::optional<std::string> security = {}, bool sheltered = false) {
  return AllocationMove{true, klass_name, amount, account, account, sheltered, security, security};
}
AllocationMove buy(const char* klass_name, std::int64_t amount, const std::string& account,
                   std::optional<std::string> security = {}, bool sheltered = false) {
  return AllocationMove{false, klass_name, amount, account, account, sheltered, security, security};
}

TEST(AllocMovesTest, WorkedCases) {
  struct Row {
    const char* name;
    std::vector<AllocationClass> classes;
    std::vector<AllocationLine> lines;
    std::vector<AllocationCash> cash;
    std::int64_t minimum;
    std::vector<AllocationMove> expected;
  };
  const Mix balanced{6000, 4000, 0, 0};
  const std::vector<Row> rows = {
      {"nothing reaches the minimum", gaps(-10000, 10000, 0),
       {line("S", kAllStocks, {in("A", 4999)})}, {}, 5000, {}},
      {"one fund sold, bonds bought with a qualifying bond fund", gaps(-10000, 10000, 0),
       {line("S", kAllStocks, {in("A", 50000)}), line("B", kAllBonds, {in("A", 1000)})}, {}, 5000,
       {sell("stocks", 10000, "A", "S"), buy("bonds", 10000, "A", "B")}},
      {"a bond fund below a tenth of the purchase is not named", gaps(-10000, 10000, 0),
       {line("S", kAllStocks, {in("A", 50000)}), line("B", kAllBonds, {in("A", 999)})}, {}, 5000,
       {sell("stocks", 10000, "A", "S"), buy("bonds", 10000, "A")}},
      {"sheltered first", gaps(-3000, 3000, 0),
       {line("S", kAllStocks, {in("Taxable", 5000), in("Ira", 2000, true)})}, {}, 1000,
       {sell("stocks", 2000, "Ira", "S", true), buy("bonds", 2000, "Ira", {}, true),
        sell("stocks", 1000, "Taxable", "S"), buy("bonds", 1000, "Taxable")}},
      {"a balanced fund is a candidate for both classes", gaps(-6000, -4000, 10000),
       {line("Bal", balanced, {in("A", 10000)})}, {}, 1000,
       {sell("stocks", 6000, "A", "Bal"), sell("bonds", 4000, "A", "Bal"), buy("cash", 10000, "A")}},
      {"proceeds fill stocks, bonds, other, then cash", gaps(0, 600, 600, -1000),
       {line("O", Mix{0, 0, 0, 10000}, {in("A", 1000)})}, {}, 100,
       {sell("other", 1000, "A", "O"), buy("bonds", 600, "A"), buy("cash", 400, "A")}},
      {"equal bond portions: the later line", gaps(-10000, 10000, 0),
       {line("S", kAllStocks, {in("A", 50000)}), line("B1", kAllBonds, {in("A", 8000)}),
        line("B2", kAllBonds, {in("A", 8000)})}, {}, 5000,
       {sell("stocks", 10000, "A", "S"), buy("bonds", 10000, "A", "B2")}},
      {"cash is sold as cash, with no security", gaps(10000, 0, -10000),
       {line("S", kAllStocks, {in("A", 1000)})}, {cash_of("A", 20000)}, 5000,
       {sell("cash", 10000, "A"), buy("stocks", 10000, "A", "S")}},
      {"accounts in byte order of names", gaps(-3000, 3000, 0),
       {line("S", kAllStocks, {in("active", 1000), in("Brokerage", 1000), in("Active", 1000)})}, {}, 500,
       {sell("stocks", 1000, "Active", "S"), buy("bonds", 1000, "Active"), sell("stocks", 1000, "Brokerage", "S"),
        buy("bonds", 1000, "Brokerage"), sell("stocks", 1000, "active", "S"), buy("bonds", 1000, "active")}},
      {"within an account, sales first and larger first", gaps(-3000, 1000, -1000, 3000),
       {line("S", kAllStocks, {in("A", 3000)})}, {cash_of("A", 1000)}, 500,
       {sell("stocks", 3000, "A", "S"), sell("cash", 1000, "A"), buy("other", 3000, "A"), buy("bonds", 1000, "A")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(suggest_moves(row.classes, row.lines, row.cash, row.minimum), row.expected);
  }
}

// The view reads the cash and holdings that the connection keeps between calls: a write of its own
// (kept or rolled back) or another connection's commit between two views must be seen by the next.
class ViewOnAFileTest : public ViewTest {
 protected:
  void SetUp() override {
    path_ = dir_.file("ledger.db");
    use_file(path_);
  }
  std::int64_t total() { return view().total; }
  tessary::testing::TempDir dir_;
  std::string path_;
};

TEST_F(ViewOnAFileTest, EveryChangeBetweenTwoViewsIsSeen) {
  cash_in(broker_, 50000);
  shares_in(broker_, "Stock Fund", 10, 100);
  price("Stock Fund", ymd(2025, 6, 1), 120 * kUnit);
  EXPECT_EQ(total(), 50000 + 120000);
  EXPECT_EQ(total(), 50000 + 120000);  // nothing changed: what the connection kept

  cash_in(broker_, 1000);
  EXPECT_EQ(total(), 51000 + 120000);
  price("Stock Fund", ymd(2025, 6, 2), 130 * kUnit);
  EXPECT_EQ(total(), 51000 + 130000);

  ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
  cash_in(broker_, 500);
  price("Stock Fund", ymd(2025, 6, 3), 140 * kUnit);
  EXPECT_EQ(total(), 51500 + 140000);
  ASSERT_TRUE(db_.exec_batch("ROLLBACK").ok());
  EXPECT_EQ(total(), 51000 + 130000);

  auto other = db::open_file(path_);
  ASSERT_TRUE(other.ok()) << other.error().display();
  cash_in(broker_, 2000, &*other);
  EXPECT_EQ(total(), 53000 + 130000);
  ASSERT_TRUE(prices::upsert_price(*other, security_id("Stock Fund"), ymd(2025, 6, 4), 150 * kUnit, "typed").ok());
  EXPECT_EQ(total(), 53000 + 150000);
}

}  // namespace
}  // namespace tessary::alloc
