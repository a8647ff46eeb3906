#include "core/connect/credstore/store.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/memory_credstore.h"

namespace tessary::connect::credstore {
namespace {

using namespace std::string_literals;

TEST(CredstoreBlob, ReadsEachEncodingByTheRule) {
  struct Row {
    const char* name;
    std::string blob;
    std::string text;
  };
  const Row rows[] = {
      {"utf-8", "abc", "abc"},
      {"utf-16le", "a\0b\0c\0"s, "abc"},
      {"odd length is utf-8", "abcde", "abcde"},
      {"a non-zero odd byte makes it utf-8", "a\0bc"s, "a\0bc"s},
      {"trailing nul bytes dropped", "abc\0\0"s, "abc"},
      {"trailing nul units dropped", "a\0b\0\0\0"s, "ab"},
      {"latin-1 in utf-16le", "\xE9\0"s, "\xC3\xA9"},
      {"a high byte makes utf-16 of U+0100 and above read as utf-8", "\x00\x01"s, "\0\x01"s},
      {"broken utf-8", "ab\xFF", "ab\xEF\xBF\xBD"},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decode_blob(row.blob), row.text);
  }
}

TEST(CredstoreBlob, EveryWrittenTextReadsBackExactly) {
  const std::string texts[] = {"", "plain", "caf\xC3\xA9", "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80 emoji", "a\xC3\xBF\xE4\xB8\xAD"};
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    EXPECT_EQ(decode_blob(encode_blob(t)), t);
  }
  EXPECT_EQ(encode_blob("ab"), "a\0b\0"s);  // up to U+00FF: UTF-16LE
  EXPECT_EQ(encode_blob("\xE2\x82\xAC"), "\xE2\x82\xAC");  // above: UTF-8
}

TEST(Credstore, WritesUnderTargetAndReadsTheSibling) {
  testing::MemoryCredstore store;
  ASSERT_TRUE(write_secret("plaid_client_id", kOwnService, "id-1"));
  auto entry = store.read("plaid_client_id@tessary");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->user, "plaid_client_id");
  EXPECT_EQ(entry->blob, "i\0d\0-\0001\0"s);
  EXPECT_EQ(read_secret("plaid_client_id", kOwnService), "id-1");
  EXPECT_FALSE(read_secret("plaid_client_secret", kOwnService));

  store.put("plaid_client_secret@korvo", "anyone", "first");
  store.put("korvo", "plaid_client_secret", "s\0e\0c\0o\0n\0d\0"s);
  EXPECT_EQ(read_korvo_secrets("plaid_client_secret"), (std::vector<std::string>{"first", "second"}));
  // The shared entry belongs to whichever key its user name names.
  EXPECT_EQ(read_korvo_secrets("plaid_access_tokens"), std::vector<std::string>{});
}

TEST(Credstore, ARefusalNamesTheKeyButNeverTheValue) {
  testing::MemoryCredstore store;
  store.refuse_writes("the collection is locked");
  Result<void> written = write_secret("plaid_client_secret", kOwnService, "s3cr3t-value");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().display(),
            "the secret store refused to store plaid_client_secret (the collection is locked)");
}

// The real Secret Service: run by the keyring test, inside dbus-run-session with an unlocked
// gnome-keyring-daemon (tests/core/connect/credstore/with_keyring.sh).
TEST(SecretService, StoresAndReadsBackThroughTheKeyring) {
  if (std::getenv("TESSARY_KEYRING_TEST") == nullptr) GTEST_SKIP() << "needs the keyring session";
  std::unique_ptr<Backend> service = make_secret_service_backend();
  Backend* before = use_backend(service.get());
  const std::string value = "tok-\xE2\x82\xAC-\xC3\xA9";
  EXPECT_TRUE(write_secret("plaid_access_tokens", kOwnService, value));
  EXPECT_EQ(read_secret("plaid_access_tokens", kOwnService), value);
  EXPECT_TRUE(write_secret("plaid_access_tokens", kOwnService, "latin \xC3\xA9"));
  EXPECT_EQ(read_secret("plaid_access_tokens", kOwnService), "latin \xC3\xA9");
  auto entry = read_credential("plaid_access_tokens@tessary");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->first, "plaid_access_tokens");
  EXPECT_FALSE(read_secret("never_written", kOwnService));
  use_backend(before);
}

}  // namespace
}  // namespace tessary::connect::credstore
