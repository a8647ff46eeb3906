#include "core/connect/transfer/connection_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/connect/credstore/store.h"
#include "tests/support/memory_credstore.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tessary::connect::transfer {
namespace {

constexpr std::uint32_t kFast = 1000;  // the format is the same at any round count
constexpr const char* kPass = "correct horse";

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

encrypt::Bytes bytes(std::initializer_list<int> values, int count) {
  encrypt::Bytes out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<unsigned char>(*values.begin() + i));
  return out;
}

const Connection kRecord{"cid", "csecret", {{"amex", "access-amex"}, {"chase", "access-chase"}}, "q1", "t1"};

class ConnectionFileTest : public ::testing::Test {
 protected:
  void own(const std::string& key, const std::string& value) {
    store_.put(key + "@tessary", key, credstore::encode_blob(value));
  }
  testing::MemoryCredstore store_;
  testing::TempDir dir_;
  testing::ScopedEnv home_{"HOME", dir_.path().string()};
  testing::ScopedEnv profile_{"USERPROFILE", std::nullopt};
};

TEST_F(ConnectionFileTest, OpensAFileSealedElsewhere) {
  // Written by an independent implementation of the format, with a fixed salt and nonce.
  const std::string golden = read_text(TESSARY_SOURCE_DIR "/tests/core/connect/transfer/golden/connection.txt");
  Result<Connection> opened = unseal_connection(golden, kPass);
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_EQ(*opened, kRecord);
  Result<std::string> sealed = seal_connection(kRecord, kPass, bytes({0}, 16), bytes({100}, 12));
  ASSERT_TRUE(sealed);
  EXPECT_EQ(*sealed, golden);
}

TEST_F(ConnectionFileTest, RecordJsonRoundTripsAndReadsLeniently) {
  EXPECT_EQ(write_connection_json(Connection{}),
            R"({"client_id":null,"client_secret":null,"tokens":{},"ibkr_query":null,"ibkr_token":null})");
  EXPECT_EQ(*read_connection_json(write_connection_json(kRecord)), kRecord);
  EXPECT_EQ(*read_connection_json(R"({"extra":[1,{"x":2}],"tokens":{"a":"1","a":"2"}})"),
            (Connection{std::nullopt, std::nullopt, {{"a", "2"}}, std::nullopt, std::nullopt}));
  for (const char* bad : {R"({"client_id":1})", R"({"tokens":[]})", R"({"client_id":"a","client_id":"b"})",
                          R"({} x)", R"({"tokens":{"a":1}})", "[]"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(read_connection_json(bad));
  }
}

TEST_F(ConnectionFileTest, ExportThenOpenGivesTheSecretsBackAndTheFileIsPrivate) {
  own("plaid_client_id", "cid");
  own("plaid_client_secret", "csecret");
  own("plaid_access_tokens", R"({"amex":"access-amex","chase":"access-chase"})");
  own("ibkr_flex_query", "q1");
  own("ibkr_flex_token", "t1");
  own("simplefin_access_url", "https://cred@bridge/sf");
  const std::string path = dir_.file("links.tessary");
  Result<ConnectionSummary> written = export_connection_file(path, kPass, kFast);
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_EQ(*written, (ConnectionSummary{{"amex", "chase"}, true, true, {}}));
  const std::string text = read_text(path);
  for (const char* secret : {"csecret", "access-amex", "cred@bridge"}) EXPECT_EQ(text.find(secret), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(*open_connection_file(path, kPass, kFast), kRecord);

  // A second export differs in every line but the first; CR LF line ends and blanks still open.
  ASSERT_TRUE(export_connection_file(dir_.file("again"), kPass, kFast));
  const std::string again = read_text(dir_.file("again"));
  EXPECT_NE(again.substr(22, 24), text.substr(22, 24));
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string(" \r\n") : std::string(1, c);
  write_text(dir_.file("crlf"), "  " + crlf);
  EXPECT_EQ(*open_connection_file(dir_.file("crlf"), kPass, kFast), kRecord);
}

TEST_F(ConnectionFileTest, ExportNeedsALinkOrTheFlexPair) {
  own("plaid_client_id", "cid");
  own("plaid_client_secret", "csecret");
  Result<ConnectionSummary> none = export_connection_file(dir_.file("x"), kPass, kFast);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().display(), "this computer has no bank or broker connection to copy");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("x")));
  own("ibkr_flex_query", "q1");
  own("ibkr_flex_token", "t1");
  EXPECT_EQ(*export_connection_file(dir_.file("x"), kPass, kFast), (ConnectionSummary{{}, true, true, {}}));
}

