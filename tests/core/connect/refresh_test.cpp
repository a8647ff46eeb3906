// Realigning the queue with the register: a paired row's category follows its counterpart or the
// pair is separated, matches whose posting vanished are matched again (skipped rows left alone),
// and waiting rows get another match or, when kept new, only a counterpart. One row per case,
// with the change count the call gives.
#include "core/connect/refresh.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/connect/queue.h"
#include "tests/core/connect/queue_fixture.h"

namespace tessary::connect {
namespace {

using testing::QueuedRow;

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

}  // namespace
}  // namespace tessary::connect
