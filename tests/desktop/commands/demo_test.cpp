// The demo ledger through the real command table: build_demo_ledger in a data folder of its own
// (the clean-up, the dated file, the user's files and config.json untouched), the job's refusal
// of a taken name, and a demo built for a fixed today answering every read the page makes.
#include "apps/desktop/commands/demo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/demo/build.h"
#include "core/demo/files.h"
#include "core/demo/marker.h"
#include "tests/desktop/support/commands_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop {
namespace {

namespace fs = std::filesystem;

// The demo, built for 2026-12-16 into the state's ledger file, in place of the small fixture.
class DemoCommandsTest : public testing::CommandsTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open_initial_ledger(state_, dir_.file("demo-20261216-090000.db")).ok());
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    auto built = demo::build_demo_ledger(**db, testing::ymd(2026, 12, 16), demo::kDemoSeed);
    ASSERT_TRUE(built.ok()) << built.error().display();
  }
  std::string account_id(const std::string& name) {
    return text("SELECT id FROM accounts WHERE name = ?1", name);
  }

  ::tessary::testing::TempDir dir_;
};

TEST_F(DemoCommandsTest, EveryReadOfThePageAnswers) {
  const std::string filter =
      R"({"from":"2026-01-01","to":"2026-12-16","account_ids":[],"category_ids":[],"include_separate":false})";
  struct Row {
    std::string name;
    std::string args;
  };
  std::vector<Row> rows = {
      {"ledger_info", "{}"},
      {"accounts", "{}"},
      {"categories", "{}"},
      {"categories_list", "{}"},
      {"payees_list", "{}"},
      {"undo_peek", "{}"},
      {"redo_peek", "{}"},
      {"schedules", "{}"},
      {"due_schedules", "{}"},
      {"pending_list", "{}"},
      {"pending_count", "{}"},
      {"pending_counts", "{}"},
      {"bank_balances", "{}"},
      {"bank_verdicts", "{}"},
      {"connect_status", "{}"},
      {"saved_reports", "{}"},
      {"credit_scores", "{}"},
      {"retirement_plan", "{}"},
      {"income_series", "{}"},
      {"resources_series", "{}"},
      {"allocation", "{}"},
      {"budget_month", R"({"month":"2026-12"})"},
      {"budget_year", R"({"year":2026})"},
      {"search_all", R"({"filter":{},"offset":0,"limit":50})"},
      {"rate_history", R"({"currency":"EUR","from":null,"to":"2026-12-16"})"},
      {"report_categories", R"({"filter":)" + filter + "}"},
      {"report_category_tree", R"({"filter":)" + filter + "}"},
      {"report_monthly", R"({"filter":)" + filter + "}"},
      {"report_portfolio", R"({"filter":)" + filter + "}"},
      {"report_payees", R"({"filter":)" + filter + R"(,"limit":40})"},
      {"report_net_worth", R"({"filter":)" + filter + R"(,"stepMonths":1})"},
      {"report_portfolio_series", R"({"filter":)" + filter + R"(,"stepMonths":1})"},
      {"report_rows", R"({"filter":)" + filter + R"(,"offset":0,"limit":500})"},
      {"report_grid", R"({"filter":)" + filter + R"(,"rows":"category","columns":"month","subcategories":true})"},
      {"loan_view", R"({"accountId":")" + account_id("Mortgage") + R"("})"},
  };
  for (const char* name : {"Chase Total Checking", "Bank of America Savings", "Citi Double Cash", "BBVA Madrid",
                           "Home", "Mortgage", "Company Pension"}) {
    rows.push_back({"register", R"({"accountId":")" + account_id(name) + R"(","offset":0,"limit":200,"filter":null})"});
  }
  for (const char* name : {"Schwab Brokerage", "Interactive Brokers", "Fidelity 401(k)"}) {
    rows.push_back({"invest_register", R"({"accountId":")" + account_id(name) +
                                           R"(","offset":0,"limit":200,"sort":null,"desc":null,"filter":null})"});
    rows.push_back({"round_trips", R"({"accountId":")" + account_id(name) + R"("})"});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name + " " + row.args);
    const auto reply = call(row.name, row.args);
    EXPECT_TRUE(reply.ok) << reply.body;
  }
  // The bank set-up stays out of a demo, and its downloads wait for review.
  EXPECT_EQ(ok_json("connect_status", "{}")["demo"], true);
  EXPECT_EQ(ok("pending_count", "{}"), "3");
  EXPECT_NE(ok("report_categories", R"({"filter":)" + filter + "}"), "[]") << "the year has spending";
}

class BuildDemoCommandTest : public testing::CommandsTest {
 protected:
  fs::path demo_dir() const { return local_.path() / "Tessary"; }

  ::tessary::testing::TempDir local_;
  ::tessary::testing::TempDir roaming_;
  ::tessary::testing::ScopedEnv local_env_{"LOCALAPPDATA", local_.path().string()};
  ::tessary::testing::ScopedEnv roaming_env_{"APPDATA", roaming_.path().string()};
};

