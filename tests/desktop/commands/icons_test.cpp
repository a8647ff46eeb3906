// The icon commands through the command road: listing, clearing and copying payee logos, file
// icons, the payee guess, web icons, the sweep and same-shop payees, with their failure texts.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <set>

#include "tests/desktop/support/commands_fixture.h"
#include "tests/support/https_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop {
namespace {

using namespace std::string_literals;
using testing::ymd;

class IconCommands : public testing::CommandsTest {
 protected:
  std::string payee_id(const std::string& name) {
    return text("SELECT id FROM payees WHERE name = ?1", name);
  }
  std::string write_file(const std::string& name, const std::string& bytes) {
    const std::string p = dir_.file(name);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::string args(const std::string& key, const std::string& id, const std::string& path) {
    return "{\"" + key + "\":\"" + id + "\",\"path\":\"" + path + "\"}";
  }
  tessary::testing::TempDir dir_;
};

TEST_F(IconCommands, FileIconsListCopyAndClear) {
  const std::string shop = payee_id("Corner Shop");
  const std::string employer = payee_id("Employer");
  const std::string png = write_file("shop.png", "\x89PNG"s + std::string(20, 'p'));

  EXPECT_EQ(ok("payee_icons", "{}"), "[]");
  EXPECT_EQ(ok("set_payee_icon_file", args("payeeId", shop, png)), "null");
  const std::string listed = ok("payee_icons", "{}");
  EXPECT_EQ(listed.substr(0, listed.find("\"logo_b64\"")),
            "[{\"payee_id\":\"" + shop + "\",\"payee\":\"Corner Shop\",\"name\":\"shop.png\",");
  EXPECT_NE(listed.find("\"mime\":\"image/png\",\"color\":null}]"), std::string::npos);

  EXPECT_EQ(ok("copy_payee_icon", "{\"from\":\"" + shop + "\",\"to\":[\"" + employer + "\"]}"), "1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM payee_icons WHERE name = 'shop.png'"), 2);
  EXPECT_EQ(ok("clear_payee_icon", "{\"payeeId\":\"" + employer + "\"}"), "null");
  EXPECT_EQ(ok("clear_payee_icon", "{\"payeeId\":\"" + employer + "\"}"), "null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM payee_icons"), 1);

  EXPECT_EQ(ok("set_account_icon_file", args("accountId", checking_, png)), "null");
  EXPECT_EQ(text("SELECT source || ' ' || mime FROM account_icons WHERE account_id = ?1", checking_), "file image/png");
  EXPECT_EQ(ok("clear_account_icon", "{\"accountId\":\"" + checking_ + "\"}"), "null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_icons"), 0);
}

TEST_F(IconCommands, FileFailuresWriteNothing) {
  const std::string shop = payee_id("Corner Shop");
  const std::string png = write_file("ok.png", "\x89PNG"s + std::string(20, 'p'));
  const std::string missing = dir_.file("missing.png");
  struct Case {
    const char* name;
    std::string json;
    std::string expected;
  };
  const Case cases[] = {
      {"missing file", args("payeeId", shop, missing), missing + ": No such file or directory"},
      {"text file", args("payeeId", shop, write_file("notes.png", "hello")),
       "That file is not an image I can show (PNG, JPEG, GIF, WebP, SVG or ICO)"},
      {"unknown payee", args("payeeId", "nobody", png), "database error: FOREIGN KEY constraint failed"},
      {"unknown account", args("accountId", "nobody", png), "database error: FOREIGN KEY constraint failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool account = c.json.find("accountId") != std::string::npos;
    EXPECT_EQ(fail(account ? "set_account_icon_file" : "set_payee_icon_file", c.json), c.expected);
  }
  EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM payee_icons) + (SELECT COUNT(*) FROM account_icons)"), 0);
}

