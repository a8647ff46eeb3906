#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "apps/desktop/bank_links.h"
#include "apps/desktop/commands/banklinks.h"
#include "core/connect/credstore/store.h"
#include "core/connect/plaid_refresh.h"
#include "core/ledger/accounts.h"
#include "tests/desktop/support/fake_responder.h"
#include "tests/support/https_server.h"
#include "tests/support/memory_credstore.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop {
namespace {

using nlohmann::json;
using ::tessary::testing::ScopedEnv;

constexpr const char* kToken = "access-prod-91c2";

class NullShell : public shell::Shell {
 public:
  void emit(std::string_view, const nlohmann::json&) override {}
  void send_channel(std::uint32_t, const nlohmann::json&) override {}
  void bring_forward() override {}
  Result<void> open_in_browser(const std::string&) override { return Ok(); }
};

// The status and download commands on a ledger file, with a fake Plaid that lists one account
// and hands out one page of transactions per cursor.
class BankSyncCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open_initial_ledger(state_, dir_.file("ledger.db")).ok());
    plaid_.routes().Post(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> hold(mutex_);
      ++asked_[req.path];
      if (req.path == down_) {
        res.status = 503;
        res.set_content("Service Unavailable", "text/plain");
        return;
      }
      const json body = json::parse(req.body);
      json answer = json::object();
      if (req.path == "/accounts/get") {
        answer["accounts"] = json::array({{{"account_id", "a1"},
                                           {"name", "Everyday"},
                                           {"mask", "0042"},
                                           {"type", "depository"},
                                           {"balances", {{"current", 120.5}, {"iso_currency_code", "USD"}}}}});
      } else if (req.path == "/transactions/sync") {
        const std::string cursor = body.value("cursor", "");
        answer = {{"added", json::array()}, {"modified", json::array()}, {"removed", json::array()},
                  {"next_cursor", cursor + "+"}, {"has_more", false}};
        if (cursor.empty()) {
          answer["added"] = json::array({{{"transaction_id", "t1"}, {"account_id", "a1"}, {"date", "2024-03-05"},
                                          {"amount", 12.5}, {"name", "GROCER"}, {"pending", false}}});
        }
      } else if (req.path == "/transactions/get") {
        answer = {{"transactions", json::array()}, {"total_transactions", 0}};
      } else if (req.path == "/item/get") {
        answer = {{"item", {{"institution_id", "ins_9"}}},
                  {"status", {{"transactions", {{"last_successful_update", "x"}}}}}};
      } else if (req.path == "/institutions/get_by_id") {
        answer = {{"institution", {{"institution_id", "ins_9"}, {"name", "Ninth Bank"}, {"primary_color", "#123456"}}}};
      } else if (req.path == "/investments/transactions/get") {
        windows_.push_back(body.value("start_date", ""));
        answer = {{"investment_transactions",
                   json::array({{{"investment_transaction_id", "i1"}, {"account_id", "a1"}, {"date", "2024-01-05"},
                                 {"name", "INTEREST"}, {"amount", -3.21}, {"type", "cash"}, {"subtype", "interest"}}})},
                  {"securities", json::array()},
                  {"total_investment_transactions", 1}};
      } else if (req.path == "/transactions/refresh") {
        res.status = 400;
        answer = {{"error_code", "PRODUCTS_NOT_SUPPORTED"}, {"error_message", "no"}};
      }
      res.set_content(answer.dump(), "application/json");
    });
    plaid_.start();
    site_.emplace("TESSARY_PLAID_SITE", plaid_.base_url());
    ca_.emplace("TESSARY_SERVICES_CA_FILE", plaid_.ca_file());
  }
  void own(const std::string& key, const std::string& value) {
    store_.put(key + "@tessary", key, connect::credstore::encode_blob(value));
  }
  void link_bank() {
    own("plaid_client_id", "cid");
    own("plaid_client_secret", "plaid-secret-xyz");
    own("plaid_access_tokens", json{{"Bank", kToken}}.dump());
  }
  std::string account(const std::string& name, ledger::AccountKind kind = ledger::AccountKind::Checking) {
    auto db = lock_ledger(state_);
    ledger::NewAccount in;
    in.name = name;
    in.kind = kind;
    auto made = ledger::create_account(**db, in);
    EXPECT_TRUE(made.ok());
    return made.ok() ? made->id : "";
  }
  void sql(const std::string& text) {
    auto db = lock_ledger(state_);
    ASSERT_TRUE((*db)->exec_batch(text).ok()) << text;
  }
  std::int64_t count(const std::string& text) {
    auto db = lock_ledger(state_);
    auto n = (*db)->query_one(text, db::read_int0);
    EXPECT_TRUE(n.ok()) << text;
    return n.ok() ? *n : -1;
  }
  ::tessary::testing::Reply call(const std::string& name, const json& args) {
    auto responder = std::make_shared<::tessary::testing::FakeResponder>();
    Invocation inv{name, payloads::InJson(args), ReplyHandle(responder)};
    EXPECT_TRUE(dispatch_with(command_table(), context_, inv)) << name;
    return responder->wait().value_or(::tessary::testing::Reply{});
  }
  json ok(const std::string& name, const json& args = json::object()) {
    auto reply = call(name, args);
    EXPECT_TRUE(reply.ok) << name << ": " << reply.body;
    return reply.ok ? json::parse(reply.body) : json();
  }
  std::string fail(const std::string& name, const json& args = json::object()) {
    auto reply = call(name, args);
    EXPECT_FALSE(reply.ok) << name << " answered " << reply.body;
    return reply.ok ? "" : reply.body;
  }
  int asked(const std::string& path) {
    std::lock_guard<std::mutex> hold(mutex_);
    return asked_[path];
  }

  ::tessary::testing::MemoryCredstore store_;
  ::tessary::testing::TempDir home_;
  ::tessary::testing::TempDir dir_;
  ScopedEnv home_env_{"HOME", home_.path().string()};
  ScopedEnv profile_{"USERPROFILE", std::nullopt};
  ::tessary::testing::FakeServer plaid_;
  std::optional<ScopedEnv> site_, ca_;
  std::mutex mutex_;
  std::map<std::string, int> asked_;
  std::vector<std::string> windows_;  // start dates of the activity downloads
  std::string down_;                  // a path answered with 503 and a text body
  AppState state_;
  Runtime runtime_{2, 2};
  NullShell shell_;
  CommandContext context_{state_, runtime_, shell_};
};

