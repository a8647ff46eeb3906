// The icon store: upserts overwrite every column, the listing keeps logos only, copies count.
#include "core/icons/store.h"

#include <gtest/gtest.h>

#include "core/encrypt/protection.h"
#include "tests/core/support/tree_fixture.h"

namespace tessary::icons {
namespace {

using tree_testing::TreeTest;

class IconStore : public TreeTest {
 protected:
  // name|logo_b64|mime|color|source of an icon row, NULL as "~"; "" when there is no row.
  std::string row(const std::string& table, const std::string& key, const std::string& id) {
    auto r = db_.query_opt(
        "SELECT coalesce(name,'~')||'|'||coalesce(logo_b64,'~')||'|'||coalesce(mime,'~')||'|'||"
        "coalesce(color,'~')||'|'||source FROM " + table + " WHERE " + key + " = ?1",
        db::read_text0, id);
    EXPECT_TRUE(r.ok()) << r.error().display();
    return r.ok() && *r ? **r : std::string();
  }
  std::string payee_row(const std::string& id) { return row("payee_icons", "payee_id", id); }
};

TEST_F(IconStore, UpsertsOverwriteEveryColumn) {
  const std::string acct = account("Checking");
  const FetchedIcon png{"\x89PNG", "image/png"};
  struct Case {
    const char* name;
    std::optional<std::string> label;
    std::optional<FetchedIcon> logo;
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {"first web icon", "chase.com", png, "web", "chase.com|iVBORw==|image/png|~|web"},
      {"a file replaces it", "logo.gif", FetchedIcon{"GIF89a", "image/gif"}, "file", "logo.gif|R0lGODlh|image/gif|~|file"},
      {"nothing found removes the logo", "chase.com", std::nullopt, "none", "chase.com|~|~|~|none"},
      {"a nameless file", std::nullopt, FetchedIcon{"ab", "image/jpeg"}, "file", "~|YWI=|image/jpeg|~|file"},
  };
  // A colour stored by a copy is dropped by the next upsert.
  run("UPDATE account_icons SET color = '#112233'");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(upsert_account_icon(db_, acct, c.label, c.logo, std::nullopt, c.source).ok());
    EXPECT_EQ(row("account_icons", "account_id", acct), c.expected);
    run("UPDATE account_icons SET color = '#112233'");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_icons"), 1);
}

TEST_F(IconStore, Base64DecodesToTheGivenBytes) {
  const std::string p = payee("Harbor");
  for (std::string bytes : {std::string("\x00\xff\x10\x89", 4), std::string("abcd"), std::string(1000, '\xfe')}) {
    ASSERT_TRUE(upsert_payee_icon(db_, p, "x", FetchedIcon{bytes, "image/png"}, std::nullopt, "web").ok());
    const std::string b64 = *text("SELECT logo_b64 FROM payee_icons WHERE payee_id = ?1", p);
    if (bytes.size() % 3 == 1) {
      EXPECT_TRUE(b64.ends_with("=="));
    }
    auto back = encrypt::base64_decode(b64);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(std::string(back->begin(), back->end()), bytes);
  }
}

TEST_F(IconStore, UnknownOwnerFailsOnItsReference) {
  auto r = upsert_payee_icon(db_, "nobody", "x", FetchedIcon{"ab", "image/png"}, std::nullopt, "web");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().display().find("FOREIGN KEY constraint failed"), std::string::npos);
}

TEST_F(IconStore, ListingHoldsLogosOnlyByNameWithoutCase) {
  const std::string zed = payee("zed");
  const std::string amy = payee("Amy");
  const std::string bob = payee("bob");
  const std::string none = payee("Carl");
  ASSERT_TRUE(upsert_payee_icon(db_, zed, "z.com", FetchedIcon{"z", "image/png"}, std::nullopt, "web").ok());
  ASSERT_TRUE(upsert_payee_icon(db_, amy, std::nullopt, FetchedIcon{"a", "image/gif"}, std::nullopt, "file").ok());
  ASSERT_TRUE(upsert_payee_icon(db_, bob, "b.com", FetchedIcon{"b", "image/png"}, std::nullopt, "web").ok());
  ASSERT_TRUE(upsert_payee_icon(db_, none, "c.com", std::nullopt, std::nullopt, "none").ok());
  auto list = payee_icons(db_);
  ASSERT_TRUE(list.ok());
  std::vector<std::string> names;
  for (const PayeeIcon& i : *list) names.push_back(i.payee + "/" + i.name.value_or("~") + "/" + i.mime.value_or("~"));
  EXPECT_EQ(names, (std::vector<std::string>{"Amy/~/image/gif", "bob/b.com/image/png", "zed/z.com/image/png"}));

  // Deleting a payee takes its icon along.
  run("DELETE FROM payees WHERE id = ?1", bob);
  EXPECT_EQ(payee_icons(db_)->size(), 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payee_icons"), 3);
}

TEST_F(IconStore, ClearingRemovesTheRowAndAMissingRowIsFine) {
  const std::string p = payee("Harbor");
  const std::string a = account("Checking");
  ASSERT_TRUE(upsert_payee_icon(db_, p, "h.com", FetchedIcon{"h", "image/png"}, std::nullopt, "web").ok());
  ASSERT_TRUE(upsert_account_icon(db_, a, "a.com", std::nullopt, std::nullopt, "none").ok());
  ASSERT_TRUE(clear_payee_icon(db_, p).ok());
  ASSERT_TRUE(clear_payee_icon(db_, p).ok());
  ASSERT_TRUE(clear_account_icon(db_, a).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM payee_icons") + count("SELECT COUNT(*) FROM account_icons"), 0);
}

TEST_F(IconStore, CopiesCountRowsAndKeepEarlierCopiesOnFailure) {
  const std::string from = payee("Harbor");
  const std::string a = payee("Harbor 12");
  const std::string b = payee("Harbor 13");
  const std::string bare = payee("Nothing");
  const std::string none_row = payee("None");
  ASSERT_TRUE(upsert_payee_icon(db_, from, "h.com", FetchedIcon{"h", "image/png"}, std::nullopt, "web").ok());
  run("UPDATE payee_icons SET color = '#aabbcc' WHERE payee_id = ?1", from);
  ASSERT_TRUE(upsert_payee_icon(db_, none_row, "n.com", std::nullopt, std::nullopt, "none").ok());

  EXPECT_EQ(*copy_payee_icon(db_, from, {}), 0);
  EXPECT_EQ(*copy_payee_icon(db_, bare, {a}), 0);  // a source without a row writes nothing
  EXPECT_EQ(payee_row(a), "");
  EXPECT_EQ(*copy_payee_icon(db_, from, {a, from}), 2);  // itself rewritten and counted
  EXPECT_EQ(payee_row(a), "h.com|aA==|image/png|#aabbcc|web");
  EXPECT_EQ(*copy_payee_icon(db_, none_row, {bare}), 1);
  EXPECT_EQ(payee_row(bare), "n.com|~|~|~|none");

  auto failed = copy_payee_icon(db_, from, {b, "no-such-payee", bare});
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().display().find("FOREIGN KEY constraint failed"), std::string::npos);
  EXPECT_EQ(payee_row(b), "h.com|aA==|image/png|#aabbcc|web");  // the target before it keeps its copy
  EXPECT_EQ(payee_row(bare), "n.com|~|~|~|none");               // the one after it is untouched
}

}  // namespace
}  // namespace tessary::icons