TEST_F(IconCommands, GuessGivesTheFirstCandidateOrNull) {
  EXPECT_EQ(ok("payee_icon_guess", "{\"payeeId\":\"" + payee_id("Corner Shop") + "\"}"), "\"cornershop.com\"");
  EXPECT_EQ(ok("payee_icon_guess", "{\"payeeId\":\"" + payee_id("Employer") + "\"}"), "\"employer.com\"");
  EXPECT_EQ(fail("payee_icon_guess", "{\"payeeId\":\"nobody\"}"), "database error: Query returned no rows");
}

// The favicon services on a TLS fake: the second service knows the domains of `known_` and logs
// every domain asked; every site itself meets a closed port.
class WebIconCommands : public IconCommands {
 protected:
  WebIconCommands()
      : started_(start()),
        favicon_("TESSARY_FAVICON_SITE", server_.base_url() + "/g1"),
        s2_("TESSARY_S2_FAVICON_SITE", server_.base_url() + "/g2"),
        ca_("TESSARY_SERVICES_CA_FILE", server_.ca_file()),
        sites_("TESSARY_ICON_CONNECT_TO", std::string(":443:127.0.0.1:9")) {}
  bool start() {
    server_.routes().Get("/g2/s2/favicons", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard hold(mutex_);
      const std::string domain = req.get_param_value("domain");
      asked_.push_back(domain);
      if (known_.count(domain) == 0) {
        res.status = 404;
        return;
      }
      res.set_content("\x89PNG" + std::string(400, 'p'), "image/png");
    });
    server_.start();
    return true;
  }
  void know(std::set<std::string> domains) {
    std::lock_guard hold(mutex_);
    known_ = std::move(domains);
  }
  std::vector<std::string> asked() {
    std::lock_guard hold(mutex_);
    std::vector<std::string> out;
    for (const std::string& d : asked_) {
      if (!d.starts_with("www.")) out.push_back(d);
    }
    asked_.clear();
    return out;
  }
  std::string web(const std::string& key, const std::string& id, const std::string& domain) {
    return "{\"" + key + "\":\"" + id + "\",\"domain\":\"" + domain + "\"}";
  }

  tessary::testing::FakeServer server_;
  bool started_;
  tessary::testing::ScopedEnv favicon_, s2_, ca_, sites_;
  std::mutex mutex_;  // guards known_ and asked_
  std::set<std::string> known_;
  std::vector<std::string> asked_;
};

TEST_F(WebIconCommands, AccountIconFromTheGuessedOrTypedWebsite) {
  const std::string bank = account("Chase Visa", ledger::AccountKind::Credit);
  know({"chase.com", "bank.example"});
  EXPECT_EQ(ok("set_account_icon_web", web("accountId", bank, " ")), "true");
  EXPECT_EQ(text("SELECT name || ' ' || source || ' ' || mime FROM account_icons WHERE account_id = ?1", bank),
            "chase.com web image/png");
  EXPECT_EQ(ok("set_account_icon_web", web("accountId", bank, " bank.example ")), "true");
  EXPECT_EQ(text("SELECT name FROM account_icons WHERE account_id = ?1", bank), "bank.example");

  EXPECT_EQ(fail("set_account_icon_web", web("accountId", bank, "nothing.example")),
            "No icon found for nothing.example");
  EXPECT_EQ(text("SELECT name FROM account_icons WHERE account_id = ?1", bank), "bank.example");  // kept
  EXPECT_EQ(fail("set_account_icon_web", web("accountId", checking_, "")),
            "\"Checking\" does not name a bank or broker I know; give its website instead");
  EXPECT_EQ(fail("set_account_icon_web", web("accountId", "nobody", "")), "Query returned no rows");
  EXPECT_EQ(fail("set_account_icon_web", web("accountId", "nobody", "bank.example")),
            "database error: FOREIGN KEY constraint failed");
}

