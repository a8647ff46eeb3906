// The OFX import into the review queue on a small ledger: first-sight links, repeats, corrections,
// matched clears, entries from another source, balances, and a failure that leaves nothing.
#include "core/connect/ofx/import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "core/ledger/accounts.h"
#include "tests/core/connect/queue_fixture.h"

namespace tessary::connect::ofx {
namespace {

using testing::QueueTest;
using testing::QueuedRow;

struct Txn {
  std::string posted;
  std::string amount;
  std::string name;
  std::string fitid;  // empty: none
  std::string extra = "";
};

std::string statement(const std::string& acctid, const std::vector<Txn>& txns, const std::string& rest = "",
                      bool card = false) {
  std::string s = card ? "<CCSTMTRS><CURDEF>USD<CCACCTFROM><ACCTID>" + acctid + "</CCACCTFROM>"
                       : "<STMTRS><CURDEF>USD<BANKACCTFROM><ACCTID>" + acctid + "<ACCTTYPE>CHECKING</BANKACCTFROM>";
  s += "<BANKTRANLIST><DTSTART>20240101<DTEND>20240131";
  for (const Txn& t : txns) {
    s += "<STMTTRN><DTPOSTED>" + t.posted + "<TRNAMT>" + t.amount + "<NAME>" + t.name;
    if (!t.fitid.empty()) s += "<FITID>" + t.fitid;
    s += t.extra + "</STMTTRN>";
  }
  s += "</BANKTRANLIST>" + rest;
  s += card ? "</CCSTMTRS>" : "</STMTRS>";
  return s;
}

class OfxImportTest : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    everyday_ = account("Everyday Checking 1234", ledger::AccountKind::Checking);
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("ofx_import_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    QueueTest::TearDown();
  }

  Result<std::vector<OfxAccountResult>> run(const std::string& body) {
    const auto path = folder_ / "bank.qfx";
    std::ofstream(path, std::ios::binary) << "OFXHEADER:100\n\n<OFX><SIGNONMSGSRSV1><SONRS><FI><ORG>WF</FI></SONRS>"
                                          << body << "</OFX>";
    return import_file(db_, path);
  }
  std::int64_t queued() { return count("SELECT count(*) FROM pending_txns WHERE source = 'ofx'"); }

