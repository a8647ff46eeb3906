// Foreign-currency splits, the queue of splits waiting for a rate, and the one-time repair.
#include "core/foreign_split/split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/rates/exchange.h"
#include "tests/core/support/currency_fixture.h"
#include "tests/support/temp_dir.h"

namespace tessary::foreign_split {
namespace {

using ledger::AccountKind;
using testing::PostingExtras;

PostingExtras entered(std::int64_t amount, const std::string& currency) {
  PostingExtras x;
  x.entered_amount = amount;
  x.entered_currency = currency;
  return x;
}

PostingExtras fixed_home(std::int64_t home) {
  PostingExtras x;
  x.home_amount = home;
  x.rate_kind = "fixed";
  return x;
}

// A salary paid on a shekel account, part of it moved on to a dollar account, with the income and
// tax lines entered in shekels.
class SplitTest : public testing::CurrencyLedger {
 protected:
  void SetUp() override {
    CurrencyLedger::SetUp();
    shekels_ = account("Shekel Bank", AccountKind::Checking, "ILS");
    dollars_ = account("Checking", AccountKind::Checking);
    euros_ = account("Euro Bank", AccountKind::Checking, "EUR");
    salary_ = account("Salary", AccountKind::Income);
    tax_ = account("Tax", AccountKind::Expense);
  }

  // The salary: returns the transaction; the postings in pay_, income_, tax_line_.
  std::string salary(const std::string& date = "2024-05-01") {
    const std::string t = txn(date);
    pay_ = post(t, shekels_, 1800000, fixed_home(1800000));
    post(t, dollars_, 54000);
    income_ = post(t, salary_, -2700004, entered(-2700004, "ILS"));
    tax_line_ = post(t, tax_, 700004, entered(700004, "ILS"));
    return t;
  }

