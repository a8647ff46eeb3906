// Investment register records: the postings each action books, the records left out and why,
// transfers joined with the bank side (same amount, and across currencies within three days),
// and file values whose arithmetic leaves the 64-bit integers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/ledger/accounts.h"
#include "core/qif/import.h"
#include "tests/core/qif/index_paths.h"

namespace tessary::qif {
namespace {

const std::string kBrokerage = "!Account\nNBrokerage\nTInvst\n^\n!Type:Invst\n";

// Every case runs both ways an import writes its rows, and either way leaves a fresh ledger's
// schema and a sound file.
class QifInvestImportTest : public ::testing::TestWithParam<IndexRebuildRule> {
 protected:
  void SetUp() override {
    TEST_set_index_rebuild_rule(GetParam());
    auto opened = db::open_in_memory();
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db_ = std::move(*opened);
  }
  void TearDown() override {
    TEST_set_index_rebuild_rule(IndexRebuildRule::kByCounts);
    if (db_.is_open()) index_paths::expect_fresh_schema_and_sound_file(db_);
  }

  Result<QifImportResult> try_import(const std::string& text) {
    return import_qif_text(db_, text, "test.qif", sha256_hex(text), QifImportOptions{});
  }
  QifImportResult import(const std::string& text) {
    auto r = try_import(text);
    EXPECT_TRUE(r.ok()) << r.error().display();
    return r.ok() ? std::move(*r) : QifImportResult{};
  }
  std::int64_t count(const std::string& sql) {
    auto n = db_.query_one(sql, db::read_int0);
    EXPECT_TRUE(n.ok()) << n.error().display();
    return n.ok() ? *n : -1;
  }
  // "account:amount:quantity:price" of every posting of the transactions dated `date`, in order.
  std::vector<std::string> postings_on(const std::string& date) {
    auto rows = db_.query_all(
        "SELECT a.name || ':' || po.amount || ':' || COALESCE(po.quantity_e8, '') || ':' || "
        "COALESCE(po.price_e6, '') FROM postings po JOIN accounts a ON a.id = po.account_id "
        "JOIN transactions t ON t.id = po.transaction_id WHERE t.date = ?1 ORDER BY t.rowid, po.seq",
        db::read_text0, date);
    EXPECT_TRUE(rows.ok()) << rows.error().display();
    return rows.ok() ? *rows : std::vector<std::string>{};
  }
  void account(const std::string& name, ledger::AccountKind kind, const std::string& currency) {
    ledger::NewAccount in;
    in.name = name;
    in.kind = kind;
    in.currency = currency;
    auto made = ledger::create_account(db_, in);
    ASSERT_TRUE(made.ok()) << made.error().display();
  }

