// The CSV import into the review queue: stable ids, repeats, `again`, routed rows, refused
// pairings, and a failure half-way that leaves nothing behind.
#include "core/connect/csvfile/import.h"

#include <gtest/gtest.h>

#include <tuple>

#include "core/connect/csvfile/store.h"
#include "tests/core/connect/queue_fixture.h"

namespace tessary::connect::csvfile {
namespace {

using testing::QueueTest;

CsvTable table(std::vector<std::vector<std::string>> rows) {
  CsvTable t;
  t.headers = {"Date", "Amount", "Payee", "Account"};
  t.rows = std::move(rows);
  t.had_header = true;
  return t;
}

Mapping basic() {
  Mapping m;
  m.date = 0;
  m.amount = 1;
  m.payee = 2;
  return m;
}

class CsvImportTest : public QueueTest {
 protected:
  Result<CsvImportResult> run(const CsvTable& t, const Mapping& m, bool again = false) {
    return import_and_remember(db_, checking_, t, "date|amount|payee|account", m, again);
  }
  std::int64_t queued() { return count("SELECT count(*) FROM pending_txns WHERE source = 'csv'"); }
};

TEST_F(CsvImportTest, RepeatsAreAlreadyAndIdenticalRowsGetTheirOwnIds) {
  const CsvTable t = table({{"2024-01-05", "-3.50", "COFFEE", ""},
                            {"2024-01-05", "-3.50", "COFFEE", ""},
                            {"2024-01-06", "x", "BAD", ""}});
  auto first = run(t, basic());
  ASSERT_TRUE(first.ok()) << first.error().display();
  EXPECT_EQ(first->added, 2u);
  EXPECT_EQ(first->problems.size(), 1u);
  EXPECT_EQ(count("SELECT count(DISTINCT native_id) FROM pending_txns WHERE source = 'csv' AND length(native_id) = 32"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM csv_mappings"), 1);

  auto second = run(t, basic());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->added, 0u);
  EXPECT_EQ(second->already, 2u);
  EXPECT_EQ(queued(), 2);
}

TEST_F(CsvImportTest, AgainOffersRowsNeverEnteredButNotEnteredOnes) {
  const CsvTable t = table({{"2024-01-05", "-3.50", "COFFEE", ""}, {"2024-01-06", "-9.00", "BOOKS", ""}});
  ASSERT_TRUE(run(t, basic()).ok());
  // One was entered into the register, the other dismissed.
  const std::string posting = entry(checking_, "2024-01-05", -350, electric_);
  const auto txn = opt_text("SELECT transaction_id FROM postings WHERE id = ?1", posting);
  const auto coffee = opt_text("SELECT native_id FROM pending_txns WHERE description = ?1", "COFFEE");
  ASSERT_TRUE(record_imported_id(db_, "csv", *coffee, txn).ok());
  ASSERT_TRUE(db_.execute("DELETE FROM pending_txns WHERE source = 'csv'").ok());

  // The preview's counts find the same rows the import then skips or offers again.
  const std::vector<CsvEntry> entries = row_to_pending(t, basic(), 2, {}).entries;
  auto taken = count_taken_in(db_, checking_, entries);
  ASSERT_TRUE(taken.ok()) << taken.error().display();
  EXPECT_EQ(std::tuple(taken->recorded, taken->entered), std::tuple(2u, 1u));
  const CsvTable fresh = table({{"2024-02-01", "-1.00", "NEW", ""}});
  auto none = count_taken_in(db_, checking_, row_to_pending(fresh, basic(), 2, {}).entries);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(std::tuple(none->recorded, none->entered), std::tuple(0u, 0u));

  auto again = run(t, basic(), true);
  ASSERT_TRUE(again.ok()) << again.error().display();
  EXPECT_EQ(again->already, 1u);
  EXPECT_EQ(again->entered, 1u);
  EXPECT_EQ(again->replaced, 1u);
  EXPECT_EQ(again->added, 1u);
  EXPECT_EQ(opt_text("SELECT description FROM pending_txns WHERE source = ?1", "csv"), "BOOKS");
}

TEST_F(CsvImportTest, RoutedRowsGoToTheirAccountAndBadPairingsAreRefused) {
  Mapping m = basic();
  m.account_col = 3;
  m.accounts = {{"savings", savings_}};
  auto got = run(table({{"2024-01-05", "5.00", "MOVE", "Savings"}, {"2024-01-05", "5.00", "MOVE", ""}}), m);
  ASSERT_TRUE(got.ok()) << got.error().display();
  EXPECT_EQ(got->added, 2u);
  EXPECT_EQ(count("SELECT count(*) FROM pending_txns WHERE source = 'csv' AND account_id = '" + savings_ + "'"), 1);
  // Routed to two accounts, the same row has two ids.
  EXPECT_EQ(count("SELECT count(DISTINCT native_id) FROM pending_txns WHERE source = 'csv'"), 2);

  Mapping to_category = basic();
  to_category.account_col = 3;
  to_category.accounts = {{"food", electric_}};
  auto refused = run(table({{"2024-01-07", "1.00", "X", "food"}}), to_category);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "food is mapped to " + electric_ + ", which is not an account");
  Mapping to_account = basic();
  to_account.category_col = 3;
  to_account.categories = {{"visa", visa_}};
  refused = run(table({{"2024-01-07", "1.00", "X", "visa"}}), to_account);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "visa is mapped to " + visa_ + ", which is not a category");
  Mapping no_amount;
  no_amount.date = 0;
  no_amount.amount_alt = 1;
  EXPECT_EQ(run(table({}), no_amount).error().text(), "say which column holds the date and which holds the amount");
  EXPECT_EQ(queued(), 2);
}

TEST_F(CsvImportTest, RowsAreMatchedAndPairedAsIfQueuedOneByOne) {
  // Two entries of 12.00 in Checking; three rows of 12.00 claim them nearest first, and the third
  // finds none left. A row routed to Savings and a later Checking row the other way pair with
  // each other; a Checking row has its other side in Savings' register.
  const std::string near = entry(checking_, "2024-01-05", -1200, electric_);
  const std::string far = entry(checking_, "2024-01-09", -1200, electric_);
  const std::string saved = entry(savings_, "2024-01-20", 4000, salary_);
  Mapping m = basic();
  m.account_col = 3;
  m.accounts = {{"savings", savings_}};
  auto got = run(table({{"2024-01-05", "-12.00", "LUNCH", ""},
                        {"2024-01-05", "-12.00", "LUNCH", ""},
                        {"2024-01-05", "-12.00", "LUNCH", ""},
                        {"2024-01-12", "75.00", "MOVE IN", "Savings"},
                        {"2024-01-13", "-75.00", "MOVE OUT", ""},
                        {"2024-01-21", "-40.00", "TO SAVINGS", ""}}),
                 m);
  ASSERT_TRUE(got.ok()) << got.error().display();
  EXPECT_EQ(got->added, 6u);
  struct Row {
    std::string match_posting_id, state, counterpart_posting_id, counterpart_pending_id;
  };
  auto rows = db_.query_all(
      "SELECT COALESCE(match_posting_id, ''), state, COALESCE(counterpart_posting_id, ''), "
      "COALESCE((SELECT o.description FROM pending_txns o WHERE o.id = q.counterpart_pending_id), '') "
      "FROM pending_txns q WHERE source = 'csv' ORDER BY rowid",
      [](const db::Statement& r) -> Result<Row> {
        Row row;
        ASSIGN_OR_RETURN(row.match_posting_id, r.text(0));
        ASSIGN_OR_RETURN(row.state, r.text(1));
        ASSIGN_OR_RETURN(row.counterpart_posting_id, r.text(2));
        ASSIGN_OR_RETURN(row.counterpart_pending_id, r.text(3));
        return row;
      });
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 6u);
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> expected = {
      {near, "matched", "", ""}, {far, "unsure", "", ""},        {"", "new", "", ""},
      {"", "new", "", "MOVE OUT"}, {"", "new", "", "MOVE IN"}, {"", "new", saved, ""},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const Row& r = (*rows)[i];
    EXPECT_EQ(std::tie(r.match_posting_id, r.state, r.counterpart_posting_id, r.counterpart_pending_id),
              std::tie(std::get<0>(expected[i]), std::get<1>(expected[i]), std::get<2>(expected[i]),
                       std::get<3>(expected[i])));
  }
}

