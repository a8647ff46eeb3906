#include "apps/desktop/commands/broker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "core/connect/credstore/store.h"
#include "tests/desktop/support/fake_responder.h"
#include "tests/support/https_server.h"
#include "tests/support/memory_credstore.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop {
namespace {

using nlohmann::json;
using ::tessary::testing::ScopedEnv;

class BrokerCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open_initial_ledger(state_, dir_.file("ledger.tessary")).ok());
    flex_.routes().Get(R"(/(.*))", [this](const httplib::Request&, httplib::Response& res) {
      ++asked_;
      res.status = 500;
    });
    flex_.start();
    site_.emplace("TESSARY_IBKR_SITE", flex_.base_url());
  }
  void own(const std::string& key, const std::string& value) {
    store_.put(key + "@tessary", key, connect::credstore::encode_blob(value));
  }
  ::tessary::testing::Reply call(const std::string& name, const json& args) {
    auto responder = std::make_shared<::tessary::testing::FakeResponder>();
    Invocation inv{name, payloads::InJson(args), ReplyHandle(responder)};
    EXPECT_TRUE(dispatch_with(command_table(), context_, inv)) << name;
    return responder->wait().value_or(::tessary::testing::Reply{});
  }
  std::string fail(const std::string& name, const json& args) {
    auto reply = call(name, args);
    EXPECT_FALSE(reply.ok) << name << " answered " << reply.body;
    return reply.body;
  }
  json ok(const std::string& name, const json& args) {
    auto reply = call(name, args);
    EXPECT_TRUE(reply.ok) << name << ": " << reply.body;
    return reply.ok ? json::parse(reply.body) : json();
  }

  ::tessary::testing::TempDir dir_;
  ::tessary::testing::MemoryCredstore store_;
  ScopedEnv home_env_{"HOME", dir_.path().string()};
  ::tessary::testing::FakeServer flex_;
  std::optional<ScopedEnv> site_;  // set once the server has its port
  ScopedEnv ca_{"TESSARY_SERVICES_CA_FILE", flex_.ca_file()};
  std::atomic<int> asked_{0};
  AppState state_;
  Runtime runtime_{2, 2};
  ::tessary::testing::RecordingShell shell_;
  CommandContext context_{state_, runtime_, shell_};
};

TEST_F(BrokerCommandsTest, BackfillRefusals) {
  EXPECT_EQ(fail("ibkr_backfill", {{"queryId", " "}}), "Set up the IBKR Flex query first");
  own("ibkr_flex_query", "q");
  own("ibkr_flex_token", "secret-token");
  {
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db::meta_set(**db, "connect.home", "1"));
  }
  EXPECT_EQ(fail("ibkr_backfill", {{"queryId", "  "}}), "Which query id should I download?");
  const json failed = ok("ibkr_backfill", {{"queryId", " 77 "}});
  EXPECT_EQ(failed["label"], "ibkr query 77");
  EXPECT_EQ(failed["added"], 0);
  ASSERT_TRUE(failed["error"].is_string());
  EXPECT_EQ(failed["error"].get<std::string>().rfind("IBKR: ", 0), 0u);
  EXPECT_EQ(failed["error"].get<std::string>().find("secret-token"), std::string::npos);
  {
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db::meta_set(**db, "connect.home", "0"));
    ASSERT_TRUE(db::meta_set(**db, "connect.offline", "1"));
  }
  const int before = asked_;
  EXPECT_EQ(fail("ibkr_backfill", {{"queryId", "77"}}),
            "This computer's bank links belong to another ledger. Online says how to use them in this one too.");
  EXPECT_EQ(asked_, before);
}

TEST_F(BrokerCommandsTest, ImportAnswersFileFailuresInItsResult) {
  const json missing = ok("ibkr_import", {{"path", dir_.file("gone.xml")}});
  EXPECT_EQ(missing["label"], "ibkr file");
  EXPECT_EQ(missing["error"], "io error: No such file or directory (os error 2)");
  // A folder picked by mistake is named, with what belongs in it, however its path ends.
  std::filesystem::create_directory(dir_.file("fx"));
  for (const std::string& folder : {dir_.file("fx"), dir_.file("fx") + "/"}) {
    SCOPED_TRACE(folder);
    const json picked = ok("ibkr_import", {{"path", folder}});
    EXPECT_EQ(picked["error"],
              "fx is a folder: pick the Flex statement saved as XML, or the transaction history saved as CSV, inside it");
    EXPECT_EQ(picked["label"], "ibkr file");
    EXPECT_EQ(picked["added"], 0);
  }
  std::ofstream(dir_.file("notes.txt")) << "hello";
  EXPECT_EQ(ok("ibkr_import", {{"path", dir_.file("notes.txt")}})["error"].get<std::string>().rfind(
                "notes.txt is neither a Flex statement", 0),
            0u);
  {
    std::ofstream big(dir_.file("big.csv"), std::ios::binary);
    big.seekp(static_cast<std::streamoff>(100 * 1024 * 1024));
    big.put('x');
  }
  EXPECT_EQ(ok("ibkr_import", {{"path", dir_.file("big.csv")}})["error"].get<std::string>().rfind(
                "big.csv is too large", 0),
            0u);
  std::ofstream(dir_.file("s.xml"))
      << "<FlexQueryResponse><FlexStatement accountId=\"U1\"><Trade tradeID=\"1\" currency=\"USD\" symbol=\"X\""
         " tradeDate=\"20240105\" quantity=\"1\" netCash=\"-5\"/></FlexStatement></FlexQueryResponse>";
  const json valid = ok("ibkr_import", {{"path", dir_.file("s.xml")}});
  EXPECT_TRUE(valid["error"].is_null());
  EXPECT_EQ(valid["unmapped"], 1);  // no IBKR account in this ledger: the link waits for the user
}

}  // namespace
}  // namespace tessary::desktop