TEST_F(WebIconCommands, PayeeIconFromTheFirstCandidateThatAnswers) {
  const std::string shop = payee_id("Corner Shop");
  know({"corner-shop.com"});
  EXPECT_EQ(ok("set_payee_icon_web", web("payeeId", shop, "")), "true");
  EXPECT_EQ(asked(), (std::vector<std::string>{"cornershop.com", "corner-shop.com"}));  // the third never asked
  EXPECT_EQ(text("SELECT name FROM payee_icons WHERE payee_id = ?1", shop), "corner-shop.com");

  know({"shop.example"});
  EXPECT_EQ(ok("set_payee_icon_web", web("payeeId", shop, " https://shop.example/ ")), "true");
  EXPECT_EQ(text("SELECT name FROM payee_icons WHERE payee_id = ?1", shop), "https://shop.example/");

  know({});
  EXPECT_EQ(fail("set_payee_icon_web", web("payeeId", shop, "")),
            "No icon found at cornershop.com, corner-shop.com, corner.com");
  EXPECT_EQ(text("SELECT name FROM payee_icons WHERE payee_id = ?1", shop), "https://shop.example/");
  EXPECT_EQ(fail("set_payee_icon_web", web("payeeId", shop, "12 34")),
            "\"12 34\" does not say who was paid; give a website instead");
  EXPECT_EQ(fail("set_payee_icon_web", web("payeeId", "nobody", "")), "Query returned no rows");
}

TEST_F(WebIconCommands, SweepLooksEachGuessablePayeeUpOnce) {
  insert(ymd(2024, 3, 1), {{checking_, -1000}, {groceries_, 1000}}, "Costco Wholesale #123");
  insert(ymd(2024, 2, 1), {{checking_, -1000}, {groceries_, 1000}}, "COSTCO GAS");
  insert(ymd(2024, 2, 2), {{checking_, -1000}, {groceries_, 1000}}, "POS 4411");
  know({"costco.com"});
  // Guessable: the two Costco payees and Employer; "Corner Shop" and "POS 4411" say nothing.
  EXPECT_EQ(ok("payee_icons_left", "{}"), "3");
  EXPECT_EQ(ok("sweep_payee_icons", "{\"batch\":0}"), "{\"looked\":1,\"found\":1,\"left\":2}");
  EXPECT_EQ(count("SELECT COUNT(*) FROM payee_icons WHERE payee_id = ?1", payee_id("Costco Wholesale #123")), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payee_icons"), 1);
  EXPECT_EQ(ok("sweep_payee_icons", "{\"batch\":12}"), "{\"looked\":2,\"found\":1,\"left\":0}");
  EXPECT_EQ(asked(), (std::vector<std::string>{"costco.com", "costco.com", "employer.com"}));
  EXPECT_EQ(text("SELECT source || ' ' || name || ' ' || IFNULL(logo_b64, 'no logo') FROM payee_icons "
                 "WHERE payee_id = ?1",
                 payee_id("Employer")),
            "none employer.com no logo");
  // Nothing left: no look-up at all, and "none" rows are never retried.
  EXPECT_EQ(ok("sweep_payee_icons", "{\"batch\":12}"), "{\"looked\":0,\"found\":0,\"left\":0}");
  EXPECT_TRUE(asked().empty());
  EXPECT_NE(fail("sweep_payee_icons", "{\"batch\":-1}"), "");
}

TEST_F(WebIconCommands, BadgesLookEachAccountUpOnceAndPreferAnOwnLogo) {
  const std::string visa = account("Chase Visa", ledger::AccountKind::Credit);
  const std::string ally = account("Ally Savings", ledger::AccountKind::Savings);
  account("Fidelity Fees", ledger::AccountKind::Expense);  // categories never get a badge
  {
    // Checking is linked to a bank whose mark has a logo; Ally's bank has no row data.
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->exec_batch(
        "INSERT INTO link_accounts (source, item_label, source_account_id, name, account_id, enabled) VALUES "
        "('plaid', 'b-item', 's1', 'Everyday', '" + checking_ + "', 1), "
        "('plaid', 'a-item', 's2', 'Old', '" + checking_ + "', 0), "
        "('plaid', 'c-item', 's3', 'Saver', '" + ally + "', 1);"
        "INSERT INTO institutions (item_label, name, logo_png_b64, color, fetched_at) VALUES "
        "('b-item', 'First Bank', 'QUJD', '#123456', '2024-01-01T00:00:00Z'), "
        "('c-item', NULL, NULL, NULL, '2024-01-01T00:00:00Z');").ok());
  }
  know({"chase.com"});
  const std::string badges = ok("account_badges", "{}");
  EXPECT_EQ(asked(), (std::vector<std::string>{"ally.com", "chase.com"}));  // by account name
  const auto has = [&](const std::string& part) { return badges.find(part) != std::string::npos; };
  EXPECT_TRUE(has("{\"account_id\":\"" + checking_ +
                  "\",\"item_label\":\"b-item\",\"name\":\"First Bank\",\"logo_png_b64\":\"QUJD\","
                  "\"mime\":\"image/png\",\"color\":\"#123456\",\"own\":false}"))
      << badges;
  EXPECT_TRUE(has("{\"account_id\":\"" + ally +
                  "\",\"item_label\":\"c-item\",\"name\":\"c-item\",\"logo_png_b64\":null,\"mime\":null,\"color\":null,"
                  "\"own\":false}"))
      << badges;
  EXPECT_TRUE(has("{\"account_id\":\"" + visa + "\",\"item_label\":\"\",\"name\":\"chase.com\",\"logo_png_b64\":\""))
      << badges;
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_icons WHERE source = 'none'"), 1);  // Ally: nothing found

  // A second call asks nothing; clearing an icon makes the account a candidate again.
  EXPECT_EQ(ok("account_badges", "{}"), badges);
  EXPECT_TRUE(asked().empty());
  EXPECT_EQ(ok("clear_account_icon", "{\"accountId\":\"" + ally + "\"}"), "null");
  ok("account_badges", "{}");
  EXPECT_EQ(asked(), (std::vector<std::string>{"ally.com"}));
}

