#include "apps/desktop/commands/banklinks.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "apps/desktop/bank_links.h"
#include "core/connect/credstore/store.h"
#include "core/encrypt/protection.h"
#include "tests/desktop/support/fake_responder.h"
#include "tests/support/https_server.h"
#include "tests/support/memory_credstore.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop {
namespace {

using nlohmann::json;
using ::tessary::testing::ScopedEnv;

// Stands in for the user's browser: fetches the sign-in page it is given, takes the nonce out
// of it, and posts `outcome` with it to "/done".
class BrowserShell : public shell::Shell {
 public:
  void emit(std::string_view, const nlohmann::json&) override {}
  void send_channel(std::uint32_t, const nlohmann::json&) override {}
  void bring_forward() override {}
  Result<void> open_in_browser(const std::string& address) override {
    if (desktop_opener) return shell::Shell::open_in_browser(address);
    opened.push_back(address);
    const json posted = outcome;
    std::thread([address, posted] {
      httplib::Client client(address.substr(0, address.size() - 1));
      auto page = client.Get("/");
      if (!page) return;
      const std::string marker = "const NONCE = ";
      const std::size_t at = page->body.find(marker);
      json body = posted;
      body["nonce"] = json::parse(page->body.substr(at + marker.size(), page->body.find(';', at) - at - marker.size()));
      client.Post("/done", body.dump(), "application/json");
    }).detach();
    return Ok();
  }
  json outcome;
  std::vector<std::string> opened;
  bool desktop_opener = false;  // open through the desktop's own opener, as the program does
};

class BankLinkCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open_initial_ledger(state_, std::nullopt).ok());
    plaid_.routes().Post(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> hold(mutex_);
      requests_.emplace_back(req.path, json::parse(req.body, nullptr, false));
      auto it = answers_.find(req.path);
      if (it == answers_.end() || it->second.empty()) {
        res.status = 404;
        return;
      }
      auto [status, body] = it->second.front();
      if (it->second.size() > 1) it->second.erase(it->second.begin());
      res.status = status;
      res.set_content(body, "application/json");
    });
    plaid_.start();
    site_.emplace("TESSARY_PLAID_SITE", plaid_.base_url());
    ca_.emplace("TESSARY_SERVICES_CA_FILE", plaid_.ca_file());
  }
  void answer(const std::string& path, int status, const std::string& body) {
    std::lock_guard<std::mutex> hold(mutex_);
    answers_[path].push_back({status, body});
  }
  void own(const std::string& key, const std::string& value) {
    store_.put(key + "@tessary", key, connect::credstore::encode_blob(value));
  }
  void keys() {
    own("plaid_client_id", "cid");
    own("plaid_client_secret", "plaid-secret-xyz");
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
  std::optional<std::string> meta(const std::string& key) {
    auto db = lock_ledger(state_);
    return *db::meta_get(**db, key);
  }
  std::optional<std::string> products(const std::string& label) {
    auto db = lock_ledger(state_);
    auto row = (*db)->query_opt("SELECT products FROM sync_state WHERE source = 'plaid' AND item_label = ?1",
                                [](const db::Statement& st) { return st.opt_text(0); }, label);
    return row.ok() && *row ? **row : std::nullopt;
  }
  // Every text the ledger holds in the tables a link touches, to check that no secret went there.
  std::string ledger_texts() {
    auto db = lock_ledger(state_);
    std::string all;
    for (const char* sql : {"SELECT key || '=' || value FROM meta",
                            "SELECT item_label || coalesce(products, '') || coalesce(last_error, '') FROM sync_state"}) {
      auto rows = (*db)->query_all(sql, db::read_text0);
      for (const std::string& r : *rows) all += r + "\n";
    }
    return all;
  }

  ::tessary::testing::MemoryCredstore store_;
  ::tessary::testing::TempDir home_;
  ScopedEnv home_env_{"HOME", home_.path().string()};
  ScopedEnv profile_{"USERPROFILE", std::nullopt};
  ::tessary::testing::FakeServer plaid_;
  std::optional<ScopedEnv> site_, ca_;
  std::mutex mutex_;
  std::map<std::string, std::vector<std::pair<int, std::string>>> answers_;
  std::vector<std::pair<std::string, json>> requests_;
  AppState state_;
  Runtime runtime_{2, 2};
  BrowserShell shell_;
  CommandContext context_{state_, runtime_, shell_};
};

