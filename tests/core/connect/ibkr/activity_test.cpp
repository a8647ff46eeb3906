#include "core/connect/ibkr/activity.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/connect/ibkr/rows.h"
#include "tests/core/connect/ibkr/ibkr_fixture.h"
#include "tests/support/temp_dir.h"

namespace tessary::connect::ibkr {
namespace {

constexpr const char* kHeader =
    "Transaction History,Header,Date,Account,Description,Transaction Type,Symbol,Quantity,Price,Price Currency,"
    "Gross Amount,Commission,Net Amount\n";

class IbkrActivityTest : public testing::IbkrLedgerTest {
 protected:
  void SetUp() override {
    IbkrLedgerTest::SetUp();
    broker_ = account("IBKR Margin");
    link("U1234567:USD", broker_);
  }

  void link(const std::string& said, const std::string& account_id, bool enabled = true) {
    ASSERT_TRUE(db_.execute("INSERT INTO link_accounts (source, item_label, source_account_id, name, account_id, enabled) "
                            "VALUES ('ibkr', 'ibkr', ?1, ?1, ?2, ?3)",
                            said, account_id, enabled)
                    .ok());
  }

  ActivityImportCounts run(const std::string& text) {
    auto counts = import_activity_csv(db_, text);
    EXPECT_TRUE(counts.ok()) << counts.error().display();
    return counts.ok() ? *counts : ActivityImportCounts{};
  }

