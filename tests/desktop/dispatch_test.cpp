// The command road: name matching, argument failures, tasks, the ledger lock and its poisoning,
// blocking jobs and the exit handling.
#include "apps/desktop/dispatch.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "apps/desktop/ledger/close.h"
#include "apps/desktop/commands/system.h"
#include "core/ledger_sync/locks.h"
#include "core/base/platform.h"
#include "tests/desktop/support/fake_responder.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop {
namespace {

using testing::FakeResponder;
using testing::RecordingShell;
using testing::Reply;

// ---- a table of test commands beside the real ones ----

std::atomic<int> g_inside{0};      // tasks inside their ledger work right now
std::atomic<int> g_most_inside{0}; // the most that ever were at once

Result<std::string> touch_ledger(Call& call) {
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  int now = ++g_inside;
  int seen = g_most_inside.load();
  while (now > seen && !g_most_inside.compare_exchange_weak(seen, now)) {
  }
  TRY(db->exec_batch("CREATE TABLE IF NOT EXISTS touches(n INTEGER); INSERT INTO touches VALUES (1);"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  --g_inside;
  return payloads::write_null();
}

Result<std::string> explode(Call& call) {
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  throw std::runtime_error("boom");
}

Result<std::string> progress(Call& call) {
  ASSIGN_OR_RETURN(std::uint32_t channel, call.args.channel("progress"));
  call.context.shell.send_channel(channel, payloads::Json::array({1, nullptr}));
  return payloads::write_null();
}

constexpr std::array<CommandEntry, 5> kTestCommands = {{
    {"explode", Mode::Task, explode},
    {"path_exists", Mode::Window, cmd_path_exists},
    {"progress", Mode::Task, progress},
    {"take_opened_file", Mode::Task, cmd_take_opened_file},
    {"touch_ledger", Mode::Task, touch_ledger},
}};

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open_initial_ledger(state_, std::nullopt).ok());
    g_inside = 0;
    g_most_inside = 0;
  }

  // Sends one call through `table` (the real one when empty) and waits for its reply.
  // Nothing when the dispatcher did not handle the name.
  std::optional<Reply> call(const std::string& name, payloads::Payload payload,
                            std::span<const CommandEntry> table = command_table()) {
    auto responder = start(name, std::move(payload), table);
    if (!responder) return std::nullopt;
    auto reply = responder->wait();
    EXPECT_TRUE(reply.has_value()) << name << " gave no reply";
    return reply;
  }
  std::shared_ptr<FakeResponder> start(const std::string& name, payloads::Payload payload,
                                       std::span<const CommandEntry> table) {
    auto responder = std::make_shared<FakeResponder>();
    Invocation inv{name, std::move(payload), ReplyHandle(responder)};
    if (!dispatch_with(table, context_, inv)) return nullptr;
    return responder;
  }
  static payloads::InJson args(const char* json) { return payloads::InJson::parse(json); }

  AppState state_;
  Runtime runtime_{4, 2};
  RecordingShell shell_;
  CommandContext context_{state_, runtime_, shell_};
};

TEST_F(DispatchTest, TableHoldsEveryNameOnceInItsForm) {
  std::set<std::string_view> seen;
  const std::regex form("[a-z][a-z_]{3,25}");
  for (const CommandEntry& e : command_table()) {
    SCOPED_TRACE(std::string(e.name));
    EXPECT_TRUE(std::regex_match(std::string(e.name), form));
    EXPECT_TRUE(seen.insert(e.name).second) << "twice";
  }
  EXPECT_EQ(seen.size(), 217u);
  const std::set<std::string_view> window = {"set_sidebar_shown", "send_feedback", "default_statements_dir",
                                             "preview_statement", "list_pdfs", "open_path",
                                             "path_exists", "open_help", "open_quicken_guide"};
  for (const CommandEntry& e : command_table()) {
    EXPECT_EQ(e.mode == Mode::Window, window.count(e.name) == 1) << e.name;
  }
}

