// The ledger commands: switching, reopening a blocked ledger, taking over, releasing for an
// update and the status record; one test plays a second process for real.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "apps/desktop/commands/ledger.h"
#include "apps/desktop/config.h"
#include "apps/desktop/ledger/open.h"
#include "apps/desktop/payloads/ledger.h"
#include "apps/desktop/startup.h"
#include "tests/desktop/support/startup_fixture.h"

namespace tessary::desktop {
namespace {

using testing_support::read_file;
using testing_support::StartupTest;
namespace fs = std::filesystem;

class CommandsTest : public StartupTest {
 protected:
  void start(const fs::path& ledger) {
    auto started = start_up(state_, ledger, {"tessary"}, [](const std::string&) {});
    ASSERT_TRUE(started.ok()) << started.error().display();
    (*state_.undo_stacks.undo.lock())->push_back(UndoEntry{"Undo edit", {}});
    (*state_.undo_stacks.redo.lock())->push_back(UndoEntry{"Redo edit", {}});
    state_.lock_lost.store(true);
  }

  // Runs a command through the dispatcher's table and waits for its answer.
  Result<std::string> invoke(const std::string& command, const std::string& json_args) {
    return testing_support::invoke_command(context_, command, json_args);
  }

  bool stacks_empty() {
    return (*state_.undo_stacks.undo.lock())->empty() && (*state_.undo_stacks.redo.lock())->empty();
  }

  fs::path other_ledger() const { return dir_.path() / "books" / "other.db"; }

  AppState state_;
  Runtime runtime_{2, 1};
  shell::NullShell shell_;
  CommandContext context_{state_, runtime_, shell_};
};

// ---- open_ledger ----

TEST_F(CommandsTest, OpeningAnotherLedgerClosesTheFirstAndRemembersTheChoice) {
  start(plain_ledger());
  auto answer = invoke("open_ledger", R"({"path": ")" + other_ledger().string() + R"("})");
  ASSERT_TRUE(answer.ok()) << answer.error().display();
  auto info = nlohmann::json::parse(*answer);
  EXPECT_EQ(info["path"], other_ledger().string());
  EXPECT_TRUE(info["blocked"].is_null());

  auto first = own_record(plain_ledger());
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->closed_at.has_value());  // the full close ran on the first ledger
  EXPECT_TRUE(own_record(other_ledger()).has_value());
  EXPECT_EQ(**state_.ledger_path.lock(), other_ledger().string());
  EXPECT_TRUE(stacks_empty());
  EXPECT_FALSE(state_.lock_lost.load());
  EXPECT_EQ(read_config()["ledger"], other_ledger().string());
}

TEST_F(CommandsTest, RememberFalseLeavesTheSettingsAlone) {
  start(plain_ledger());
  ASSERT_TRUE(invoke("open_ledger", R"({"path": ")" + other_ledger().string() + R"(", "remember": false})").ok());
  EXPECT_FALSE(fs::exists(data() / "config.json"));
  ASSERT_TRUE(invoke("open_ledger", R"({"path": ")" + plain_ledger().string() + R"(", "remember": null})").ok());
  EXPECT_EQ(read_config()["ledger"], plain_ledger().string());
}

TEST_F(CommandsTest, OpeningTheOpenLedgerAgainOnlyRefreshesTheConnection) {
  start(plain_ledger());
  const std::string token = own_record(plain_ledger())->token;
  auto info = open_ledger(state_, runtime_, plain_ledger(), false);
  ASSERT_TRUE(info.ok()) << info.error().display();
  auto record = own_record(plain_ledger());
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->token, token);
  EXPECT_FALSE(record->closed_at.has_value());  // no close, no stamp
  EXPECT_EQ(db::meta_get(**state_.ledger_db.lock(), "sync.closed_stamp").value(), std::nullopt);
  EXPECT_TRUE(stacks_empty());
  EXPECT_FALSE(state_.lock_lost.load());
}

