// statements_fetch through the real command table: the refusals before any work (links of another
// ledger, no keys, no links), the demo ledger's empty report, and one download on a ledger file
// through the worker job against a fake Plaid.
#include <gtest/gtest.h>

#include <mutex>

#include "apps/desktop/bank_links.h"
#include "apps/desktop/commands/statements.h"
#include "core/connect/credstore/store.h"
#include "tests/core/connect/stmtfile/pdf_maker.h"
#include "tests/desktop/support/fake_responder.h"
#include "tests/support/https_server.h"
#include "tests/support/memory_credstore.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::tessary::testing::ScopedEnv;

class StatementsFetchCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open_initial_ledger(state_, home_.file("ledger.tessary")).ok());
    plaid_.routes().Post(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> hold(mutex_);
      paths_.push_back(req.path);
      if (req.path == "/statements/list") {
        res.set_content(R"({"accounts":[{"account_id":"acc-1","account_name":"Checking","account_mask":"1234",)"
                        R"("statements":[{"statement_id":"st-1","year":2026,"month":6}]}]})",
                        "application/json");
      } else if (req.path == "/statements/download") {
        res.set_content(pdf_, "application/pdf");
      } else {
        res.set_content("{}", "application/json");
      }
    });
    plaid_.start();
    site_.emplace("TESSARY_PLAID_SITE", plaid_.base_url());
    ca_.emplace("TESSARY_SERVICES_CA_FILE", plaid_.ca_file());
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db::meta_set(**db, "statements.folder", folder_.string()).ok());
    ASSERT_TRUE(db::meta_set(**db, "connect.home", "1").ok());
  }
  void own(const std::string& key, const std::string& value) {
    store_.put(key + "@tessary", key, connect::credstore::encode_blob(value));
  }
  void meta(const std::string& key, const std::string& value) {
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db::meta_set(**db, key, value).ok());
  }
  ::tessary::testing::Reply call(bool force) {
    auto responder = std::make_shared<::tessary::testing::FakeResponder>();
    Invocation inv{"statements_fetch", payloads::InJson(json{{"force", force}}), ReplyHandle(responder)};
    EXPECT_TRUE(dispatch_with(command_table(), context_, inv));
    return responder->wait().value_or(::tessary::testing::Reply{});
  }

  const std::string pdf_ = tessary::testing::make_pdf({{"BT /F1 12 Tf 72 700 Td (June) Tj ET"}});
  ::tessary::testing::MemoryCredstore store_;
  ::tessary::testing::TempDir home_;
  fs::path folder_ = home_.path() / "Statements";
  ScopedEnv home_env_{"HOME", home_.path().string()};
  ScopedEnv profile_{"USERPROFILE", std::nullopt};
  ::tessary::testing::FakeServer plaid_;
  std::optional<ScopedEnv> site_, ca_;
  std::mutex mutex_;
  std::vector<std::string> paths_;
  AppState state_;
  Runtime runtime_{2, 2};
  ::tessary::testing::RecordingShell shell_;
  CommandContext context_{state_, runtime_, shell_};
};

TEST_F(StatementsFetchCommandTest, RefusesBeforeAnyWork) {
  auto reply = call(false);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, "No Plaid client id stored (Tessary's or korvo's)");
  own("plaid_client_id", "cid");
  own("plaid_client_secret", "secret");
  reply = call(false);
  EXPECT_EQ(reply.body, "No Plaid bank links found");

  own("plaid_access_tokens", R"({"Bank":"tok"})");
  meta("connect.home", "0");
  meta("connect.offline", "1");
  reply = call(false);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, kLinksElsewhereText);

  meta("demo", "1");
  reply = call(true);
  EXPECT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(reply.body, R"({"listed":0,"downloaded":0,"present":0,"warnings":[],"errors":[]})");
  std::lock_guard<std::mutex> hold(mutex_);
  EXPECT_TRUE(paths_.empty());
}

TEST_F(StatementsFetchCommandTest, DownloadsThroughTheWorkerJob) {
  own("plaid_client_id", "cid");
  own("plaid_client_secret", "secret");
  own("plaid_access_tokens", R"({"Bank":"tok"})");
  auto reply = call(false);
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(reply.body, R"({"listed":1,"downloaded":1,"present":0,"warnings":[],"errors":[]})");
  EXPECT_TRUE(fs::exists(folder_ / "checking-1234" / "2026-06.pdf"));
  // Listed a moment ago: the next call leaves the link alone.
  reply = call(false);
  EXPECT_EQ(reply.body, R"({"listed":0,"downloaded":0,"present":0,"warnings":[],"errors":[]})");
}

}  // namespace
}  // namespace tessary::desktop