  std::string everyday_;
  std::filesystem::path folder_;
};

TEST_F(OfxImportTest, FirstSightLinksTheOnlyFittingAccountAndASecondRunIsAllAlready) {
  const std::string body = statement("000123451234",
                                     {{"20240105", "-12.50", "COFFEE SHOP", ""},
                                      {"20240105", "-12.50", "COFFEE SHOP", ""},
                                      {"20240110", "1000.00", "PAYROLL", "F2", "<MEMO>REF 77 ;"}},
                                     "<LEDGERBAL><BALAMT>500.00</LEDGERBAL><AVAILBAL><BALAMT>0.00</AVAILBAL>");
  auto first = run(body);
  ASSERT_TRUE(first.ok()) << first.error().display();
  ASSERT_EQ(first->size(), 1u);
  const OfxAccountResult& r = (*first)[0];
  EXPECT_EQ(r.institution, "Wells Fargo");
  EXPECT_EQ(r.mask, "1234");
  EXPECT_EQ(r.kind, "checking");
  EXPECT_EQ(r.account_id, everyday_);
  EXPECT_EQ(r.account_name, "Everyday Checking 1234");
  EXPECT_EQ(r.transactions, 3u);
  EXPECT_EQ(r.added, 3u);
  EXPECT_EQ(queued(), 3);
  EXPECT_EQ(count("SELECT count(*) FROM pending_txns WHERE native_id IN "
                  "('000123451234:2024-01-05:-1250:COFFEE SHOP', '000123451234:2024-01-05:-1250:COFFEE SHOP#2', "
                  "'000123451234:F2')"),
            3);
  EXPECT_EQ(opt_text("SELECT memo FROM pending_txns WHERE native_id = ?1", "000123451234:F2"), "REF 77");
  EXPECT_EQ(count("SELECT count(*) FROM link_accounts WHERE source = 'ofx' AND enabled = 1 AND item_label = 'QFX file' "
                  "AND bank_current = 50000 AND bank_available = 0 AND bank_type = 'depository' "
                  "AND bank_as_of = '2024-01-31T00:00:00.000Z'"),
            1);

  auto second = run(body);
  ASSERT_TRUE(second.ok()) << second.error().display();
  EXPECT_EQ((*second)[0].added, 0u);
  EXPECT_EQ((*second)[0].already, 3u);
  EXPECT_EQ(queued(), 3);
}

TEST_F(OfxImportTest, NoSingleCandidateWritesADisabledLinkAndQueuesNothing) {
  account("Joint Checking 1234", ledger::AccountKind::Savings);
  for (int i = 0; i < 2; ++i) {
    auto got = run(statement("999991234", {{"20240105", "-1.00", "X", "A"}}));
    ASSERT_TRUE(got.ok()) << got.error().display();
    EXPECT_FALSE((*got)[0].account_id.has_value());
    EXPECT_EQ((*got)[0].transactions, 1u);
    EXPECT_EQ((*got)[0].start, (Date{std::chrono::year{2024}, std::chrono::month{1}, std::chrono::day{1}}));
  }
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(count("SELECT count(*) FROM link_accounts WHERE source = 'ofx' AND enabled = 0 AND account_id IS NULL"), 1);
}

TEST_F(OfxImportTest, CorrectionsRemoveQueuedItems) {
  ASSERT_TRUE(run(statement("1234", {{"20240105", "-1.00", "A", "F1"}, {"20240106", "-2.00", "B", "F2"}})).ok());
  auto got = run(statement("1234", {{"20240105", "-1.00", "A", "X", "<CORRECTFITID>F1<CORRECTACTION>DELETE"},
                                    {"20240106", "-2.50", "B", "F3", "<CORRECTFITID>F2<CORRECTACTION>REPLACE"}}));
  ASSERT_TRUE(got.ok()) << got.error().display();
  EXPECT_EQ((*got)[0].removed, 2u);
  EXPECT_EQ((*got)[0].added, 1u);
  EXPECT_EQ(count("SELECT count(*) FROM pending_txns WHERE source = 'ofx' AND native_id = '1234:F3' AND amount = -250"), 1);
  EXPECT_EQ(queued(), 1);
}

TEST_F(OfxImportTest, ACorrectionRemovesAnItemQueuedEarlierInTheSameFile) {
  auto got = run(statement("1234", {{"20240105", "-1.00", "A", "F1"},
                                    {"20240106", "-2.00", "B", "F2"},
                                    {"20240105", "-1.00", "A", "X", "<CORRECTFITID>F1<CORRECTACTION>DELETE"}}));
  ASSERT_TRUE(got.ok()) << got.error().display();
  EXPECT_EQ((*got)[0].added, 2u);
  EXPECT_EQ((*got)[0].removed, 1u);
  EXPECT_EQ(count("SELECT count(*) FROM pending_txns WHERE source = 'ofx' AND native_id = '1234:F2'"), 1);
  EXPECT_EQ(queued(), 1);
}

TEST_F(OfxImportTest, AConfidentMatchClearsThePostingAndRecordsTheId) {
  const std::string open = entry(everyday_, "2024-01-05", -4200, electric_, std::string("Power Co"));
  const std::string reconciled =
      entry(everyday_, "2024-01-07", -700, electric_, std::string("Water Co"), ledger::ClearedStatus::Reconciled);
  auto got = run(statement("1234", {{"20240105", "-42.00", "POWER CO", "P1"}, {"20240107", "-7.00", "WATER CO", "P2"}}));
  ASSERT_TRUE(got.ok()) << got.error().display();
  EXPECT_EQ((*got)[0].cleared, 1u);
  EXPECT_EQ((*got)[0].already, 1u);
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(opt_text("SELECT status FROM postings WHERE id = ?1", open), "c");
  EXPECT_EQ(opt_text("SELECT status FROM postings WHERE id = ?1", reconciled), "R");
  EXPECT_EQ(count("SELECT count(*) FROM imported_ids WHERE source = 'ofx' AND transaction_id IS NOT NULL"), 2);
}

TEST_F(OfxImportTest, AnEntryFromAnotherSourceCountsAsAlreadyWithinThreeDays) {
  const std::string near = entry(everyday_, "2024-01-03", -900, electric_);
  const std::string far = entry(everyday_, "2024-01-01", -1100, electric_);
  for (const std::string& p : {near, far}) {
    const auto txn = opt_text("SELECT transaction_id FROM postings WHERE id = ?1", p);
    ASSERT_TRUE(record_imported_id(db_, "plaid", "plaid-" + p, txn).ok());
  }
  auto got = run(statement("1234", {{"20240105", "-9.00", "SHOP", "S1"}, {"20240105", "-11.00", "OTHER", "S2"}}));
  ASSERT_TRUE(got.ok()) << got.error().display();
  EXPECT_EQ((*got)[0].already, 1u);
  EXPECT_EQ(count("SELECT count(*) FROM imported_ids WHERE source = 'ofx' AND native_id = '1234:S1' "
                  "AND transaction_id = (SELECT transaction_id FROM postings WHERE id = '" + near + "')"),
            1);
  EXPECT_EQ(count("SELECT count(*) FROM imported_ids WHERE source = 'ofx' AND native_id = '1234:S2'"), 0);
}

TEST_F(OfxImportTest, ABadAmountAnywhereRollsBackEveryStatement) {
  account("Second 5678", ledger::AccountKind::Savings);
  auto got = run(statement("1234", {{"20240105", "-1.00", "A", "F1"}}, "<LEDGERBAL><BALAMT>5.00</LEDGERBAL>") +
                 statement("5678", {{"20240131", "12..50", "B", "F2"}}));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().display(), "\"12..50\" on 2024-01-31 is not an amount");
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(count("SELECT count(*) FROM link_accounts WHERE source = 'ofx'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM imported_ids WHERE source = 'ofx'"), 0);
}