// The open ledger chosen under another spelling is the same ledger: it is reopened, not taken
// for another one whose lock record this process would find holding it.
TEST_F(CommandsTest, TheOpenLedgerSpeltAnotherWayIsReopened) {
  start(plain_ledger());
  const std::string token = own_record(plain_ledger())->token;
  const std::string books = plain_ledger().parent_path().string();
  const std::string spellings[] = {books + "/./family.db", books + "//family.db", books + "/../books/family.db"};
  for (const std::string& spelt : spellings) {
    SCOPED_TRACE(spelt);
    auto answer = invoke("open_ledger", R"({"path": ")" + spelt + R"("})");
    ASSERT_TRUE(answer.ok()) << answer.error().display();
    EXPECT_EQ(nlohmann::json::parse(*answer)["path"], plain_ledger().string());
    auto record = own_record(plain_ledger());
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->token, token);
    EXPECT_FALSE(record->closed_at.has_value());  // no close ran
    EXPECT_EQ(**state_.ledger_path.lock(), plain_ledger().string());
    EXPECT_EQ(read_config()["ledger"], plain_ledger().string());
  }
}

// A synced ledger keeps its working copy: the copy's place is made from the spelling it has.
TEST_F(CommandsTest, TheOpenSyncedLedgerSpeltAnotherWayKeepsItsWorkingCopy) {
  fs::create_directories(synced_ledger().parent_path());
  { ASSERT_TRUE(db::open_file(synced_ledger().string()).ok()); }
  start(synced_ledger());
  const std::string working = **state_.working_path.lock();
  const std::string spelt = synced_ledger().parent_path().string() + "/./family.db";
  auto answer = invoke("open_ledger", R"({"path": ")" + spelt + R"(", "remember": false})");
  ASSERT_TRUE(answer.ok()) << answer.error().display();
  EXPECT_EQ(**state_.working_path.lock(), working);
  EXPECT_EQ(**state_.ledger_path.lock(), synced_ledger().string());
  EXPECT_FALSE(own_record(synced_ledger())->closed_at.has_value());
}

TEST_F(CommandsTest, AHeldLedgerIsRefusedAndTheOpenOneStays) {
  start(plain_ledger());
  place_other(other_ledger(), "Office PC");
  auto info = open_ledger(state_, runtime_, other_ledger(), true);
  ASSERT_FALSE(info.ok());
  EXPECT_EQ(info.error().display().rfind("This ledger is open on Office PC", 0), 0u);
  EXPECT_EQ(**state_.ledger_path.lock(), plain_ledger().string());
  EXPECT_EQ((*state_.ledger_db.lock())->file_name(), plain_ledger().string());
  EXPECT_FALSE(own_record(plain_ledger())->closed_at.has_value());
  EXPECT_FALSE(fs::exists(data() / "config.json"));
}

TEST_F(CommandsTest, TheBlockedLedgerIsClaimedLikeAnyOther) {
  place_other(plain_ledger(), "Office PC");
  start(plain_ledger());
  auto info = open_ledger(state_, runtime_, plain_ledger(), true);
  ASSERT_FALSE(info.ok());  // never opened behind its holder's back
  EXPECT_EQ(info.error().display().rfind("This ledger is open on Office PC", 0), 0u);
  EXPECT_TRUE((**state_.open_problem.lock()).has_value());
  EXPECT_EQ((*state_.ledger_db.lock())->file_name(), "");
}

TEST_F(CommandsTest, ASettingsFileThatCannotBeWrittenFailsAfterTheSwitch) {
  start(plain_ledger());
  fs::create_directories(data() / "config.json");
  auto answer = invoke("open_ledger", R"({"path": ")" + other_ledger().string() + R"("})");
  ASSERT_FALSE(answer.ok());
  auto info = current_ledger_info(state_);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->path, other_ledger().string());
}

TEST_F(CommandsTest, ASyncedLedgerIsReportedSettledWhileTheWatcherStillChecksIt) {
  start(plain_ledger());
  { ASSERT_TRUE(db::open_file(synced_ledger().string()).ok()); }
  auto info = open_ledger(state_, runtime_, synced_ledger(), false);
  ASSERT_TRUE(info.ok()) << info.error().display();
  EXPECT_TRUE(info->settled);
  EXPECT_FALSE(state_.settled.load());
}

TEST_F(CommandsTest, AMissingPathIsTheContractsText) {
  start(plain_ledger());
  auto answer = invoke("open_ledger", "{}");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().display().rfind("invalid args `path` for command `open_ledger`: ", 0), 0u)
      << answer.error().display();
}