TEST_F(BuildDemoCommandTest, BuildsADatedDemoBesideTheDefaultLedger) {
  fs::create_directories(demo_dir());
  std::ofstream(demo_dir() / "tessary.db") << "the user's own";
  std::ofstream(demo_dir() / "demo-budget.db") << "the user's own too";
  std::ofstream(demo_dir() / "demo-20200101-000000.db") << "an earlier build";
  std::ofstream(demo_dir() / "demo.lock") << "{}";

  const auto reply = ok_json("build_demo_ledger", "{}");
  ASSERT_TRUE(reply.is_string());
  const fs::path built = reply.get<std::string>();
  EXPECT_EQ(built.parent_path(), demo_dir());
  EXPECT_TRUE(demo::is_dated_demo_name(built.filename().string())) << built;
  EXPECT_TRUE(demo::file_carries_demo_mark(built));
  EXPECT_FALSE(fs::exists(built.string() + "-wal")) << "the job's connection is closed";

  EXPECT_TRUE(fs::exists(demo_dir() / "tessary.db"));
  EXPECT_TRUE(fs::exists(demo_dir() / "demo-budget.db"));
  EXPECT_FALSE(fs::exists(demo_dir() / "demo-20200101-000000.db"));
  EXPECT_FALSE(fs::exists(demo_dir() / "demo.lock"));
  EXPECT_TRUE(fs::is_empty(roaming_.path())) << "config.json is not written";
  // The open (in-memory) ledger is the fixture's, untouched.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 3);
}

TEST_F(BuildDemoCommandTest, TheOpenDemoLedgerSurvivesTheNextBuild) {
  const std::string open_path = (demo_dir() / "demo-20200101-000000.db").string();
  ASSERT_TRUE(open_initial_ledger(state_, open_path).ok());
  {
    auto lock = state_.ledger_path.lock();
    ASSERT_TRUE(lock.ok());
    **lock = open_path;
  }
  {
    auto lock = state_.working_path.lock();
    ASSERT_TRUE(lock.ok());
    **lock = open_path;
  }
  const auto reply = ok_json("build_demo_ledger", "{}");
  ASSERT_TRUE(reply.is_string());
  EXPECT_NE(reply.get<std::string>(), open_path);
  EXPECT_TRUE(fs::exists(open_path));
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE kind = 'checking'"), 0) << "the open ledger still answers";
}

TEST_F(BuildDemoCommandTest, TwoBuildsAtOnceNeverShareAFile) {
  // Both calls go in together; the second either finds the first still building and is refused,
  // or (on a slow start) runs after it with a file of its own.
  std::vector<std::shared_ptr<::tessary::testing::FakeResponder>> responders;
  for (int i = 0; i < 2; ++i) {
    auto responder = std::make_shared<::tessary::testing::FakeResponder>();
    Invocation inv{"build_demo_ledger", payloads::Payload(payloads::InJson::object()), ReplyHandle(responder)};
    ASSERT_TRUE(dispatch_with(command_table(), context_, inv));
    responders.push_back(responder);
  }
  std::vector<std::string> built;
  for (auto& responder : responders) {
    auto reply = responder->wait();
    ASSERT_TRUE(reply.has_value());
    if (reply->ok) {
      built.push_back(payloads::InJson::parse(reply->body).get<std::string>());
    } else {
      EXPECT_EQ(reply->body, "a demo ledger is being built already");
    }
  }
  ASSERT_FALSE(built.empty());
  if (built.size() == 2) EXPECT_NE(built[0], built[1]);
  for (const std::string& path : built) EXPECT_TRUE(demo::file_carries_demo_mark(path)) << path;
}

TEST_F(BuildDemoCommandTest, JobRefusesATakenName) {
  fs::create_directories(demo_dir());
  const fs::path taken = demo_dir() / "demo-20261216-090000.db";
  std::ofstream(taken) << "already here";
  auto job = run_demo_ledger_job(taken);
  ASSERT_FALSE(job.ok());
  EXPECT_EQ(job.error().display(), "a demo ledger named demo-20261216-090000.db exists already");
  std::ifstream in(taken);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "already here");
}

TEST(BuildDemoCommand, FolderThatCannotBeMadeFailsBeforeAnything) {
  ::tessary::testing::TempDir dir;
  std::ofstream(dir.path() / "plain-file") << "not a folder";
  ::tessary::testing::ScopedEnv local("LOCALAPPDATA", (dir.path() / "plain-file").string());
  const fs::path folder = demo_folder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  ASSERT_TRUE(ec) << "the folder must not be makeable for this test";
  AppState state;
  ASSERT_TRUE(open_initial_ledger(state, std::nullopt).ok());
  Runtime runtime{1, 1};
  ::tessary::testing::RecordingShell shell;
  CommandContext context{state, runtime, shell};
  auto responder = std::make_shared<::tessary::testing::FakeResponder>();
  Invocation inv{"build_demo_ledger", payloads::Payload(payloads::InJson::object()), ReplyHandle(responder)};
  ASSERT_TRUE(dispatch_with(command_table(), context, inv));
  auto reply = responder->wait();
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->body, "Not a directory (os error 20)");
}

TEST_F(BuildDemoCommandTest, DemoFolderIsTheDefaultLedgersFolder) {
  EXPECT_EQ(demo_folder(), demo_dir());
}

}  // namespace
}  // namespace tessary::desktop
