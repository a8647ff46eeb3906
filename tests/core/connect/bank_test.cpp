// The bank's side: the latest of two reports, verdicts (and the cases without one), held items
// with their match, the upkeep of held items, account activity, and phone entries in the queue.
#include "core/connect/bank.h"

#include <gtest/gtest.h>

#include <map>

#include "core/connect/phone.h"
#include "core/mobile/verdict.h"
#include "tests/core/connect/queue_fixture.h"

namespace tessary::connect {
namespace {

class BankTest : public testing::QueueTest {
 protected:
  void link(const std::string& id, const std::optional<std::string>& account, std::optional<std::int64_t> current,
            const std::optional<std::string>& as_of, bool enabled = true,
            std::optional<std::int64_t> available = std::nullopt, std::optional<std::string> type = std::nullopt,
            const std::string& label = "bank") {
    ASSERT_TRUE(db_.execute("INSERT INTO link_accounts (source, item_label, source_account_id, name, account_id, "
                            "enabled, bank_current, bank_as_of, bank_available, bank_type) "
                            "VALUES ('plaid', ?1, ?2, 'n', ?3, ?4, ?5, ?6, ?7, ?8)",
                            label, id, account, enabled, current, as_of, available, type)
                    .ok());
  }
  std::vector<mobile::BankVerdict> verdicts() {
    auto v = mobile::bank_verdicts(db_);
    EXPECT_TRUE(v.ok()) << v.error().display();
    return v.ok() ? *v : std::vector<mobile::BankVerdict>{};
  }
};

TEST_F(BankTest, TheLatestReportStandsForAnAccountAndIncompleteRowsGiveNone) {
  link("a", checking_, -100, std::string("2024-03-05T10:00:00Z"));
  link("b", checking_, -125, std::string("2024-03-05T11:00:00Z"));
  link("off", savings_, 5, std::string("2024-03-05T11:00:00Z"), false);
  link("unmapped", std::nullopt, 5, std::string("2024-03-05T11:00:00Z"));
  link("no figure", visa_, std::nullopt, std::string("2024-03-05T11:00:00Z"));
  link("no time", visa_, 5, std::nullopt);
  auto balances = latest_bank_balances(db_);
  ASSERT_TRUE(balances.ok());
  ASSERT_EQ(balances->size(), 1u);
  EXPECT_EQ((*balances)[0].current, -125);
  EXPECT_EQ((*balances)[0].available, std::nullopt);

  entry(checking_, "2024-03-01", -120, electric_);
  const auto v = verdicts();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].measure, "balance");
  EXPECT_EQ(v[0].bank, -125);
  EXPECT_EQ(v[0].ours, -120);
  EXPECT_EQ(v[0].gap, -5);
  EXPECT_FALSE(v[0].agrees);
}

TEST_F(BankTest, InvestmentAccountsAreMeasuredOnTotalOrCashOrNotAtAll) {
  const std::string depository = account("Sweep", AccountKind::Brokerage);
  const std::string margin = account("Margin", AccountKind::Brokerage);
  const std::string plain = account("Plain", AccountKind::Retirement);
  entry(depository, "2024-03-01", 5000, salary_);
  entry(margin, "2024-03-01", 7000, salary_);
  link("d", depository, 5000, std::string("2024-03-05T10:00:00Z"), true, std::nullopt, std::string("depository"));
  link("m", margin, 9999, std::string("2024-03-05T10:00:00Z"), true, 6900, std::string("investment"));
  link("p", plain, 1, std::string("2024-03-05T10:00:00Z"), true, std::nullopt, std::string("investment"));
  std::map<std::string, mobile::BankVerdict> by;
  for (const mobile::BankVerdict& v : verdicts()) by[v.account_id] = v;
  ASSERT_EQ(by.size(), 2u);
  EXPECT_EQ(by[depository].measure, "total");
  EXPECT_TRUE(by[depository].agrees);
  EXPECT_EQ(by[margin].measure, "cash");
  EXPECT_EQ(by[margin].bank, 6900);
  EXPECT_EQ(by[margin].ours, 7000);
  EXPECT_EQ(by[margin].gap, -100);
  EXPECT_FALSE(by[margin].agrees);  // no contract positions: no tolerance
}