TEST_F(WebIconCommands, SameShopPayeesHaveNoLogoYet) {
  const std::string corner = payee_id("Corner Shop");
  insert(ymd(2024, 3, 1), {{checking_, -1000}, {groceries_, 1000}}, "The Home Depot");
  insert(ymd(2024, 3, 2), {{checking_, -1000}, {groceries_, 1000}}, "Home Goods");
  insert(ymd(2024, 3, 3), {{checking_, -1000}, {groceries_, 1000}}, "HOME DEPOT #12");
  insert(ymd(2024, 3, 4), {{checking_, -1000}, {groceries_, 1000}}, "SQ *JOE'S COFFEE");
  insert(ymd(2024, 3, 5), {{checking_, -1000}, {groceries_, 1000}}, "Joe’s Coffee Bar");
  const std::string depot = payee_id("The Home Depot");
  const std::string goods = payee_id("Home Goods");
  const std::string depot12 = payee_id("HOME DEPOT #12");
  EXPECT_EQ(ok("same_shop_payees", "{\"payeeId\":\"" + depot + "\"}"),
            "[[\"" + depot12 + "\",\"HOME DEPOT #12\"],[\"" + goods + "\",\"Home Goods\"]]");
  // A payee with a logo is no longer offered; one marked "none" still is.
  const std::string png = write_file("home.png", "\x89PNG"s + std::string(20, 'p'));
  EXPECT_EQ(ok("set_payee_icon_file", args("payeeId", goods, png)), "null");
  EXPECT_EQ(ok("same_shop_payees", "{\"payeeId\":\"" + depot + "\"}"),
            "[[\"" + depot12 + "\",\"HOME DEPOT #12\"]]");
  EXPECT_EQ(ok("same_shop_payees", "{\"payeeId\":\"" + payee_id("SQ *JOE'S COFFEE") + "\"}"),
            "[[\"" + payee_id("Joe’s Coffee Bar") + "\",\"Joe’s Coffee Bar\"]]");
  EXPECT_EQ(ok("same_shop_payees", "{\"payeeId\":\"" + corner + "\"}"), "[]");
  EXPECT_EQ(fail("same_shop_payees", "{\"payeeId\":\"nobody\"}"), "database error: Query returned no rows");
}

}  // namespace
}  // namespace tessary::desktop