TEST_F(DispatchTest, NamesMatchOnlyByteForByte) {
  // Names outside the table are left to the shell's "Command {} not found".
  for (const char* name : {"Undo", "undo ", "", "path_exists ", "PATH_EXISTS", "pending_countz"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(call(name, args("{}")).has_value());
  }
  EXPECT_EQ(command_not_found_text("Undo"), "Command Undo not found");
  EXPECT_TRUE(call("path_exists", args(R"({"path":"/"})")).has_value());
}

TEST_F(DispatchTest, ArgumentFailuresHaveTheirExactTexts) {
  struct Row {
    const char* name;
    const char* command;
    payloads::Payload payload;
    const char* want;
  };
  const std::vector<Row> rows = {
      {"missing key", "path_exists", args("{}"),
       "invalid args `path` for command `path_exists`: command path_exists missing required key path"},
      {"other spelling", "path_exists", args(R"({"Path":"/"})"),
       "invalid args `path` for command `path_exists`: command path_exists missing required key path"},
      {"null text", "path_exists", args(R"({"path":null})"),
       "invalid args `path` for command `path_exists`: invalid type: null, expected a string"},
      {"number for text", "path_exists", args(R"({"path":7})"),
       "invalid args `path` for command `path_exists`: invalid type: integer `7`, expected a string"},
      {"not an object", "path_exists", args("[1]"),
       "invalid args `path` for command `path_exists`: command path_exists missing required key path"},
      {"bytes payload", "path_exists", std::vector<std::uint8_t>{1, 2},
       "invalid args `path` for command `path_exists`: command path_exists expected a value for key path but "
       "the IPC call used a bytes payload"},
      {"channel missing", "progress", args("{}"),
       "invalid args `progress` for command `progress`: command progress missing required key progress"},
      {"channel without prefix", "progress", args(R"({"progress":"7"})"),
       "invalid args `progress` for command `progress`: invalid channel value `7`, expected a string in the "
       "`__CHANNEL__:ID` format"},
      {"channel without number", "progress", args(R"({"progress":"__CHANNEL__:x"})"),
       "invalid args `progress` for command `progress`: invalid channel value `__CHANNEL__:x`, expected a "
       "string in the `__CHANNEL__:ID` format"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto reply = call(row.command, row.payload, kTestCommands);
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->body, row.want);
  }
}

TEST_F(DispatchTest, CommandsAnswerOnceWithJson) {
  auto exists = call("path_exists", args(R"({"path":"/","extra":1})"), kTestCommands);
  ASSERT_TRUE(exists && exists->ok);
  EXPECT_EQ(exists->body, "false");  // a folder is not a file
  EXPECT_EQ(exists->answers, 1);

  // A command that reads nothing runs on a bytes payload.
  auto taken = call("take_opened_file", std::vector<std::uint8_t>{0xff}, kTestCommands);
  ASSERT_TRUE(taken && taken->ok);
  EXPECT_EQ(taken->body, "null");

  auto sent = call("progress", args(R"({"progress":"__CHANNEL__:12"})"), kTestCommands);
  ASSERT_TRUE(sent && sent->ok);
  std::lock_guard<std::mutex> hold(shell_.mutex);
  EXPECT_EQ(shell_.events, std::vector<std::string>{"channel 12 [1,null]"});
}

TEST_F(DispatchTest, LedgerCommandsSerialise) {
  auto first = start("touch_ledger", args("{}"), kTestCommands);
  auto second = start("touch_ledger", args("{}"), kTestCommands);
  auto third = start("touch_ledger", args("{}"), kTestCommands);
  for (auto* r : {first.get(), second.get(), third.get()}) {
    auto reply = r->wait();
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->ok) << reply->body;
  }
  EXPECT_EQ(g_most_inside.load(), 1);
  auto db = lock_ledger(state_);
  ASSERT_TRUE(db.ok());
  auto count = (*db)->query_one("SELECT COUNT(*) FROM touches", db::read_int0);
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(*count, 3);
}

TEST_F(DispatchTest, FailingTaskPoisonsTheLedgerLockForGood) {
  auto boom = call("explode", args("{}"), kTestCommands);
  ASSERT_TRUE(boom.has_value());
  EXPECT_FALSE(boom->ok);
  EXPECT_EQ(boom->body, "command explode failed: boom");

  for (int i = 0; i < 2; ++i) {
    auto later = call("touch_ledger", args("{}"), kTestCommands);
    ASSERT_TRUE(later.has_value());
    EXPECT_FALSE(later->ok);
    EXPECT_EQ(later->body, "poisoned lock: another task failed inside");
  }
  // Synchronous commands and other slots go on working.
  auto exists = call("path_exists", args(R"({"path":"/"})"), kTestCommands);
  ASSERT_TRUE(exists && exists->ok);
  auto taken = call("take_opened_file", args("{}"), kTestCommands);
  ASSERT_TRUE(taken && taken->ok);

}

TEST_F(DispatchTest, ExitLetsTheLockHoldGoWhetherOrNotItCloses) {
  for (bool poisoned : {false, true}) {
    SCOPED_TRACE(poisoned ? "close skipped" : "closed");
    AppState state;
    testing::TempDir dir;
    const std::string file = dir.file("ledger.db");
    ASSERT_TRUE(open_initial_ledger(state, file).ok());
    auto hold = ledger_sync::take_lock(file, false, platform::now(), "this-computer");
    ASSERT_TRUE(hold.ok()) << hold.error().display();
    const auto lock_file = ledger_sync::lock_file_path(file, "this-computer");
    ASSERT_TRUE(std::filesystem::exists(lock_file));
    **state.ledger_lock.lock() = std::move(*hold);
    CommandContext context{state, runtime_, shell_};
    if (poisoned) {
      std::thread([&] {  // a thread that fails while it holds the connection
        try {
          auto db = state.ledger_db.lock();
          throw std::runtime_error("fault");
        } catch (const std::exception&) {
        }
      }).join();
      ASSERT_TRUE(state.ledger_db.poisoned());
    }
    on_run_event(context, RunEvent::Exit);
    // A full close leaves the record marked closed; a skipped close lets the hold delete it.
    auto record = ledger_sync::read_lock_file(lock_file);
    if (poisoned) {
      EXPECT_FALSE(record.has_value());
    } else {
      ASSERT_TRUE(record.has_value());
      EXPECT_TRUE(record->closed_at.has_value());
    }
    EXPECT_FALSE((**state.ledger_lock.lock()).has_value());
  }
}

