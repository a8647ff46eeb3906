// Icon links of a home page, their resolution against the page's final address, and the domain
// check that keeps typed text from changing a request.
#include "core/icons/links.h"

#include <gtest/gtest.h>

namespace tessary::icons {
namespace {

TEST(CollectIconLinks, TagsInDocumentOrder) {
  struct Case {
    const char* name;
    const char* page;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"capitals keep the value's case", R"(<LINK REL="Shortcut Icon" HREF="/Img/Fav.ICO">)", {"/Img/Fav.ICO"}},
      {"unquoted self-closing", "<link rel=icon href=/f.png/>", {"/f.png"}},
      {"single quotes and order", "<link rel='apple-touch-icon' href='a.png'><link rel=icon href='b.png'>",
       {"a.png", "b.png"}},
      {"stylesheet naming icon is collected", R"(<link rel="stylesheet" href="/icons.css">)", {"/icons.css"}},
      {"data address skipped", R"(<link rel="icon" href="data:image/png;base64,AAA">)", {}},
      {"closing quote past the tag", R"(<link rel="icon" href="a>b.png">)", {}},
      {"no href", R"(<link rel="icon">)", {}},
      {"no rel", R"(<link href="/icon.png">)", {}},
      {"blank value", R"(<link rel="icon" href="  ">)", {}},
      {"only blanks after href=", "<link rel=icon href=   >", {}},
      {"unclosed tag", R"(<link rel="icon" href="/a.png")", {}},
      {"duplicates kept", R"(<link rel=icon href=/a.png><link rel=icon href=/a.png>)", {"/a.png", "/a.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(collect_icon_links(c.page), c.expected);
  }
}

TEST(ResolveIconLink, AgainstTheRootOfTheAnsweringHost) {
  struct Case {
    const char* value;
    const char* page;
    const char* expected;  // "" for none
  };
  const Case cases[] = {
      {"https://cdn.example/a.png", "https://site.example/", "https://cdn.example/a.png"},
      {"http://cdn.example/a.png", "https://site.example/", "http://cdn.example/a.png"},
      {"//cdn.example/a.png", "https://site.example/", "https://cdn.example/a.png"},
      {"/Img/Fav.ICO", "https://www.other.example/home/", "https://www.other.example/Img/Fav.ICO"},
      {"fav.png", "https://site.example/deep/page", "https://site.example/fav.png"},
      {"../x/./y.png?v=1#f", "http://site.example", "https://site.example/../x/./y.png?v=1#f"},
      {" /a.png ", "https://site.example", "https://site.example/a.png"},
      {"/a.png", "ftp://site.example/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(resolve_icon_link(c.value, c.page).value_or(""), c.expected);
  }
}

TEST(SearchableDomain, OnlyPlainHostsAndPaths) {
  struct Case {
    const char* domain;
    bool ok;
  };
  const Case cases[] = {
      {"harbor.com", true},      {"Harbor-Shop.co.uk", true}, {"example.com/shop/en", true},
      {"", false},               {"a@127.0.0.1", false},      {"x#y", false},
      {"a b.com", false},        {"host:8080", false},        {"site.com/a b", false},
      {"site.com/a#frag", false}, {"site.com/a?q=1", false},  {"/path", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    EXPECT_EQ(is_searchable_domain(c.domain), c.ok);
  }
}

}  // namespace
}  // namespace tessary::icons