TEST_F(BankLinkCommandsTest, PlaidLinkNeedsKeysAndALabelToRenew) {
  EXPECT_EQ(fail("plaid_link", {{"mode", "new"}, {"products", json::array()}}),
            "No Plaid client id stored (Tessary's or korvo's)");
  own("plaid_client_id", "cid");
  EXPECT_EQ(fail("plaid_link", {{"mode", "new"}, {"products", json::array()}}),
            "No Plaid client secret stored (Tessary's or korvo's)");
  keys();
  EXPECT_EQ(fail("plaid_link", {{"mode", "NEW"}, {"products", json::array()}}), "which bank link to update?");
  EXPECT_EQ(fail("plaid_link", {{"mode", "update"}, {"label", "chase"}, {"products", json::array()}}),
            "no stored link named chase");
  EXPECT_TRUE(requests_.empty());
}

TEST_F(BankLinkCommandsTest, ANewLinkStoresItsTokenUnderAFreeLabel) {
  keys();
  own("plaid_access_tokens", R"({"first bank":"access-old"})");
  answer("/link/token/create", 200, R"({"link_token":"link-sandbox-1"})");
  answer("/item/public_token/exchange", 200, R"({"access_token":"access-new-secret"})");
  shell_.outcome = {{"public_token", "public-1"}, {"institution", "  First BANK "}};
  json linked = ok("plaid_link", {{"mode", "new"}, {"products", json::array()}});
  EXPECT_EQ(linked, (json{{"label", "first bank-2"}, {"message", "first bank-2 linked; download to list its accounts"}}));
  EXPECT_EQ(store_.own("plaid_access_tokens"), R"({"first bank":"access-old","first bank-2":"access-new-secret"})");
  EXPECT_EQ(meta("connect.home"), "1");
  EXPECT_FALSE(products("first bank-2")) << "a transactions link gets no row";
  ASSERT_EQ(requests_.size(), 2u);
  EXPECT_EQ(requests_[0].second["products"], json::array({"transactions"}));
  EXPECT_EQ(requests_[0].second["user"], (json{{"client_user_id", "tessary-local"}}));
  EXPECT_EQ(requests_[1].second["public_token"], "public-1");
  ASSERT_EQ(shell_.opened.size(), 1u);
  EXPECT_EQ(shell_.opened[0].rfind("http://127.0.0.1:89", 0), 0u);
  EXPECT_EQ(ledger_texts().find("access-new-secret"), std::string::npos);
  EXPECT_EQ(ledger_texts().find("plaid-secret-xyz"), std::string::npos);
}

TEST_F(BankLinkCommandsTest, ABrokerageLinkRecordsItsProducts) {
  keys();
  answer("/link/token/create", 200, R"({"link_token":"link-1"})");
  answer("/item/public_token/exchange", 200, R"({"access_token":"access-b"})");
  shell_.outcome = {{"public_token", "p"}};
  json linked = ok("plaid_link", {{"mode", "new"}, {"products", {"investments"}}});
  EXPECT_EQ(linked["label"], "bank");
  EXPECT_EQ(linked["message"], "bank linked as a brokerage; download to list its accounts, then map them");
  EXPECT_EQ(products("bank"), "investments");
}

TEST_F(BankLinkCommandsTest, ARenewalRetriesAnInvalidFieldWithConsentedProducts) {
  keys();
  own("plaid_access_tokens", R"({"chase":"access-chase"})");
  answer("/link/token/create", 400, R"({"error_code":"INVALID_FIELD","error_message":"no statements"})");
  answer("/link/token/create", 200, R"({"link_token":"link-2"})");
  shell_.outcome = json::object();
  json renewed = ok("plaid_link", {{"mode", "update"}, {"label", "chase"}, {"products", {"statements"}}});
  EXPECT_EQ(renewed["message"], "chase: signed in again; same link, nothing to re-import");
  ASSERT_EQ(requests_.size(), 2u);
  EXPECT_EQ(requests_[0].second["products"], json::array({"statements"}));
  EXPECT_TRUE(requests_[0].second.contains("statements"));
  EXPECT_EQ(requests_[1].second["additional_consented_products"], json::array({"statements"}));
  EXPECT_FALSE(requests_[1].second.contains("statements"));
  EXPECT_EQ(requests_[1].second["access_token"], "access-chase");

  answers_.clear();
  requests_.clear();
  answer("/link/token/create", 400, R"({"error_code":"ITEM_LOCKED","error_message":"locked"})");
  EXPECT_EQ(fail("plaid_link", {{"mode", "update"}, {"label", "chase"}, {"products", {"statements"}}}),
            "locked (ITEM_LOCKED)");
  EXPECT_EQ(requests_.size(), 1u);
}

