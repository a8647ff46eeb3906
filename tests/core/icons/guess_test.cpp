// The name-to-domain guess: words, the three tables and the candidate list.
#include "core/icons/guess.h"

#include <gtest/gtest.h>

#include <set>

namespace tessary::icons {
namespace {

TEST(NameWords, CutAtEveryNonAlphanumericAndLowerCased) {
  EXPECT_EQ(name_words("AT&T"), (std::vector<std::string>{"at", "t"}));
  EXPECT_EQ(name_words("Trader Joe's #123"), (std::vector<std::string>{"trader", "joe", "s", "123"}));
  EXPECT_EQ(name_words(" -*- "), std::vector<std::string>{});
  EXPECT_EQ(name_words("ÉCOLE Straße"), (std::vector<std::string>{"école", "straße"}));
  EXPECT_EQ(name_words("בנק הראל"), (std::vector<std::string>{"בנק", "הראל"}));
}

TEST(GuessTables, KeysAreWordsAndSharedDomainsAreOnlyTheNamedOnes) {
  EXPECT_EQ(bank_domains().size(), 62u);
  EXPECT_EQ(shop_domains().size(), 60u);
  EXPECT_EQ(noise_words().size(), 52u);
  for (const auto& table : {bank_domains(), shop_domains()}) {
    std::set<std::string_view> keys;
    for (const DomainRow& row : table) {
      SCOPED_TRACE(std::string(row.key));
      EXPECT_TRUE(keys.insert(row.key).second);
      EXPECT_FALSE(name_words(row.key).empty());
      EXPECT_NE(row.domain.find('.'), std::string_view::npos);
    }
  }
}

TEST(GuessDomain, PayeesAndBanks) {
  struct Case {
    const char* name;
    const char* bank;   // guess_bank_domain, "" for none
    const char* payee;  // guess_payee_domain, "" for none
  };
  const Case cases[] = {
      {"AT&T", "", "att.com"},
      {"T-Mobile", "", "t-mobile.com"},
      {"TRADER JOE'S #552", "", "traderjoes.com"},
      {"Amazon Prime Card Chase", "chase.com", "amazon.com"},
      {"CITIBANK ONLINE PAYMENT", "citi.com", "citi.com"},
      {"Calendar Club", "", ""},             // "cal" is no whole word here; two long words
      {"7-Eleven", "", "eleven.com"},
      {"SQ *CAFE 42", "", "cafe.com"},
      {"Blue Bottle Coffee", "", ""},
      {"Joe's", "", ""},
      {"Al's", "", ""},
      {"harbor.net", "", "harbor.com"},
      {"abc.com", "", ""},
      {"", "", ""},
      {"12 -- 34", "", ""},
      {"ביטוח הראל", "harel-group.co.il", "harel-group.co.il"},
      {"Chase Bank of America", "bankofamerica.com", "bankofamerica.com"},  // table order wins
      {"Apple Card", "apple.com", "apple.com"},
      {"PAYPAL *HARBOR", "paypal.com", "paypal.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(guess_bank_domain(c.name).value_or(""), c.bank);
    EXPECT_EQ(guess_payee_domain(c.name).value_or(""), c.payee);
  }
}

TEST(PayeeCandidates, GuessAloneElseJoinedWords) {
  struct Case {
    const char* name;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"Costco Wholesale", {"costco.com"}},
      {"Blue Bottle Coffee", {"bluebottle.com", "bluebottlecoffee.com", "blue-bottle.com", "blue.com"}},
      {"Joe's", {"joes.com"}},
      {"Joe\u2019s Diner Cafe", {"joesdiner.com", "joesdinercafe.com", "joes-diner.com", "joes.com"}},
      {"Al's", {}},
      {"", {}},
      {"ab cd ef gh ij", {"abcd.com", "abcdef.com", "abcdefgh.com", "ab-cd.com"}},
      {"abc.com", {}},
      {"POS 4411 Red Fox", {"redfox.com", "red-fox.com"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(payee_domain_candidates(c.name), c.expected);
  }
}

TEST(ShopWord, FirstLongEnoughLettersOnlyWordThatIsNoNoise) {
  struct Case {
    const char* name;
    const char* expected;  // "" for none
  };
  const Case cases[] = {
      {"Costco Wholesale #123", "costco"},
      {"COSTCO GAS", "costco"},
      {"The Home Depot", "home"},
      {"Home Goods", "home"},
      {"SQ *JOE'S COFFEE", "joes"},
      {"Joe\u2019s Coffee Bar", "joes"},
      {"POS 4411", ""},
      {"ab 12 cd", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shop_word(c.name).value_or(""), c.expected);
  }
}

}  // namespace
}  // namespace tessary::icons
