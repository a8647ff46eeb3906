// Claiming, opening and closing a ledger, and start-up on top of them.
#include <gtest/gtest.h>

#include <fstream>

#include <thread>

#include <nlohmann/json.hpp>

#include "apps/desktop/ledger/open.h"
#include "apps/desktop/startup.h"
#include "core/invest/securities.h"
#include "core/ledger/accounts.h"
#include "core/ledger/transactions.h"
#include "core/mirror/working_copy.h"
#include "tests/desktop/support/startup_fixture.h"
#include "tests/support/scoped_env.h"

namespace tessary::desktop {
namespace {

using testing_support::names_in;
using testing_support::StartupTest;
using testing_support::write_file;
namespace fs = std::filesystem;

// What the first opening of a new ledger says: it seeds the starter categories.
const std::string kSeeded = "categories: 48 starter categories made";

// Collects the lines a step says.
struct Lines {
  std::vector<std::string> said;
  LineSink sink() {
    return [this](const std::string& line) { said.push_back(line); };
  }
};

class OpenTest : public StartupTest {
 protected:
  void TearDown() override {
    StartupTest::TearDown();
    mirror::TEST_set_stamp_reader({});
    mirror::TEST_set_stamp_timeout(std::nullopt);
  }

  // Starts up on `ledger` into state_, failing the test when start-up fails.
  // The open-time work in the background is waited for.
  void start(const fs::path& ledger) {
    auto started = start_up(state_, ledger, {"tessary"}, lines_.sink());
    ASSERT_TRUE(started.ok()) << started.error().display();
    start_background_work(state_, runtime_, lines_.sink());
    state_.open_time_jobs.wait_idle();
  }

  // Closes what start() opened, as the exit does.
  void close() {
    std::optional<ledger_sync::LedgerLock> lock = std::exchange(**state_.ledger_lock.lock(), std::nullopt);
    const std::string ledger = **state_.ledger_path.lock();
    const std::string working = **state_.working_path.lock();
    auto db = state_.ledger_db.lock();
    close_ledger(**db, ledger, working, std::move(lock), &state_.worker_connections, lines_.sink());
  }

  std::optional<std::string> meta_of(const fs::path& file, const char* key) {
    auto conn = db::open_file(file.string());
    EXPECT_TRUE(conn.ok());
    auto value = db::meta_get(*conn, key);
    return value ? *value : std::nullopt;
  }

