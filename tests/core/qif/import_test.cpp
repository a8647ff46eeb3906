// Booking QIF files: categories, classes, splits and Imbalance, transfers joined across sections
// and files, bank downloads queued for review, prices, and a failing file leaving nothing.
#include "core/qif/import.h"
#include "tests/core/qif/index_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/connect/bank_text.h"
#include "core/db/connection.h"
#include "core/invest/securities.h"
#include "core/ledger/amount_range.h"
#include "core/ledger/balances.h"
#include "core/ledger/transactions.h"
#include "core/rates/exchange.h"
#include "tests/support/temp_dir.h"

namespace tessary::qif {
namespace {

// Every case runs both ways an import writes its rows, and either way leaves a fresh ledger's
// schema and a sound file.
class QifImportTest : public ::testing::TestWithParam<IndexRebuildRule> {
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

  Result<QifImportResult> try_import(const std::string& text, bool skip_duplicates = false,
                                     std::optional<std::string> default_account = std::nullopt) {
    QifImportOptions options;
    options.skip_duplicates = skip_duplicates;
    options.default_account = std::move(default_account);
    return import_qif_text(db_, text, "test.qif", sha256_hex(text), options);
  }
  QifImportResult import(const std::string& text, bool skip_duplicates = false) {
    auto r = try_import(text, skip_duplicates);
    EXPECT_TRUE(r.ok()) << r.error().display();
    return r.ok() ? std::move(*r) : QifImportResult{};
  }
  // Imports the files in order: the transactions they added and the transfers they merged.
  std::pair<std::uint64_t, std::uint64_t> import_all(const std::vector<std::string>& files) {
    std::uint64_t added = 0, merged = 0;
    for (const std::string& f : files) {
      QifImportResult r = import(f);
      added += r.transactions_added;
      merged += r.transfers_merged;
    }
    return {added, merged};
  }

  std::int64_t count(const std::string& sql) {
    auto n = db_.query_one(sql, db::read_int0);
    EXPECT_TRUE(n.ok()) << n.error().display();
    return n.ok() ? *n : -1;
  }
  // "account:amount:status:class" of every posting of the transaction, in seq order.
  std::vector<std::string> postings_of(const std::string& where) {
    auto rows = db_.query_all(
        "SELECT a.name || ':' || po.amount || ':' || po.status || ':' || COALESCE(po.class, '') FROM postings po "
        "JOIN accounts a ON a.id = po.account_id JOIN transactions t ON t.id = po.transaction_id WHERE " +
            where + " ORDER BY t.date, t.rowid, po.seq",
        db::read_text0);
    EXPECT_TRUE(rows.ok()) << rows.error().display();
    return rows.ok() ? *rows : std::vector<std::string>{};
  }
  // Everything a failed import must leave as it was.
  std::int64_t rows_everywhere() {
    return count("SELECT (SELECT COUNT(*) FROM transactions) + (SELECT COUNT(*) FROM postings) + "
                 "(SELECT COUNT(*) FROM accounts) + (SELECT COUNT(*) FROM securities) + "
                 "(SELECT COUNT(*) FROM prices) + (SELECT COUNT(*) FROM imports) + (SELECT COUNT(*) FROM pending_txns)");
  }
  std::string account(const std::string& name, ledger::AccountKind kind, const std::string& currency = "USD") {
    ledger::NewAccount in;
    in.name = name;
    in.kind = kind;
    in.currency = currency;
    auto made = ledger::create_account(db_, in);
    EXPECT_TRUE(made.ok()) << made.error().display();
    return made.ok() ? made->id : "";
  }

