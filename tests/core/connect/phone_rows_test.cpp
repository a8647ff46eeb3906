// Phone entries in the review queue are never cash-matched: an entry typed on the phone beside one
// of the same day and amount typed at the desk is a second purchase, and the bank's own download
// is what matches either of them later. Every way a queued row is matched afresh is tried on a
// phone row; after each the row is new without a match, and accepting it books an entry of its
// own while the desk's entry stays as it was.
#include <gtest/gtest.h>

#include <functional>

#include "core/connect/accept.h"
#include "core/connect/phone.h"
#include "core/connect/plaid_sync.h"
#include "core/connect/refresh.h"
#include "core/connect/review.h"
#include "tests/core/connect/queue_fixture.h"

namespace tessary::connect {
namespace {

class PhoneRowsTest : public testing::QueueTest {
 protected:
  // A phone entry queued as the phone import queues it: Cafe, -10.00 in Checking on 2024-03-05.
  std::string queue_phone_entry() {
    PhoneEntry e;
    e.native_id = "phone-entry-1";
    e.account_id = checking_;
    e.date = "2024-03-05";
    e.amount = -1000;
    e.source_account_id = "phone";
    e.description = "Cafe";
    e.payee = "Cafe";
    e.category_id = electric_;
    auto queued = queue_phone_download(db_, e);
    EXPECT_TRUE(queued.ok()) << queued.error().display();
    return *db_.query_one("SELECT id FROM pending_txns WHERE source = 'phone'", db::read_text0);
  }
  // The same phone entry as the bring-back fault left it: matched to the desk's posting.
  std::string phone_row_matched_to(const std::string& posting) {
    return queue({.account_id = checking_, .description = "Cafe", .state = "matched", .source = "phone",
                  .native_id = "phone-entry-1", .payee = "Cafe", .category_id = electric_,
                  .match_posting_id = posting, .match_note = "Cafe matches your entry 3/5"});
  }
};

TEST_F(PhoneRowsTest, EveryWayOfMatchingLeavesAPhoneEntryNewAndItsAcceptanceBooksItsOwnEntry) {
  struct Row {
    const char* name;
    // Given the desk's posting, queues the phone row, takes it down the path and gives its id.
    std::function<std::string(const std::string& desk)> path;
  };
  const std::vector<Row> rows = {
      {"skipped, then brought back",
       [&](const std::string&) {
         const std::string id = queue_phone_entry();
         EXPECT_TRUE(skip_pending(db_, {id}, true).ok());
         EXPECT_TRUE(skip_pending(db_, {id}, false).ok());
         return id;
       }},
      {"brought back while it waits",
       [&](const std::string&) {
         const std::string id = queue_phone_entry();
         EXPECT_TRUE(skip_pending(db_, {id}, false).ok());
         return id;
       }},
      {"a refresh of the waiting rows",
       [&](const std::string&) {
         const std::string id = queue_phone_entry();
         EXPECT_TRUE(refresh_after_sync(db_).ok());
         return id;
       }},
      {"a refresh after its match vanished",
       [&](const std::string&) {
         const std::string id = phone_row_matched_to("gone");
         EXPECT_TRUE(refresh_after_sync(db_).ok());
         return id;
       }},
      {"a refresh of a row an earlier bring-back matched",
       [&](const std::string& desk) {
         const std::string id = phone_row_matched_to(desk);
         EXPECT_TRUE(refresh_after_sync(db_).ok());
         return id;
       }},
      {"the start of a sync, which accepts the waiting matched rows",
       [&](const std::string& desk) {
         const std::string id = phone_row_matched_to(desk);
         auto run = apply_plaid_sync(db_, plaid::PlaidClient{}, {}, {});
         EXPECT_TRUE(run.ok()) << run.error().display();
         if (run.ok()) {
           EXPECT_EQ(run->totals.cleared, 0u);
         }
         return id;
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(db_.exec_batch("DELETE FROM pending_txns; DELETE FROM imported_ids; DELETE FROM postings; "
                               "DELETE FROM transactions;")
                    .ok());
    const std::string desk = entry(checking_, "2024-03-05", -1000, electric_, std::string("Cafe"));
    const std::string id = r.path(desk);
    ASSERT_EQ(count("SELECT COUNT(*) FROM pending_txns WHERE source = 'phone'"), 1) << "the entry still waits";
    const PendingTxn row = load(id);
    EXPECT_EQ(row.state, "new");
    EXPECT_EQ(row.match_posting_id, std::nullopt);
    EXPECT_EQ(row.match_note, std::nullopt);

    auto accepted = accept_pending(db_, id);
    ASSERT_TRUE(accepted.ok()) << accepted.error().display();
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 2) << "the phone's purchase is booked beside the desk's";
    EXPECT_EQ(opt_text("SELECT status FROM postings WHERE id = ?1", desk), "") << "the desk's entry is not cleared";
    EXPECT_EQ(opt_text("SELECT transaction_id FROM imported_ids WHERE source = 'phone' AND native_id = ?1",
                       "phone-entry-1"),
              accepted->transaction_id);
  }
}

}  // namespace
}  // namespace tessary::connect