TEST_F(BankLinkCommandsTest, ARenewalWidensProductsAndAdoptsTheSiblingsToken) {
  keys();
  store_.put("korvo", "plaid_access_tokens", R"({"amex":"access-amex"})");
  answer("/link/token/create", 200, R"({"link_token":"link-3"})");
  shell_.outcome = json::object();
  json renewed = ok("plaid_link", {{"mode", "update"}, {"label", "amex"}, {"products", {"investments"}}});
  EXPECT_EQ(renewed["message"], "amex: now shares its brokerage accounts too; download to list them, then map them");
  EXPECT_EQ(products("amex"), "transactions,investments");
  EXPECT_EQ(store_.own("plaid_access_tokens"), R"({"amex":"access-amex"})");
}

// A computer without a desktop opener: the sign-in fails with the system's own text alone.
TEST_F(BankLinkCommandsTest, ABrowserThatCannotStartFailsWithTheSystemsText) {
  keys();
  answer("/link/token/create", 200, R"({"link_token":"link-5"})");
  ::tessary::testing::TempDir empty;
  ScopedEnv path("PATH", empty.path().string());
  shell_.desktop_opener = true;
  EXPECT_EQ(fail("plaid_link", {{"mode", "new"}, {"products", json::array()}}),
            "No such file or directory (os error 2)");
  EXPECT_EQ(store_.own("plaid_access_tokens"), std::nullopt) << "nothing was linked";
}

TEST_F(BankLinkCommandsTest, AnExitFailsWithItsReason) {
  keys();
  own("plaid_access_tokens", R"({"chase":"access-chase"})");
  answer("/link/token/create", 200, R"({"link_token":"link-4"})");
  shell_.outcome = {{"exit", true}, {"error", "ITEM_LOCKED"}};
  const std::string text = fail("plaid_link", {{"mode", "update"}, {"label", "chase"}, {"products", json::array()}});
  EXPECT_EQ(text.rfind("Plaid stopped with: ITEM_LOCKED. First look under Bank connections", 0), 0u) << text;
  shell_.outcome = {{"exit", true}, {"error", "   "}};
  EXPECT_EQ(fail("plaid_link", {{"mode", "update"}, {"label", "chase"}, {"products", json::array()}}),
            "Closed before finishing; nothing changed.");
  shell_.outcome = json::object();  // a new link that came back without a public token
  EXPECT_EQ(fail("plaid_link", {{"mode", "new"}, {"products", json::array()}}),
            "Closed before finishing; nothing changed.");
}

TEST_F(BankLinkCommandsTest, PlaidKeysAreCheckedBeforeTheyAreStored) {
  EXPECT_EQ(fail("plaid_keys_save", {{"clientId", " id "}, {"secret", "  "}}),
            "Both the client id and the secret are needed");
  answer("/institutions/get", 400, R"({"error_code":"INVALID_API_KEYS","error_message":"invalid client_id or secret"})");
  EXPECT_EQ(fail("plaid_keys_save", {{"clientId", " id "}, {"secret", " sec "}}),
            "Plaid did not accept these keys: invalid client_id or secret");
  EXPECT_TRUE(store_.entries().empty());
  answers_.clear();
  answer("/institutions/get", 200, "{}");
  ok("plaid_keys_save", {{"clientId", " id "}, {"secret", " sec "}});
  EXPECT_EQ(store_.own("plaid_client_id"), "id");
  EXPECT_EQ(store_.own("plaid_client_secret"), "sec");
  EXPECT_EQ(requests_.back().second["secret"], "sec");

  own("plaid_access_tokens", R"({"chase":"access-chase"})");
  ok("plaid_keys_forget", json::object());
  EXPECT_EQ(store_.own("plaid_client_id"), "");
  EXPECT_EQ(ok("connection_here", json::object()),
            (json{{"links", {"chase"}}, {"has_keys", false}, {"has_ibkr", false}, {"added", json::array()}}));
  EXPECT_FALSE(meta("connect.home"));
}

