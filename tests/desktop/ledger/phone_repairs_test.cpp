// The phone's two steps in the opening of a ledger: the outbox beside a synced ledger, and the
// revaluation of the phone's booked entries on every ledger, with the lines they say.
#include <gtest/gtest.h>

#include "apps/desktop/ledger/open.h"
#include "core/ledger/accounts.h"
#include "tests/core/support/ledger_fixture.h"
#include "tests/desktop/support/startup_fixture.h"

namespace tessary::desktop {
namespace {

using testing_support::names_in;
using testing_support::read_file;
using testing_support::StartupTest;
using testing_support::write_file;
namespace fs = std::filesystem;

class PhoneRepairsTest : public StartupTest {
 protected:
  // Makes the ledger file with a checking account and returns the account's id.
  std::string make_ledger(const fs::path& ledger) {
    auto conn = db::open_file(ledger.string());
    EXPECT_TRUE(conn.ok());
    return conn.ok() ? tessary::testing::add_account(*conn, "Checking", ledger::AccountKind::Checking) : "";
  }
  // The lines of the phone's steps.
  std::vector<std::string> phone_lines() const {
    std::vector<std::string> out;
    for (const std::string& line : said_) {
      if (line.rfind("phone", 0) == 0 || line.rfind("revalued", 0) == 0) out.push_back(line);
    }
    return out;
  }
  LineSink sink() {
    return [this](const std::string& line) { said_.push_back(line); };
  }

  std::vector<std::string> said_;
};

TEST_F(PhoneRepairsTest, ASyncedLedgerTakesInItsOutboxAtOpening) {
  const fs::path ledger = synced_ledger();
  const std::string checking = make_ledger(ledger);
  const fs::path outbox = ledger.parent_path() / "outbox";
  write_file(outbox / "a.json", R"({"id": "a", "account_id": ")" + checking + R"(", "date": "2024-03-05", "amount": -1250})");
  write_file(outbox / "b.json", R"({"id": "b", "kind": "say \"no\""})");

  auto opened = open_working_ledger(ledger, sink());
  ASSERT_TRUE(opened.ok()) << opened.error().display();
  EXPECT_EQ(phone_lines(), (std::vector<std::string>{
                               "phone: 1 taken in, 0 deleted on the phone, 1 failed [\"b.json: unknown kind say "
                               "\\\"no\\\"\"], deleted after Accept (left in the register) []"}));
  auto queued = opened->db.query_one("SELECT COUNT(*) FROM pending_txns WHERE source = 'phone'", db::read_int0);
  ASSERT_TRUE(queued.ok());
  EXPECT_EQ(*queued, 1);
  EXPECT_EQ(names_in(outbox), (std::vector<std::string>{"done", "failed"}));
  EXPECT_EQ(names_in(outbox / "done"), std::vector<std::string>{"a.json"});
  EXPECT_EQ(names_in(outbox / "failed"), std::vector<std::string>{"b.json"});
}

TEST_F(PhoneRepairsTest, ALedgerOpenedInPlaceLeavesTheOutboxButRevaluesPhoneEntries) {
  const fs::path ledger = plain_ledger();
  const std::string checking = make_ledger(ledger);
  {
    auto conn = db::open_file(ledger.string());
    ASSERT_TRUE(conn.ok());
    const std::string euro = tessary::testing::add_account(*conn, "Euro", ledger::AccountKind::Checking, "EUR");
    const std::string food = tessary::testing::add_account(*conn, "Food", ledger::AccountKind::Expense);
    tessary::testing::add_rate(*conn, "USD", "EUR", "2024-03-01", 920000000);
    // Booked at a home value the rate no longer gives.
    const std::string txn = tessary::testing::add_transaction(
        *conn, "2024-03-05",
        {tessary::testing::priced(euro, -10000, -10000, "lookup"), tessary::testing::posting(food, 10000)});
    ASSERT_TRUE(conn->execute("UPDATE transactions SET source = 'phone' WHERE id = ?1", txn).ok());
  }
  const fs::path outbox = ledger.parent_path() / "outbox";
  const std::string entry = R"({"id": "a", "account_id": ")" + checking + R"(", "date": "2024-03-05", "amount": 1})";
  write_file(outbox / "a.json", entry);

  {
    auto opened = open_working_ledger(ledger, sink());
    ASSERT_TRUE(opened.ok()) << opened.error().display();
  }
  EXPECT_EQ(phone_lines(), std::vector<std::string>{"revalued 1 phone entry"});
  EXPECT_EQ(names_in(outbox), std::vector<std::string>{"a.json"});
  EXPECT_EQ(read_file(outbox / "a.json"), entry);

  said_.clear();
  auto again = open_working_ledger(ledger, sink());
  ASSERT_TRUE(again.ok()) << again.error().display();
  EXPECT_EQ(phone_lines(), std::vector<std::string>{});  // nothing left to revalue: no line
}

TEST(StartupRepairs, ThePhoneStepsStandInTheirPlaces) {
  std::vector<std::string> order;
  for (const StartupRepair& repair : startup_repairs()) order.emplace_back(repair.name);
  EXPECT_EQ(order, (std::vector<std::string>{"starter_categories", "bank_link_home", "waiting_downloads",
                                             "phone_outbox", "foreign_split_categories", "relabeled_currency",
                                             "simplefin_demo_accounts", "share_moves", "phone_entries_revalued",
                                             "reinvestments", "queued_reinvestments"}));
}

}  // namespace
}  // namespace tessary::desktop
