// Writing many postings with their moves added up at once (internal::insert_postings_counting_moves)
// leaves the connection's moves tables exactly as the per-row insert trigger leaves them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/ledger/amount_range.h"
#include "core/ledger/balances.h"
#include "tests/core/support/ledger_fixture.h"

namespace tessary::ledger {
namespace {

using testing::add_account;
using testing::add_transaction;
using testing::open_ledger;
using testing::posting;
using internal::PostingMoveRow;

// One posting row to write: its id, account, day, amount, home amount and status.
struct NewRow {
  std::string id, account_id, date;
  std::int64_t amount = 0;
  std::optional<std::int64_t> home_amount;
  std::string status;
};

class PostingMoves : public ::testing::Test {
 protected:
  void SetUp() override {
    bank_ = add_account(db_, "Bank", AccountKind::Checking);
    food_ = add_account(db_, "Food", AccountKind::Expense);
    add_transaction(db_, "2024-01-02", {posting(bank_, -100), posting(food_, 100)});
    ASSERT_TRUE(prepare_amount_checks(db_).ok());
    ASSERT_TRUE(db_.exec_batch("INSERT INTO transactions(id, date, created_at, modified_at) "
                               "VALUES ('t-new', '2024-01-05', 'x', 'x')")
                    .ok());
  }

  void exec(const std::string& sql) {
    auto done = db_.exec_batch(sql);
    ASSERT_TRUE(done.ok()) << sql << ": " << done.error().display();
  }

  // Every row of both moves tables with the storage type of each figure, in key order.
  std::vector<std::string> moves() {
    auto rows = db_.query_all(
        "SELECT * FROM (SELECT 'account ' || account_id || ': ' || total || '/' || typeof(total) || ' ' || "
        "cleared || ' ' || reconciled || ' ' || home || '/' || typeof(home) || ' ' || lines AS line "
        "FROM temp.posting_sum_moves UNION ALL SELECT 'day ' || account_id || ' ' || date || ': ' || amount || "
        "'/' || typeof(amount) || ' ' || lines FROM temp.posting_day_moves) ORDER BY line",
        db::read_text0);
    EXPECT_TRUE(rows.ok()) << rows.error().display();
    return rows.ok() ? *rows : std::vector<std::string>{};
  }

  std::int64_t schema_version() {
    auto v = db_.query_one("PRAGMA schema_version", db::read_int0);
    EXPECT_TRUE(v.ok()) << v.error().display();
    return v.ok() ? *v : -1;
  }

  bool trigger_in_place() {
    auto n = db_.query_one("SELECT COUNT(*) FROM sqlite_temp_master WHERE name = 'posting_sum_moves_insert'",
                           db::read_int0);
    return n.ok() && *n == 1;
  }

  Result<void> write(const std::vector<NewRow>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const NewRow& r = rows[i];
      ASSIGN_OR_RETURN(db::Statement st,
                       db_.cached("INSERT INTO postings(id, transaction_id, account_id, seq, date, amount, "
                                  "home_amount, status) VALUES (?1, 't-new', ?2, ?3, ?4, ?5, ?6, ?7)"));
      st.bind(1, r.id).bind(2, r.account_id).bind(3, static_cast<std::int64_t>(i)).bind(4, r.date);
      st.bind(5, r.amount).bind(6, r.home_amount).bind(7, r.status);
      TRY(st.run());
    }
    return Ok();
  }

  static std::vector<PostingMoveRow> as_moves(const std::vector<NewRow>& rows) {
    std::vector<PostingMoveRow> out;
    for (const NewRow& r : rows) out.push_back({r.account_id, r.date, r.amount, r.home_amount, r.status});
    return out;
  }

  db::LedgerDb db_ = open_ledger();
  std::string bank_, food_;
};

TEST_F(PostingMoves, AddedAtOnceTheyAreWhatTheTriggerKeeps) {
  constexpr std::int64_t kMax = kMaxBalance;
  std::vector<NewRow> large;
  for (int i = 0; i < 1100; ++i) large.push_back({"big" + std::to_string(i), bank_, "2024-01-06", kMax, kMax, ""});
  struct Row {
    const char* name;
    std::string before;  // run inside the savepoint before the rows are written
    std::vector<NewRow> rows;
  } rows[] = {
      {"statuses, home amounts and repeated days",
       "",
       {{"p1", bank_, "2024-01-05", -500, std::nullopt, ""},
        {"p2", food_, "2024-01-05", 500, std::nullopt, ""},
        {"p3", bank_, "2024-01-05", -70, -90, "c"},
        {"p4", bank_, "2024-01-07", 20, std::nullopt, "R"},
        {"p5", food_, "2024-01-02", 1, 3, "R"}}},
      {"moves already kept for the same accounts and days",
       "UPDATE postings SET amount = amount * 3, status = 'c' WHERE account_id = '" + bank_ + "'",
       {{"p1", bank_, "2024-01-02", -500, std::nullopt, "c"}, {"p2", food_, "2024-01-05", 500, std::nullopt, ""}}},
      {"a batch whose figures may leave the integers on the way", "", large},
      {"a kept move that already left the integers",
       "UPDATE postings SET amount = amount WHERE account_id = '" + bank_ + "'; "
       "UPDATE temp.posting_sum_moves SET total = 1.5",
       {{"p1", bank_, "2024-01-02", -500, std::nullopt, "c"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    exec("SAVEPOINT reference");
    exec(row.before.empty() ? "SELECT 1" : row.before);
    ASSERT_TRUE(write(row.rows).ok());
    const std::vector<std::string> by_trigger = moves();
    exec("ROLLBACK TO reference");
    exec(row.before.empty() ? "SELECT 1" : row.before);
    const std::int64_t schema = schema_version();
    auto done = internal::insert_postings_counting_moves(db_, as_moves(row.rows), [&] { return write(row.rows); });
    ASSERT_TRUE(done.ok()) << done.error().display();
    EXPECT_EQ(moves(), by_trigger);
    EXPECT_TRUE(trigger_in_place());
    // The memos keyed by the stored schema's version stay valid.
    EXPECT_EQ(schema_version(), schema);
    exec("ROLLBACK TO reference; RELEASE reference");
  }
}

TEST_F(PostingMoves, AFailedWriteLeavesTheMovesAndTheTrigger) {
  exec("SAVEPOINT s");
  const std::vector<std::string> before = moves();
  // The second row repeats the first one's id: its statement fails after the first row is written,
  // and the first row goes back too.
  const std::vector<NewRow> rows = {{"p1", bank_, "2024-01-05", -5, std::nullopt, ""},
                                    {"p1", food_, "2024-01-05", 5, std::nullopt, ""}};
  auto done = internal::insert_postings_counting_moves(db_, as_moves(rows), [&] { return write(rows); });
  EXPECT_FALSE(done.ok());
  EXPECT_EQ(moves(), before);
  auto written = db_.query_one("SELECT COUNT(*) FROM postings WHERE transaction_id = 't-new'", db::read_int0);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, 0);
  EXPECT_TRUE(trigger_in_place());
  // A later write is counted by the trigger again.
  ASSERT_TRUE(write({{"p2", bank_, "2024-01-05", -5, std::nullopt, ""}}).ok());
  EXPECT_NE(moves(), before);
  exec("ROLLBACK TO s; RELEASE s");
}

}  // namespace
}  // namespace tessary::ledger
