#include "core/connect/simplefin/sync.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core/connect/link_accounts.h"
#include "tests/core/connect/queue_fixture.h"
#include "tests/support/https_server.h"
#include "tests/support/scoped_env.h"

namespace tessary::connect::testing {
namespace {

using nlohmann::json;
using simplefin::decimal_to_minor;

// Unix seconds of noon UTC on a day, so that the local day is the same in the test's zone.
std::int64_t noon(int y, unsigned m, unsigned d) {
  const auto day = std::chrono::sys_days(std::chrono::year{y} / m / d) + std::chrono::hours(12);
  return std::chrono::duration_cast<std::chrono::seconds>(day.time_since_epoch()).count();
}

// A fake Bridge on 127.0.0.1 answering whatever `answer_` holds (status 0: the request fails).
class SimplefinSyncTest : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    server_.routes().Get("/sf/accounts", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> hold(mutex_);
      start_dates_.push_back(std::stoll(req.get_param_value("start-date")));
      res.status = status_;
      res.set_content(answer_.dump(), "application/json");
    });
    server_.start();
    ca_.emplace("TESSARY_SERVICES_CA_FILE", server_.ca_file());
    url_ = "https://user:pw@127.0.0.1:" + std::to_string(server_.port()) + "/sf";
  }
  static json account(const std::string& id, const std::string& name, json transactions,
                      const std::string& currency = "USD") {
    return json{{"id", id},
                {"name", name},
                {"currency", currency},
                {"balance", "100.25"},
                {"available-balance", "-1,234.50"},
                {"balance-date", noon(2024, 3, 5)},
                {"org", {{"name", "First Bank"}}},
                {"transactions", transactions}};
  }
  static json txn(const std::string& id, std::int64_t posted, const std::string& amount,
                  const std::string& description = "CORNER BAKERY") {
    return json{{"id", id}, {"posted", posted}, {"amount", amount}, {"description", description}};
  }
  simplefin::SyncOutcome run() { return simplefin::sync(db_, url_); }

  tessary::testing::FakeServer server_;
  std::optional<tessary::testing::ScopedEnv> ca_;
  tessary::testing::ScopedEnv tz_{"TZ", "UTC"};
  std::string url_;
  std::mutex mutex_;
  int status_ = 200;
  json answer_ = json{{"errors", json::array()}, {"accounts", json::array()}};
  std::vector<std::int64_t> start_dates_;
};

TEST_F(SimplefinSyncTest, NewAccountsWaitUnmappedAndMappedOnesQueueOrClear) {
  const std::string open = entry(checking_, "2024-03-04", -1500, electric_);
  entry(checking_, "2024-03-20", -1, electric_);
  answer_["accounts"] = json::array(
      {account("A9", "Checking",
               json::array({txn("T1", noon(2024, 3, 13), "-2.50"), txn("old", noon(2024, 3, 12), "-3"),
                            txn("clear", noon(2024, 3, 4), "-15.00"), txn("held", 0, "-9")})),
       account("B1", "First Bank Savings", json::array({txn("x", noon(2024, 3, 13), "1")}), "https://x.test/cur")});
  simplefin::SyncOutcome first = run();
  EXPECT_EQ(first.result.label, "SimpleFIN");
  EXPECT_EQ(first.result.unmapped, 5u);
  EXPECT_FALSE(first.result.error);
  EXPECT_EQ(opt_text("SELECT name FROM link_accounts WHERE source_account_id = ?1", "A9"), "First Bank · Checking");
  EXPECT_EQ(opt_text("SELECT name FROM link_accounts WHERE source_account_id = ?1", "B1"), "First Bank Savings");
  EXPECT_EQ(opt_text("SELECT bank_currency FROM link_accounts WHERE source_account_id = ?1", "B1"), std::nullopt);
  EXPECT_EQ(opt_text("SELECT bank_as_of FROM link_accounts WHERE source_account_id = ?1", "A9"),
            "2024-03-05T12:00:00+00:00");
  EXPECT_EQ(count("SELECT bank_current FROM link_accounts WHERE source_account_id = 'A9'"), 10025);
  EXPECT_EQ(count("SELECT COUNT(*) FROM link_accounts WHERE bank_available IS NULL"), 2);

  // Mapping after an unmapped first run: the next run is a later run, 10 days before the last.
  ASSERT_TRUE(set_link(db_, "simplefin", "A9", checking_, true).ok());
  simplefin::SyncOutcome second = run();
  EXPECT_EQ(second.result.added, 3u) << "a later run has no cut-off";
  EXPECT_EQ(second.counts.linked, 1u);
  EXPECT_EQ(second.counts.queued, 2u);
  EXPECT_EQ(second.result.pending_at_bank, 1u);
  EXPECT_EQ(opt_text("SELECT status FROM postings WHERE id = ?1", open), "c");
  EXPECT_EQ(count("SELECT amount FROM pending_txns WHERE native_id = 'A9:T1'"), -250);
  EXPECT_EQ(run().result.already, 1u) << "only the cleared one is recorded; the queued ones wait";
}