TEST_F(ConnectionFileTest, ErrorsComeInCheckOrder) {
  const std::string good = *seal_connection(kRecord, kPass, bytes({0}, 16), bytes({100}, 12), kFast);
  const auto line = [&](int n) {
    std::istringstream in(good);
    std::string l;
    for (int i = 0; i <= n; ++i) std::getline(in, l);
    return l;
  };
  struct Row {
    const char* name;
    std::string text;
    std::string passphrase;
    std::string want;
  };
  // A file sealed with the right passphrase around `plain`, which is not the record's JSON: the
  // answer quotes nothing of it, since what was sealed may hold a token.
  const auto sealed_around = [&](std::string_view plain) {
    const encrypt::SecureBytes key = *passphrase_key(kPass, bytes({0}, 16), kFast);
    const encrypt::Bytes box = *encrypt::seal(key, bytes({100}, 12), plain);
    return "tessary-connection-v1\n" + line(1) + "\n" + line(2) + "\n" +
           encrypt::base64_encode(box.data(), box.size()) + "\n";
  };
  constexpr const char* kNoRecord = "the file holds no connection record";
  const Row rows[] = {
      {"empty", "", kPass, "that is not a Tessary connection file"},
      {"other magic", "tessary-keys 1\n" + line(1) + "\n", kPass, "that is not a Tessary connection file"},
      {"cut short", "tessary-connection-v1\n" + line(1) + "\n" + line(2) + "\n", kPass, "the file is cut short"},
      {"unpadded line", "tessary-connection-v1\nAAECAwQFBgcICQoLDA0ODw\n" + line(2) + "\n" + line(3) + "\n", "x",
       "the file is damaged"},
      {"nonce of 11 bytes", "tessary-connection-v1\n" + line(1) + "\nAAAAAAAAAAAAAAA=\n" + line(3) + "\n", kPass,
       "the file is damaged"},
      {"short passphrase", good, "  abcde  ", "the passphrase needs at least six characters"},
      {"wrong passphrase", good, " " + std::string(kPass), "wrong passphrase, or the file was changed"},
      {"sealed part too short", "tessary-connection-v1\n" + line(1) + "\n" + line(2) + "\nAAAA\n", kPass,
       "wrong passphrase, or the file was changed"},
      {"sealed text after the record", sealed_around(R"({"tokens":{"amex":"tok-SECRET-2"}} trailing)"), kPass,
       kNoRecord},
      {"sealed record cut short", sealed_around(R"({"tokens":{"amex":"tok-SECRET-2")"), kPass, kNoRecord},
      {"sealed token of the wrong type", sealed_around(R"({"tokens":{"tok-SECRET-2":7}})"), kPass, kNoRecord},
      {"sealed key given twice", sealed_around(R"({"client_id":"a","client_id":"tok-SECRET-2"})"), kPass, kNoRecord},
      {"sealed array", sealed_around(R"(["tok-SECRET-2"])"), kPass, kNoRecord},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result<Connection> got = unseal_connection(row.text, row.passphrase, kFast);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), row.want);
  }
  // Any salt length is a salt; a passphrase of three two-byte letters is six bytes.
  const std::string odd_salt = *seal_connection(kRecord, "\xC3\xA9\xC3\xA9\xC3\xA9", encrypt::Bytes{}, bytes({1}, 12), kFast);
  EXPECT_EQ(*unseal_connection(odd_salt, "\xC3\xA9\xC3\xA9\xC3\xA9", kFast), kRecord);

  write_text(dir_.file("big"), std::string(kMaxFileSize + 1, 'a'));
  EXPECT_EQ(open_connection_file(dir_.file("big"), kPass, kFast).error().display(), "that is not a Tessary connection file");
  EXPECT_TRUE(open_connection_file(dir_.file("missing"), kPass, kFast).error().is_io());
  write_text(dir_.file("latin1"), "tessary-connection-v1\n\xE9\n");
  EXPECT_TRUE(open_connection_file(dir_.file("latin1"), kPass, kFast).error().is_io());
}

TEST_F(ConnectionFileTest, ImportAddsOnlyWhatIsMissingUnlessReplacing) {
  const std::string path = dir_.file("file");
  write_text(path, *seal_connection(Connection{" cid ", "csecret", {{"amex", "file-amex"}, {"chase", "file-chase"}},
                                               " q1 ", "t1"},
                                    kPass, bytes({0}, 16), bytes({100}, 12), kFast));
  own("plaid_client_id", "here-id");  // a client id without a secret: both keys come from the file
  own("plaid_access_tokens", R"({"chase":"here-chase"})");
  own("ibkr_flex_query", "hq");
  own("ibkr_flex_token", "ht");

  Result<ConnectionSummary> added = import_connection_file(path, kPass, false, kFast);
  ASSERT_TRUE(added) << added.error().display();
  EXPECT_EQ(*added, (ConnectionSummary{{"amex", "chase"}, true, true, {"amex"}}));
  EXPECT_EQ(store_.own("plaid_client_id"), "cid");
  EXPECT_EQ(store_.own("plaid_client_secret"), "csecret");
  EXPECT_EQ(store_.own("plaid_access_tokens"), R"({"amex":"file-amex","chase":"here-chase"})");
  EXPECT_EQ(store_.own("ibkr_flex_query"), "hq");

  Result<ConnectionSummary> replaced = import_connection_file(path, kPass, true, kFast);
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->added.empty());
  EXPECT_EQ(store_.own("plaid_access_tokens"), R"({"amex":"file-amex","chase":"file-chase"})");
  EXPECT_EQ(store_.own("ibkr_flex_query"), "q1");

  // Opening alone, or with the wrong passphrase, writes nothing.
  const auto before = store_.entries().size();
  own("plaid_access_tokens", "{}");
  ASSERT_TRUE(open_connection_file(path, kPass, kFast));
  EXPECT_FALSE(import_connection_file(path, "wrong passphrase", false, kFast));
  EXPECT_EQ(store_.own("plaid_access_tokens"), "{}");
  EXPECT_EQ(store_.entries().size(), before);
}

}  // namespace
}  // namespace tessary::connect::transfer