  AppState state_;
  Lines lines_;
  Runtime runtime_{1, 2};
};

// ---- claiming ----

TEST_F(OpenTest, AnotherComputersOpenRecordRefusesUnlessTakenOver) {
  const fs::path ledger = plain_ledger();
  place_other(ledger, "Office PC");
  ClaimResult claim = claim_ledger(ledger, false);
  ASSERT_TRUE(claim.refused.has_value());
  EXPECT_EQ(claim.refused->kind, "in_use");
  EXPECT_EQ(claim.refused->message.rfind("This ledger is open on Office PC (since ", 0), 0u) << claim.refused->message;
  EXPECT_FALSE(claim.lock.has_value());
  EXPECT_FALSE(own_record(ledger).has_value());

  ClaimResult taken = claim_ledger(ledger, true);
  ASSERT_FALSE(taken.refused.has_value());
  ASSERT_TRUE(taken.lock.has_value());
  EXPECT_TRUE(taken.lock->took_over);
  ASSERT_TRUE(own_record(ledger).has_value());
  EXPECT_TRUE(own_record(ledger)->took_over);
  EXPECT_TRUE(ledger_sync::read_lock_file(ledger_sync::lock_file_path(ledger, "Office PC")).has_value());
}

TEST_F(OpenTest, ARecordOfAProcessThatIsGoneDoesNotHoldTheLedger) {
  const fs::path ledger = plain_ledger();
  ledger_sync::LockInfo crashed = place_other(ledger, ledger_sync::computer_name());
  crashed.pid = 0x7ffffff0;  // no such process
  ASSERT_TRUE(ledger_sync::write_via_tmp(ledger_sync::lock_file_path(ledger, crashed.computer),
                                         ledger_sync::serialize_lock(crashed)).ok());
  ClaimResult claim = claim_ledger(ledger, false);
  EXPECT_FALSE(claim.refused.has_value());
  EXPECT_TRUE(claim.lock.has_value());
}

TEST_F(OpenTest, AnOlderCopyThanTheLastCloseElsewhereIsRefusedAsSyncing) {
  const fs::path ledger = plain_ledger();  // the test runs for ledgers outside synced folders too
  { ASSERT_TRUE(db::open_file(ledger.string()).ok()); }
  place_other(ledger, "Office PC", "4b1d3c55-0000-4000-8000-000000000001");
  ClaimResult claim = claim_ledger(ledger, false);
  ASSERT_TRUE(claim.refused.has_value());
  EXPECT_EQ(claim.refused->kind, "syncing");
  EXPECT_EQ(claim.refused->message.rfind("This ledger was last closed on Office PC at ", 0), 0u);
  EXPECT_FALSE(claim_ledger(ledger, true).refused.has_value());
}

TEST_F(OpenTest, ARecordThatCannotBeWrittenStillAcceptsWithoutALock) {
  const fs::path ledger = plain_ledger();
  // A folder where the record's temporary file goes.
  fs::create_directories(ledger_sync::with_suffix(ledger_sync::lock_file_path(ledger, ledger_sync::computer_name()), ".tmp"));
  ClaimResult claim = claim_ledger(ledger, false);
  EXPECT_FALSE(claim.refused.has_value());
  EXPECT_FALSE(claim.lock.has_value());
}

TEST_F(OpenTest, AHolderThatAppearsDuringTheClaimStillRefusesIt) {
  const fs::path ledger = plain_ledger();
  ledger_sync::LockInfo other = place_other(ledger, ledger_sync::computer_name());
  other.pid = 0x7ffffff1;
  ASSERT_TRUE(ledger_sync::write_via_tmp(ledger_sync::lock_file_path(ledger, other.computer),
                                         ledger_sync::serialize_lock(other)).ok());
  // The other process is not running at the first look and is by the time our record goes in.
  int looks = 0;
  platform::TEST_set_liveness_probe([&](std::uint32_t pid) { return pid != other.pid || ++looks > 1; });
  ClaimResult claim = claim_ledger(ledger, false);
  platform::TEST_set_liveness_probe({});
  ASSERT_TRUE(claim.refused.has_value());
  EXPECT_EQ(claim.refused->kind, "in_use");
  EXPECT_FALSE(claim.lock.has_value());
}

TEST_F(OpenTest, AFailingRepairSaysSoAndTheOpeningGoesOn) {
  const fs::path ledger = plain_ledger();
  {
    auto conn = db::open_file(ledger.string());
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(conn->exec_batch("PRAGMA foreign_keys = OFF; DROP TABLE accounts;").ok());
  }
  auto opened = open_working_ledger(ledger, lines_.sink());
  ASSERT_TRUE(opened.ok()) << opened.error().display();
  // Every repair that needs the accounts says so, and the opening still goes on.
  EXPECT_EQ(lines_.said, (std::vector<std::string>{
                             "starter categories not made: database error: no such table: accounts",
                             "waiting downloads: database error: no such table: accounts",
                             "foreign splits not revalued: database error: no such table: accounts",
                             "relabeled accounts not repaired: database error: no such table: accounts",
                         }));
  // Not marked done: the next opening tries again.
  EXPECT_EQ(db::meta_get(opened->db, "repair.relabeled_currency").value(), std::nullopt);
}

TEST_F(OpenTest, ReinvestmentsToldTwiceAreTidiedAndSaidSo) {
  const fs::path ledger = plain_ledger();
  {
    auto conn = db::open_file(ledger.string());
    ASSERT_TRUE(conn.ok());
    auto account = [&](const char* name, ledger::AccountKind kind) {
      ledger::NewAccount in;
      in.name = name;
      in.kind = kind;
      in.currency = "USD";
      auto made = ledger::create_account(*conn, in);
      EXPECT_TRUE(made.ok());
      return made.ok() ? made->id : std::string();
    };
    const std::string brokerage = account("Brokerage", ledger::AccountKind::Brokerage);
    const std::string dividends = account("Fund Dividends", ledger::AccountKind::Income);
    auto fund = invest::ensure_security(*conn, "Index Fund", std::string("IDX"), std::nullopt);
    ASSERT_TRUE(fund.ok());
    // A booked reinvestment whose dividend was booked too, and a queued pair of the same kind.
    auto book = [&](const char* action, unsigned day, std::optional<std::int64_t> quantity) {
      ledger::PostingRecord shares;
      shares.account_id = brokerage;
      shares.amount = 5000;
      shares.security_id = fund->id;
      shares.quantity_e8 = quantity;
      ledger::PostingRecord income;
      income.account_id = dividends;
      income.amount = -5000;
      ledger::TransactionRecord t;
      t.date = Date{std::chrono::year{2024}, std::chrono::month{3}, std::chrono::day{day}};
      t.action = action;
      t.source = "plaid";
      t.postings = {shares, income};
      ASSERT_TRUE(ledger::insert_transaction(*conn, t).ok());
    };
    book("ReinvDiv", 10, 100000000);
    book("Div", 8, std::nullopt);
    for (const char* action : {"ReinvDiv", "Div"}) {
      ASSERT_TRUE(conn->execute("INSERT INTO pending_txns (id, source, native_id, source_account_id, account_id, "
                                "date, amount, description, state, fetched_at, kind, action, symbol, quantity_e8) "
                                "VALUES (?1, 'plaid', ?1, 'acct-1', ?2, '2024-04-10', -700, 'IDX', 'new', "
                                "'2024-04-11T00:00:00.000Z', 'invest', ?1, 'IDX', NULL)",
                                std::string(action), brokerage)
                      .ok());
    }
  }
  auto opened = open_working_ledger(ledger, lines_.sink());
  ASSERT_TRUE(opened.ok()) << opened.error().display();
  std::vector<std::string> said;
  for (const std::string& line : lines_.said) {
    if (line.find("reinvestments") != std::string::npos) said.push_back(line);
  }
  EXPECT_EQ(said, (std::vector<std::string>{
                      "reinvestments: 1 made purchases, 0 shareless copies deleted",
                      "queued reinvestments: 1 made purchases, 0 shareless copies dropped",
                  }));
}

// ---- start-up ----

TEST_F(OpenTest, AHeldLedgerStartsOnAnEmptyLedgerInMemory) {
  const fs::path ledger = plain_ledger();
  place_other(ledger, "Office PC");
  start(ledger);
  auto problem = **state_.open_problem.lock();
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(problem->kind, "in_use");
  EXPECT_TRUE(state_.settled.load());
  EXPECT_FALSE((**state_.ledger_lock.lock()).has_value());
  EXPECT_EQ((*state_.ledger_db.lock())->file_name(), "");
  EXPECT_EQ(**state_.working_path.lock(), ledger.string());
  EXPECT_FALSE(fs::exists(ledger));                          // never touched
  EXPECT_FALSE(fs::exists(ledger.parent_path() / "backups"));  // no backup
  EXPECT_TRUE(lines_.said.empty());
}

TEST_F(OpenTest, APlainLedgerOpensSettledWithItsDailyBackup) {
  const fs::path ledger = plain_ledger();
  start(ledger);
  EXPECT_FALSE((**state_.open_problem.lock()).has_value());
  EXPECT_TRUE(state_.settled.load());
  EXPECT_TRUE((**state_.ledger_lock.lock()).has_value());
  EXPECT_EQ(**state_.working_path.lock(), ledger.string());
  EXPECT_EQ(names_in(ledger.parent_path() / "backups").size(), 1u);
  EXPECT_EQ(lines_.said, std::vector<std::string>{kSeeded});  // no working copy, nothing else to repair
}

TEST_F(OpenTest, ASyncedLedgerWorksOnALocalCopyAndWaitsForTheWatcher) {
  const fs::path ledger = synced_ledger();
  { ASSERT_TRUE(db::open_file(ledger.string()).ok()); }
  start(ledger);
  EXPECT_FALSE(state_.settled.load());
  const fs::path working = **state_.working_path.lock();
  EXPECT_NE(working, ledger);
  EXPECT_EQ(working.string().rfind((data() / "mirror").string(), 0), 0u) << working;
  EXPECT_EQ(lines_.said, (std::vector<std::string>{"ledger: local copy Fresh", kSeeded}));
  EXPECT_EQ(names_in(data() / "backups").size(), 1u);

  close();
  lines_.said.clear();
  AppState again;
  ASSERT_TRUE(start_up(again, ledger, {"tessary"}, lines_.sink()).ok());
  EXPECT_EQ(lines_.said, std::vector<std::string>{"ledger: local copy Kept"});
}

TEST_F(OpenTest, AnOutboxThatCannotBeListedIsSaid) {
  const fs::path ledger = synced_ledger();
  { ASSERT_TRUE(db::open_file(ledger.string()).ok()); }
  std::ofstream(ledger.parent_path() / "outbox") << "not a folder";
  start(ledger);
  EXPECT_EQ(lines_.said, (std::vector<std::string>{"ledger: local copy Fresh", kSeeded,
                                                    "phone: outbox not read: io error: Not a directory (os error 20)"}));
  close();
}

TEST_F(OpenTest, ASyncedLedgerGetsItsPhonePackBesideItAndAPlainOneDoesNot) {
  // No name for this computer in its environment: the pack says "another computer", not the
  // system's host name.
  const ::tessary::testing::ScopedEnv names[] = {{"COMPUTERNAME", ""}, {"HOSTNAME", " "}, {"HOST", std::nullopt}};
  const fs::path ledger = synced_ledger();
  {
    auto db = db::open_file(ledger.string());
    ASSERT_TRUE(db.ok());
    ledger::NewAccount checking;
    checking.name = "Checking";
    checking.kind = ledger::AccountKind::Checking;
    ASSERT_TRUE(ledger::create_account(*db, checking).ok());
  }
  start(ledger);
  close();  // lets the open-time write land, then writes its own
  const fs::path pack = ledger.parent_path() / "Phone" / "from-desktop.json";
  ASSERT_TRUE(fs::exists(pack));
  const auto json = nlohmann::ordered_json::parse(testing_support::read_file(pack));
  EXPECT_EQ(json["accounts"].size(), 1u);
  EXPECT_EQ(json["computer"], "another computer");
  for (const std::string& line : lines_.said) EXPECT_EQ(line.rfind("phone:", 0), std::string::npos) << line;

  const fs::path plain = plain_ledger();
  { ASSERT_TRUE(db::open_file(plain.string()).ok()); }
  AppState other;
  ASSERT_TRUE(start_up(other, plain, {"tessary"}, lines_.sink()).ok());
  EXPECT_FALSE(fs::exists(plain.parent_path() / "Phone"));
}

TEST_F(OpenTest, ALedgerThatCannotBeOpenedStopsStartUpAndLeavesNoRecord) {
  const fs::path ledger = plain_ledger();
  fs::create_directories(ledger);  // a folder where the file should be
  auto started = start_up(state_, ledger, {"tessary"}, lines_.sink());
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().display().rfind("cannot open ledger " + ledger.string() + ": ", 0), 0u)
      << started.error().display();
  EXPECT_FALSE(own_record(ledger).has_value());
}

TEST_F(OpenTest, AFailingBackupIsOneLineAndStartUpGoesOn) {
  const fs::path ledger = plain_ledger();
  write_file(ledger.parent_path() / "backups", "a file where the folder should be");
  start(ledger);
  ASSERT_EQ(lines_.said.size(), 2u);
  EXPECT_EQ(lines_.said[0], kSeeded);
  EXPECT_EQ(lines_.said[1].rfind("backup failed: io error: ", 0), 0u) << lines_.said[1];
  EXPECT_FALSE((**state_.open_problem.lock()).has_value());
}

TEST_F(OpenTest, TheFirstImportFileOnTheCommandLineIsKept) {
  write_file(dir_.path() / "a.pdf", "x");
  write_file(dir_.path() / "B.QIF", "!Type:Bank\n");
  write_file(dir_.path() / "c.ofx", "x");
  fs::create_directories(dir_.path() / "folder.qif");
  std::vector<std::string> args{"tessary", (dir_.path() / "a.pdf").string(), (dir_.path() / "folder.qif").string(),
                                (dir_.path() / "B.QIF").string(), (dir_.path() / "c.ofx").string()};
  ASSERT_TRUE(start_up(state_, plain_ledger(), args, lines_.sink()).ok());
  EXPECT_EQ(**state_.opened_file.lock(), std::optional<std::string>(args[3]));
}

// ---- closing ----

TEST_F(OpenTest, AStampedCloseMarksTheRecordClosedAndLeavesNoSideFiles) {
  const fs::path ledger = plain_ledger();
  start(ledger);
  lines_.said.clear();
  ASSERT_TRUE((*state_.ledger_db.lock())->exec_batch("CREATE TABLE scratch(x); INSERT INTO scratch VALUES (1);").ok());
  close();
  EXPECT_EQ((*state_.ledger_db.lock())->file_name(), "");  // the in-memory stand-in
  auto record = own_record(ledger);
  ASSERT_TRUE(record.has_value());
  ASSERT_TRUE(record->closed_at.has_value());
  ASSERT_TRUE(record->stamp.has_value());
  EXPECT_FALSE(fs::exists(ledger_sync::with_suffix(ledger, "-wal")));
  EXPECT_FALSE(fs::exists(ledger_sync::with_suffix(ledger, "-shm")));
  EXPECT_EQ(meta_of(ledger, "sync.closed_stamp"), record->stamp);
  EXPECT_TRUE(lines_.said.empty());
}

TEST_F(OpenTest, AnUnstampedCloseDeletesTheRecord) {
  const fs::path ledger = plain_ledger();
  start(ledger);
  ASSERT_TRUE((*state_.ledger_db.lock())->exec_batch("PRAGMA query_only = 1;").ok());  // the stamp cannot go in
  close();
  EXPECT_FALSE(own_record(ledger).has_value());
  EXPECT_EQ(meta_of(ledger, "sync.closed_stamp"), std::nullopt);
}

TEST_F(OpenTest, ACloseWithoutALockWritesNothing) {
  const fs::path ledger = plain_ledger();
  place_other(ledger, "Office PC");
  start(ledger);
  const auto before = names_in(ledger.parent_path());
  close();
  EXPECT_EQ(names_in(ledger.parent_path()), before);
  EXPECT_EQ((*state_.ledger_db.lock())->file_name(), "");
}

TEST_F(OpenTest, ACloseLeavesARecordThatAnotherProcessTookOver) {
  const fs::path ledger = plain_ledger();
  start(ledger);
  ledger_sync::LockInfo other = *own_record(ledger);
  other.token = "ffffffff-ffff-4fff-8fff-ffffffffffff";
  other.pid = platform::process_id();  // alive; the liveness of our own pid is certain
  other.opened_at = platform::now();
  other.took_over = true;
  ASSERT_TRUE(ledger_sync::write_via_tmp(ledger_sync::lock_file_path(ledger, other.computer),
                                         ledger_sync::serialize_lock(other)).ok());
  close();
  auto record = own_record(ledger);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->token, other.token);
  EXPECT_FALSE(record->closed_at.has_value());
}

