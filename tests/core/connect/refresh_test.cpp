// Realigning the queue with the register: a paired row's category follows its counterpart or the
// pair is separated, matches whose posting vanished are matched again (skipped rows left alone),
// and waiting rows get another match or, when kept new, only a counterpart. One row per case,
// with the change count the call gives.
#include "core/connect/refresh.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "core/connect/accept.h"
#include "core/connect/cash_match.h"
#include "core/connect/counterpart.h"
#include "core/connect/queue.h"
#include "tests/core/connect/queue_fixture.h"

namespace tessary::connect {
namespace {

using testing::QueuedRow;
using testing::SeededPicks;
using testing::march_2024;

class RefreshTest : public testing::QueueTest {};

TEST_F(RefreshTest, EachRuleOnOneRow) {
  // What the row under test looks like after the call.
  struct Want {
    std::string state = "new";
    std::optional<std::string> category_id{};
    bool has_match = false;
    bool has_counterpart = false;
    bool declined = false;
  };
  struct Row {
    const char* name;
    std::function<std::string()> setup;  // writes the case and gives the row under test
    std::uint64_t changes;
    std::function<Want()> want;
  };
  // Another account's entry of +50.00 that a -50.00 row in Checking pairs with.
  const auto savings_side = [&] { return entry(savings_, "2024-03-05", 5000, salary_); };
  const std::vector<Row> rows = {
      {"paired, no category: takes the counterpart's account",
       [&] { return queue({.account_id = checking_, .amount = -5000, .counterpart_posting_id = savings_side()}); }, 1,
       [&] { return Want{.category_id = savings_, .has_counterpart = true}; }},
      {"paired, expense category: replaced by the counterpart's account",
       [&] {
         return queue({.account_id = checking_, .amount = -5000, .category_id = electric_,
                       .counterpart_posting_id = savings_side()});
       },
       1, [&] { return Want{.category_id = savings_, .has_counterpart = true}; }},
      {"paired, category already the counterpart's: left",
       [&] {
         return queue({.account_id = checking_, .amount = -5000, .category_id = savings_,
                       .counterpart_posting_id = savings_side()});
       },
       0, [&] { return Want{.category_id = savings_, .has_counterpart = true}; }},
      {"paired, category another balance account: separated",
       [&] {
         return queue({.account_id = checking_, .amount = -5000, .category_id = visa_,
                       .counterpart_posting_id = savings_side()});
       },
       1, [&] { return Want{.category_id = visa_, .declined = true}; }},
      {"paired to a posting that is gone: left",
       [&] { return queue({.account_id = checking_, .amount = -5000, .counterpart_posting_id = "gone"}); }, 0,
       [&] { return Want{.has_counterpart = true}; }},
      {"matched posting gone, another entry fits: matched to it",
       [&] {
         entry(checking_, "2024-03-05", -1000, electric_);
         return queue({.account_id = checking_, .state = "matched", .match_posting_id = "gone",
                        .match_note = "your entry 3/5"});
       },
       1, [&] { return Want{.state = "matched", .has_match = true}; }},
      {"matched posting gone, nothing fits: new without a match",
       [&] {
         return queue({.account_id = checking_, .state = "unsure", .match_posting_id = "gone",
                       .match_note = "your entry 3/5"});
       },
       1, [&] { return Want{}; }},
      {"skipped row keeps its vanished match",
       [&] { return queue({.account_id = checking_, .state = "skipped", .match_posting_id = "gone"}); }, 0,
       [&] { return Want{.state = "skipped", .has_match = true}; }},
      {"matched row whose posting exists: left",
       [&] {
         const std::string p = entry(checking_, "2024-03-05", -1000, electric_);
         return queue({.account_id = checking_, .state = "matched", .match_posting_id = p});
       },
       0, [&] { return Want{.state = "matched", .has_match = true}; }},
      {"waiting row finds its entry",
       [&] {
         entry(checking_, "2024-03-06", -1000, electric_);
         return queue({.account_id = checking_});
       },
       1, [&] { return Want{.state = "matched", .has_match = true}; }},
      {"waiting row kept new is not matched again",
       [&] {
         entry(checking_, "2024-03-05", -1000, electric_);
         return queue({.account_id = checking_, .kept_new = true});
       },
       0, [&] { return Want{}; }},
      {"phone row equal to an entry stays new: the phone's entry is never matched",
       [&] {
         entry(checking_, "2024-03-05", -1000, electric_);
         return queue({.account_id = checking_, .source = "phone"});
       },
       0, [&] { return Want{}; }},
      {"waiting row kept new still finds a counterpart",
       [&] {
         savings_side();
         return queue({.account_id = checking_, .amount = -5000, .kept_new = true});
       },
       1, [&] { return Want{.category_id = savings_, .has_counterpart = true}; }},
      {"waiting row without an entry is paired with the other side",
       [&] {
         savings_side();
         return queue({.account_id = checking_, .amount = -5000});
       },
       1, [&] { return Want{.category_id = savings_, .has_counterpart = true}; }},
      {"waiting row with nothing to find: left", [&] { return queue({.account_id = checking_}); }, 0,
       [&] { return Want{}; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(db_.exec_batch("DELETE FROM pending_txns; DELETE FROM postings; DELETE FROM transactions;").ok());
    const std::string id = r.setup();
    auto changes = refresh_after_sync(db_);
    ASSERT_TRUE(changes.ok()) << changes.error().display();
    EXPECT_EQ(*changes, r.changes);
    const Want want = r.want();
    const PendingTxn row = load(id);
    EXPECT_EQ(row.state, want.state);
    EXPECT_EQ(row.category_id, want.category_id);
    EXPECT_EQ(row.match_posting_id.has_value(), want.has_match);
    EXPECT_EQ(row.counterpart_posting_id.has_value() || row.counterpart_pending_id.has_value(), want.has_counterpart);
    EXPECT_EQ(flags(id).counterpart_declined, want.declined);
  }
}

// A purchase entered at the desk and the same purchase typed on the phone are two purchases: after
// a refresh the phone's row is still new and its acceptance books a second transaction.
TEST_F(RefreshTest, APhoneEntryEqualToAnEnteredOneIsAcceptedAsItsOwn) {
  entry(checking_, "2024-03-05", -1000, electric_);
  const std::string id = queue({.account_id = checking_, .source = "phone", .category_id = electric_});
  ASSERT_TRUE(refresh_after_sync(db_).ok());
  ASSERT_TRUE(refresh_after_sync(db_).ok());
  EXPECT_EQ(load(id).state, "new");
  auto accepted = accept_pending(db_, id);
  ASSERT_TRUE(accepted.ok()) << accepted.error().display();
  auto n = db_.query_one("SELECT COUNT(*) FROM transactions", db::read_int0);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 2);
}

// Two waiting rows paired with each other, one booked against a third balance account: that one is
// separated first, which frees the other, so the other does not take a category from a pair that
// no longer exists.
TEST_F(RefreshTest, ASeparationFreesTheOtherSideBeforeItTakesACategory) {
  const std::string free_side = queue({.account_id = savings_, .amount = 5000});
  const std::string odd = queue({.account_id = checking_, .amount = -5000, .category_id = visa_,
                                 .counterpart_pending_id = free_side});
  ASSERT_TRUE(db_.execute("UPDATE pending_txns SET counterpart_pending_id = ?1 WHERE id = ?2", odd, free_side).ok());
  auto changes = refresh_after_sync(db_);
  ASSERT_TRUE(changes.ok()) << changes.error().display();
  EXPECT_EQ(load(free_side).category_id, std::nullopt);
  EXPECT_EQ(load(free_side).counterpart_pending_id, std::nullopt);
  EXPECT_EQ(load(odd).counterpart_pending_id, std::nullopt);
  EXPECT_TRUE(flags(odd).counterpart_declined);
}

TEST_F(RefreshTest, AStoredDateThatDoesNotReadIsADateError) {
  entry(checking_, "2024-03-05", -1000, electric_);
  queue({.account_id = checking_, .date = "2024-13-40"});
  auto changes = refresh_after_sync(db_);
  ASSERT_FALSE(changes.ok());
  EXPECT_EQ(changes.error().kind(), CoreError::Kind::Date) << changes.error().display();
}

// The waiting rows matched as a refresh did before it read the candidates once per run.
Result<std::uint64_t> match_row_by_row(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<std::string> ids,
                   db.query_all("SELECT id FROM pending_txns WHERE kind = 'cash' AND state = 'new' AND "
                                "match_posting_id IS NULL AND counterpart_posting_id IS NULL AND "
                                "counterpart_pending_id IS NULL ORDER BY date, rowid",
                                db::read_text0));
  std::uint64_t changes = 0;
  for (const std::string& id : ids) {
    ASSIGN_OR_RETURN(std::optional<PendingFlags> flags, read_pending_flags(db, id));
    if (!flags || !flags->kept_new) {
      ASSIGN_OR_RETURN(PendingTxn row, load_pending(db, id));
      ASSIGN_OR_RETURN(Date date, ledger::parse_date(row.date));
      ASSIGN_OR_RETURN(MatchResult m, match_cash_pending(db, row.account_id, date, row.amount, row.description));
      if (m.state == "matched" || m.state == "unsure") {
        TRY(db.execute("UPDATE pending_txns SET state = ?2, match_posting_id = ?3, match_note = ?4 WHERE id = ?1", id,
                       m.state, m.posting_id, m.note));
        ++changes;
        continue;
      }
    }
    ASSIGN_OR_RETURN(const bool paired, find_transfer_counterpart(db, id));
    if (paired) ++changes;
  }
  return changes;
}

// On a generated little ledger whose queue has rows close together in two accounts (read once for
// the run) and rows years apart in a third (asked row by row), many rows wanting the same few
// postings: the refresh proposes exactly what matching row by row proposes.
TEST_F(RefreshTest, ARunProposesWhatMatchingRowByRowProposes) {
  const std::vector<std::string> sides = {checking_, savings_, visa_};
  const std::vector<std::string> others = {salary_, electric_, visa_};
  const std::vector<ledger::ClearedStatus> statuses = {ledger::ClearedStatus::None, ledger::ClearedStatus::Cleared,
                                                       ledger::ClearedStatus::Reconciled};
  SeededPicks next{11};
  const auto march = march_2024;
  const std::vector<std::string> years_apart = {"2019-06-10", "2021-01-04", "2024-03-12"};
  for (int i = 0; i < 200; ++i) {
    const std::string& side = sides[next(sides.size())];
    const std::string& other = others[next(others.size())];
    if (side == other) continue;
    const std::string date = side == visa_ && i % 2 == 0 ? years_apart[next(3)] : march(next(28));
    entry(side, date, 1000 * (1 + static_cast<std::int64_t>(next(3))) * (next(2) ? 1 : -1), other,
          next(2) ? std::optional<std::string>("Corner Bakery") : std::nullopt, statuses[next(statuses.size())]);
  }
  for (int i = 0; i < 90; ++i) {
    const bool spread = i % 10 == 0;
    const std::string& account_id = spread ? visa_ : (i % 3 == 0 ? savings_ : checking_);
    queue({.account_id = account_id,
           .date = spread ? years_apart[next(3)] : march(next(28)),
           .amount = 1000 * (1 + static_cast<std::int64_t>(next(3))) * (next(2) ? 1 : -1),
           .kept_new = next(5) == 0});
  }

  const std::string snapshot_sql =
      "SELECT id || ' ' || state || ' ' || COALESCE(match_posting_id, '-') || ' ' || COALESCE(match_note, '-') || ' ' "
      "|| COALESCE(counterpart_posting_id, '-') || ' ' || COALESCE(counterpart_pending_id, '-') || ' ' || "
      "COALESCE(category_id, '-') FROM pending_txns ORDER BY id";
  ASSERT_TRUE(db_.exec_batch("SAVEPOINT row_by_row").ok());
  auto expected_changes = match_row_by_row(db_);
  ASSERT_TRUE(expected_changes.ok()) << expected_changes.error().display();
  auto expected = db_.query_all(snapshot_sql, db::read_text0);
  ASSERT_TRUE(expected.ok());
  ASSERT_TRUE(db_.exec_batch("ROLLBACK TO row_by_row; RELEASE row_by_row").ok());

  auto changes = refresh_after_sync(db_);
  ASSERT_TRUE(changes.ok()) << changes.error().display();
  EXPECT_EQ(*changes, *expected_changes);
  auto got = db_.query_all(snapshot_sql, db::read_text0);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, *expected);
  EXPECT_GT(count("SELECT COUNT(*) FROM pending_txns WHERE match_posting_id IS NOT NULL"), 10);
  EXPECT_GT(count("SELECT COUNT(*) FROM pending_txns WHERE counterpart_posting_id IS NOT NULL"), 5);
  EXPECT_GT(count("SELECT COUNT(*) FROM pending_txns WHERE counterpart_pending_id IS NOT NULL"), 1);
}

}  // namespace
}  // namespace tessary::connect