TEST_F(OfxImportTest, ALaterStoredBalanceIsKept) {
  ASSERT_TRUE(run(statement("1234", {}, "<LEDGERBAL><BALAMT>5.00<DTASOF>20240201</LEDGERBAL>")).ok());
  ASSERT_TRUE(run(statement("1234", {}, "<LEDGERBAL><BALAMT>7.00<DTASOF>20240115</LEDGERBAL>")).ok());
  EXPECT_EQ(count("SELECT bank_current FROM link_accounts WHERE source = 'ofx'"), 500);
  ASSERT_TRUE(run(statement("1234", {}, "<LEDGERBAL><BALAMT>9.00<DTASOF>20240201</LEDGERBAL>")).ok());
  EXPECT_EQ(count("SELECT bank_current FROM link_accounts WHERE source = 'ofx'"), 900);
}

TEST_F(OfxImportTest, RefusedFilesWriteNothing) {
  EXPECT_EQ(run("").error().text(), "the file holds no bank or card statement");
  auto folder = import_file(db_, folder_);
  ASSERT_FALSE(folder.ok());
  EXPECT_NE(folder.error().text().find("is not a file"), std::string::npos);
  EXPECT_EQ(count("SELECT count(*) FROM link_accounts"), 0);
}

// The renewal at the end of a file: a row queued before gets its proposal, the file's own rows
// keep theirs (one named with a leading entity that decodes to a blank among them), and a row
// paired as a transfer keeps the other account as its category.
TEST_F(OfxImportTest, RenewsRowsQueuedBeforeAndKeepsWhatTheFileQueued) {
  entry(checking_, "2024-01-02", -450, utilities_, std::string("Blue Bottle"));
  const std::string earlier = queue({.account_id = checking_, .description = "BLUE BOTTLE 0423"});
  const std::string waiting = queue({.account_id = savings_, .date = "2024-01-10", .amount = 20000,
                                     .description = "TRANSFER FROM CHECKING"});
  ASSERT_TRUE(run(statement("000123451234", {{"20240105", "-4.50", "BLUE BOTTLE 0999", "F1"},
                                             {"20240110", "-200.00", "TRANSFER TO SAVINGS", "F2"},
                                             {"20240111", "-3.00", "&nbsp;BLUE BOTTLE 0425", "F3"}}))
                  .ok());
  auto proposal = [&](const std::string& native_id) {
    auto row = db_.query_one("SELECT description, payee, category_id, counterpart_pending_id FROM pending_txns "
                             "WHERE native_id = ?1",
                             [](const db::Statement& r) -> Result<std::vector<std::optional<std::string>>> {
                               std::vector<std::optional<std::string>> out;
                               for (int i = 0; i < 4; ++i) {
                                 ASSIGN_OR_RETURN(auto v, r.opt_text(i));
                                 out.push_back(std::move(v));
                               }
                               return out;
                             },
                             native_id);
    EXPECT_TRUE(row.ok()) << row.error().display();
    return row.ok() ? *row : std::vector<std::optional<std::string>>(4);
  };
  using Texts = std::vector<std::optional<std::string>>;
  EXPECT_EQ(load(earlier).payee, "Blue Bottle");
  EXPECT_EQ(load(earlier).category_id, utilities_);
  EXPECT_EQ(proposal("000123451234:F1"), (Texts{"BLUE BOTTLE 0999", "Blue Bottle", utilities_, std::nullopt}));
  EXPECT_EQ(proposal("000123451234:F2"), (Texts{"TRANSFER TO SAVINGS", "Transfer To Savings", savings_, waiting}));
  EXPECT_EQ(proposal("000123451234:F3"), (Texts{"BLUE BOTTLE 0425", "Blue Bottle", utilities_, std::nullopt}));
  EXPECT_EQ(load(waiting).category_id, everyday_);
}