  std::string shekels_, dollars_, euros_, salary_, tax_;
  std::string pay_, income_, tax_line_;
};

TEST_F(SplitTest, SplitConvertsTheLinesAndFixesTheForeignHomeValue) {
  rate("USD", "ILS", "2024-05-01", 3640000000);
  const std::string t = salary();
  auto got = split_transaction(db_, t);
  ASSERT_TRUE(got.ok()) << got.error().display();
  EXPECT_EQ(*got, SplitOutcome::Split);
  EXPECT_EQ(amount_of(income_), -741759);
  EXPECT_EQ(amount_of(tax_line_), 192309);
  EXPECT_EQ(home_of(pay_), 495450);
  EXPECT_EQ(rate_kind_of(pay_), "fixed");
  EXPECT_EQ(amount_of(pay_), 1800000) << "the shekel amount itself stays";
  EXPECT_EQ(home_sum(t), 0);
}

TEST_F(SplitTest, UsesTheEarliestRateWhenAllLieAfterTheDate) {
  rate("USD", "ILS", "2024-06-01", 3640000000);
  rate("USD", "ILS", "2024-07-01", 4000000000);
  const std::string t = salary("2024-05-01");
  auto got = split_transaction(db_, t);
  ASSERT_TRUE(got.ok()) << got.error().display();
  EXPECT_EQ(*got, SplitOutcome::Split);
  EXPECT_EQ(amount_of(income_), -741759);
}

TEST_F(SplitTest, TransactionsNotOfTheSplittableFormAreLeftAlone) {
  rate("USD", "EUR", "2024-05-01", 920000000);
  rate("USD", "ILS", "2024-05-01", 3640000000);
  struct Row {
    const char* name;
    std::string transaction;
  };
  std::vector<Row> rows;
  {
    const std::string t = txn("2024-05-01");
    post(t, euros_, -10000);
    post(t, dollars_, 10870);
    rows.push_back({"transfer without category lines", t});
  }
  {
    const std::string t = txn("2024-05-01");
    post(t, euros_, -10000);
    post(t, shekels_, 39000);
    post(t, dollars_, 100);
    post(t, salary_, -100, entered(-364, "ILS"));
    rows.push_back({"two foreign account postings", t});
  }
  {
    const std::string t = txn("2024-05-01");
    post(t, shekels_, 364);
    post(t, salary_, -100, entered(-364, "ILS"));
    rows.push_back({"no home account posting", t});
  }
  {
    const std::string t = txn("2024-05-01");
    post(t, shekels_, 364);
    post(t, dollars_, 100);
    post(t, salary_, -100, entered(-364, "EUR"));
    rows.push_back({"line entered in another currency", t});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = split_or_queue(db_, row.transaction);
    ASSERT_TRUE(got.ok()) << got.error().display();
    EXPECT_EQ(*got, SplitOutcome::NothingToSplit);
  }
  EXPECT_TRUE(read_queue(db_).empty());
}

TEST_F(SplitTest, NoRateQueuesOnceAndTheNextRevaluationSplits) {
  const std::string t = salary();
  for (int i = 0; i < 2; ++i) {
    auto got = split_or_queue(db_, t);
    ASSERT_TRUE(got.ok()) << got.error().display();
    EXPECT_EQ(*got, SplitOutcome::NoRateYet);
  }
  EXPECT_EQ(db::meta_get(db_, kQueueKey)->value_or(""), "[\"" + t + "\"]");
  EXPECT_EQ(amount_of(income_), -2700004) << "nothing written without a rate";

  rate("USD", "ILS", "2024-05-01", 3640000000);
  ASSERT_TRUE(rates::revalue_all(db_).ok());
  EXPECT_EQ(home_of(pay_), 495450);
  EXPECT_FALSE(db::meta_get(db_, kQueueKey)->has_value()) << "an empty queue is no row";
}

TEST_F(SplitTest, QueueKeepsItsOrderUntilARateComesAndDropsWhatCannotSplit) {
  const std::string first = salary();
  const std::string second = salary();
  const std::string gone = salary();
  ASSERT_TRUE(write_queue(db_, {first, gone, second}).ok());
  run("DELETE FROM transactions WHERE id = ?1", gone);

  auto none = process_queue(db_);
  ASSERT_TRUE(none.ok()) << none.error().display();
  EXPECT_EQ(*none, 0u);
  EXPECT_EQ(read_queue(db_), (std::vector<std::string>{first, second}));

  rate("USD", "ILS", "2024-05-01", 3640000000);
  auto both = process_queue(db_);
  ASSERT_TRUE(both.ok()) << both.error().display();
  EXPECT_EQ(*both, 2u);
  EXPECT_TRUE(read_queue(db_).empty());
}

TEST_F(SplitTest, FailedSplitChangesNothingAndLeavesTheQueue) {
  rate("USD", "ILS", "2024-05-01", 3640000000);
  const std::string t = salary();
  // A home-currency posting that carries a home amount of its own cannot be balanced by a split.
  run("UPDATE postings SET home_amount = 54100 WHERE transaction_id = ?1 AND account_id = ?2", t, dollars_);
  auto got = split_transaction(db_, t);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().display(), "transaction " + t + " would not balance (off by 100)");
  EXPECT_EQ(amount_of(income_), -2700004);
  EXPECT_EQ(home_of(pay_), 1800000);

  ASSERT_TRUE(write_queue(db_, {t}).ok());
  auto processed = process_queue(db_);
  ASSERT_TRUE(processed.ok()) << processed.error().display();
  EXPECT_EQ(*processed, 0u);
  EXPECT_TRUE(read_queue(db_).empty());
}

TEST_F(SplitTest, DamagedQueueReadsEmptyAndIsReplaced) {
  const char* values[] = {"not json", "{\"a\": 1}", "[1, 2]", "[\"a\", null]", "[\"a\"] x", "\"a\""};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(db::meta_set(db_, kQueueKey, value).ok());
    EXPECT_TRUE(read_queue(db_).empty());
  }
  ASSERT_TRUE(db::meta_set(db_, kQueueKey, "[\"a\",\"b\"]  \n").ok());
  EXPECT_EQ(read_queue(db_), (std::vector<std::string>{"a", "b"})) << "white space after the array is fine";
  ASSERT_TRUE(write_queue(db_, {}).ok());
  EXPECT_FALSE(db::meta_get(db_, kQueueKey)->has_value());
}