TEST_F(OpenTest, ASnapshotThatCannotBeSentDeletesTheRecord) {
  const fs::path ledger = synced_ledger();
  { ASSERT_TRUE(db::open_file(ledger.string()).ok()); }
  start(ledger);
  // The synced folder stops answering.
  mirror::TEST_set_stamp_timeout(std::chrono::milliseconds(20));
  mirror::TEST_set_stamp_reader([](const fs::path&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return std::optional<std::string>();
  });
  lines_.said.clear();
  close();
  ASSERT_EQ(lines_.said.size(), 1u);
  EXPECT_EQ(lines_.said[0].rfind("ledger: could not send the snapshot to " + ledger.string() + ": ", 0), 0u)
      << lines_.said[0];
  EXPECT_FALSE(own_record(ledger).has_value());
}

TEST_F(OpenTest, AWorkerConnectionKeepsTheSideFilesUntilItIsGone) {
  const fs::path ledger = plain_ledger();
  start(ledger);
  auto worker = open_worker_connection(state_);
  ASSERT_TRUE(worker.ok()) << worker.error().display();
  ASSERT_TRUE(worker->exec_batch("CREATE TABLE scratch(x); INSERT INTO scratch VALUES (1);").ok());
  std::thread finisher([w = std::move(*worker)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto gone = std::move(w);  // the job ends and lets its connection go
  });
  close();  // waits for the job
  finisher.join();
  EXPECT_FALSE(fs::exists(ledger_sync::with_suffix(ledger, "-shm")));
  auto again = db::open_file(ledger.string());
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->query_one("SELECT x FROM scratch", db::read_int0).ok());
}

}  // namespace
}  // namespace tessary::desktop