TEST(OfxLabels, InstitutionMaskKindAndMemo) {
  auto with = [](std::optional<std::string> org, std::optional<std::string> fid, std::string acct, std::string type) {
    OfxStatement s;
    s.org = std::move(org);
    s.fid = std::move(fid);
    s.source_account_id = std::move(acct);
    s.account_type = std::move(type);
    return s;
  };
  EXPECT_EQ(institution_label(with("WF", "1", "1", "CHECKING")), "Wells Fargo");
  EXPECT_EQ(institution_label(with("AMEX", {}, "1", "CHECKING")), "American Express");
  EXPECT_EQ(institution_label(with("B1", {}, "1", "CHECKING")), "Chase");
  EXPECT_EQ(institution_label(with("wf", {}, "1", "CHECKING")), "wf");
  EXPECT_EQ(institution_label(with({}, "10898", "1", "CHECKING")), "Bank 10898");
  EXPECT_EQ(institution_label(with({}, {}, "1", "CHECKING")), "Bank");
  EXPECT_EQ(account_mask(with({}, {}, "12345", "")), "12345");
  EXPECT_EQ(account_mask(with({}, {}, "9876543210", "")), "3210");
  EXPECT_EQ(account_mask(with({}, {}, "ACCT-A", "")), "");
  EXPECT_EQ(account_kind_label(with({}, {}, "1", "MONEYMRKT")), "money market");
  EXPECT_EQ(account_kind_label(with({}, {}, "1", "CREDITLINE")), "credit line");
  EXPECT_EQ(account_kind_label(with({}, {}, "1", "OTHER")), "other");
  EXPECT_EQ(clean_memo("  ;REF 77 ; \n"), "REF 77");
  EXPECT_EQ(clean_memo(";"), "");
}

// The import takes card statements first; what the page shows follows the file.
TEST_F(OfxImportTest, ResultsCanBeShownInTheFilesOwnOrder) {
  const std::string body = statement("000111", {{"20240105", "-1.00", "A", "A1"}}) +
                           statement("4111000022223333", {{"20240106", "-2.00", "B", "B1"}}, "", true) +
                           statement("000222", {{"20240107", "-3.00", "C", "C1"}});
  auto results = run(body);
  ASSERT_TRUE(results.ok()) << results.error().display();
  const auto ids = [](const std::vector<OfxAccountResult>& rs) {
    std::vector<std::string> out;
    for (const auto& r : rs) out.push_back(r.source_account_id);
    return out;
  };
  EXPECT_EQ(ids(*results), (std::vector<std::string>{"4111000022223333", "000111", "000222"}));
  EXPECT_EQ(ids(in_file_order(*results)), (std::vector<std::string>{"000111", "4111000022223333", "000222"}));
}

}  // namespace
}  // namespace tessary::connect::ofx