  std::string broker_;
};

TEST(IbkrCsv, SplitsQuotedFieldsAndReadsNumbers) {
  EXPECT_EQ(split_csv_line(""), std::vector<std::string>{""});
  EXPECT_EQ(split_csv_line(" a ,\"b, \"\"c\"\"\",d\r"), (std::vector<std::string>{"a", "b, \"c\"", "d"}));
  EXPECT_EQ(parse_csv_number("-1,234.56"), -1234.56);
  EXPECT_EQ(parse_csv_number("12.5 (USD)"), 12.5);
  EXPECT_EQ(parse_csv_number("-"), std::nullopt);
  EXPECT_EQ(parse_csv_number("(12.50)"), std::nullopt);
  EXPECT_EQ(parse_csv_number(""), std::nullopt);
  EXPECT_EQ(parse_csv_number("abc"), std::nullopt);
}

TEST_F(IbkrActivityTest, RefusesFilesWithoutTheNeededColumns) {
  struct Case {
    std::string text;
    std::string error;
  };
  for (const Case& c : {Case{"Statement,Header,x\n", "no Transaction History section in that file"},
                        Case{"Transaction History,Header,Account,Description\n", "the file has no Date column"},
                        Case{"Transaction History,Header,Date,Transaction Type\n", "the file has no Description column"},
                        Case{"Transaction History,Header,Date,Description\n", "the file has no Transaction Type column"}}) {
    SCOPED_TRACE(c.error);
    auto got = import_activity_csv(db_, c.text);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().display(), c.error);
  }
  EXPECT_EQ(run("Transaction History,Header,date,DESCRIPTION,transaction type\n"), ActivityImportCounts{});
}

TEST_F(IbkrActivityTest, RowKinds) {
  const std::string file = std::string(kHeader) +
      "Transaction History,Data,2024-01-15,U***4567,APPLE INC,Sell,AAPL,-10,2.5,USD,25,-1,24\n"
      "Transaction History,Data,2024-01-15,U***4567,E-mini,Buy,ESH4,1,4700,USD,0,-2.5,-2.5\n"
      "Transaction History,Data,2024-01-16,U***4567,AAPL dividend,Dividend,-,,,,,,5\n"
      "Transaction History,Data,2024-01-16,U***4567,Cash,Deposit,-,,,,,,100\n"
      "Transaction History,Data,2024-01-16,U***4567,System Transfer in,Deposit,-,,,,,,100\n"
      "Transaction History,Data,2024-01-16,U***4567,Fee,Other Fee,-,,,,,,\n"
      "Transaction History,Data,01/16/2024,U***4567,Fee,Other Fee,-,,,,,,3\n"
      "Transaction History,Data,2024-01-17,U***4567,MTM,Position MTM,-,,,,,,7\n";
  EXPECT_EQ(run(file), (ActivityImportCounts{5, 0, 0}));
  const std::string sell = "csv:2024-01-15:sell:AAPL:-10:24";
  EXPECT_EQ(integer("SELECT quantity_e8 FROM pending_txns WHERE native_id = ?1", sell), -1000000000);
  EXPECT_EQ(integer("SELECT price_e6 FROM pending_txns WHERE native_id = ?1", sell), 2500000);
  EXPECT_EQ(integer("SELECT fees FROM pending_txns WHERE native_id = ?1", sell), 100);
  EXPECT_EQ(text("SELECT security FROM pending_txns WHERE native_id = ?1", sell), "APPLE INC");
  EXPECT_EQ(text("SELECT source_account_id FROM pending_txns WHERE native_id = ?1", sell), "U***4567:USD");
  const std::string fut = "csv:2024-01-15:buy:ESH4:1:-2.5";
  EXPECT_EQ(text("SELECT action FROM pending_txns WHERE native_id = ?1", fut), "FutFill");
  EXPECT_EQ(integer("SELECT amount FROM pending_txns WHERE native_id = ?1", fut), 0);
  EXPECT_EQ(text("SELECT action FROM pending_txns WHERE native_id = 'csv:2024-01-16:dividend::0:5'"), "Div");
  EXPECT_FALSE(text("SELECT symbol FROM pending_txns WHERE native_id = 'csv:2024-01-16:dividend::0:5'").has_value());
  EXPECT_TRUE(text("SELECT category_id FROM pending_txns WHERE native_id = 'csv:2024-01-17:position mtm::0:7'"));
}

TEST_F(IbkrActivityTest, RepeatedLinesAndReimport) {
  const std::string line = "Transaction History,Data,2024-01-15,U1234567,Buy,Buy,MSFT,1,400,USD,-400,0,-400\n";
  const std::string file = std::string(kHeader) + line + line;
  EXPECT_EQ(run(file), (ActivityImportCounts{2, 0, 0}));
  EXPECT_TRUE(text("SELECT id FROM pending_txns WHERE native_id = ?1", "csv:2024-01-15:buy:MSFT:1:-400#2"));
  EXPECT_EQ(run(file), (ActivityImportCounts{0, 2, 0}));
}

TEST_F(IbkrActivityTest, EqualCashRowOfAnotherIdIsAlreadyThere) {
  EXPECT_EQ(run(std::string(kHeader) + "Transaction History,Data,2024-01-15,U1,Wire,Deposit,,,,,,,100\n"),
            (ActivityImportCounts{1, 0, 0}));
  EXPECT_EQ(run(std::string(kHeader) + "Transaction History,Data,2024-01-15,U1,Wire,Deposit,USD,,,,,,100.00\n"),
            (ActivityImportCounts{0, 1, 0}));  // another symbol makes another id, but it is the same cash row
  EXPECT_EQ(count("pending_txns"), 1);
}

TEST_F(IbkrActivityTest, AccountChoice) {
  const std::string other = account("IBKR Cash");
  link("U1234567:EUR", other);
  const std::string file = std::string(kHeader) + "Summary,Data,Base Currency,EUR\n" +
                           "Transaction History,Data,2024-01-15,U1234567,Wire,Deposit,,,,,,,100\n" +
                           "Transaction History,Data,2024-01-15,,Wire,Deposit,,,,,,,101\n";
  EXPECT_EQ(run(file), (ActivityImportCounts{1, 0, 1}));
  EXPECT_EQ(text("SELECT account_id FROM pending_txns"), other);
  EXPECT_EQ(text("SELECT source_account_id FROM pending_txns"), "U1234567:EUR");
}

TEST_F(IbkrActivityTest, FileKindsAndLimits) {
  testing::TempDir dir;
  auto write = [&](const std::string& name, const std::string& body) {
    std::ofstream(dir.path() / name, std::ios::binary) << body;
    return dir.path() / name;
  };
  auto missing = import_file(db_, dir.path() / "gone.csv");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "io error: No such file or directory (os error 2)");
  auto foreign = import_file(db_, write("notes.txt", "hello"));
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().display(),
            "notes.txt is neither a Flex statement nor a transaction history: save a Flex query as XML, or the web "
            "site's transactions as CSV");
  auto both = import_file(db_, write("both.xml", "<FlexQueryResponse>Transaction History"));
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error().display().rfind("IBKR statement is not XML: ", 0), 0u);
  auto csv = import_file(db_, write("history.csv", std::string(kHeader) +
                                                     "Transaction History,Data,2024-01-15,U1,Wire,Deposit,,,,,,,100\n"));
  ASSERT_TRUE(csv.ok()) << csv.error().display();
  EXPECT_EQ(csv->added, 1u);
}

}  // namespace
}  // namespace tessary::connect::ibkr