  db::LedgerDb db_;
};

INSTANTIATE_TEST_SUITE_P(Paths, QifImportTest, ::testing::Values(IndexRebuildRule::kNever, IndexRebuildRule::kAlways),
                         index_paths::path_name);

TEST(QifTypes, KindsOfAccountTypes) {
  struct Row {
    const char* type;
    std::optional<ledger::AccountKind> want;
  } rows[] = {
      {"Bank", ledger::AccountKind::Checking},   {" Oth L ", ledger::AccountKind::Liability},
      {"OTH A", ledger::AccountKind::Asset},     {"CCard", ledger::AccountKind::Credit},
      {"Cash", ledger::AccountKind::Cash},       {"Port", ledger::AccountKind::Brokerage},
      {"401(k)", ledger::AccountKind::Retirement}, {"401(k)/403(b)", ledger::AccountKind::Retirement},
      {"401k", std::nullopt},                    {"Other", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    EXPECT_EQ(kind_for_qif_type(row.type), row.want);
  }
}

TEST_P(QifImportTest, CategoriesClassesAndTheFixedAccounts) {
  QifImportResult r = import(
      "!Account\nNChecking\nTBank\n^\n!Type:Bank\n"
      "D1/2/24\nT-10\nPShop\n^\n"                     // no category: Uncategorized
      "D1/3/24\nT500\nL[checking]\nCR\n^\n"           // its own name: Opening Balances
      "D1/4/24\nT-20\nLAuto:Fuel/Trip\n^\n"            // a class on the own posting
      "D1/5/24\nT30\nLGifts/  \n^\n");                 // a positive amount makes income; no class
  EXPECT_EQ(r.transactions_added, 4u);
  EXPECT_EQ(r.added_by_account, (std::map<std::string, std::uint64_t>{{"Checking", 4}}));
  EXPECT_EQ(r.accounts_created, std::vector<std::string>{"Checking"});
  EXPECT_EQ(r.bank_file, false);
  EXPECT_EQ(postings_of("1"),
            (std::vector<std::string>{"Checking:-1000::", "Uncategorized:1000::", "Checking:50000:R:",
                                      "Opening Balances:-50000::", "Checking:-2000::Trip", "Fuel:2000::",
                                      "Checking:3000::", "Gifts:-3000::"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE name = 'Gifts' AND kind = 'income'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE name = 'Auto' AND kind = 'expense'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM imports WHERE transactions = 4 AND notes IS NULL"), 1);
}

// An account's name may hold a "/": in brackets it is part of the name, and a class follows the
// closing bracket.
TEST_P(QifImportTest, BracketedNamesKeepTheirSlash) {
  QifImportResult r = import(
      "!Account\nNChecking\nTBank\n^\n!Type:Bank\n"
      "D1/2/24\nT-10\nL[A/B:C]\n^\n"
      "D1/3/24\nT-5\nL[A/B:C]/Trip\n^\n"
      "D1/4/24\nT-7\nLFood\nS[A/B:C]/Home\n$-7\n^\n"
      "!Account\nNA/B:C\nTBank\n^\n!Type:Bank\nD1/2/24\nT10\nL[Checking]\n^\n");
  EXPECT_EQ(r.transactions_added, 3u);
  EXPECT_EQ(r.transfers_merged, 1u);
  EXPECT_EQ(postings_of("1"), (std::vector<std::string>{"Checking:-1000::", "A/B:C:1000::", "Checking:-500::Trip",
                                                        "A/B:C:500::", "Checking:-700::", "A/B:C:700::Home"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE name LIKE '[%'"), 0);
}

TEST_P(QifImportTest, SplitsThatDoNotAddUpGoToImbalance) {
  QifImportResult r = import(
      "!Account\nNChecking\nTBank\n^\n!Type:Bank\n"
      "D1/2/24\nT16.00\nSFood/Trip\n$10.00\nEdinner\nSFuel\n$5.00\n^\n");
  EXPECT_EQ(postings_of("1"),
            (std::vector<std::string>{"Checking:1600::", "Food:-1000::Trip", "Fuel:-500::", "Imbalance:-100::"}));
  EXPECT_EQ(r.warnings, std::vector<std::string>{
                            "line 6: splits sum to 1500 but total is 1600; difference posted to Imbalance"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM imports WHERE notes LIKE 'line 6: splits sum%'"), 1);
}

TEST_P(QifImportTest, TwoEqualRecordsOfOneSectionAreBothBooked) {
  QifImportResult r = import("!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT-5\nPA\n^\nD1/2/24\nT-5\nPA\n^\n",
                             true);
  EXPECT_EQ(r.bank_file, true);
  EXPECT_EQ(r.transactions_added, 2u);
  EXPECT_EQ(r.queued_for_review, 0u);
}

TEST_P(QifImportTest, TransfersJoinTheirOtherSideInOneFileAndAcrossFiles) {
  const std::string a_side = "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT-100\nL[Savings]\nN7\n^\n";
  const std::string b_side = "!Account\nNSavings\nTBank\n^\n!Type:Bank\nD1/5/24\nT100\nL[Checking]\nMmoved\nC*\n^\n";
  struct Row {
    const char* name;
    std::vector<std::string> files;
  } rows[] = {
      {"both sides in one file", {a_side + b_side}},
      {"the other side from an earlier file", {a_side, b_side}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    const auto [added, merged] = import_all(row.files);
    EXPECT_EQ(added, 1u);
    EXPECT_EQ(merged, 1u);
    EXPECT_EQ(postings_of("1"), (std::vector<std::string>{"Checking:-10000::", "Savings:10000:c:"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE num = '7' AND memo = 'moved'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM postings WHERE fingerprint IS NOT NULL"), 2);
  }
}

// A split's transfer line finds the plain record the other account's register booked before it,
// by the rules of a simple transfer, and the two become one transaction with the split's postings.
TEST_P(QifImportTest, SplitTransferLinesJoinThePlainRecordBookedBefore) {
  const std::string split = "!Account\nNChecking\nTBank\n^\n!Type:Bank\n"
                            "D1/5/24\nT-500\nPCar Co\nS[Car Loan]\n$-400\nSLoan Interest\n$-100\n^\n";
  auto loan = [](const char* date) {
    return std::string("!Account\nNCar Loan\nTOth L\n^\n!Type:Oth L\nD") + date +
           "\nT400\nPCar Co\nL[Checking]\nC*\nN12\n^\n";
  };
  const std::vector<std::string> joined = {"Checking:-50000::", "Car Loan:40000:c:", "Loan Interest:10000::"};
  struct Row {
    const char* name;
    std::vector<std::string> files;
    std::uint64_t added, merged;
    std::vector<std::string> postings;
  } rows[] = {
      {"the loan's register first", {loan("1/3/24") + split}, 1, 1, joined},
      {"the loan's register in an earlier file", {loan("1/3/24"), split}, 1, 1, joined},
      {"the split first", {split + loan("1/3/24")}, 1, 1, joined},
      {"eight days apart", {loan("1/13/24") + split}, 2, 0,
       {"Checking:-50000::", "Car Loan:40000::", "Loan Interest:10000::", "Car Loan:40000:c:", "Checking:-40000::"}},
      {"another amount", {"!Account\nNCar Loan\nTOth L\n^\n!Type:Oth L\nD1/5/24\nT399\nL[Checking]\n^\n" + split}, 2,
       0, {"Car Loan:39900::", "Checking:-39900::", "Checking:-50000::", "Car Loan:40000::", "Loan Interest:10000::"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    const auto [added, merged] = import_all(row.files);
    EXPECT_EQ(added, row.added);
    EXPECT_EQ(merged, row.merged);
    EXPECT_EQ(postings_of("1"), row.postings);
    if (row.merged == 0) continue;
    // The joined transaction keeps its texts and takes the split's where it has none; each side keeps
    // its fingerprint, and the split's own posting comes first.
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE num = '12'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM postings WHERE fingerprint IS NOT NULL"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM postings po JOIN accounts a ON a.id = po.account_id "
                    "WHERE a.name = 'Checking' AND po.seq = 0"), 1);
  }
}

// A section's candidates are the ledger's written transactions and the file's bookings not yet
// written; among equal distances the earlier day wins, then the earlier entry, whichever of the two
// holds them.
TEST_P(QifImportTest, TransfersJoinTheEarliestEntryAmongEqualCandidates) {
  const std::string savings = "!Account\nNSavings\nTBank\n^\n!Type:Bank\nD1/3/24\nT100\nL[Checking]\nC*\n^\n";
  struct Row {
    const char* name;
    std::vector<std::string> files;
    const char* joined;  // num of the transaction the Savings record joins
  } rows[] = {
      {"this file's bookings by day, not by entry",
       {"!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/4/24\nT-100\nL[Savings]\nNlate\n^\n"
        "D1/2/24\nT-100\nL[Savings]\nNearly\n^\n" + savings},
       "early"},
      {"a written transaction before this file's on the same day",
       {"!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT-100\nL[Savings]\nNwritten\n^\n",
        // The first record takes the written one's side, so the split finds nothing to join and is
        // booked beside it.
        "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT-100\nL[Savings]\n^\n"
        "D1/2/24\nT-100\nNkept\nS[Savings]\n$-100\n^\n" + savings},
       "written"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    for (const std::string& f : row.files) import(f);
    auto joined = db_.query_all("SELECT t.num FROM postings po JOIN transactions t ON t.id = po.transaction_id "
                                "JOIN accounts a ON a.id = po.account_id WHERE a.name = 'Savings' AND po.status = 'c'",
                                db::read_text0);
    ASSERT_TRUE(joined.ok()) << joined.error().display();
    EXPECT_EQ(*joined, std::vector<std::string>{row.joined});
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 2);
  }
}

// The candidates a section finds among the written rows, taken from the transfers read once per
// file, are those the plain join of every posting of its account gives: files of random transfers
// between bank, card, euro and brokerage accounts (equal amounts on nearby days, splits with two
// lines to one account, sides missing), imported one after another into a ledger that holds the
// earlier ones, come out the same either way.
TEST_P(QifImportTest, WrittenCandidatesAreThoseOfThePlainJoin) {
  struct Account {
    const char* name;
    const char* type;
  };
  const Account accounts[] = {{"Checking", "Bank"}, {"Savings", "Bank"}, {"Card", "CCard"}, {"Euro", "Bank"},
                              {"Brokerage", "Invst"}};
  std::mt19937 random(7);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Four files, each with a section per account; a transfer's two sides go to random files.
  std::vector<std::vector<std::string>> sections(4, std::vector<std::string>(5));
  for (int i = 0; i < 400; ++i) {
    const int a = pick(5);
    const int b = (a + 1 + pick(4)) % 5;
    const std::string date = "D" + std::to_string(1 + pick(3)) + "/" + std::to_string(1 + pick(28)) + "/24\n";
    const std::int64_t cents = 100 * (1 + pick(6));
    const std::string amount = std::to_string(cents / 100) + ".00";
    auto side = [&](int account, int other, bool out, int file) {
      const bool invest = std::string(accounts[account].type) == "Invst";
      std::string record = date;
      if (invest) {
        record += std::string("N") + (out ? "XOut" : "XIn") + "\nT" + amount + "\nL[" + accounts[other].name + "]\n";
      } else if (pick(6) == 0) {
        // Two lines to the other account that add up to the amount.
        const std::string half = std::to_string(cents / 200) + ".00";
        record += std::string("T") + (out ? "-" : "") + amount + "\nS[" + accounts[other].name + "]\n$" +
                  (out ? "-" : "") + half + "\nS[" + accounts[other].name + "]\n$" + (out ? "-" : "") + half + "\n";
      } else {
        record += std::string("T") + (out ? "-" : "") + amount + "\nL[" + accounts[other].name + "]\n";
      }
      if (pick(4) == 0) record += "C*\n";
      sections[file][account] += record + "^\n";
    };
    side(a, b, true, pick(4));
    if (pick(5) != 0) side(b, a, false, pick(4));
  }
  std::vector<std::string> files;
  for (const auto& file : sections) {
    std::string text;
    for (int a = 0; a < 5; ++a) {
      const bool invest = std::string(accounts[a].type) == "Invst";
      text += std::string("!Account\nN") + accounts[a].name + "\nT" + accounts[a].type + "\n^\n!Type:" +
              (invest ? "Invst" : "Bank") + "\n" + file[a];
    }
    files.push_back(std::move(text));
  }
  auto run = [&](bool by_join) {
    SetUp();
    account("Euro", ledger::AccountKind::Savings, "EUR");
    TEST_set_section_candidates_by_join(by_join);
    std::vector<std::string> results;
    for (const std::string& f : files) {
      const QifImportResult r = import(f);
      results.push_back(std::to_string(r.transactions_added) + " added, " + std::to_string(r.transfers_merged) +
                        " merged");
    }
    TEST_set_section_candidates_by_join(false);
    return std::make_pair(results, postings_of("1"));
  };
  const auto by_join = run(true);
  const auto read = run(false);
  EXPECT_EQ(read.first, by_join.first);
  EXPECT_EQ(read.second, by_join.second);
  EXPECT_GT(by_join.second.size(), 600u);
}

TEST_P(QifImportTest, TransfersBetweenCurrenciesJoinWithinThreeDays) {
  struct Row {
    const char* name;
    const char* second_date;
    std::uint64_t merged;
  } rows[] = {{"3 days apart", "1/5/24", 1}, {"4 days apart", "1/6/24", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    account("Euro", ledger::AccountKind::Checking, "EUR");
    import("!Account\nNDollar\nTBank\n^\n!Type:Bank\nD1/2/24\nT-110\nL[Euro]\n^\n");
    QifImportResult r =
        import(std::string("!Account\nNEuro\nTBank\n^\n!Type:Bank\nD") + row.second_date + "\nT100\nL[Dollar]\n^\n");
    EXPECT_EQ(r.transfers_merged, row.merged);
    EXPECT_EQ(r.transactions_added, 1 - row.merged);
    if (row.merged) {
      EXPECT_EQ(count("SELECT amount FROM postings po JOIN accounts a ON a.id = po.account_id WHERE a.name = 'Euro'"),
                10000);
    }
  }
}

TEST_P(QifImportTest, JoinAcrossCurrenciesBooksTheDifferenceToCurrencyExchange) {
  struct Row {
    const char* name;
    const char* first;                 // booked first, in its own file
    const char* second;                // joins the first
    std::int64_t exchange;             // the Currency Exchange posting
    const char* line;                  // as the second file lists it
  } rows[] = {
      {"dollar side first", "!Account\nNDollar\nTBank\n^\n!Type:Bank\nD1/2/24\nT-110\nL[Euro]\n^\n",
       "!Account\nNEuro\nTBank\n^\n!Type:Bank\nD1/4/24\nT100\nL[Dollar]\n^\n", 1000,
       "2024-01-02: Dollar / Euro (10.00)"},
      {"euro side first", "!Account\nNEuro\nTBank\n^\n!Type:Bank\nD1/2/24\nT-100\nL[Dollar]\n^\n",
       "!Account\nNDollar\nTBank\n^\n!Type:Bank\nD1/4/24\nT110\nL[Euro]\n^\n", -1000,
       "2024-01-02: Euro / Dollar (-10.00)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    account("Euro", ledger::AccountKind::Checking, "EUR");
    import(row.first);
    QifImportResult r = import(row.second);
    EXPECT_EQ(r.transfers_merged, 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);
    EXPECT_EQ(count("SELECT po.amount FROM postings po JOIN accounts a ON a.id = po.account_id "
                    "WHERE a.name = 'Currency Exchange'"),
              row.exchange);
    // Each side keeps the figure its file gives; the euro one is valued at the rate of its day.
    EXPECT_EQ(count("SELECT COUNT(*) FROM postings po JOIN accounts a ON a.id = po.account_id WHERE a.name = "
                    "'Euro' AND po.rate_kind = 'lookup' AND po.home_amount = po.amount"),
              1);
    EXPECT_EQ(r.exchange_lines, std::vector<std::string>{row.line});
  }
}

TEST_P(QifImportTest, BankDownloadsQueueLookAlikesThenSkipThem) {
  const std::string first = "!Type:Bank\nD1/2/24\nT-5\nPCoffee\n^\nD1/3/24\nT-7\nPLunch\n^\n";
  const std::string second = first + "D1/4/24\nT-9\nPDinner\n^\n";
  QifImportOptions options;
  options.skip_duplicates = true;
  options.default_account = "Checking";
  ASSERT_TRUE(import_qif_text(db_, first, "a.qif", "h1", options).ok());
  auto overlap = import_qif_text(db_, second, "b.qif", "h2", options);
  ASSERT_TRUE(overlap.ok()) << overlap.error().display();
  EXPECT_EQ(overlap->transactions_added, 1u);
  EXPECT_EQ(overlap->queued_for_review, 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns WHERE source = 'qif' AND state = 'matched' AND "
                  "native_id = 'h2:2' AND match_note LIKE 'looks like Coffee on 2024-01-02: take it%'"),
            1);
  // The records already waiting for review are skipped when they come a third time.
  auto again = import_qif_text(db_, first, "c.qif", "h3", options);
  ASSERT_TRUE(again.ok()) << again.error().display();
  EXPECT_EQ(again->duplicates_skipped, 2u);
  EXPECT_EQ(again->queued_for_review, 0u);
  EXPECT_EQ(again->transactions_added, 0u);
}

TEST_P(QifImportTest, TheSameBytesAreImportedOnce) {
  testing::TempDir dir;
  const std::string text = "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT-5\n^\n";
  for (const char* name : {"one.qif", "two.qif"}) {
    std::ofstream(dir.file(name), std::ios::binary) << text;
  }
  auto first = import_file(db_, dir.file("one.qif"), {});
  ASSERT_TRUE(first.ok()) << first.error().display();
  EXPECT_EQ(first->file, "one.qif");
  EXPECT_EQ(first->transactions_added, 1u);
  auto second = import_file(db_, dir.file("two.qif"), {});
  ASSERT_TRUE(second.ok()) << second.error().display();
  EXPECT_TRUE(second->already_imported);
  EXPECT_EQ(second->file, "two.qif");
  EXPECT_FALSE(second->bank_file);
  EXPECT_EQ(second->transactions_added, 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);

  auto folder = import_file(db_, dir.path(), {});
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().display(), dir.path().filename().string() + " is not a file");
}

TEST_P(QifImportTest, PricesOfListedSymbolsAreStoredAndOthersNoted) {
  ASSERT_TRUE(invest::ensure_security(db_, "Apple", std::string(" AAPL"), std::nullopt).ok());
  ASSERT_TRUE(invest::ensure_security(db_, "E-mini", std::string("ESZ5"), std::nullopt).ok());
  std::string text = "!Type:Prices\n\"aapl\",190.5,\"1/2/24\"\n^\naapl,0,1/3/24\n^\naapl,-5,1/4/24\n^\n"
                     "aapl,abc,1/5/24\n^\nESZ5,9.5,1/2/24\n^\nESZ5,10,1/3/24\n^\n";
  for (const char* s : {"A", "B", "C", "D", "E", "F", "G", "H", "I"}) text += std::string(s) + ",1,1/2/24\n^\n";
  text += "C,1,1/3/24\n^\nD,1,1/3/24\n^\n";
  QifImportResult r = import(text);
  EXPECT_EQ(count("SELECT COUNT(*) FROM prices"), 2);
  EXPECT_EQ(count("SELECT price_e6 FROM prices WHERE date = '2024-01-02'"), 190500000);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0].rfind("prices for symbols not in the security list were skipped: C (2), D (2), A (1), ", 0), 0u)
      << r.warnings[0];
  EXPECT_EQ(r.warnings[0].substr(r.warnings[0].size() - 5), ", ...");
  EXPECT_EQ(r.bank_file, true);
}

TEST_P(QifImportTest, AFailingFileLeavesNothing) {
  const std::int64_t before = rows_everywhere();
  struct Row {
    const char* name;
    std::string text;
    const char* error;
  } rows[] = {
      {"the last account's amount does not read",
       "!Type:Cat\nNFood\n^\n!Type:Security\nNAcme\n^\n!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT-5\nLFood\n"
       "^\n!Account\nNCard\nTCCard\n^\n!Type:CCard\nD1/2/24\nTlots\n^\n!Type:Prices\nACME,1,1/2/24\n^\n",
       "QIF error at line 21: invalid amount 'lots'"},
      {"splits beyond the 64-bit range",
       "!Account\nNChecking\n^\n!Type:Bank\nD1/2/24\nT1\nSA\n$92233720368547758.07\nSB\n$1\n^\n",
       "QIF error at line 5: amount out of range"},
      {"no account and no default", "!Type:Bank\nD1/2/24\nT1\n^\n",
       "file has no !Account header; specify the account to import into"},
      {"a date the reader refuses", "!Type:Bank\nD1/2/24x\nT1\n^\n", "QIF error at line 2: invalid date '1/2/24x'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = try_import(row.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), row.error);
    EXPECT_EQ(rows_everywhere(), before);
  }
}

TEST_P(QifImportTest, TheConnectionsCacheSettingComesBackAfterAnImport) {
  // An import widens the page cache for its file only, and never narrows a wider one.
  const std::string good = "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT-5\n^\n";
  // Read whole, refused while booking: the balance leaves the ledger's range.
  const std::string bad = "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT90071992547409.91\n^\n"
                          "D1/3/24\nT90071992547409.91\n^\n";
  struct Row {
    const char* setting;
    std::int64_t read_back;
  } rows[] = {{"-2000", -2000}, {"500", 500}, {"-1048576", -1048576}, {"1000000", 1000000}};
  int file = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.setting);
    ASSERT_TRUE(db_.exec_batch(std::string("PRAGMA cache_size = ") + row.setting).ok());
    // A file of its own each time: a file imported before is not imported again.
    ASSERT_TRUE(try_import(good + "D1/4/24\nT-" + std::to_string(++file) + "\n^\n").ok());
    EXPECT_EQ(count("PRAGMA cache_size"), row.read_back);
    auto refused = try_import(bad);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display().rfind("the amount is too large: the balance of ", 0), 0u);
    EXPECT_EQ(count("PRAGMA cache_size"), row.read_back);
  }
}

TEST_P(QifImportTest, BalancesBeyondTheLedgersRangeRefuseTheFile) {
  // Each record is within the range; their sum in one account is not. In the second file the
  // account's rows are written before a later section starts (a section whose account changes
  // kind writes what is kept first), and the later sections do not bring the balance back.
  account("Card", ledger::AccountKind::Checking);
  const std::int64_t before = rows_everywhere();
  const std::string beyond = "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT90071992547409.91\n^\n"
                             "D1/3/24\nT90071992547409.91\n^\n";
  for (const std::string& text :
       {beyond, beyond + "!Account\nNCard\nTCCard\n^\n!Type:CCard\nD1/4/24\nT-5\nLFood\n^\n"
                         "!Account\nNSavings\nTBank\n^\n!Type:Bank\nD1/5/24\nT7\n^\n"}) {
    SCOPED_TRACE(text);
    auto r = try_import(text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display().rfind("the amount is too large: the balance of ", 0), 0u) << r.error().display();
    EXPECT_EQ(rows_everywhere(), before);
  }
}

// The connection's moves of posting sums (kept for its memo of sums) after an import are what its
// rows add up to, account by account and day by day, and a refused file leaves them as they were,
// with the connection still counting its later writes.
TEST_P(QifImportTest, TheMovesOfSumsFollowAnImportAndARefusal) {
  ASSERT_TRUE(ledger::prepare_amount_checks(db_).ok());
  auto lines = [&](const std::string& sql) {
    auto rows = db_.query_all(sql, db::read_text0);
    EXPECT_TRUE(rows.ok()) << rows.error().display();
    return rows.ok() ? *rows : std::vector<std::string>{};
  };
  auto kept = [&] {
    return lines("SELECT * FROM (SELECT account_id || ' ' || total || ' ' || cleared || ' ' || reconciled || ' ' || "
                 "home || ' ' || lines AS line FROM temp.posting_sum_moves UNION ALL SELECT account_id || ' ' || "
                 "date || ' ' || amount || ' ' || lines FROM temp.posting_day_moves) ORDER BY line");
  };
  import("!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT-5\nLFood\nCX\n^\nD1/2/24\nT-25\nL[Savings]\n^\n"
         "D1/3/24\nT-15\nSFood\n$-10\nSAuto\n$-5\n^\n"
         "!Account\nNSavings\nTBank\n^\n!Type:Bank\nD1/2/24\nT25\nL[Checking]\nCR\n^\nD1/9/24\nT7\n^\n");
  const std::vector<std::string> written = lines(
      "SELECT * FROM (SELECT account_id || ' ' || SUM(amount) || ' ' || SUM(CASE WHEN status <> '' THEN amount "
      "ELSE 0 END) || ' ' || SUM(CASE WHEN status = 'R' THEN amount ELSE 0 END) || ' ' || "
      "SUM(COALESCE(home_amount, amount)) || ' ' || COUNT(*) AS line FROM postings GROUP BY account_id "
      "UNION ALL SELECT account_id || ' ' || date || ' ' || SUM(amount) || ' ' || COUNT(*) FROM postings "
      "GROUP BY account_id, date) ORDER BY line");
  if (GetParam() == IndexRebuildRule::kNever) {
    EXPECT_EQ(kept(), written);
  } else {
    // An import that created its indexes afresh changed the schema: the memo reads its sums anew
    // at its next use, so the import's moves were not counted at all.
    EXPECT_EQ(kept(), std::vector<std::string>{});
  }
  // Either way the account list's sums are the rows'.
  auto listed = ledger::account_balances(db_);
  ASSERT_TRUE(listed.ok()) << listed.error().display();
  for (const ledger::AccountBalance& a : *listed) {
    SCOPED_TRACE(a.account.name);
    EXPECT_EQ(lines("SELECT COALESCE(SUM(amount), 0) || ' ' || COALESCE(SUM(CASE WHEN status <> '' THEN amount "
                    "ELSE 0 END), 0) || ' ' || COUNT(*) FROM postings WHERE account_id = '" + a.account.id + "'"),
              std::vector<std::string>{std::to_string(a.balance) + " " + std::to_string(a.cleared_balance) + " " +
                                       std::to_string(a.postings)});
  }
  // After a schema change the memo reads its sums anew at the next import and its moves start
  // from there; after a row-by-row import this does nothing.
  ASSERT_TRUE(ledger::prepare_amount_checks(db_).ok());
  const std::vector<std::string> before = kept();
  auto refused = try_import("!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/4/24\nT90071992547409.91\n^\n"
                            "D1/5/24\nT90071992547409.91\n^\n");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(kept(), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_temp_master WHERE name = 'posting_sum_moves_insert'"), 1);
}

TEST_P(QifImportTest, ExchangeLinesListNewCurrencyExchangePostings) {
  const std::string eur = account("Euro", ledger::AccountKind::Checking, "EUR");
  const std::string usd = account("Dollar", ledger::AccountKind::Checking);
  auto before = exchange_posting_ids(db_);
  ASSERT_TRUE(before.ok());
  EXPECT_TRUE(before->empty());
  ledger::TransactionData t;
  t.date = *ledger::parse_date("2024-01-02");
  ledger::PostingData euro_side;
  euro_side.account_id = eur;
  euro_side.amount = 100;
  ledger::PostingData dollar_side;
  dollar_side.account_id = usd;
  dollar_side.amount = -100;
  t.postings = {euro_side, dollar_side};
  auto id = ledger::insert_transaction(db_, t);
  ASSERT_TRUE(id.ok()) << id.error().display();
  ASSERT_TRUE(ledger::balance_with_currency_exchange(db_, *id).ok());
  auto lines = new_exchange_lines(db_, *before);
  ASSERT_TRUE(lines.ok()) << lines.error().display();
  for (const std::string& line : *lines) {
    EXPECT_EQ(line.rfind("2024-01-02: ", 0), 0u) << line;
    EXPECT_NE(line.find("Euro / Dollar ("), std::string::npos) << line;
  }
  auto after = exchange_posting_ids(db_);
  ASSERT_TRUE(after.ok());
  auto none = new_exchange_lines(db_, *after);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST(QifNotes, LongListsAreCut) {
  std::vector<std::string> notes(1003, "x");
  std::vector<std::string> cut = capped_notes(notes);
  ASSERT_EQ(cut.size(), 1001u);
  EXPECT_EQ(cut.back(), "\xE2\x80\xA6" "and 3 more");
  EXPECT_EQ(capped_notes(std::vector<std::string>(1000, "x")).size(), 1000u);
}

TEST(QifPayeeText, CleansBankDescriptionsIntoWords) {
  struct Row {
    const char* in;
    const char* text;
    std::vector<std::size_t> ends;
  } rows[] = {
      {"AMAZON.COM*AB12CD ID:12345", "amazoncomab12cd", {6, 9, 15}},
      {"SQ *BLUE BOTTLE COFFEE", "bluebottlecoffee", {4, 10, 16}},
      {"TST* JOE'S PIZZA", "joespizza", {4, 9}},
      {"TST JOE'S PIZZA", "joespizza", {4, 9}},
      {"X*SHOP", "xshop", {1, 5}},
      {"ABCDEFGH*SHOP", "abcdefghshop", {8, 12}},
      {"7ELEVEN*STORE", "7elevenstore", {7, 12}},
      {"AT&T", "att", {2, 3}},
      {"7-ELEVEN", "7eleven", {1, 7}},
      {"MCDONALD'S", "mcdonalds", {9}},
      {"McDonald\xE2\x80\x99s", "mcdonalds", {9}},
      {"CAF\xC3\x89", "caf\xC3\xA9", {5}},
      {"id:12345", "id12345", {2, 7}},
      {"ID: alone", "alone", {5}},
      {"  \t ", "", {}},
      {"-- ''", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    connect::CleanedPayeeText got = connect::clean_payee_text(row.in);
    EXPECT_EQ(got.text, row.text);
    EXPECT_EQ(got.word_ends, row.ends);
  }
}

TEST_P(QifImportTest, PayeeVocabularyHoldsNamesDownloadMemosAndAliases) {
  const std::string checking = account("Checking", ledger::AccountKind::Checking);
  auto run = [&](const std::string& sql) { ASSERT_TRUE(db_.exec_batch(sql).ok()) << sql; };
  run("INSERT INTO payees(id, name, created_at, modified_at) VALUES ('p1', 'ATM', 'x', 'x'), "
      "('p2', 'Corner Shop', 'x', 'x')");
  run("INSERT INTO payee_aliases(alias, payee_id) VALUES ('CORNER SHOP', 'p2'), ('Shop on the Corner', 'p2')");
  run("INSERT INTO transactions(id, date, payee_id, memo, source, created_at, modified_at) VALUES "
      "('t1', '2024-01-02', 'p1', 'ATM WITHDRAWAL 1234', 'ofx', 'x', 'x'), "
      "('t2', '2024-01-03', 'p1', 'typed by hand', 'manual', 'x', 'x')");
  auto vocabulary = connect::load_payee_vocabulary(db_);
  ASSERT_TRUE(vocabulary.ok()) << vocabulary.error().display();
  std::vector<std::string> got;
  for (const connect::PayeeVocabularyEntry& e : *vocabulary) {
    got.push_back(e.payee_id + ":" + e.text + ":" + std::to_string(e.use_count));
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"p1:ATM WITHDRAWAL 1234:2", "p2:Corner Shop:0", "p2:Shop on the Corner:0"}));
}

}  // namespace
}  // namespace tessary::qif