TEST_F(SimplefinSyncTest, AFailedDownloadMakesTheNextRunAFirstRunWithItsCutOff) {
  entry(checking_, "2024-03-20", -1, electric_);
  ASSERT_TRUE(db_.execute("INSERT INTO link_accounts (source, item_label, source_account_id, name, account_id, enabled) "
                          "VALUES ('simplefin', 'simplefin', 'A9', 'Checking', ?1, 1)",
                          checking_)
                  .ok());
  status_ = 500;
  simplefin::SyncOutcome failed = run();
  ASSERT_TRUE(failed.result.error);
  EXPECT_EQ(failed.result.error->find("user:pw"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_state WHERE source = 'simplefin' AND last_error IS NOT NULL"), 1);

  status_ = 200;
  answer_["accounts"] = json::array({account(
      "A9", "Checking", json::array({txn("edge", noon(2024, 3, 13), "-2"), txn("old", noon(2024, 3, 12), "-3")}))});
  simplefin::SyncOutcome first = run();
  EXPECT_EQ(first.result.older, 1u);
  EXPECT_EQ(first.result.added, 1u);
  const auto today = std::chrono::sys_days(ledger::today_local());
  EXPECT_EQ(start_dates_.back(), simplefin::local_midnight(std::chrono::year_month_day(today - std::chrono::days(60))));
}

TEST_F(SimplefinSyncTest, AFailedStoreRollsBackAndRecordsItsError) {
  ASSERT_TRUE(db_.execute("INSERT INTO link_accounts (source, item_label, source_account_id, name, account_id, enabled) "
                          "VALUES ('simplefin', 'simplefin', 'A9', 'Checking', ?1, 1)",
                          checking_)
                  .ok());
  // An amount beyond the register's range is refused: the whole store goes.
  answer_["accounts"] = json::array({account(
      "A9", "Checking", json::array({txn("ok", noon(2024, 3, 13), "-2"), txn("huge", noon(2024, 3, 13), "-90000000000000000")}))});
  simplefin::SyncOutcome out = run();
  ASSERT_TRUE(out.result.error);
  EXPECT_EQ(out.result.added, 0u);
  EXPECT_EQ(out.counts, simplefin::StoreCounts{});
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_state WHERE source = 'simplefin' AND last_error IS NOT NULL"), 1);
}

TEST_F(SimplefinSyncTest, ServerErrorsAreTheResultsErrorAndDemoAccountsGo) {
  answer_ = json{{"errors", json::array({"Bank A is down", "Bank B wants a login"})}, {"accounts", json::array()}};
  EXPECT_EQ(run().result.error, "Bank A is down; Bank B wants a login");
  EXPECT_EQ(opt_text("SELECT last_error FROM sync_state WHERE source = ?1", "simplefin"),
            "Bank A is down; Bank B wants a login");

  ASSERT_TRUE(db_.exec_batch("INSERT INTO link_accounts (source, item_label, source_account_id, name) VALUES "
                             "('simplefin', 'simplefin', 'd1', 'SimpleFIN Demo · Savings'), "
                             "('simplefin', 'simplefin', 'd2', 'simplefin demo checking')")
                  .ok());
  EXPECT_EQ(*simplefin::remove_demo_accounts(db_), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_state WHERE source = 'simplefin'"), 0);
  EXPECT_EQ(*simplefin::remove_demo_accounts(db_), 0);
}

TEST(SimplefinDecimals, TextsBecomeMinorUnits) {
  struct Row {
    const char* text;
    std::uint32_t units;
    std::optional<std::int64_t> want;
  };
  const Row rows[] = {
      {"-2.50", 2, -250}, {"1.005", 2, 101},      {"1.0049", 2, 100},         {"7.", 2, 700},
      {".5", 0, 1},       {" +3 ", 2, 300},       {"-1,234.50", 2, std::nullopt}, {"", 2, std::nullopt},
      {"-", 2, std::nullopt}, {".", 2, std::nullopt}, {"1e5", 2, std::nullopt}, {"1.2.3", 2, std::nullopt},
      {"1", 19, std::nullopt}, {"92233720368547759", 2, std::nullopt}, {"92233720368547758", 0, 92233720368547758},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(decimal_to_minor(row.text, row.units), row.want);
  }
}

}  // namespace
}  // namespace tessary::connect::testing