TEST_F(BankTest, HeldItemsCarryTheirMatchUnlessAQueuedRowHoldsIt) {
  const std::string p = entry(checking_, "2024-03-01", -1000, electric_);
  ASSERT_TRUE(upsert_bank_pending(db_, checking_, "h1", "2024-03-03", "  CORNER BAKERY ", 10.0, 2).ok());
  auto items = list_bank_pending(db_, checking_);
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].amount, -1000);
  EXPECT_EQ((*items)[0].description, "CORNER BAKERY");
  EXPECT_EQ((*items)[0].match_posting_id, p);
  EXPECT_EQ((*items)[0].match_note, "your entry 3/1");
  queue({.account_id = checking_, .state = "matched", .match_posting_id = p});
  items = list_bank_pending(db_, checking_);
  EXPECT_EQ((*items)[0].match_posting_id, std::nullopt);

  // A date that is no calendar day fails its account only.
  ASSERT_TRUE(upsert_bank_pending(db_, savings_, "h2", "2024-02-30", "X", 1.0, 2).ok());
  EXPECT_EQ(list_bank_pending(db_, savings_).error().display(), "invalid date '2024-02-30'");
  EXPECT_TRUE(list_bank_pending(db_, checking_).ok());
}

TEST_F(BankTest, HeldItemsAreRefreshedAndPruned) {
  link("c1", checking_, 0, std::string("t"), true, std::nullopt, std::nullopt, "bank");
  ASSERT_TRUE(upsert_bank_pending(db_, checking_, "h1", "2024-03-03", "A", 1.005, 2).ok());
  ASSERT_TRUE(upsert_bank_pending(db_, checking_, "h1", "2024-03-04", "B", -2.5, 2).ok());
  ASSERT_TRUE(upsert_bank_pending(db_, checking_, "h2", "2024-03-04", "C", 1e300, 2).ok());
  EXPECT_EQ(count("SELECT amount FROM bank_pending WHERE native_id = 'h1'"), 250);
  EXPECT_EQ(count("SELECT amount FROM bank_pending WHERE native_id = 'h2'"), -9223372036854775807LL);
  ASSERT_TRUE(prune_bank_pending(db_, "bank", {"h2"}).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_pending"), 1);
  ASSERT_TRUE(delete_bank_pending(db_, "h2").ok());
  ASSERT_TRUE(delete_bank_pending(db_, "h2").ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_pending"), 0);
}

TEST_F(BankTest, ActivityAddsUpUntilSeenThenStartsAgain) {
  ASSERT_TRUE(note_account_activity(db_, checking_, 2).ok());
  ASSERT_TRUE(note_account_activity(db_, checking_, 3).ok());
  auto unseen = unseen_account_activity(db_);
  ASSERT_EQ(unseen->size(), 1u);
  EXPECT_EQ((*unseen)[0].arrived, 5);
  ASSERT_TRUE(mark_activity_seen(db_, checking_).ok());
  EXPECT_TRUE(unseen_account_activity(db_)->empty());
  ASSERT_TRUE(note_account_activity(db_, checking_, 0).ok());
  EXPECT_TRUE(unseen_account_activity(db_)->empty());
  ASSERT_TRUE(note_account_activity(db_, checking_, 1).ok());
  EXPECT_EQ((*unseen_account_activity(db_))[0].arrived, 1);
  ASSERT_TRUE(mark_activity_seen(db_, savings_).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_activity"), 1);
}

TEST_F(BankTest, PhoneEntriesWaitAsNewAndPairWithTheOtherSide) {
  entry(checking_, "2024-03-05", -1000, electric_);
  const std::string other = queue({.account_id = savings_, .amount = 1000});
  PhoneEntry e{.native_id = "ph1", .account_id = checking_, .date = "2024-03-05", .amount = -1000,
               .source_account_id = "phone", .description = "From the phone"};
  ASSERT_TRUE(queue_phone_download(db_, e).ok());
  auto row = db_.query_one("SELECT id FROM pending_txns WHERE native_id = 'ph1'", db::read_text0);
  ASSERT_TRUE(row.ok());
  const PendingTxn queued = load(*row);
  EXPECT_EQ(queued.state, "new");  // although the register holds the same money
  EXPECT_EQ(queued.match_posting_id, std::nullopt);
  EXPECT_EQ(queued.counterpart_pending_id, other);
  EXPECT_TRUE(*is_imported(db_, "phone", "ph1"));

  // An id already recorded fails; the caller's savepoint leaves nothing behind.
  ASSERT_TRUE(record_imported_id(db_, "phone", "ph2", std::nullopt).ok());
  e.native_id = "ph2";
  auto again = db::with_savepoint(db_, "phone_entry", [&] { return queue_phone_download(db_, e); });
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(again.error().is_db());
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns WHERE native_id = 'ph2'"), 0);
}

}  // namespace
}  // namespace tessary::connect