// ---- retry and take over ----

TEST_F(CommandsTest, RetryingAStillHeldLedgerReportsTheNewRefusal) {
  place_other(plain_ledger(), "Office PC");
  start(plain_ledger());
  place_other(plain_ledger(), "Laptop");
  fs::remove(ledger_sync::lock_file_path(plain_ledger(), "Office PC"));
  auto answer = invoke("retry_ledger", "{}");
  ASSERT_TRUE(answer.ok()) << answer.error().display();
  auto info = nlohmann::json::parse(*answer);
  EXPECT_EQ(info["blocked_kind"], "in_use");
  EXPECT_NE(info["blocked"].get<std::string>().find("Laptop"), std::string::npos);
  EXPECT_NE((**state_.open_problem.lock())->message.find("Laptop"), std::string::npos);
  EXPECT_EQ((*state_.ledger_db.lock())->file_name(), "");
}

TEST_F(CommandsTest, RetryingAfterTheHolderClosedOpensTheLedger) {
  place_other(plain_ledger(), "Office PC");
  start(plain_ledger());
  fs::remove(ledger_sync::lock_file_path(plain_ledger(), "Office PC"));
  auto info = reopen_ledger(state_, runtime_, false);
  ASSERT_TRUE(info.ok()) << info.error().display();
  EXPECT_FALSE(info->blocked.has_value());
  EXPECT_FALSE((**state_.open_problem.lock()).has_value());
  EXPECT_EQ((*state_.ledger_db.lock())->file_name(), plain_ledger().string());
  EXPECT_TRUE(stacks_empty());
}

TEST_F(CommandsTest, TakingOverOpensTheLedgerSettledWithATakenOverRecord) {
  place_other(plain_ledger(), "Office PC");
  start(plain_ledger());
  auto answer = invoke("take_over_ledger", "{}");
  ASSERT_TRUE(answer.ok()) << answer.error().display();
  EXPECT_TRUE(nlohmann::json::parse(*answer)["blocked"].is_null());
  EXPECT_TRUE(state_.settled.load());
  EXPECT_FALSE(state_.lock_lost.load());
  EXPECT_TRUE(own_record(plain_ledger())->took_over);
  EXPECT_TRUE(ledger_sync::read_lock_file(ledger_sync::lock_file_path(plain_ledger(), "Office PC")).has_value());
  EXPECT_TRUE(stacks_empty());
}

// ---- release_for_update ----

TEST_F(CommandsTest, ReleasingClosesTheLedgerAndCanBeRepeated) {
  start(plain_ledger());
  ASSERT_EQ(*invoke("release_for_update", "{}"), "null");
  EXPECT_EQ((*state_.ledger_db.lock())->file_name(), "");
  EXPECT_TRUE(own_record(plain_ledger())->closed_at.has_value());
  EXPECT_FALSE((**state_.ledger_lock.lock()).has_value());
  EXPECT_EQ(*invoke("release_for_update", "{}"), "null");
  EXPECT_EQ(**state_.ledger_path.lock(), plain_ledger().string());
}

// ---- ledger_info ----

TEST(LedgerInfoForm, TheRecordIsWrittenWithItsSeventeenKeysInOrder) {
  LedgerInfo info;
  info.path = "/books/family.db";
  info.blocked = "This ledger is open on Office PC (since 3/7 2:05 PM). Close Tessary there, or take it over here.";
  info.blocked_kind = "in_use";
  info.conflicts = {"family (Ann's conflicted copy 2025-03-01).db"};
  info.home_currency = "USD";
  info.home_symbol = "$";
  info.schema_version = 47;
  info.rates = {RateQuote{"EUR", "2025-03-01", 0.925}, RateQuote{"ILS", std::nullopt, std::nullopt}};
  info.backups_dir = "/books/backups";
  info.version = "0.3.62";
  info.built = "2025-03-01T17:15:00+00:00";
  std::string golden = read_file(fs::path(TESSARY_SOURCE_DIR "/tests/desktop/golden/ledger_info.json"));
  while (!golden.empty() && golden.back() == '\n') golden.pop_back();
  EXPECT_EQ(*payloads::write(payloads::write_record(info)), golden);
}

