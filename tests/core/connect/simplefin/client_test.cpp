#include "core/connect/simplefin/client.h"

#include <gtest/gtest.h>

#include <ctime>
#include <mutex>

#include "core/encrypt/protection.h"
#include "tests/support/https_server.h"
#include "tests/support/scoped_env.h"

namespace tessary::connect::simplefin {
namespace {

using namespace std::chrono;
using testing::ScopedEnv;

std::string b64(std::string_view s) {
  return encrypt::base64_encode(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// The names of the headers a request carried, in name order, without those the fake server adds.
std::vector<std::string> header_names(const httplib::Request& req) {
  std::vector<std::string> names;
  for (const auto& [name, value] : req.headers) {
    if (!name.starts_with("REMOTE_") && !name.starts_with("LOCAL_")) names.push_back(name);
  }
  return names;
}

TEST(SimplefinToken, DecodesPastedTokensAndRefusesOthers) {
  const std::string url = "https://bridge.example/claim/\xC3\xA9?x=1";  // '?' and 'é' give "+" and "/" forms
  const std::string standard = b64(url);
  std::string url_safe = standard;
  for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  struct Row {
    const char* name;
    std::string token;
    std::optional<std::string> want;  // none: refused as not a token
    const char* error = "";
  };
  const char* not_base64 = "that is not a SimpleFIN setup token (it should be one long line of letters and digits)";
  const Row rows[] = {
      {"as given", standard, url},
      {"broken over lines with blanks", "  " + standard.substr(0, 10) + "\r\n " + standard.substr(10) + "\n", url},
      {"no-break spaces and a line separator", "\xC2\xA0" + standard + "\xE2\x80\xA8", url},
      {"url-safe alphabet", url_safe, url},
      {"padding cut off", standard.substr(0, standard.find('=')), std::nullopt, not_base64},
      {"http address", b64("http://bridge.example/claim"), std::nullopt, "that is not a SimpleFIN setup token"},
      {"not utf-8", b64("https://\xFF"), std::nullopt, "that is not a SimpleFIN setup token"},
      {"empty", "", std::nullopt, "that is not a SimpleFIN setup token"},
      {"letters only", "not a token!", std::nullopt, not_base64},
  };
  ASSERT_NE(standard.find_first_of("+/"), std::string::npos) << "the row of the url-safe alphabet needs + or /";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result<std::string> got = decode_setup_token(row.token);
    if (row.want) {
      ASSERT_TRUE(got) << got.error().display();
      EXPECT_EQ(*got, *row.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().display(), row.error);
    }
  }
}

TEST(SimplefinAnswer, ReadsTheShapeStrictly) {
  Result<AccountSet> empty = parse_answer(" {} ");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, AccountSet{});
  Result<AccountSet> full = parse_answer(R"({"errors":["bank down"],"accounts":[{"id":"a1","name":"Checking",
    "balance":"10.50","balance-date":1700000000,"org":null,"payee":1,
    "transactions":[{"id":"t1","amount":"-4.20","pending":true,"memo":null},{"id":"t2","amount":"1","posted":1700000001}]}]})");
  ASSERT_TRUE(full) << full.error().display();
  EXPECT_EQ(full->errors, std::vector<std::string>{"bank down"});
  ASSERT_EQ(full->accounts.size(), 1u);
  const Account& a = full->accounts[0];
  EXPECT_EQ(a.currency, "");
  EXPECT_EQ(a.org, std::nullopt);
  EXPECT_EQ(a.balance_date, 1700000000);
  ASSERT_EQ(a.transactions.size(), 2u);
  EXPECT_EQ(a.transactions[0].posted, 0);
  EXPECT_TRUE(a.transactions[0].pending);
  EXPECT_EQ(a.transactions[1].posted, 1700000001);

  const char* refused[] = {
      R"({"accounts":[{"name":"no id"}]})",
      R"({"accounts":[{"id":"a","name":"x","transactions":[{"id":"t","amount":"1","posted":1.5}]}]})",
      R"({"accounts":[{"id":"a","name":"x","transactions":[{"id":"t","amount":1}]}]})",
      R"({"accounts":[{"id":"a","name":"x","balance-date":9223372036854775808}]})",
      R"({"accounts":[{"id":"a","name":"x","balance-date":1e3}]})",
      R"({"accounts":[{"id":"a","id":"b","name":"x"}]})",
      R"({"accounts":[]} trailing)",
      R"({"errors":[1]})",
      R"({"accounts":{}})",
      R"([])",
      R"({"accounts":[{"id":"a","name":"x","currency":null}]})",
      R"({"accounts":[{"id":"a","name":"x","balance-date":4e444444444}]})",
  };
  for (const char* body : refused) {
    SCOPED_TRACE(body);
    Result<AccountSet> got = parse_answer(body);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display().rfind("SimpleFIN sent something unreadable: ", 0), 0u);
  }
}

TEST(SimplefinStart, IsLocalMidnight) {
  const char* old = std::getenv("TZ");
  const std::optional<std::string> before = old ? std::optional<std::string>(old) : std::nullopt;
  {
    ScopedEnv tz("TZ", "EST5EDT");
    tzset();
    const auto at = [](int y, unsigned m, unsigned d, int h) {
      return duration_cast<seconds>((sys_days(year{y} / m / d) + hours(h)).time_since_epoch()).count();
    };
    EXPECT_EQ(local_midnight(year{2024} / 1 / 15), at(2024, 1, 15, 5));
    EXPECT_EQ(local_midnight(year{2024} / 7 / 1), at(2024, 7, 1, 4));
  }
  tzset();
}

