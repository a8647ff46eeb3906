#include "core/connect/link/secrets.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/connect/credstore/store.h"
#include "tests/support/memory_credstore.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tessary::connect::link {
namespace {

using testing::MemoryCredstore;
using testing::ScopedEnv;

class StoredSecretsTest : public ::testing::Test {
 protected:
  // A home without the sibling tool's file unless a test writes one.
  void write_config(const std::string& text) {
    std::filesystem::create_directories(home_.path() / ".korvo");
    std::ofstream(home_.path() / ".korvo" / "config.toml") << text;
  }
  void own(const std::string& key, const std::string& value) {
    store_.put(key + "@tessary", key, credstore::encode_blob(value));
  }

  MemoryCredstore store_;
  testing::TempDir home_;
  ScopedEnv profile_{"USERPROFILE", std::nullopt};
  ScopedEnv home_env_{"HOME", home_.path().string()};
};

TEST_F(StoredSecretsTest, BlankOwnValuesFallBackToTheSiblingTool) {
  EXPECT_FALSE(load_plaid_client_id());
  EXPECT_FALSE(load_plaid_client_secret());
  own("plaid_client_id", "   ");
  own("plaid_client_secret", "");
  write_config("[plaid]\nclient_id = ' korvo-id '\n");
  store_.put("korvo", "plaid_client_secret", "korvo-secret");
  EXPECT_EQ(load_plaid_client_id(), "korvo-id");
  EXPECT_EQ(load_plaid_client_secret(), "korvo-secret");

  write_config("[plaid]\nclient_id = 'YOUR_CLIENT_ID'\n");
  EXPECT_FALSE(load_plaid_client_id());
  own("plaid_client_id", " mine ");
  EXPECT_EQ(load_plaid_client_id(), " mine ");  // as stored
}

TEST_F(StoredSecretsTest, TheMergedMapPutsOwnOverTheSiblingsEntries) {
  store_.put("korvo", "plaid_access_tokens", R"({"chase":"k-shared","amex":"k-amex"})");
  store_.put("plaid_access_tokens@korvo", "x", R"({"chase":"k-own"})");
  own("plaid_access_tokens", R"({"chase":"mine","statements:chase":"s"})");
  const TokenMap merged = load_plaid_access_tokens();
  EXPECT_EQ(merged, (TokenMap{{"amex", "k-amex"}, {"chase", "mine"}, {"statements:chase", "s"}}));
  EXPECT_EQ(list_plaid_access_tokens(),
            (std::vector<std::pair<std::string, std::string>>{{"amex", "k-amex"}, {"chase", "mine"}}));
}

TEST_F(StoredSecretsTest, OnlyAnObjectOfTextsIsAMap) {
  struct Row {
    const char* value;
    bool is_map;
  };
  const Row rows[] = {{R"( {"a":"1"} )", true}, {"{}", true}, {R"({"a":"1","a":"2"})", true}, {"[]", false},
                      {R"({"a":1})", false}, {"", false}, {R"({"a":"1"} x)", false}, {"not json", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(read_token_map(row.value).has_value(), row.is_map);
  }
  EXPECT_EQ(read_token_map(R"({"a":"1","a":"2"})")->at("a"), "2");
  EXPECT_EQ(write_token_map({{"b", "2"}, {"a", "1"}}), R"({"a":"1","b":"2"})");
}

TEST_F(StoredSecretsTest, HasCredentialsCountsOwnEntriesOnly) {
  own("plaid_client_id", "id");
  own("plaid_client_secret", "secret");
  own("plaid_access_tokens", "[]");
  store_.put("korvo", "plaid_access_tokens", R"({"amex":"k"})");
  EXPECT_FALSE(has_plaid_credentials());
  ASSERT_TRUE(add_plaid_access_token("statements:chase", "s-1"));  // a map that is no map starts anew
  EXPECT_EQ(store_.own("plaid_access_tokens"), R"({"statements:chase":"s-1"})");
  EXPECT_TRUE(has_plaid_credentials());
  ASSERT_TRUE(add_plaid_access_token("chase", "t-1"));
  ASSERT_TRUE(add_plaid_access_token("chase", "t-2"));
  EXPECT_EQ(store_.own("plaid_access_tokens"), R"({"chase":"t-2","statements:chase":"s-1"})");
}

TEST_F(StoredSecretsTest, AdoptionCopiesWhatIsMissingAndCountsNewLinks) {
  write_config("[plaid]\nclient_id = 'korvo-id'\n");
  store_.put("plaid_client_secret@korvo", "u", "korvo-secret");
  store_.put("korvo", "plaid_access_tokens", R"({"amex":"k-amex","chase":"k-chase"})");
  own("plaid_access_tokens", R"({"chase":"mine"})");
  Result<std::size_t> adopted = adopt_korvo_credentials();
  ASSERT_TRUE(adopted);
  EXPECT_EQ(*adopted, 1u);
  EXPECT_EQ(store_.own("plaid_access_tokens"), R"({"amex":"k-amex","chase":"mine"})");
  EXPECT_EQ(store_.own("plaid_client_secret"), "korvo-secret");
  EXPECT_EQ(store_.own("plaid_client_id"), "korvo-id");

  const auto before = store_.entries();
  store_.refuse_writes("nothing may be written now");
  adopted = adopt_korvo_credentials();  // everything present: nothing written, so no refusal
  ASSERT_TRUE(adopted);
  EXPECT_EQ(*adopted, 0u);
  EXPECT_EQ(store_.entries().size(), before.size());
}

TEST_F(StoredSecretsTest, FlexAndSimplefinAreOwnEntriesTrimmed) {
  own("ibkr_flex_query", " 123 ");
  EXPECT_FALSE(load_flex_credentials());
  own("ibkr_flex_token", "tok ");
  EXPECT_EQ(load_flex_credentials(), std::make_pair(std::string("123"), std::string("tok")));
  own("simplefin_access_url", "  ");
  EXPECT_FALSE(load_simplefin_access_url());
  own("simplefin_access_url", " https://u:p@host/sf \n");
  EXPECT_EQ(load_simplefin_access_url(), "https://u:p@host/sf");
}

TEST_F(StoredSecretsTest, TheConfigFileIsFoundUnderUserprofileThenHome) {
  EXPECT_EQ(korvo_config_path(), (home_.path() / ".korvo" / "config.toml").string());
  ScopedEnv profile("USERPROFILE", "/profile");
  EXPECT_EQ(korvo_config_path(), "/profile/.korvo/config.toml");
  ScopedEnv no_home("HOME", std::nullopt);
  ScopedEnv no_profile("USERPROFILE", std::nullopt);
  EXPECT_FALSE(korvo_config_path());
  EXPECT_EQ(load_korvo_config(), KorvoConfig{});
}

TEST(KorvoConfigRead, TakesTheThreeValuesAndNothingElse) {
  const KorvoConfig read = read_korvo_config(R"(
[plaid]
client_id = "  abc  "
[statements]
folder = " /home/me/statements "
[[accounts]]
source = "plaid"
source_account_id = "acc-1"
quicken_name = " Checking "
[[accounts]]
source = "simplefin"
source_account_id = "acc-2"
quicken_name = "Other"
[[accounts]]
source = "plaid"
source_account_id = "acc-3"
[[accounts]]
source = "plaid"
source_account_id = "acc-1"
quicken_name = "Later"
)");
  EXPECT_EQ(read.client_id, "abc");
  EXPECT_EQ(read.statements_folder, "/home/me/statements");
  EXPECT_EQ(read.accounts, (std::map<std::string, std::string>{{"acc-1", "Later"}}));

  EXPECT_EQ(read_korvo_config("this is [not toml"), KorvoConfig{});
  EXPECT_EQ(read_korvo_config("plaid = 5\nstatements = 'x'\naccounts = 3"), KorvoConfig{});
  EXPECT_EQ(read_korvo_config("[plaid]\nclient_id = 7\n[statements]\nfolder = '  '\n"), KorvoConfig{});
}

}  // namespace
}  // namespace tessary::connect::link