TEST_F(CsvImportTest, ManyRowsAreQueuedInFileOrderWithTheirOwnValues) {
  // More rows than one statement writes, with a row routed to Savings in the middle that a later
  // Checking row pairs with while the rows between them still wait to be written.
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 150; ++i) {
    const std::string day = std::string(i % 28 < 9 ? "2024-03-0" : "2024-03-") + std::to_string(1 + i % 28);
    rows.push_back({day, "-" + std::to_string(i + 1) + ".25", "SHOP " + std::to_string(i), ""});
  }
  rows[70] = {"2024-02-10", "75.00", "MOVE IN", "Savings"};
  rows[100] = {"2024-02-11", "-75.00", "MOVE OUT", ""};
  Mapping m = basic();
  m.account_col = 3;
  m.accounts = {{"savings", savings_}};
  auto got = run(table(rows), m);
  ASSERT_TRUE(got.ok()) << got.error().display();
  EXPECT_EQ(got->added, 150u);
  auto queued_rows = db_.query_all(
      "SELECT account_id, date, amount, description, state, "
      "COALESCE((SELECT o.description FROM pending_txns o WHERE o.id = q.counterpart_pending_id), '') "
      "FROM pending_txns q WHERE source = 'csv' ORDER BY rowid",
      [](const db::Statement& r) -> Result<std::vector<std::string>> {
        std::vector<std::string> out(6);
        for (int c : {0, 1, 3, 4, 5}) {
          ASSIGN_OR_RETURN(out[static_cast<std::size_t>(c)], r.text(c));
        }
        ASSIGN_OR_RETURN(std::int64_t amount, r.integer(2));
        out[2] = std::to_string(amount);
        return out;
      });
  ASSERT_TRUE(queued_rows.ok());
  ASSERT_EQ(queued_rows->size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<std::string>& q = (*queued_rows)[i];
    const std::string cents = rows[i][1].substr(0, rows[i][1].size() - 3) + rows[i][1].substr(rows[i][1].size() - 2);
    EXPECT_EQ(q[0], i == 70 ? savings_ : checking_);
    EXPECT_EQ(q[1], rows[i][0]);
    EXPECT_EQ(q[2], std::to_string(std::stoll(cents)));
    EXPECT_EQ(q[3], rows[i][2]);
    EXPECT_EQ(q[4], "new");
    EXPECT_EQ(q[5], i == 70 ? "MOVE OUT" : i == 100 ? "MOVE IN" : "");
  }
  EXPECT_EQ(count("SELECT count(*) FROM imported_ids WHERE source = 'csv'"), 150);
}