TEST_F(CommandsTest, TheStatusCarriesTheAppStateFlagsAndTheBlockedLedgersFile) {
  place_other(plain_ledger(), "Office PC");
  start(plain_ledger());
  auto answer = invoke("ledger_info", "{}");
  ASSERT_TRUE(answer.ok()) << answer.error().display();
  auto info = nlohmann::ordered_json::parse(*answer);
  auto golden = nlohmann::ordered_json::parse(read_file(fs::path(TESSARY_SOURCE_DIR "/tests/desktop/golden/ledger_info.json")));
  std::vector<std::string> keys, golden_keys;
  for (auto& [k, v] : info.items()) keys.push_back(k);
  for (auto& [k, v] : golden.items()) golden_keys.push_back(k);
  EXPECT_EQ(keys, golden_keys);
  EXPECT_EQ(info["path"], plain_ledger().string());
  EXPECT_EQ(info["blocked_kind"], "in_use");
  EXPECT_EQ(info["lock_lost"], true);
  EXPECT_EQ(info["transactions"], 0);
  EXPECT_EQ(info["home_currency"], "USD");
  EXPECT_EQ(info["backups_dir"], (plain_ledger().parent_path() / "backups").string());
  EXPECT_TRUE(info["last_backup"].is_null());
  EXPECT_TRUE(info["built"].is_string());
}

TEST_F(CommandsTest, RatesListEachForeignCurrencyInUseWithItsNewestRate) {
  start(plain_ledger());
  auto db = state_.ledger_db.lock();
  ASSERT_TRUE((*db)->exec_batch(
      "INSERT INTO accounts (id, name, kind, currency, created_at, modified_at) VALUES "
      "('a1', 'Euro cash', 'cash', 'EUR', 'x', 'x'), ('a2', 'Shekels', 'checking', 'ILS', 'x', 'x'), "
      "('a3', 'Trip', 'expense', 'GBP', 'x', 'x'), ('a4', 'Home', 'checking', 'USD', 'x', 'x');"
      "INSERT INTO rates (base, quote, date, rate_e9) VALUES ('USD', 'EUR', '2025-02-01', 900000000), "
      "('USD', 'EUR', '2025-03-01', 925000000), ('EUR', 'USD', '2025-04-01', 1);").ok());
  auto rates = current_fx_rates(**db);
  ASSERT_TRUE(rates.ok()) << rates.error().display();
  ASSERT_EQ(rates->size(), 2u);  // GBP is only an expense category's currency
  EXPECT_EQ((*rates)[0].currency, "EUR");
  EXPECT_EQ((*rates)[0].as_of, std::optional<std::string>("2025-03-01"));
  EXPECT_EQ((*rates)[0].rate, std::optional<double>(0.925));
  EXPECT_EQ((*rates)[1].currency, "ILS");
  EXPECT_FALSE((*rates)[1].rate.has_value());
}

// ---- a second process ----

// The child holds the ledger the way a second running program does; the parent starts up,
// finds it held, takes it over, and the child then finds its lock taken.
TEST_F(CommandsTest, ASecondProcessIsRefusedTakesOverAndTheFirstSeesItsLockLost) {
  const fs::path ledger = plain_ledger();
  int to_child[2], to_parent[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(to_parent), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ClaimResult claim = claim_ledger(ledger, false);
    char ready = claim.lock ? 'y' : 'n';
    (void)!write(to_parent[1], &ready, 1);
    char go = 0;
    (void)!read(to_child[0], &go, 1);
    auto kept = ledger_sync::check_lock_kept(*claim.lock);
    _exit(kept.ok() && !*kept ? 0 : 1);
  }
  char ready = 0;
  ASSERT_EQ(read(to_parent[0], &ready, 1), 1);
  ASSERT_EQ(ready, 'y');

  start(ledger);
  ASSERT_TRUE((**state_.open_problem.lock()).has_value());
  EXPECT_EQ((**state_.open_problem.lock())->kind, "in_use");
  auto taken = reopen_ledger(state_, runtime_, true);
  ASSERT_TRUE(taken.ok()) << taken.error().display();
  EXPECT_FALSE(taken->blocked.has_value());

  char go = 'g';
  ASSERT_EQ(write(to_child[1], &go, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the first process did not see its lock taken";
}

}  // namespace
}  // namespace tessary::desktop
