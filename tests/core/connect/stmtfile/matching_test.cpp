// Account matching: the order of the four look-ups per ending, the first ending deciding,
// closed accounts last, categories never, and whether the month is already on disk; learning
// the issuer and ending of a filed file.
#include "core/connect/stmtfile/matching.h"

#include <gtest/gtest.h>

#include "tests/core/connect/statements/fixture.h"

namespace tessary::connect::stmtfile {
namespace {

using testing::StatementsTest;

StatementInspection recognised(std::vector<std::string> masks, std::optional<std::string> bank = "Chase",
                               std::optional<std::string> period = "2024-02") {
  StatementInspection r;
  r.bank = std::move(bank);
  r.masks = std::move(masks);
  r.period = std::move(period);
  return r;
}

class StatementMatching : public StatementsTest {
 protected:
  // "account_id matched_by" or "-".
  std::string match(const StatementInspection& r) {
    auto m = match_account(db_, r, folder_);
    EXPECT_TRUE(m.ok()) << m.error().display();
    if (!m.ok() || !m->account_id) return "-";
    return *m->account_id + " " + m->matched_by.value_or("?");
  }
  void learn(const std::string& account, std::optional<std::string> bank, std::optional<std::string> mask) {
    auto done = learn_source(db_, {account, std::move(bank), std::move(mask)});
    ASSERT_TRUE(done.ok()) << done.error().display();
  }
};

TEST_F(StatementMatching, LookUpsInOrderForEachEnding) {
  add_account("visa", "Visa 1111", "credit");
  add_account("learned", "Learned");
  add_account("linked", "Linked");
  add_account("earlier", "Earlier");
  add_account("checking", "Checking 4321");
  add_account("savings", "Savings 4321", "savings", /*closed=*/true);
  add_account("brokerage", "Brokerage 7777", "brokerage");
  add_account("checking7", "Checking 7777");
  add_account("food", "Food 5555", "expense");
  add_account("equity", "Opening 5555", "equity");
  learn("learned", "Chase", "2222");
  learn("learned", "Chase", "3333");
  add_link_account("la1", "3333", "linked");
  add_link_account("la2", "6666", "linked");
  add_row({.id = "s1", .account_id = "earlier", .path = std::nullopt, .mask = "8888"});
  struct Row {
    const char* name;
    StatementInspection r;
    std::string match;
  } rows[] = {
      {"no endings: no proposal", recognised({}), "-"},
      {"the first ending decides", recognised({"1111", "2222"}), "visa name"},
      {"learned beats the bank link", recognised({"3333"}), "learned learned"},
      {"learned pairs are per issuer", recognised({"3333"}, "Citi"), "linked link"},
      {"no issuer searches the empty name", recognised({"2222"}, std::nullopt), "-"},
      {"an earlier statement counts as link", recognised({"8888"}), "earlier link"},
      {"open accounts before closed ones", recognised({"4321"}), "checking name"},
      {"names in byte order", recognised({"7777"}), "brokerage name"},
      {"categories and equity never", recognised({"5555"}), "-"},
      {"later endings are tried", recognised({"0000", "6666"}), "linked link"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(match(row.r), row.match);
  }
}

TEST_F(StatementMatching, AlreadyFiledWhenTheMonthsFileIsOnDisk) {
  add_account("visa", "Visa 1111", "credit");
  add_row({.id = "f", .account_id = "visa", .period = "2024-02", .path = "visa-1111/2024-02.pdf"});
  auto before = match_account(db_, recognised({"1111"}), folder_);
  ASSERT_TRUE(before.ok());
  EXPECT_FALSE(before->already_filed);
  EXPECT_EQ(before->account_name, "Visa 1111");
  testing::write_bytes(folder_ / "visa-1111" / "2024-02.pdf", "x");
  auto after = match_account(db_, recognised({"1111"}), folder_);
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE(after->already_filed);
  auto no_month = match_account(db_, recognised({"1111"}, "Chase", std::nullopt), folder_);
  ASSERT_TRUE(no_month.ok());
  EXPECT_FALSE(no_month->already_filed);
}

TEST_F(StatementMatching, LearningKeepsOnePairAndTheLatestChoice) {
  add_account("a", "A");
  add_account("b", "B");
  learn("a", "Chase", "1234");
  learn("b", "Chase", "1234");
  learn("a", std::nullopt, "9999");
  learn("a", "Chase", std::nullopt);
  auto pairs = db_.query_all("SELECT bank || ' ' || mask || ' ' || account_id FROM statement_sources",
                             [](const db::Statement& s) { return s.text(0); });
  ASSERT_TRUE(pairs.ok());
  EXPECT_EQ(*pairs, std::vector<std::string>{"Chase 1234 b"});
}

}  // namespace
}  // namespace tessary::connect::stmtfile