TEST(CsvNativeId, IsTheDigestOfTheRowsContentsAndIndex) {
  struct Case {
    const char* name;
    const char* account;
    Date date;
    std::int64_t amount;
    std::optional<std::string> payee, memo, check;
    std::uint64_t index;
    const char* expected;
  };
  using namespace std::chrono;
  const Case cases[] = {
      {"first of its kind", "acct-1", 2024y / January / 5, -350, "COFFEE", {}, {}, 0, "7c87b0be5dfb39bd6b4276bc8e3bc99b"},
      {"second of its kind", "acct-1", 2024y / January / 5, -350, "COFFEE", {}, {}, 1, "84f5679bd006e5412c256657f15de3d3"},
      {"memo and check, no payee", "acct-2", 2023y / December / 31, 120000, {}, "Rent \xC2\xB7 Ref: 7", "1042", 0,
       "cf8439fd49c3e7ead15633b1ec30bbce"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CsvEntry e;
    e.date = c.date;
    e.amount = c.amount;
    e.payee = c.payee;
    e.memo = c.memo;
    e.check = c.check;
    EXPECT_EQ(native_id(c.account, e, c.index), c.expected);
  }
}

TEST_F(CsvImportTest, AFailureHalfWayLeavesNothing) {
  ASSERT_TRUE(db_.exec_batch("CREATE TEMP TRIGGER boom BEFORE INSERT ON pending_txns WHEN NEW.description = 'BOOM' "
                             "BEGIN SELECT RAISE(ABORT, 'boom'); END")
                  .ok());
  auto got = run(table({{"2024-01-05", "-1.00", "FINE", ""}, {"2024-01-06", "-2.00", "BOOM", ""}}), basic());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(count("SELECT count(*) FROM imported_ids WHERE source = 'csv'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM csv_mappings"), 0);
}

}  // namespace
}  // namespace tessary::connect::csvfile