TEST_F(BankLinkCommandsTest, FlexPairIsSavedWholeOrCleared) {
  EXPECT_EQ(fail("ibkr_save", {{"queryId", "123"}, {"token", " "}}), "Both the query id and the token are needed");
  EXPECT_TRUE(store_.entries().empty());
  ok("ibkr_save", {{"queryId", "  "}, {"token", ""}});
  EXPECT_EQ(store_.own("ibkr_flex_query"), "");
  EXPECT_FALSE(meta("connect.home"));
  ok("ibkr_save", {{"queryId", " 123 "}, {"token", " tok "}});
  EXPECT_EQ(store_.own("ibkr_flex_token"), "tok");
  EXPECT_EQ(meta("connect.home"), "1");
}

TEST_F(BankLinkCommandsTest, SimplefinConnectStoresTheUrlOnlyAfterADownloadWorked) {
  int status = 500;
  plaid_.routes().Get("/sf/accounts", [&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(R"({"accounts":[{"id":"a","name":"A"},{"id":"b","name":"B"}]})", "application/json");
  });
  const std::string access = "https://user:sf-secret@127.0.0.1:" + std::to_string(plaid_.port()) + "/sf";
  answer("/claim", 200, access);
  const std::string claim = "https://127.0.0.1:" + std::to_string(plaid_.port()) + "/claim";
  const std::string token = encrypt::base64_encode(reinterpret_cast<const unsigned char*>(claim.data()), claim.size());
  const std::string refused = fail("simplefin_connect", {{"setupToken", token}});
  EXPECT_EQ(refused, "SimpleFIN download failed (HTTP 500)");
  EXPECT_FALSE(store_.own("simplefin_access_url"));
  EXPECT_FALSE(meta("connect.home"));

  status = 200;
  {
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db::meta_set(**db, "connect.home", "0"));
  }
  EXPECT_EQ(ok("simplefin_connect", {{"setupToken", token}}), json(2));
  EXPECT_EQ(store_.own("simplefin_access_url"), access);
  EXPECT_EQ(meta("connect.home"), "0");
  EXPECT_EQ(ledger_texts().find("sf-secret"), std::string::npos);
  ok("simplefin_forget", json::object());
  EXPECT_EQ(store_.own("simplefin_access_url"), "");
}

// A setup token is claimed once: the beta bridge's demo token must never take the place of the
// computer's own connection, which its other ledgers download from.
TEST_F(BankLinkCommandsTest, SimplefinConnectKeepsTheComputersOwnConnection) {
  ScopedEnv beta_site("TESSARY_SIMPLEFIN_BETA_SITE", "/beta-bridge");
  plaid_.routes().Get(R"(/(own|beta-bridge)/accounts)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"accounts":[{"id":"a","name":"A"}]})", "application/json");
  });
  const std::string site = "https://127.0.0.1:" + std::to_string(plaid_.port());
  const std::string own_url = "https://user:own-secret@127.0.0.1:" + std::to_string(plaid_.port()) + "/own";
  const std::string other_own = "https://second:own-secret@127.0.0.1:" + std::to_string(plaid_.port()) + "/own";
  const std::string beta_url = "https://demo:demo@127.0.0.1:" + std::to_string(plaid_.port()) + "/beta-bridge";
  const auto token_of = [](const std::string& claim) {
    return encrypt::base64_encode(reinterpret_cast<const unsigned char*>(claim.data()), claim.size());
  };
  struct Row {
    const char* name;
    std::optional<std::string> stored;  // the URL on the computer before
    std::string claim;                  // the path the token claims
    std::string answered;               // the access URL the claim answers
    bool refused;
    bool claimed;  // whether the claim reached the service
  };
  const Row rows[] = {
      {"the demo token over the own connection", own_url, "/beta-bridge/claim", beta_url, true, false},
      {"a claim that answers the beta bridge's URL", own_url, "/claim-a", beta_url + "/elsewhere", true, true},
      {"the demo token on a computer without one", std::nullopt, "/beta-bridge/claim", beta_url, false, true},
      {"the demo token over the demo's", beta_url, "/beta-bridge/claim", beta_url, false, true},
      {"an own token over the demo's", beta_url, "/claim-b", own_url, false, true},
      {"an own token over another own one", own_url, "/claim-c", other_own, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    own("simplefin_access_url", row.stored.value_or(""));
    answers_.clear();
    requests_.clear();
    answer(row.claim, 200, row.answered);
    const auto reply = call("simplefin_connect", {{"setupToken", token_of(site + row.claim)}});
    const bool claimed = std::any_of(requests_.begin(), requests_.end(), [&](const auto& r) { return r.first == row.claim; });
    EXPECT_EQ(claimed, row.claimed);
    if (row.refused) {
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply.body, kSimplefinKeptText);
      EXPECT_EQ(store_.own("simplefin_access_url"), row.stored);
    } else {
      EXPECT_TRUE(reply.ok) << reply.body;
      EXPECT_EQ(store_.own("simplefin_access_url"), row.answered);
    }
    EXPECT_EQ(reply.body.find("own-secret"), std::string::npos);
  }
}