// A fake SimpleFIN Bridge on the TLS fake server.
class SimplefinServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.routes().Post("/claim/ok", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content(" " + access_ + "\n", "text/plain");
    });
    server_.routes().Post(R"(/claim/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = std::stoi(req.matches[1]);
    });
    server_.routes().Post("/claim/junk", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html>", "text/html");
    });
    server_.routes().Get(R"(/sf/accounts)", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    server_.start();
    access_ = "https://user:p@ss@" + host() + "/sf///";
  }
  std::string host() { return "127.0.0.1:" + std::to_string(server_.port()); }
  std::string token(const std::string& path) { return b64("https://" + host() + path); }
  void record(const httplib::Request& req) {
    std::lock_guard<std::mutex> hold(mutex_);
    requests_.push_back(req);
  }

  testing::FakeServer server_;
  ScopedEnv ca_{"TESSARY_SERVICES_CA_FILE", server_.ca_file()};
  std::string access_;
  int status_ = 200;
  std::string body_ = R"({"accounts":[{"id":"a","name":"Checking"},{"id":"b","name":"Savings"}]})";
  std::mutex mutex_;
  std::vector<httplib::Request> requests_;
};

TEST_F(SimplefinServerTest, ClaimsAndDownloadsWithTheCredentialsInTheHeaderOnly) {
  Result<std::string> access = claim_setup_token(token("/claim/ok"));
  ASSERT_TRUE(access) << access.error().display();
  EXPECT_EQ(*access, access_);
  EXPECT_EQ(requests_[0].get_header_value("Content-Length"), "0");
  EXPECT_FALSE(requests_[0].has_header("User-Agent"));
  EXPECT_FALSE(requests_[0].has_header("Content-Type"));
  // No header beyond the ones the protocol names: no User-Agent, Content-Type or Accept.
  EXPECT_EQ(header_names(requests_[0]), (std::vector<std::string>{"Content-Length", "Host"}));

  // "ss@" after the first "@" is part of the host: the credentials end at the first "@".
  access_ = "https://user:p@" + host() + "/sf///";
  Result<AccountSet> set = fetch_accounts(access_, year{2024} / 1 / 15);
  ASSERT_TRUE(set) << set.error().display();
  EXPECT_EQ(set->accounts.size(), 2u);
  const httplib::Request& get = requests_.back();
  EXPECT_EQ(get.path, "/sf/accounts");
  EXPECT_EQ(get.get_param_value("start-date"), std::to_string(local_midnight(year{2024} / 1 / 15)));
  EXPECT_EQ(get.get_param_value("pending"), "1");
  EXPECT_EQ(get.get_header_value("Authorization"), "Basic " + b64("user:p"));
  EXPECT_FALSE(get.has_header("User-Agent"));
  EXPECT_EQ(header_names(get), (std::vector<std::string>{"Authorization", "Host"}));
}

TEST_F(SimplefinServerTest, RefusalsAreClearAndNeverShowTheUrl) {
  struct Row {
    const char* name;
    std::function<Result<std::string>()> run;
    std::string want;
  };
  const auto fetch_text = [this](int status, std::string body = "{}") {
    return [this, status, body] {
      status_ = status;
      body_ = body;
      Result<AccountSet> got = fetch_accounts("https://secret-cred@" + host() + "/sf", year{2024} / 1 / 1);
      return got ? Result<std::string>(std::string("ok")) : Result<std::string>(got.error());
    };
  };
  const Row rows[] = {
      {"claim 403", [this] { return claim_setup_token(token("/claim/403")); },
       "SimpleFIN refused the token: it has been used already, or it expired. Make a new one at the Bridge and paste that."},
      {"claim 402", [this] { return claim_setup_token(token("/claim/402")); }, "SimpleFIN refused the token (HTTP 402)"},
      {"claim redirect", [this] { return claim_setup_token(token("/claim/302")); }, "SimpleFIN refused the token (HTTP 302)"},
      {"claim junk", [this] { return claim_setup_token(token("/claim/junk")); },
       "SimpleFIN answered with something that is not an access URL"},
      {"fetch 402", fetch_text(402), "SimpleFIN says the Bridge subscription needs paying"},
      {"fetch 403", fetch_text(403),
       "SimpleFIN no longer accepts this connection (the access was revoked at the Bridge, or the subscription ended). "
       "Connect again with a new setup token."},
      {"fetch 500", fetch_text(500), "SimpleFIN download failed (HTTP 500)"},
      {"fetch http", [] { return Result<std::string>(fetch_accounts("http://a@b", year{2024} / 1 / 1).error()); },
       "the SimpleFIN access URL is not https"},
      {"fetch no credentials", [] { return Result<std::string>(fetch_accounts("https://host/sf", year{2024} / 1 / 1).error()); },
       "the SimpleFIN access URL carries no credentials"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result<std::string> got = row.run();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), row.want);
  }

  Result<std::string> too_big = fetch_text(200, std::string(kMaxAnswer + 1, ' '))();
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().display().rfind("SimpleFIN: ", 0), 0u) << too_big.error().display();

  const std::string closed_host = host();
  server_.routes().stop();
  Result<std::string> unreachable = claim_setup_token(b64("https://" + closed_host + "/claim/secret-path"));
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().display().rfind("SimpleFIN unreachable: ", 0), 0u);
  EXPECT_EQ(unreachable.error().display().find("secret-path"), std::string::npos);
}

}  // namespace
}  // namespace tessary::connect::simplefin