TEST_F(DispatchTest, LedgerCommandsFailOnceTheExitHasBegun) {
  testing::TempDir dir;
  const std::string file = dir.file("ledger.db");
  ASSERT_TRUE(open_initial_ledger(state_, file).ok());
  ASSERT_TRUE(call("touch_ledger", args("{}"), kTestCommands)->ok);

  on_run_event(context_, RunEvent::Ready);  // ignored
  ASSERT_TRUE(call("touch_ledger", args("{}"), kTestCommands)->ok);

  on_run_event(context_, RunEvent::Exit);
  auto late = call("touch_ledger", args("{}"), kTestCommands);
  ASSERT_TRUE(late.has_value());
  EXPECT_FALSE(late->ok);
  EXPECT_EQ(late->body, kExitingText);

  // What the commands wrote before is in the file; the connection left behind is not it.
  auto reopened = db::open_file(file);
  ASSERT_TRUE(reopened.ok());
  auto count = reopened->query_one("SELECT COUNT(*) FROM touches", db::read_int0);
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(*count, 2);
  auto db = state_.ledger_db.lock();
  ASSERT_TRUE(db.ok());
  EXPECT_EQ((*db)->file_name(), "");
}

TEST_F(DispatchTest, ExitWaitsForTheCommandThatHoldsTheLedger) {
  testing::TempDir dir;
  const std::string file = dir.file("ledger.db");
  ASSERT_TRUE(open_initial_ledger(state_, file).ok());
  auto running = start("touch_ledger", args("{}"), kTestCommands);
  while (g_inside.load() == 0 && g_most_inside.load() == 0) std::this_thread::yield();
  on_run_event(context_, RunEvent::Exit);  // waits for the command's lock, then closes
  auto reply = running->wait();
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->ok) << reply->body;
  auto reopened = db::open_file(file);
  ASSERT_TRUE(reopened.ok());
  auto count = reopened->query_one("SELECT COUNT(*) FROM touches", db::read_int0);
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(*count, 1);
}

TEST_F(DispatchTest, BlockingJobsGiveValueOrJoinFailure) {
  auto value = runtime_.run_blocking<int>([]() -> Result<int> { return 42; });
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, 42);

  auto refused = runtime_.run_blocking<int>([]() -> Result<int> { return CoreError::invalid("no rates"); });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "no rates");

  auto panicked = runtime_.run_blocking<int>([]() -> Result<int> { throw std::runtime_error("bad \"rate\""); });
  ASSERT_FALSE(panicked.ok());
  EXPECT_TRUE(std::regex_match(panicked.error().display(),
                               std::regex(R"(task \d+ panicked with message "bad \\"rate\\"")")))
      << panicked.error().display();

  auto bare = runtime_.run_blocking<int>([]() -> Result<int> { throw 7; });
  ASSERT_FALSE(bare.ok());
  EXPECT_TRUE(std::regex_match(bare.error().display(), std::regex(R"(task \d+ panicked)")))
      << bare.error().display();
}

TEST_F(DispatchTest, WorkerConnectionOpensTheWorkingFile) {
  EXPECT_FALSE(open_worker_connection(state_).ok());  // in memory: no file to share

  testing::TempDir dir;
  ASSERT_TRUE(open_initial_ledger(state_, dir.file("ledger.db")).ok());
  auto worker = open_worker_connection(state_);
  ASSERT_TRUE(worker.ok()) << worker.error().display();
  EXPECT_EQ(worker->file_name(), dir.file("ledger.db"));
}

TEST_F(DispatchTest, DateReaderTexts) {
  struct Row {
    const char* text;
    const char* want;  // nullptr: reads
  };
  const Row rows[] = {
      {"2024-01-15", nullptr},      {"2024-1-5", nullptr},
      {"2024-01", "premature end of input"},
      {"2024-01-15x", "trailing input"},
      {"2024-02-30", "input is out of range"},
      {"2024-13-01", "input is out of range"},
      {"2024/01/15", "input contains invalid characters"},
      {"", "premature end of input"},
      {"x2024-01-15", "input contains invalid characters"},
      {"2024-02-29", nullptr},
      {"2023-02-29", "input is out of range"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto d = date_error_to_string(row.text);
    if (row.want == nullptr) {
      EXPECT_TRUE(d.ok());
    } else {
      ASSERT_FALSE(d.ok());
      EXPECT_EQ(d.error().display(), row.want);
    }
  }
}

TEST(TaskTexts, BankLinkFailures) {
  EXPECT_EQ(error_with_detail_text("", "the bank did not answer"), "the bank did not answer");
  EXPECT_EQ(error_with_detail_text("ITEM_LOGIN_REQUIRED", "log in again"), "log in again (ITEM_LOGIN_REQUIRED)");
  auto none = require_public_token(std::nullopt);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().display(), "no public token came back");
  EXPECT_EQ(*require_public_token(std::string("public-1")), "public-1");
}

}  // namespace
}  // namespace tessary::desktop