TEST_F(BankLinkCommandsTest, ConnectionFileCommands) {
  keys();
  own("plaid_access_tokens", R"({"chase":"access-chase"})");
  const std::string path = home_.file("links.tessary");
  EXPECT_EQ(fail("export_connection", {{"path", path}, {"passphrase", "short"}}),
            "the passphrase needs at least six characters");
  const json written = ok("export_connection", {{"path", path}, {"passphrase", "a long passphrase"}});
  EXPECT_EQ(written, (json{{"links", {"chase"}}, {"has_keys", true}, {"has_ibkr", false}, {"added", json::array()}}));
  EXPECT_EQ(ok("peek_connection", {{"path", path}, {"passphrase", "a long passphrase"}}), written);
  EXPECT_FALSE(meta("connect.home"));

  ::tessary::testing::MemoryCredstore other_computer;
  const json taken = ok("import_connection", {{"path", path}, {"passphrase", "a long passphrase"}, {"replace", false}});
  EXPECT_EQ(taken["added"], json::array({"chase"}));
  EXPECT_EQ(other_computer.own("plaid_access_tokens"), R"({"chase":"access-chase"})");
  EXPECT_EQ(meta("connect.home"), "1");
  EXPECT_EQ(fail("import_connection", {{"path", path}, {"passphrase", "a wrong passphrase"}, {"replace", true}}),
            "wrong passphrase, or the file was changed");
}

TEST_F(BankLinkCommandsTest, LinkProductsAsksForTheInstitution) {
  keys();
  own("plaid_access_tokens", R"({"statements:chase":"access-s","amex":"access-amex"})");
  answer("/item/get", 200, R"({"item":{"institution_id":"ins_5"}})");
  answer("/institutions/get_by_id", 200, R"({"institution":{"institution_id":"ins_5","products":["transactions","statements"]}})");
  EXPECT_EQ(ok("link_products", {{"label", "statements:chase"}}), json::array({"transactions", "statements"}));
  EXPECT_EQ(fail("link_products", {{"label", "visa"}}), "no stored link named visa");
  answers_.clear();
  answer("/item/get", 200, R"({"item":{}})");
  EXPECT_EQ(fail("link_products", {{"label", "amex"}}), "no institution on this link");
}

TEST_F(BankLinkCommandsTest, LinksBelongElsewhereOnlyOutsideHomeAndDemo) {
  auto db = lock_ledger(state_);
  EXPECT_FALSE(computer_has_links());
  own("simplefin_access_url", "https://u:p@beta-bridge.simplefin.org/simplefin");
  EXPECT_FALSE(computer_has_links()) << "the beta bridge alone is no connection";
  EXPECT_EQ(simplefin_access_url_if(true), "https://u:p@beta-bridge.simplefin.org/simplefin");
  EXPECT_FALSE(simplefin_access_url_if(false));
  own("ibkr_flex_query", "q");
  own("ibkr_flex_token", "t");
  EXPECT_TRUE(computer_has_links());
  EXPECT_TRUE(*links_belong_elsewhere(**db, true));
  ASSERT_TRUE(db::meta_set(**db, "demo", "1"));
  EXPECT_FALSE(*links_belong_elsewhere(**db, true));
  ASSERT_TRUE(db::meta_set(**db, "demo", "0"));
  ASSERT_TRUE(db::meta_set(**db, "connect.home", "1"));
  EXPECT_FALSE(*links_belong_elsewhere(**db, true));
  ASSERT_TRUE(db::meta_set(**db, "connect.offline", "1"));
  EXPECT_TRUE(*links_belong_elsewhere(**db, true));
  keys();
  EXPECT_FALSE(plaid_session()) << "keys without a link are no session";
  own("plaid_access_tokens", R"({"statements:x":"s"})");
  EXPECT_FALSE(plaid_session());
}

}  // namespace
}  // namespace tessary::desktop
