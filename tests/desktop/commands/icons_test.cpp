// The icon commands through the command road: listing, clearing and copying payee logos, file
// icons and the payee guess, with their failure texts.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/desktop/support/commands_fixture.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop {
namespace {

using namespace std::string_literals;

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

}  // namespace
}  // namespace tessary::desktop
