// The open-time work in the background: the daily backup on its own connection, finished before a
// close and cut short by a kill without harm, and the memo job.
#include "apps/desktop/ledger/open_time.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "apps/desktop/startup.h"
#include "core/db/backup.h"
#include "core/invest/entry.h"
#include "core/invest/lots.h"
#include "core/ledger/accounts.h"
#include "core/ledger/balances.h"
#include "tests/desktop/support/startup_fixture.h"

namespace tessary::desktop {
namespace {

using testing_support::names_in;
using testing_support::read_file;
using testing_support::StartupTest;
using testing_support::write_file;
namespace fs = std::filesystem;

class OpenTimeTest : public StartupTest {
 protected:
  // A ledger large enough that its copy takes a noticeable moment (a filler row of `mib` MiB),
  // and two older backups beside it.
  void make_ledger(int mib) {
    auto db = db::open_file(plain_ledger().string());
    ASSERT_TRUE(db.ok()) << db.error().display();
    ASSERT_TRUE(db->execute("INSERT INTO meta(key, value) VALUES ('test.filler', randomblob(?1))",
                            std::int64_t{mib} * 1024 * 1024)
                    .ok());
    write_file(backups() / "family-2020-01-01.db", "an older backup");
    write_file(backups() / "family-2020-01-02.db", "another older backup");
  }

  fs::path backups() const { return plain_ledger().parent_path() / "backups"; }
  fs::path todays_backup() const {
    return backups() / ("family-" + ledger::format_date(ledger::today_local()) + ".db");
  }
  fs::path part() const { return fs::path(todays_backup().string() + ".part"); }

  // Waits up to `limit` for the unfinished copy to appear; answers whether it did.
  bool wait_for_part(std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (fs::exists(part())) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }

  // The ledger opens and reads whole, filler included; the older backups are untouched.
  void expect_intact(int mib) {
    auto db = db::open_file(plain_ledger().string());
    ASSERT_TRUE(db.ok()) << db.error().display();
    EXPECT_EQ(*db->query_one("PRAGMA integrity_check", db::read_text0), "ok");
    EXPECT_EQ(*db->query_one("SELECT length(value) FROM meta WHERE key = 'test.filler'", db::read_int0),
              std::int64_t{mib} * 1024 * 1024);
    EXPECT_EQ(read_file(backups() / "family-2020-01-01.db"), "an older backup");
    EXPECT_EQ(read_file(backups() / "family-2020-01-02.db"), "another older backup");
    // A copy under today's name is only ever a whole one.
    if (fs::exists(todays_backup())) {
      auto copy = db::open_file(todays_backup().string());
      ASSERT_TRUE(copy.ok()) << copy.error().display();
      EXPECT_EQ(*copy->query_one("PRAGMA integrity_check", db::read_text0), "ok");
    }
  }

  AppState state_;
};

TEST_F(OpenTimeTest, TheBackupAndTheMemosFollowTheOpeningInTheBackground) {
  make_ledger(1);
  {
    // A brokerage with a trade, whose rows the memo job reads on a connection of its own.
    auto db = db::open_file(plain_ledger().string());
    ASSERT_TRUE(db.ok()) << db.error().display();
    ledger::NewAccount account;
    account.name = "Brokerage";
    account.kind = ledger::AccountKind::Brokerage;
    auto broker = ledger::create_account(*db, account);
    ASSERT_TRUE(broker.ok()) << broker.error().display();
    invest::InvestInput buy;
    buy.account_id = broker->id;
    buy.date = ledger::today_local();
    buy.action = "Buy";
    buy.security = "ACME";
    buy.quantity_e8 = 10 * 100000000LL;
    buy.amount = 100000;
    ASSERT_TRUE(invest::save_invest_transaction(*db, buy).ok());
  }
  std::vector<std::string> said;
  ASSERT_TRUE(start_up(state_, plain_ledger(), {"tessary"}, [&](const std::string& l) { said.push_back(l); }).ok());
  EXPECT_FALSE(fs::exists(todays_backup()));  // start-up itself does not wait for the copy
  {
    Runtime runtime(1, 2);
    start_background_work(state_, runtime, [&](const std::string& l) { said.push_back(l); });
    state_.open_time_jobs.wait_idle();
  }
  EXPECT_TRUE(fs::exists(todays_backup()));
  EXPECT_FALSE(fs::exists(part()));
  // The memo job left the account list's figures behind: no account's count is missing.
  auto db = state_.ledger_db.lock();
  auto wanted = ledger::internal::days_wanted(**db, 0, std::nullopt);
  ASSERT_TRUE(wanted.ok() && wanted->has_value());
  // It handed the brokerage's trades to the ledger connection too.
  auto trades = invest::internal::trades_wanted(**db);
  ASSERT_TRUE(trades.ok() && trades->has_value());
  EXPECT_TRUE((*trades)->accounts.empty());
  EXPECT_EQ(said.size(), 1u);  // the seeding repair's line only: no backup failure
}

// A close right after the opening, before the copy began or while it runs, waits for it: the day
// has its whole backup and nothing unfinished stays behind.
TEST_F(OpenTimeTest, AStopLetsTheDaysCopyFinish) {
  make_ledger(96);
  for (bool copying : {false, true}) {
    SCOPED_TRACE(copying ? "stopped while copying" : "stopped at once");
    fs::remove(todays_backup());
    AppState state;
    ASSERT_TRUE(start_up(state, plain_ledger(), {"tessary"}, [](const std::string&) {}).ok());
    std::vector<std::string> said;
    {
      Runtime runtime(1, 2);
      start_background_work(state, runtime, [&](const std::string& l) { said.push_back(l); });
      if (copying) {
        ASSERT_TRUE(wait_for_part(std::chrono::seconds(30)));
      }
      stop_open_time_work(state);
      EXPECT_TRUE(fs::exists(todays_backup()));  // already when the stop returns
    }
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_TRUE(said.empty()) << said.front();
    expect_intact(96);
  }
}

// A kill in the middle of the copy (the program ended by the system, the power cut) leaves the
// ledger and the older backups as they were, and nothing under today's backup name but a whole
// copy; the next start makes the day's backup.
TEST_F(OpenTimeTest, AKillDuringTheCopyLeavesTheLedgerAndOlderBackupsIntact) {
  make_ledger(96);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AppState state;
    if (!start_up(state, plain_ledger(), {"tessary"}, [](const std::string&) {}).ok()) _exit(2);
    Runtime runtime(1, 2);
    start_background_work(state, runtime, [](const std::string&) {});
    std::this_thread::sleep_for(std::chrono::seconds(60));
    _exit(3);  // the parent kills it long before
  }
  const bool saw_part = wait_for_part(std::chrono::seconds(30));
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(saw_part) << "the copy never started";
  ASSERT_TRUE(WIFSIGNALED(status));
  expect_intact(96);

  // The next start clears the leftover and writes the day's copy.
  AppState again;
  ASSERT_TRUE(start_up(again, plain_ledger(), {"tessary"}, [](const std::string&) {}).ok());
  {
    Runtime runtime(1, 2);
    start_background_work(again, runtime, [](const std::string&) {});
    again.open_time_jobs.wait_idle();
  }
  EXPECT_TRUE(fs::exists(todays_backup()));
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_EQ(names_in(backups()).size(), 3u);
}

}  // namespace
}  // namespace tessary::desktop
