// The investment entry: the postings and stored action of each action word, the worked futures
// and option examples, and the refusals, which leave nothing behind.
#include <gtest/gtest.h>

#include <limits>

#include "core/invest/entry.h"
#include "tests/core/support/invest_fixture.h"

namespace tessary::invest {
namespace {

using testing::InvestTest;
using testing::kShare;
using testing::kUnit;
using testing::PostingView;
using testing::ymd;

using Opt = std::optional<std::int64_t>;
using Name = std::optional<std::string>;
const Name kNone = std::nullopt;

class EntryTest : public InvestTest {};

TEST_F(EntryTest, EachActionBooksItsPostingsAndAction) {
  struct Row {
    const char* name;
    InvestInput in;
    std::vector<PostingView> want;
    std::string action;
  };
  auto with = [](InvestInput in, auto change) {
    change(in);
    return in;
  };
  const Name acme = std::string("ACME");
  const std::vector<Row> rows = {
      {"buy with its commission", with(trade("Buy", "ACME", 10, 100500, 500), [](auto& i) { i.price_e6 = 100 * kUnit; }),
       {{"Brokerage", 100000, 10 * kShare, 100 * kUnit, acme}, {"Commissions", 500, {}, {}, kNone},
        {"Brokerage", -100500, {}, {}, kNone}},
       "Buy"},
      {"buy paid from another account", with(trade("Buy", "ACME", 10, 100000), [&](auto& i) { i.other_account_id = checking_; }),
       {{"Brokerage", 100000, 10 * kShare, {}, acme}, {"Checking", -100000, {}, {}, kNone}},
       "BuyX"},
      {"buy in lower case with spaces", trade("  buy ", "ACME", 1, 1000), 
       {{"Brokerage", 1000, kShare, {}, acme}, {"Brokerage", -1000, {}, {}, kNone}},
       "Buy"},
      {"buy whose commission is the whole amount", trade("Buy", "ACME", 1, 500, 500),
       {{"Brokerage", 0, kShare, {}, acme}, {"Commissions", 500, {}, {}, kNone}, {"Brokerage", -500, {}, {}, kNone}},
       "Buy"},
      {"sell at net proceeds", trade("Sell", "ACME", 10, 99500, 500),
       {{"Brokerage", -100000, -10 * kShare, {}, acme}, {"Commissions", 500, {}, {}, kNone},
        {"Brokerage", 99500, {}, {}, kNone}},
       "Sell"},
      {"negative amount on a buy counts by its size", trade("Buy", "ACME", 1, -1000),
       {{"Brokerage", 1000, kShare, {}, acme}, {"Brokerage", -1000, {}, {}, kNone}},
       "Buy"},
      {"dividend carries the security on its cash posting", with(input("Div"), [](auto& i) { i.security = "ACME"; i.amount = 2500; }),
       {{"Dividend Income", -2500, {}, {}, kNone}, {"Brokerage", 2500, {}, {}, acme}},
       "Div"},
      {"dividend reversal", with(input("Div"), [](auto& i) { i.amount = -2500; }),
       {{"Dividend Income", 2500, {}, {}, kNone}, {"Brokerage", -2500, {}, {}, kNone}},
       "Div"},
      {"dividend to another account", with(input("div"), [&](auto& i) { i.amount = 2500; i.other_account_id = checking_; }),
       {{"Dividend Income", -2500, {}, {}, kNone}, {"Checking", 2500, {}, {}, kNone}},
       "DivX"},
      {"income into a named category", with(input("IntInc"), [](auto& i) { i.amount = 100; i.category = " Bank:Interest "; }),
       {{"Interest", -100, {}, {}, kNone}, {"Brokerage", 100, {}, {}, kNone}},
       "IntInc"},
      {"margin interest", with(input("MargInt"), [](auto& i) { i.amount = 1000; }),
       {{"Margin Interest", 1000, {}, {}, kNone}, {"Brokerage", -1000, {}, {}, kNone}},
       "MargInt"},
      {"reinvested dividend", with(trade("ReinvDiv", "ACME", 2, 5000), [](auto& i) { i.price_e6 = 25 * kUnit; }),
       {{"Brokerage", 5000, 2 * kShare, 25 * kUnit, acme}, {"Dividend Income", -5000, {}, {}, kNone}},
       "ReinvDiv"},
      {"cash in without another account", with(input("XIn"), [](auto& i) { i.amount = -10000; }),
       {{"Brokerage", 10000, {}, {}, kNone}, {"Opening Balances", -10000, {}, {}, kNone}},
       "XIn"},
      {"cash out to another account", with(input("withdrwx"), [&](auto& i) { i.amount = 10000; i.other_account_id = checking_; }),
       {{"Brokerage", -10000, {}, {}, kNone}, {"Checking", 10000, {}, {}, kNone}},
       "WithdrwX"},
      {"shares in valued at their price", with(trade("ShrsIn", "ACME", 10, 0), [](auto& i) { i.price_e6 = 25 * kUnit; }),
       {{"Brokerage", 25000, 10 * kShare, 25 * kUnit, acme}, {"Shares Transferred", -25000, {}, {}, kNone}},
       "ShrsIn"},
      {"shares in without a price", trade("ShrsIn", "ACME", 10, 0),
       {{"Brokerage", 0, 10 * kShare, {}, acme}, {"Shares Transferred", 0, {}, {}, kNone}},
       "ShrsIn"},
      {"shares out to another account", with(trade("ShrsOut", "ACME", 4, 40000), [&](auto& i) { i.other_account_id = checking_; }),
       {{"Brokerage", -40000, -4 * kShare, {}, acme}, {"Checking", 40000, 4 * kShare, {}, acme}},
       "ShrsOut"},
      {"split", trade("StkSplit", "ACME", 10, 0),
       {{"Brokerage", 0, 10 * kShare, {}, acme}, {"Shares Transferred", 0, {}, {}, kNone}},
       "StkSplit"},
      {"futures fill", with(trade("FutFill", "ESH5", 1, 12500, 496), [](auto& i) { i.price_e6 = 4500 * kUnit; }),
       {{"Brokerage", 0, kShare, 4500 * kUnit, Name("ESH5")}, {"Brokerage", 12004, {}, {}, kNone},
        {"Futures", -12500, {}, {}, kNone}, {"Commissions", 496, {}, {}, kNone}},
       "Buy"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string id = save(row.in);
    EXPECT_EQ(postings(id), row.want);
    EXPECT_EQ(text_of("SELECT action FROM transactions WHERE id = ?1", id), row.action);
    EXPECT_EQ(text_of("SELECT source FROM transactions WHERE id = ?1", id), "manual");
  }
}

TEST_F(EntryTest, FuturesRoundTripBooksTheResultAndWritesItsMemo) {
  InvestInput in = trade("FutTrade", "ESH5", 2, 0, 496);
  in.price_e6 = 45 * kUnit;
  in.exit_price_e6 = 46250000;
  const Name es = std::string("ESH5");
  const std::string closed = save(in);
  EXPECT_EQ(postings(closed), (std::vector<PostingView>{{"Brokerage", 0, 2 * kShare, 45 * kUnit, es},
                                                        {"Brokerage", 0, -2 * kShare, 46250000, es},
                                                        {"Futures", -12500, {}, {}, kNone},
                                                        {"Brokerage", 12004, {}, {}, kNone},
                                                        {"Commissions", 496, {}, {}, kNone}}));
  EXPECT_EQ(text_of("SELECT memo FROM transactions WHERE id = ?1", closed),
            "2 ESH5 long 45 \xE2\x86\x92 46.25 (1.25 pts \xC3\x97 50)");

  // No exit: only the entry fill, the commission and its cash; a commission of 0 still posts.
  in.exit_price_e6.reset();
  in.commission = 0;
  in.open_date = ymd(2024, 2, 9);
  const std::string open = save(in);
  EXPECT_EQ(postings(open), (std::vector<PostingView>{{"Brokerage", 0, 2 * kShare, 45 * kUnit, es},
                                                      {"Brokerage", 0, {}, {}, kNone},
                                                      {"Commissions", 0, {}, {}, kNone}}));
  EXPECT_EQ(text_of("SELECT memo FROM transactions WHERE id = ?1", open), "2 ESH5 long 45, opened 2/9/24");

  // A short whose exit is above the entry loses: the result category receives the loss.
  in.quantity_e8 = -kShare;
  in.exit_price_e6 = 46 * kUnit;
  const std::string short_loss = save(in);
  EXPECT_EQ(std::get<1>(postings(short_loss).at(2)), 5000);
  EXPECT_EQ(text_of("SELECT action FROM transactions WHERE id = ?1", short_loss), "FutTrade");
}

TEST_F(EntryTest, ExerciseAndAssignCloseTheOptionAtItsStrike) {
  const std::string option = "AAPL 240621C00200000";
  InvestInput bought = trade("Buy", option, 1, 50000);
  bought.price_e6 = 5 * kUnit;
  save(bought);
  InvestInput exercise = trade("Exercise", option, 0, 0, 100, ymd(2024, 5, 1));
  const std::string id = save(exercise);
  EXPECT_EQ(postings(id), (std::vector<PostingView>{{"Brokerage", -50000, -kShare, 0, Name(option)},
                                                    {"Brokerage", 2050000, 100 * kShare, 200 * kUnit, Name("AAPL")},
                                                    {"Brokerage", -2000100, {}, {}, kNone},
                                                    {"Commissions", 100, {}, {}, kNone}}));
  EXPECT_EQ(text_of("SELECT memo FROM transactions WHERE id = ?1", id), "1 AAPL 240621C00200000 exercised bought at 200");
  EXPECT_EQ(text_of("SELECT kind FROM securities WHERE name = ?1", "AAPL"), "Stock");

  // Saving the closing again leaves itself out of the open position, so it finds the contract.
  exercise.id = id;
  EXPECT_EQ(save(exercise), id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE action = 'Exercise'"), 1);

  // The same contract held short and entered as "Exercise" is an assignment: the shares go out.
  const std::string written = "MSFT 240621C00300000";
  InvestInput sold = trade("ShtSell", written, 1, 40000);
  sold.price_e6 = 4 * kUnit;
  save(sold);
  const std::string assigned = save(trade("Exercise", written, 0, 0, 0, ymd(2024, 5, 1)));
  EXPECT_EQ(text_of("SELECT action FROM transactions WHERE id = ?1", assigned), "Assign");
  EXPECT_EQ(postings(assigned).at(1), (PostingView{"Brokerage", -40000 - 3000000, -100 * kShare, 300 * kUnit, Name("MSFT")}));
  EXPECT_EQ(std::get<1>(postings(assigned).at(2)), 3000000);
}

TEST_F(EntryTest, ExpireClosesTheWholePositionAtZero) {
  const std::string option = "SPY240621P00450000";
  save(trade("Buy", option, 3, 30000));
  const std::string id = save(trade("expire", option, 5, 0, 0, ymd(2024, 6, 22)));
  EXPECT_EQ(postings(id), (std::vector<PostingView>{{"Brokerage", 0, -3 * kShare, 0, Name(option)},
                                                    {"Brokerage", 0, {}, {}, kNone}}));
  EXPECT_EQ(text_of("SELECT action FROM transactions WHERE id = ?1", id), "Expire");
}

TEST_F(EntryTest, RefusalsNameTheirReasonAndLeaveNothingBehind) {
  struct Row {
    const char* name;
    InvestInput in;
    std::string want;
  };
  auto with = [](InvestInput in, auto change) {
    change(in);
    return in;
  };
  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::vector<Row> rows = {
      {"an action with X of its own", trade("BuyX", "NEWCO", 1, 100), "unknown investment action 'BuyX'"},
      {"an unknown word, trimmed", trade(" Gift ", "NEWCO", 1, 100), "unknown investment action 'Gift'"},
      {"buy without a security", with(input("buy"), [](auto& i) { i.amount = 100; }), "buy needs a security"},
      {"commission above the total", trade("Buy", "NEWCO", 1, 100, -101), "commission exceeds the total"},
      {"split without a change", trade("StkSplit", "NEWCO", 0, 0), "a split needs the change in shares"},
      {"futures fill without contracts", trade("FutFill", "ESH5", 0, 0), "enter the number of contracts"},
      {"futures trade without a contract", input("FutTrade"), "a futures trade needs the contract (its symbol, like ESH5)"},
      {"futures trade of an unknown contract", trade("FutTrade", "NEWCO", 1, 0),
       "no contract size known for \"NEWCO\": name the contract by its symbol (ESH5, MESM5, CLF5)"},
      {"futures trade without contracts", trade("FutTrade", "MESM5", 0, 0), "enter the number of contracts (negative for a short)"},
      {"futures trade without an entry", trade("FutTrade", "MESM5", 1, 0), "enter the entry price"},
      {"closing without the option", input("Expire"), "Expire needs the option"},
      {"closing of a share", trade("Exercise", "NEWCO", 1, 0), "\"NEWCO\" is not an option symbol (like AAPL250117C00200000)"},
      {"closing with nothing open", trade("Assign", "NEWCO250117C00020000", 1, 0),
       "no open NEWCO250117C00020000 contracts on 2024-03-01"},
      {"an amount without a magnitude", trade("Buy", "NEWCO", 1, min), "amount out of range"},
      {"proceeds and commission past the range", trade("Sell", "NEWCO", 1, max, 1), "amount out of range"},
      {"an unknown account", with(trade("Buy", "NEWCO", 1, 100), [](auto& i) { i.account_id = "nope"; }),
       "not found: account nope"},
  };
  const std::int64_t accounts = count("SELECT COUNT(*) FROM accounts");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto saved = save_invest_transaction(db_, row.in);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().display(), row.want);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM securities"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), accounts);
  }
}

TEST_F(EntryTest, AnOptionMultiplierPastTheRangeIsRefused) {
  // 100 shares a contract on a quantity near the top of the range would wrap when scaled.
  const std::string option = "AAPL 240621C00200000";
  InvestInput bought = trade("Buy", option, 1, 50000);
  bought.price_e6 = 5 * kUnit;
  save(bought);
  InvestInput huge = input("ShrsIn");
  huge.security = option;
  huge.quantity_e8 = std::numeric_limits<std::int64_t>::max() / 10;
  huge.price_e6 = kUnit;
  auto saved = save_invest_transaction(db_, huge);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().display(), "amount out of range");
}

TEST(ActionWords, CanonicalFormsAndDefaultIncomeCategories) {
  EXPECT_EQ(canonical_action("reinvdiv"), "ReinvDiv");
  EXPECT_EQ(canonical_action("WITHDRWX"), "WithdrwX");
  EXPECT_EQ(canonical_action("FutFill"), "FutFill");
  EXPECT_EQ(canonical_action("buyx"), "buyx");
  EXPECT_EQ(income_category_for_action("DivXX"), "Dividend Income");
  EXPECT_EQ(income_category_for_action("reinvlg"), "Capital Gains:Long Term");
  EXPECT_EQ(income_category_for_action("CGShortX"), "Capital Gains:Short Term");
  EXPECT_EQ(income_category_for_action("Cash"), "Investment Income");
  EXPECT_EQ(income_category_for_action("MiscIncX"), "Other Income");
  EXPECT_EQ(income_category_for_action("Buy"), std::nullopt);
}

}  // namespace
}  // namespace tessary::invest