TEST_F(BankSyncCommandsTest, StatusWithoutConnections) {
  json status = ok("connect_status");
  EXPECT_FALSE(status["available"]);
  EXPECT_FALSE(status["links_elsewhere"]);
  EXPECT_EQ(status["items"], json::array());
  EXPECT_EQ(status["leftovers"], json({{"statements", 0}, {"links", 0}, {"link_accounts", 0}, {"pending", 0}}));
  EXPECT_EQ(fail("connect_sync"), "No bank connection on this computer (Plaid keys, SimpleFIN, or an IBKR Flex query)");
}

TEST_F(BankSyncCommandsTest, ALinkedLedgerDownloadsAndListsItsAccounts) {
  const std::string checking = account("Checking");
  link_bank();
  ok("adopt_bank_links");
  json status = ok("connect_status");
  EXPECT_TRUE(status["available"]);
  EXPECT_TRUE(status["plaid_keys"]);
  ASSERT_EQ(status["items"].size(), 1u);
  EXPECT_EQ(status["items"][0], json({{"source", "plaid"}, {"item_label", "Bank"}, {"last_run", nullptr},
                                      {"last_error", nullptr}, {"linked", true}, {"products", "transactions"}}));

  json summary = ok("connect_sync");
  ASSERT_EQ(summary["items"].size(), 1u);
  EXPECT_EQ(summary["items"][0]["label"], "Bank");
  EXPECT_EQ(summary["items"][0]["unmapped"], 1);
  EXPECT_EQ(summary.dump().find(kToken), std::string::npos);
  EXPECT_EQ(asked("/transactions/refresh"), 1);
  ok("connect_sync");
  EXPECT_EQ(asked("/transactions/refresh"), 1) << "the refresh waits 1800 seconds";

  status = ok("connect_status");
  ASSERT_EQ(status["links"].size(), 1u);
  EXPECT_EQ(status["links"][0]["name"], "Everyday");
  EXPECT_EQ(status["links"][0]["bank_current"], 12050);
  EXPECT_EQ(status["links"][0]["enabled"], false);

  // Mapping the account brings the history back on the next sync.
  EXPECT_EQ(ok("connect_set_link", {{"sourceAccountId", "a1"}, {"accountId", checking}, {"enabled", true},
                                    {"source", nullptr}}),
            json(nullptr));
  summary = ok("connect_sync");
  EXPECT_EQ(summary["items"][0]["added"], 1);
  EXPECT_EQ(summary["new"], 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns WHERE native_id = 't1' AND amount = -1250"), 1);

  // The same account again drops the waiting rows and with them the cursor, so they come back.
  ok("connect_set_link", {{"sourceAccountId", "a1"}, {"accountId", checking}, {"enabled", true}, {"source", "plaid"}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_state WHERE cursor IS NULL"), 1);
  ok("connect_sync");
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns"), 1);

  // Switching it off keeps the account and drops what waits.
  ok("connect_set_link", {{"sourceAccountId", "a1"}, {"accountId", checking}, {"enabled", false}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns"), 0);
  EXPECT_EQ(fail("connect_set_link", {{"sourceAccountId", "zz"}, {"accountId", nullptr}, {"enabled", true}}),
            "not found: linked account zz");
}

// A failure that carries no code of the service's has none in the answer: null, not "".
TEST_F(BankSyncCommandsTest, AFailureWithoutAServiceCodeAnswersNullForIt) {
  account("Checking");
  link_bank();
  ok("adopt_bank_links");
  for (const char* path : {"/accounts/get", "/transactions/sync"}) {
    SCOPED_TRACE(path);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      down_ = path;
    }
    const json item = ok("connect_sync")["items"][0];
    EXPECT_EQ(item["error"], "HTTP 503 on " + std::string(path));
    EXPECT_TRUE(item["error_code"].is_null()) << item.dump();
    EXPECT_EQ(item["needs_relink"], false);
  }
}

TEST_F(BankSyncCommandsTest, BackfillFetchesALinksActivityFromTheChosenDay) {
  EXPECT_EQ(fail("connect_backfill", {{"label", "Bank"}, {"from", "2024-01-02"}}), "No Plaid bank links found");
  const std::string broker = account("Broker", ledger::AccountKind::Brokerage);
  link_bank();
  ok("adopt_bank_links");
  sql("INSERT INTO link_accounts (source, item_label, source_account_id, name, account_id, enabled) "
      "VALUES ('plaid', 'Bank', 'a1', 'Brokerage', '" + broker + "', 1)");
  EXPECT_EQ(fail("connect_backfill", {{"label", "Other"}, {"from", "2024-01-02"}}), "no stored link named Other");
  EXPECT_EQ(fail("connect_backfill", {{"label", "Bank"}, {"from", " 2024-13-01 "}}), "not a date:  2024-13-01 ");
  EXPECT_EQ(asked("/investments/transactions/get"), 0);

  json result = ok("connect_backfill", {{"label", "Bank"}, {"from", " 2024-01-02 "}});
  EXPECT_EQ(result["label"], "Bank");
  EXPECT_EQ(result["added"], 1);
  EXPECT_EQ(result["error"], nullptr);
  EXPECT_EQ(windows_, (std::vector<std::string>{"2024-01-02"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns WHERE native_id = 'i1' AND kind = 'invest' AND amount = 321"), 1);
  EXPECT_EQ(result.dump().find(kToken), std::string::npos);

  // A ledger that is not the links' home refuses before any download.
  sql("DELETE FROM meta WHERE key = 'connect.home'");
  EXPECT_EQ(fail("connect_backfill", {{"label", "Bank"}, {"from", "2024-01-02"}}), kLinksElsewhereText);
  EXPECT_EQ(asked("/investments/transactions/get"), 1);
}

TEST_F(BankSyncCommandsTest, LinksElsewhereShowLeftoversUntilRemoved) {
  account("Checking");
  link_bank();
  sql("INSERT INTO sync_state (source, item_label) VALUES ('plaid', 'Old'); "
      "INSERT INTO link_accounts (source, item_label, source_account_id, name) VALUES ('plaid', 'Old', 'x', 'X')");
  json status = ok("connect_status");
  EXPECT_TRUE(status["links_elsewhere"]);
  EXPECT_FALSE(status["plaid_keys"]);
  EXPECT_FALSE(status["available"]);
  EXPECT_EQ(status["leftovers"], json({{"statements", 0}, {"links", 1}, {"link_accounts", 1}, {"pending", 0}}));
  for (const json& item : status["items"]) EXPECT_FALSE(item["linked"]);
  EXPECT_EQ(fail("connect_sync"), kLinksElsewhereText);
  EXPECT_EQ(asked("/transactions/sync"), 0);

  EXPECT_EQ(ok("remove_bank_leftovers"), json({{"statements", 0}, {"links", 1}, {"link_accounts", 1}, {"pending", 0}}));
  EXPECT_EQ(ok("remove_bank_leftovers"), json({{"statements", 0}, {"links", 0}, {"link_accounts", 0}, {"pending", 0}}));
}

TEST_F(BankSyncCommandsTest, ADemoLedgerUsesOnlyTheBetaBridge) {
  account("Checking");
  link_bank();
  sql("INSERT INTO meta(key, value) VALUES ('demo', '1') ON CONFLICT(key) DO UPDATE SET value = '1'");
  own("simplefin_access_url", "https://u:p@beta-bridge.simplefin.org/simplefin");
  json status = ok("connect_status");
  EXPECT_TRUE(status["demo"]);
  EXPECT_TRUE(status["simplefin"]);
  EXPECT_FALSE(status["plaid_keys"]);
  EXPECT_FALSE(status["client_id"]);
  ASSERT_EQ(status["items"].size(), 1u);
  EXPECT_EQ(status["items"][0]["item_label"], "simplefin");
  // Not yet synced, the Bridge is still listed under its own source, not as a Plaid link.
  EXPECT_EQ(status["items"][0]["source"], "simplefin");
}

// A stored SimpleFIN URL that the ledger never downloads from is reported as such, so that the
// card can say why instead of "not set up".
TEST_F(BankSyncCommandsTest, ASimplefinUrlThatDoesNotFitTheLedgerIsReportedUnused) {
  account("Checking");
  sql("INSERT INTO meta(key, value) VALUES ('connect.home', '1')");
  struct Row {
    const char* name;
    bool demo;
    const char* url;
    bool simplefin;
    bool unused;
  };
  const Row rows[] = {
      {"the beta bridge outside a demo", false, "https://u:p@beta-bridge.simplefin.org/simplefin", false, true},
      {"the Bridge outside a demo", false, "https://u:p@bridge.simplefin.org/simplefin", true, false},
      {"the Bridge in a demo", true, "https://u:p@bridge.simplefin.org/simplefin", false, true},
      {"the beta bridge in a demo", true, "https://u:p@beta-bridge.simplefin.org/simplefin", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sql(row.demo ? "INSERT INTO meta(key, value) VALUES ('demo', '1') ON CONFLICT(key) DO UPDATE SET value = '1'"
                 : "DELETE FROM meta WHERE key = 'demo'");
    own("simplefin_access_url", row.url);
    json status = ok("connect_status");
    EXPECT_EQ(status["simplefin"], row.simplefin);
    EXPECT_EQ(status["simplefin_unused"], row.unused);
    if (row.unused) {
      EXPECT_EQ(fail("connect_sync"), "No bank connection on this computer (Plaid keys, SimpleFIN, or an IBKR Flex query)");
    }
  }
  own("simplefin_access_url", "");
  EXPECT_EQ(ok("connect_status")["simplefin_unused"], false) << "nothing stored is nothing unused";
}

TEST(RefreshStamp, TheRefreshIsDueAfter1800Seconds) {
  using std::chrono::seconds;
  const auto now = std::chrono::sys_days(std::chrono::year{2024} / 3 / 5) + std::chrono::hours(12);
  struct Row {
    const char* name;
    std::optional<std::string> stamp;
    bool due;
  };
  const Row rows[] = {
      {"no stamp", std::nullopt, true},
      {"unreadable", "yesterday", true},
      {"1799 seconds", "2024-03-05T11:30:01+00:00", false},
      {"1800 seconds", "2024-03-05T11:30:00+00:00", true},
      {"in the future", "2024-03-05T13:00:00.123+00:00", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(connect::refresh_due(row.stamp, now), row.due);
  }
}

TEST(RefreshWait, RefusedItemsAreNotWaitedOnAndUnchangedOnesGiveUpAt8Seconds) {
  ::tessary::testing::FakeServer plaid;
  std::string refresh_answer = R"({"error_code":"X","error_message":"no"})";
  int refresh_status = 400;
  plaid.routes().Post(R"(/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/transactions/refresh") {
      res.status = refresh_status;
      res.set_content(refresh_answer, "application/json");
    } else {
      res.set_content(R"({"status":{"transactions":{"last_successful_update":"same"}}})", "application/json");
    }
  });
  plaid.start();
  const connect::plaid::PlaidClient client{"c", "s", plaid.base_url(), plaid.ca_file()};
  std::chrono::steady_clock::time_point clock{};
  int sleeps = 0;
  const connect::RefreshClock fake{[&] { return clock; },
                                   [&](std::chrono::seconds pause) {
                                     ++sleeps;
                                     clock += pause;
                                   }};
  connect::refresh_plaid_items(client, {{"A", "t1"}, {"B", "t2"}}, connect::kRefreshLimit, fake);
  EXPECT_EQ(sleeps, 0);
  refresh_status = 200;
  refresh_answer = "{}";
  connect::refresh_plaid_items(client, {{"A", "t1"}}, connect::kRefreshLimit, fake);
  EXPECT_EQ(sleeps, 4);
}

// The badges ask the service once per link which bank it belongs to, and only once client keys
// are stored; the bank's name and colour then mark the linked account.
TEST_F(BankSyncCommandsTest, BadgesAskEachLinkForItsBankOnce) {
  const std::string everyday = account("Everyday");
  // A statements link's token names no account's bank: it is never asked about.
  own("plaid_access_tokens", json{{"Bank", kToken}, {"statements:Bank", "access-statements"}}.dump());
  sql("INSERT INTO link_accounts (source, item_label, source_account_id, name, account_id, enabled) "
      "VALUES ('plaid', 'Bank', 'a1', 'Everyday', '" + everyday + "', 1)");
  ok("account_badges");
  EXPECT_EQ(asked("/item/get"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM institutions"), 0);

  own("plaid_client_id", "cid");
  own("plaid_client_secret", "plaid-secret-xyz");
  const json badges = ok("account_badges");
  ASSERT_EQ(badges.size(), 1u) << badges.dump();
  EXPECT_EQ(badges[0]["account_id"], everyday);
  EXPECT_EQ(badges[0]["item_label"], "Bank");
  EXPECT_EQ(badges[0]["name"], "Ninth Bank");
  EXPECT_EQ(badges[0]["color"], "#123456");
  EXPECT_EQ(badges[0]["own"], false);
  EXPECT_EQ(asked("/item/get"), 1);
  EXPECT_EQ(asked("/institutions/get_by_id"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM institutions"), 1);

  EXPECT_EQ(ok("account_badges"), badges);
  EXPECT_EQ(asked("/item/get"), 1);
}

// Stored rows come first by label, each linked only when this computer has that link; links that
// never ran follow in the order they are listed (Plaid labels, then the broker, then SimpleFIN).
// The downloaded accounts go by link label, then name.
TEST_F(BankSyncCommandsTest, StatusListsItemsAndAccountsInTheirOrder) {
  account("Checking");
  own("plaid_client_id", "cid");
  own("plaid_client_secret", "plaid-secret-xyz");
  own("plaid_access_tokens", R"({"Zeta":"access-z","Alpha":"access-a","Beta":"access-b"})");
  own("ibkr_flex_query", "123");
  own("ibkr_flex_token", "flex-token-1");
  own("simplefin_access_url", "https://u:p@bridge.example/simplefin");
  ok("adopt_bank_links");
  sql("INSERT INTO sync_state (source, item_label) VALUES ('plaid', 'Mid'), ('ibkr', 'ibkr'), ('plaid', 'Alpha'); "
      "INSERT INTO link_accounts (source, item_label, source_account_id, name) VALUES "
      "('plaid', 'Zeta', 'z1', 'Checking'), ('plaid', 'Alpha', 'a2', 'Savings'), ('plaid', 'Alpha', 'a1', 'Brokerage')");
  json status = ok("connect_status");
  std::vector<std::pair<std::string, bool>> items;
  for (const json& item : status["items"]) items.emplace_back(item["item_label"], item["linked"]);
  EXPECT_EQ(items, (std::vector<std::pair<std::string, bool>>{{"Alpha", true},
                                                               {"Mid", false},
                                                               {"ibkr", true},
                                                               {"Beta", true},
                                                               {"Zeta", true},
                                                               {"simplefin", true}}));
  EXPECT_EQ(status["items"][2]["source"], "ibkr");
  EXPECT_EQ(status["items"][3]["source"], "plaid");
  std::vector<std::string> links;
  for (const json& link : status["links"]) links.push_back(link["source_account_id"]);
  EXPECT_EQ(links, (std::vector<std::string>{"a1", "a2", "z1"}));
}

// Re-pointing a downloaded account to another register drops what waits in the old one and
// brings it back into the new one on the next sync.
TEST_F(BankSyncCommandsTest, ReLinkingAnAccountMovesItsDownloadsToTheNewRegister) {
  const std::string checking = account("Checking");
  const std::string savings = account("Savings", ledger::AccountKind::Savings);
  link_bank();
  ok("adopt_bank_links");
  ok("connect_sync");
  ok("connect_set_link", {{"sourceAccountId", "a1"}, {"accountId", checking}, {"enabled", true}});
  ok("connect_sync");
  ASSERT_EQ(count("SELECT COUNT(*) FROM pending_txns WHERE account_id = '" + checking + "'"), 1);

  EXPECT_EQ(ok("connect_set_link", {{"sourceAccountId", "a1"}, {"accountId", savings}, {"enabled", true}}),
            json(nullptr));
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_state WHERE cursor IS NULL"), 1);
  json status = ok("connect_status");
  ASSERT_EQ(status["links"].size(), 1u);
  EXPECT_EQ(status["links"][0]["account_id"], savings);
  EXPECT_EQ(status["links"][0]["enabled"], true);

  json summary = ok("connect_sync");
  EXPECT_EQ(summary["new"], 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns WHERE native_id = 't1' AND account_id = '" + savings + "'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns WHERE account_id = '" + checking + "'"), 0);
}

// With Flex credentials stored, every sync also asks the broker; a broker that fails shows as its
// own item with the error, without the token, and the sync still answers.
TEST_F(BankSyncCommandsTest, ASyncAlsoRunsTheBrokersFlexQuery) {
  account("Checking");
  ::tessary::testing::FakeServer flex;
  int flex_asked = 0;
  flex.routes().Get(R"(/(.*))", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> hold(mutex_);
    ++flex_asked;
    res.status = 500;
  });
  flex.start();
  ScopedEnv flex_site{"TESSARY_IBKR_SITE", flex.base_url()};
  ca_.reset();
  ca_.emplace("TESSARY_SERVICES_CA_FILE", flex.ca_file());
  own("ibkr_flex_query", "77");
  own("ibkr_flex_token", "flex-secret-5");
  ok("adopt_bank_links");

  json summary = ok("connect_sync");
  ASSERT_EQ(summary["items"].size(), 1u);
  EXPECT_EQ(summary["items"][0]["added"], 0);
  ASSERT_TRUE(summary["items"][0]["error"].is_string()) << summary.dump();
  EXPECT_EQ(summary["items"][0]["error"].get<std::string>().rfind("IBKR: ", 0), 0u);
  EXPECT_EQ(summary.dump().find("flex-secret-5"), std::string::npos);
  EXPECT_EQ(summary["new"], 0);
  std::lock_guard<std::mutex> hold(mutex_);
  EXPECT_GT(flex_asked, 0);
}


}  // namespace
}  // namespace tessary::desktop