  db::LedgerDb db_;
};

INSTANTIATE_TEST_SUITE_P(Paths, QifInvestImportTest, ::testing::Values(IndexRebuildRule::kNever, IndexRebuildRule::kAlways),
                         index_paths::path_name);

TEST(QifInvestValues, ShareValueRoundsHalfAwayAndRefusesOverflow) {
  EXPECT_EQ(share_value(500'000'000, 2, 20'000'000), 10'000);       // 5 x 20.00
  EXPECT_EQ(share_value(100'000'000, 2, 5'000), 1);                  // 0.005 rounds up to 0.01
  EXPECT_EQ(share_value(-100'000'000, 2, 5'000), -1);                // and away from zero
  EXPECT_EQ(share_value(100'000'000, 0, 400'000), 0);                // 0.4 of a yen
  EXPECT_EQ(share_value(std::numeric_limits<std::int64_t>::max(), 2, std::numeric_limits<std::int64_t>::max()),
            std::nullopt);
}

TEST(QifInvestValues, CanonicalActionsIgnoreLetterCase) {
  EXPECT_EQ(canonical_action("BUYX"), "BuyX");
  EXPECT_EQ(canonical_action("reinvmd"), "ReinvMd");
  EXPECT_EQ(canonical_action("WITHDRWX"), "WithdrwX");
  EXPECT_EQ(canonical_action("Reprice"), "Reprice");
}

TEST_P(QifInvestImportTest, ActionsBookTheirPostings) {
  struct Row {
    const char* name;
    std::string records;              // after the Brokerage header; the checked one dated 3/1/24
    std::vector<std::string> want;    // postings dated 2024-03-01
  } rows[] = {
      {"BuyX with commission pays from the named account",
       "D3/1/24\nNBuyX\nYAcme\nI100\nQ10\nT1010.00\nO10.00\nL[Checking]\n$1010.00\n^\n",
       {"Brokerage:100000:1000000000:100000000", "Commissions:1000::", "Checking:-101000::"}},
      {"Buy with the same fields keeps the cash in the register",
       "D3/1/24\nNBuy\nYAcme\nI100\nQ10\nT1010.00\nO10.00\nL[Checking]\n^\n",
       {"Brokerage:100000:1000000000:100000000", "Commissions:1000::", "Brokerage:-101000::"}},
      {"Buy without an amount books the shares at nothing and no commission",
       "D3/1/24\nNBuy\nYAcme\nI100\nQ10\nO10.00\n^\n", {"Brokerage:0:1000000000:100000000", "Brokerage:0::"}},
      {"Div with a security goes to Dividend Income", "D3/1/24\nNDiv\nYAcme\nT25.00\n^\n",
       {"Dividend Income:-2500::", "Brokerage:2500::"}},
      {"Div names its category before the class", "D3/1/24\nNDiv\nYAcme\nT25.00\nLDividends/Acme Corp\n^\n",
       {"Dividends:-2500::", "Brokerage:2500::"}},
      {"Div with a class only takes the default category", "D3/1/24\nNDiv\nT25.00\nL/Acme\n^\n",
       {"Dividend Income:-2500::", "Brokerage:2500::"}},
      {"ReinvLg buys shares with long-term gains", "D3/1/24\nNReinvLg\nYAcme\nT50.00\nQ2.5\n^\n",
       {"Brokerage:5000:250000000:", "Long Term:-5000::"}},
      {"XOut without L is an opening balance", "D3/1/24\nNXOut\nT200.00\n^\n",
       {"Brokerage:-20000::", "Opening Balances:20000::"}},
      {"XOut with a category pays an expense", "D3/1/24\nNXOut\nT200.00\nLBank Fees\n^\n",
       {"Brokerage:-20000::", "Bank Fees:20000::"}},
      {"CashX is a cash move", "D3/1/24\nNCashX\nT5\n^\n", {"Brokerage:500::", "Opening Balances:-500::"}},
      {"IntIncX pays into the named account", "D3/1/24\nNIntIncX\nT7\nL[Checking]\n^\n",
       {"Interest Income:-700::", "Checking:700::"}},
      // Bracketed names read as the bank records and the currency plan read them.
      {"XIn from an account whose name holds a slash", "D3/1/24\nNXIn\nT9\nL[Konto/EUR]\n^\n",
       {"Brokerage:900::", "Konto/EUR:-900::"}},
      {"XIn names its account before a class", "D3/1/24\nNXIn\nT9\nL[Checking]/Trip\n^\n",
       {"Brokerage:900::", "Checking:-900::"}},
      {"ShrsIn values the shares at the price", "D3/1/24\nNShrsIn\nYAcme\nQ5\nI20\n^\n",
       {"Brokerage:10000:500000000:20000000", "Shares Transferred:-10000::"}},
      {"a PR: tag in the memo is the price", "D3/1/24\nNShrsIn\nYAcme\nQ5\nI99\nMfill PR: 12.5\n^\n",
       {"Brokerage:6250:500000000:12500000", "Shares Transferred:-6250::"}},
      {"StkSplit Q20 doubles 100 shares",
       "D2/1/24\nNShrsIn\nYAcme\nQ100\n^\nD3/1/24\nNStkSplit\nYAcme\nQ20\n^\n",
       {"Brokerage:0:10000000000:", "Shares Transferred:0::"}},
      {"Expire Q0 removes the whole holding",
       "D2/1/24\nNShrsIn\nYAcme\nQ3\n^\nD3/1/24\nNExpire\nYAcme\nQ0\n^\n",
       {"Brokerage:0:-300000000:", "Shares Transferred:0::"}},
      {"Expire Q5 removes no more than is held",
       "D2/1/24\nNShrsIn\nYAcme\nQ3\n^\nD3/1/24\nNExpire\nYAcme\nQ5\n^\n",
       {"Brokerage:0:-300000000:", "Shares Transferred:0::"}},
      {"Expire without a holding books nothing", "D3/1/24\nNExpire\nYAcme\nQ5\n^\n", {}},
      {"Vest Q0 books nothing", "D3/1/24\nNVest\nYAcme\nQ0\n^\n", {}},
      {"MargInt without L goes to margin interest", "D3/1/24\nNMargInt\nT4\n^\n",
       {"Margin Interest:400::", "Brokerage:-400::"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    import(kBrokerage + row.records);
    EXPECT_EQ(postings_on("2024-03-01"), row.want);
  }
}

TEST_P(QifInvestImportTest, RecordsLeftOutAreLabelledAndListed) {
  QifImportResult r = import(kBrokerage +
                             "D3/5/24\nNReprice\nYAcme\nQ10\nT0.00\n^\n"      // no rule: counted and listed
                             "D3/6/24\nNSell\nQ10\nT100\n^\n"                  // no security: label only
                             "D3/7/24\nNStkSplit\nYAcme\nQ20\n^\n");           // no holding to split
  EXPECT_EQ(r.investment_skipped, 1u);
  EXPECT_EQ(r.investment_skipped_lines, std::vector<std::string>{"3/5/24 Brokerage: Reprice Acme, 10 shares"});
  EXPECT_EQ(r.warnings, std::vector<std::string>{
                            "Brokerage: skipped investment actions: REPRICE x1, SELL (no security) x1, "
                            "StkSplit (no position) x1"});
  EXPECT_EQ(r.transactions_added, 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM securities WHERE name = 'Acme'"), 1);
}

TEST_P(QifInvestImportTest, NewRecordsCarryTheirFingerprintAndAction) {
  import(kBrokerage + "D3/1/24\nNbuyx\nYAcme\nQ10\nT1010.00\nO10.00\nL[Checking]\nC*\n^\n");
  const auto sec = db_.query_one("SELECT id FROM securities", db::read_text0);
  ASSERT_TRUE(sec.ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE action = 'BuyX' AND source = 'qif'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM postings po JOIN accounts a ON a.id = po.account_id WHERE po.seq = 0 AND "
                  "po.status = 'c' AND po.fingerprint = 'inv|' || a.id || '|2024-03-01|BUYX|" + *sec +
                  "|1000000000|101000'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM postings WHERE status = '' AND amount = -101000"), 1);  // the leg
}

TEST_P(QifInvestImportTest, TransfersJoinTheBankSideWithinTheWindow) {
  const std::string checking = "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT-1000.00\nL[Brokerage]\n^\n";
  const std::string split_pay = "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT960.00\nSSalary\n$1000.00\n"
                                "S[Brokerage]\n$-20.00\nS[Brokerage]\n$-20.00\n^\n";
  struct Row {
    const char* name;
    std::string brokerage;            // records of the Brokerage register
    std::uint64_t merged;
    std::uint64_t added;              // transactions added by both registers
    std::int64_t transactions;
    std::string checking;             // the Checking register
  } rows[] = {
      {"XIn 3 days later joins", "D1/5/24\nNXIn\nT1000.00\nL[Checking]\n^\n", 1, 1, 1, checking},
      {"8 days apart is booked twice", "D1/10/24\nNXIn\nT1000.00\nL[Checking]\n^\n", 0, 2, 2, checking},
      {"the second of two equal XIn is booked new",
       "D1/3/24\nNXIn\nT1000.00\nL[Checking]\n^\nD1/4/24\nNXIn\nT1000.00\nL[Checking]\n^\n", 1, 2, 2, checking},
      {"BuyX replaces the bank side's posting with shares and commission",
       "D1/2/24\nNBuyX\nYAcme\nQ10\nT1000.00\nO10.00\nL[Checking]\n^\n", 1, 1, 1, checking},
      // The bank side split in two lines to the account: the XIn takes both.
      {"XIn joins a bank side split in two", "D1/2/24\nNXIn\nT40.00\nL[Checking]\n^\n", 1, 1, 1, split_pay},
      {"XIn of another sum than the two lines", "D1/2/24\nNXIn\nT30.00\nL[Checking]\n^\n", 0, 2, 2, split_pay},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    QifImportResult r =
        import(row.checking + "!Account\nNBrokerage\nTInvst\n^\n!Type:Invst\n" + row.brokerage);
    EXPECT_EQ(r.transfers_merged, row.merged);
    EXPECT_EQ(r.transactions_added, row.added);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), row.transactions);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions t WHERE (SELECT SUM(amount) FROM postings WHERE "
                    "transaction_id = t.id) <> 0"),
              0);
  }
  SetUp();
  import(checking + "!Account\nNBrokerage\nTInvst\n^\n!Type:Invst\nD1/2/24\nNBuyX\nYAcme\nQ10\nT1000.00\nO10.00\n"
                    "L[Checking]\n^\n");
  EXPECT_EQ(postings_on("2024-01-02"),
            (std::vector<std::string>{"Checking:-100000::", "Brokerage:99000:1000000000:", "Commissions:1000::"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE action = 'BuyX'"), 1);
}

TEST_P(QifInvestImportTest, TransfersAcrossCurrenciesJoinWithinThreeDays) {
  struct Row {
    const char* name;
    const char* date;
    std::uint64_t merged;
  } rows[] = {{"2 days apart", "1/4/24", 1}, {"4 days apart", "1/6/24", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    account("Brokerage", ledger::AccountKind::Brokerage, "EUR");
    import("!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT-110.00\nL[Brokerage]\n^\n");
    QifImportResult r = import(kBrokerage + "D" + row.date + "\nNXIn\nT100.00\nL[Checking]\n^\n");
    EXPECT_EQ(r.transfers_merged, row.merged);
    EXPECT_EQ(r.transactions_added, 1 - row.merged);
    // Joined, the brokerage side is the record's own euro amount and the bank side keeps its dollars.
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 2 - static_cast<std::int64_t>(row.merged));
    EXPECT_EQ(count("SELECT COUNT(*) FROM postings po JOIN accounts a ON a.id = po.account_id WHERE "
                    "a.name = 'Brokerage' AND po.amount = 10000"),
              1);
  }
}

TEST_P(QifInvestImportTest, TransferAmountApartFromTheTotalGoesToImbalance) {
  struct Row {
    const char* name;
    std::string record;                // dated 3/1/24
    std::vector<std::string> want;     // postings dated 2024-03-01
    std::string warning;
  } rows[] = {
      {"BuyX pays less than the trade cost",
       "D3/1/24\nNBuyX\nYAcme\nI100\nQ10\nT1010.00\nO10.00\nL[Checking]\n$1000.00\n^\n",
       {"Brokerage:100000:1000000000:100000000", "Commissions:1000::", "Imbalance:-1000::", "Checking:-100000::"},
       "line 6: transfer amount is 100000 but total is 101000; difference posted to Imbalance"},
      {"DivX pays more than the dividend", "D3/1/24\nNDivX\nYAcme\nT25.00\nL[Checking]\n$30.00\n^\n",
       {"Dividend Income:-2500::", "Imbalance:-500::", "Checking:3000::"},
       "line 6: transfer amount is 3000 but total is 2500; difference posted to Imbalance"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    QifImportResult r = import(kBrokerage + row.record);
    EXPECT_EQ(r.transactions_added, 1u);
    EXPECT_EQ(postings_on("2024-03-01"), row.want);
    EXPECT_EQ(r.warnings, std::vector<std::string>{row.warning});
  }
}

TEST_P(QifInvestImportTest, JoinAcrossCurrenciesBooksTheDifferenceToCurrencyExchange) {
  account("Brokerage", ledger::AccountKind::Brokerage, "EUR");
  import("!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT-110.00\nL[Brokerage]\n^\n");
  QifImportResult r = import(kBrokerage + "D1/4/24\nNXIn\nT100.00\nL[Checking]\n^\n");
  EXPECT_EQ(r.transfers_merged, 1u);
  // The euro side is valued at the day's rate once rates are read; until then at its own amount.
  EXPECT_EQ(postings_on("2024-01-02"),
            (std::vector<std::string>{"Checking:-11000::", "Brokerage:10000::", "Currency Exchange:1000::"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM postings WHERE rate_kind = 'lookup' AND home_amount = 10000"), 1);
  EXPECT_EQ(r.exchange_lines, std::vector<std::string>{"2024-01-02: Checking / Brokerage (10.00)"});
}

// A brokerage held in euros beside a checking account in dollars. A trade paid from (or into) the
// checking account gives each side in its own account's currency: T is the trade in euros, $ the
// dollars moved, and what the two leave over is the exchange, not an imbalance. A category line
// keeps its figure in euros, as the ledger's own entries in such an account do.
TEST_P(QifInvestImportTest, ARegisterInAnotherCurrencyBooksEachSideInItsOwn) {
  struct Row {
    const char* name;
    std::string record;                // dated 3/1/24, after 10 shares bought on 2/1/24
    std::vector<std::string> want;     // "account:amount:quantity:entered" dated 2024-03-01
  } rows[] = {
      {"BuyX", "D3/1/24\nNBuyX\nYAcme\nQ10\nT400.00\nL[Checking]\n$440.00\n^\n",
       {"Brokerage:40000:1000000000:", "Checking:-44000::", "Currency Exchange:4000::"}},
      {"SellX with a commission", "D3/1/24\nNSellX\nYAcme\nQ5\nT200.00\nO5.00\nL[Checking]\n$230.00\n^\n",
       {"Brokerage:-20500:-500000000:", "Commissions:500::500 EUR", "Checking:23000::",
        "Currency Exchange:-3000::"}},
      {"ExercisX", "D3/1/24\nNExercisX\nYAcme\nQ2\nT90.00\nL[Checking]\n$99.00\n^\n",
       {"Brokerage:-9000:-200000000:", "Checking:9900::", "Currency Exchange:-900::"}},
      {"Div", "D3/1/24\nNDiv\nYAcme\nT8.00\n^\n", {"Dividend Income:-800::-800 EUR", "Brokerage:800::"}},
      {"MiscExp", "D3/1/24\nNMiscExp\nT6.00\nLFees\n^\n", {"Fees:600::600 EUR", "Brokerage:-600::"}},
      {"Cash into a category", "D3/1/24\nNCash\nT3.00\nLRoyalties\n^\n",
       {"Brokerage:300::", "Royalties:-300::-300 EUR"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    account("Checking", ledger::AccountKind::Checking, "USD");
    account("Brokerage", ledger::AccountKind::Brokerage, "EUR");
    QifImportResult r = import(kBrokerage + "D2/1/24\nNBuy\nYAcme\nQ10\nT300.00\n^\n" + row.record);
    EXPECT_EQ(r.transactions_added, 2u);
    EXPECT_EQ(r.warnings, std::vector<std::string>{});
    auto lines = db_.query_all(
        "SELECT a.name || ':' || po.amount || ':' || COALESCE(po.quantity_e8, '') || ':' || "
        "COALESCE(po.entered_amount || ' ' || po.entered_currency, '') FROM postings po JOIN accounts a ON "
        "a.id = po.account_id JOIN transactions t ON t.id = po.transaction_id WHERE t.date = '2024-03-01' "
        "ORDER BY po.seq",
        db::read_text0);
    ASSERT_TRUE(lines.ok()) << lines.error().display();
    EXPECT_EQ(*lines, row.want);
  }
}

TEST_P(QifInvestImportTest, ValuesOutOfRangeFailTheFile) {
  struct Row {
    const char* name;
    std::string record;
  } rows[] = {
      {"share value past 128 bits", "D3/1/24\nNShrsIn\nYAcme\nQ90000000000\nI90000000000\n^\n"},
      {"split past the range", "D2/1/24\nNShrsIn\nYAcme\nQ90000000000\n^\nD3/1/24\nNStkSplit\nYAcme\nQ900000000\n^\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    auto r = try_import(kBrokerage + row.record);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().display().find("amount out of range"), std::string::npos) << r.error().display();
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
  }
}

}  // namespace
}  // namespace tessary::qif