TEST(SplitQueue, SurvivesReopeningTheLedger) {
  testing::TempDir dir;
  const std::string path = dir.file("ledger.db");
  std::string t;
  {
    auto opened = db::open_file(path);
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db::LedgerDb& db = *opened;
    ledger::NewAccount shekel{"Shekel Bank", "ILS", {}, {}, {}, AccountKind::Checking};
    ledger::NewAccount dollar{"Checking", "USD", {}, {}, {}, AccountKind::Checking};
    ledger::NewAccount income{"Salary", "USD", {}, {}, {}, AccountKind::Income};
    auto s = ledger::create_account(db, shekel);
    auto d = ledger::create_account(db, dollar);
    auto i = ledger::create_account(db, income);
    ASSERT_TRUE(s.ok() && d.ok() && i.ok());
    t = *ledger::new_id();
    const char* insert_posting =
        "INSERT INTO postings(id, transaction_id, account_id, seq, date, amount, home_amount, rate_kind, "
        "entered_amount, entered_currency) VALUES (?1, ?2, ?3, ?4, '2024-05-01', ?5, ?6, ?7, ?8, ?9)";
    ASSERT_TRUE(db.execute("INSERT INTO transactions(id, date, created_at, modified_at) "
                           "VALUES (?1, '2024-05-01', 'x', 'x')", t).ok());
    ASSERT_TRUE(db.execute(insert_posting, *ledger::new_id(), t, s->id, 0, 364000, 364000, "fixed",
                           std::nullopt, std::nullopt).ok());
    ASSERT_TRUE(db.execute(insert_posting, *ledger::new_id(), t, d->id, 1, 100000, std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt).ok());
    ASSERT_TRUE(db.execute(insert_posting, *ledger::new_id(), t, i->id, 2, -464000, std::nullopt, std::nullopt,
                           -728000, "ILS").ok());
    auto got = split_or_queue(db, t);
    ASSERT_TRUE(got.ok()) << got.error().display();
    ASSERT_EQ(*got, SplitOutcome::NoRateYet);
  }
  auto reopened = db::open_file(path);
  ASSERT_TRUE(reopened.ok()) << reopened.error().display();
  EXPECT_EQ(read_queue(*reopened), std::vector<std::string>{t});
  ASSERT_TRUE(reopened->execute("INSERT INTO rates(base, quote, date, rate_e9) VALUES ('USD', 'ILS', '2024-05-01', "
                                "3640000000)").ok());
  auto revalued = rates::revalue_all(*reopened);
  ASSERT_TRUE(revalued.ok()) << revalued.error().display();
  EXPECT_TRUE(read_queue(*reopened).empty());
}

TEST_F(SplitTest, RepairResplitsOnlyHomeValuesFarFromTheStoredRateAndRunsOnce) {
  rate("USD", "ILS", "2024-05-01", 3640000000);
  // Home value equal to the shekel amount: an implied rate of 1.0 against 3.64.
  const std::string wrong = txn("2024-05-01");
  const std::string wrong_pay = post(wrong, shekels_, 364000, fixed_home(364000));
  post(wrong, dollars_, 100000);
  const std::string wrong_line = post(wrong, salary_, -464000, entered(-1, "ILS"));
  // Implied 3.0 against 3.64: 17.6 % off, within the tolerance.
  const std::string near = txn("2024-05-01");
  const std::string near_pay = post(near, shekels_, 300000, fixed_home(100000));
  post(near, dollars_, 100000);
  post(near, salary_, -200000, entered(-600000, "ILS"));

  auto repaired = repair_split_categories(db_);
  ASSERT_TRUE(repaired.ok()) << repaired.error().display();
  EXPECT_EQ(*repaired, std::vector<std::string>{wrong});
  // The line's stored amount was taken as its shekel figure: -464000 / 3.64 = -127473.
  EXPECT_EQ(amount_of(wrong_line), -127473);
  EXPECT_EQ(home_of(wrong_pay), 27473);
  EXPECT_EQ(home_sum(wrong), 0);
  EXPECT_EQ(home_of(near_pay), 100000);
  EXPECT_TRUE(db::meta_get(db_, kRepairKey)->has_value());

  run("UPDATE postings SET home_amount = 364000 WHERE id = ?1", wrong_pay);
  auto second = repair_split_categories(db_);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->empty());
  EXPECT_EQ(home_of(wrong_pay), 364000) << "the marker stops a second run";
}

}  // namespace
}  // namespace tessary::foreign_split
