// The bank verdict of an investment account on the "total" and "cash" measures: which holdings
// the bank's figures stand for, and what a cash verdict compares when it cannot reprice.
#include "core/mobile/verdict.h"

#include <gtest/gtest.h>

#include "core/invest/holdings.h"
#include "core/ledger/balances.h"
#include "tests/core/mobile/pack_fixture.h"

namespace tessary::mobile {
namespace {

class BankVerdictTest : public testing::PackLedger {
 protected:
  void SetUp() override {
    PackLedger::SetUp();
    account("brk", "Brokerage", "brokerage", 1);
    account("chk", "Checking", "checking", 2);
    security("acme", "Acme Corp", "ACME");
    // 10 shares bought at 100.00, priced 120.00 since; 50.00 cash left.
    entry("buy", "2026-06-01", std::nullopt,
          {{"brk", -100000}, {"brk", 100000, "", std::string("acme"), 1000000000, 100000000}}, std::nullopt, "Buy");
    entry("cash", "2026-06-01", std::nullopt, {{"brk", 105000}, {"chk", -105000}});
    exec("INSERT INTO prices(security_id, date, price_e6, source) VALUES ('acme', '2026-06-10', 120000000, 'typed')");
  }
  void bank_holding(const std::string& source_account, std::int64_t quantity_e8, std::int64_t value_minor) {
    auto r = db_.execute(
        "INSERT INTO link_holdings(source, source_account_id, security_id, quantity_e8, price_e6, as_of, value_minor) "
        "VALUES ('plaid', ?1, 'acme', ?2, 150000000, '2026-06-14', ?3)",
        source_account, quantity_e8, value_minor);
    ASSERT_TRUE(r.ok()) << r.error().display();
  }
  std::optional<BankVerdict> verdict_of(const std::string& id) {
    auto balances = ledger::account_balances(db_);
    EXPECT_TRUE(balances.ok());
    auto bank = connect::latest_bank_balances(db_);
    EXPECT_TRUE(bank.ok());
    std::optional<connect::BankBalance> row;
    for (const auto& b : *bank) {
      if (b.account_id == id) row = b;
    }
    for (const auto& a : *balances) {
      if (a.account.id != id) continue;
      auto v = account_bank_verdict(db_, a, a.balance, row);
      EXPECT_TRUE(v.ok()) << v.error().display();
      return v.ok() ? *v : std::nullopt;
    }
    return std::nullopt;
  }
};

TEST_F(BankVerdictTest, TotalCountsTheBanksValueOfItsOwnHoldings) {
  link("depo", "brk", 5000 + 150000, std::string("2026-06-14T08:00:00Z"), true, std::string("depository"));
  bank_holding("depo", 1000000000, 150000);
  auto v = verdict_of("brk");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->measure, "total");
  EXPECT_EQ(v->ours, 5000 + 150000);  // the bank's value, not the ledger's 1200.00
  EXPECT_TRUE(v->agrees);
}

TEST_F(BankVerdictTest, HoldingsOfADisabledLinkDoNotCount) {
  link("depo", "brk", 5000 + 150000, std::string("2026-06-14T08:00:00Z"), true, std::string("depository"));
  link("gone", "brk", 1, std::string("2026-06-01T08:00:00Z"), false, std::string("depository"));
  bank_holding("gone", 1000000000, 150000);
  auto v = verdict_of("brk");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->ours, 5000 + 120000);  // the ledger's own value
  EXPECT_EQ(v->gap, 30000);
  EXPECT_FALSE(v->agrees);
}

TEST_F(BankVerdictTest, CashWithoutContractsComparesTheCashExactly) {
  link("brok", "brk", 999999, std::string("2026-06-14"), true, std::string("investment"), 5001);
  auto v = verdict_of("brk");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->measure, "cash");
  EXPECT_EQ(v->ours, 5000);
  EXPECT_EQ(v->gap, 1);
  EXPECT_FALSE(v->agrees);
}

TEST_F(BankVerdictTest, NoVerdictWithoutAvailableCashOrDepositoryType) {
  link("brok", "brk", 999999, std::string("2026-06-14T08:00:00Z"), true, std::string("Depository"));
  EXPECT_FALSE(verdict_of("brk").has_value());  // the type is compared byte for byte
  EXPECT_FALSE(verdict_of("chk").has_value());  // no link at all
}

// A contract position (one ES contract bought at 5000, marked 5010 since) on the cash measure.
class ContractVerdictTest : public BankVerdictTest {
 protected:
  void SetUp() override {
    BankVerdictTest::SetUp();
    security("es", "E-mini", "ESZ6");
    entry("long", "2026-06-02", std::nullopt, {{"brk", 0, "", std::string("es"), 100000000, 5000000000}, {"chk", 0}},
          std::nullopt, "Buy");
    exec("INSERT INTO prices(security_id, date, price_e6, source) VALUES ('es', '2026-06-02', 5010000000, 'typed')");
  }
  std::int64_t position_value() {
    auto holdings = invest::holdings(db_, "brk");
    EXPECT_TRUE(holdings.ok());
    for (const auto& h : *holdings) {
      if (h.security.id == "es") return h.market_value.value_or(0);
    }
    return 0;
  }
};

TEST_F(ContractVerdictTest, AnUnreadableBankTimeComparesTheCashAloneWithinTheTolerance) {
  ASSERT_NE(position_value(), 0);
  link("brok", "brk", 0, std::string("2026-06-14"), true, std::string("investment"), 5000 + 40000);
  auto v = verdict_of("brk");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->ours, 5000);  // a bare date: no repricing, the position counts nothing
  EXPECT_TRUE(v->agrees);    // 400.00 off, within ten points of one ES contract (500.00)
  auto far = db_.execute("UPDATE link_accounts SET bank_available = ?1", std::int64_t{5000 + 50001});
  ASSERT_TRUE(far.ok());
  v = verdict_of("brk");
  EXPECT_FALSE(v->agrees);
}

TEST_F(ContractVerdictTest, APositionWithoutAStoredPriceOnTheDayKeepsItsValue) {
  const std::int64_t value = position_value();
  ASSERT_NE(value, 0);
  // The bank's day lies before every stored price of the contract.
  link("brok", "brk", 0, std::string("2026-06-01T12:00:00Z"), true, std::string("investment"), 5000 + value);
  auto v = verdict_of("brk");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->ours, 5000 + value);
  EXPECT_TRUE(v->agrees);
}

}  // namespace
}  // namespace tessary::mobile
