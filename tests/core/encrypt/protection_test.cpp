#include "core/encrypt/protection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <cctype>

#include "tests/support/protected_ledger.h"
#include "tests/support/temp_dir.h"

namespace tessary::encrypt {
namespace {

namespace fs = std::filesystem;
using testing::kTestKdfIterations;
using testing::make_protected_ledger;
using testing::TempDir;

constexpr std::uint32_t kFast = kTestKdfIterations;

// The golden key file was made outside this code base (PBKDF2 and ChaCha20-Poly1305 from another
// implementation) with these inputs, at the real round count.
const std::string kGoldenPath = TESSARY_SOURCE_DIR "/tests/core/golden/ledger.db.keys";
const std::string kGoldenPassword = "correct horse";
const std::string kGoldenRecovery = "ABCDE-FGHJK-LMNPQ-RSTUV-WXYZ2-34567-89ABC-DEFGH";

SecureBytes golden_ledger_key() {
  SecureBytes key;
  for (int i = 0; i < 32; ++i) key.push_back(static_cast<unsigned char>(i));
  return key;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_all(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Every file in a folder with its bytes: "nothing was touched" means this is unchanged.
std::map<std::string, std::string> folder_contents(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) out[entry.path().filename().string()] = read_all(entry.path().string());
  }
  return out;
}

// ---------------------------------------------------------------- key file

TEST(KeyFile, GoldenFileReadsUnwrapsAndWritesBackByteForByte) {
  auto file = read_key_file(kGoldenPath);
  ASSERT_TRUE(file.ok()) << file.error().display();
  EXPECT_EQ(file->password_salt.size(), 16u);
  EXPECT_EQ(file->password_wrapped.size(), 60u);
  EXPECT_EQ(file->recovery_salt.size(), 16u);
  EXPECT_EQ(file->recovery_wrapped.size(), 60u);

  TempDir dir;
  const std::string ledger = dir.file("ledger.db");
  fs::copy_file(kGoldenPath, key_file_path(ledger));
  for (const std::string& secret : {kGoldenPassword, kGoldenRecovery}) {
    SCOPED_TRACE(secret);
    auto key = unwrap_ledger_key(ledger, secret);
    ASSERT_TRUE(key.ok()) << key.error().display();
    ASSERT_TRUE(key->has_value());
    EXPECT_EQ(**key, golden_ledger_key());
  }

  const std::string rewritten = dir.file("rewritten.keys");
  ASSERT_TRUE(write_key_file(*file, rewritten).ok());
  EXPECT_EQ(read_all(rewritten), read_all(kGoldenPath));
}

TEST(KeyFile, WrittenFileHasFiveLinesAndReadsBack) {
  TempDir dir;
  const std::string path = dir.file("b.db.keys");
  const KeyFile file{{1, 2, 3}, {4, 5, 6, 7}, {}, {8}};
  ASSERT_TRUE(write_key_file(file, path).ok());
  EXPECT_EQ(read_all(path), "tessary-keys 1\nAQID\nBAUGBw==\n\nCA==\n");
  auto back = read_key_file(path);
  ASSERT_TRUE(back.ok()) << back.error().display();
  EXPECT_EQ(back->password_salt, file.password_salt);
  EXPECT_EQ(back->password_wrapped, file.password_wrapped);
  EXPECT_EQ(back->recovery_salt, file.recovery_salt);
  EXPECT_EQ(back->recovery_wrapped, file.recovery_wrapped);

  // Rewriting replaces the file whole and leaves no temporary file behind.
  ASSERT_TRUE(write_key_file(KeyFile{{9}, {9}, {9}, {9}}, path).ok());
  EXPECT_EQ(read_all(path), "tessary-keys 1\nCQ==\nCQ==\nCQ==\nCQ==\n");
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(KeyFile, WriteIntoMissingFolderFailsWithIo) {
  TempDir dir;
  auto written = write_key_file(KeyFile{}, dir.file("missing/x.keys"));
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(written.error().is_io());
  EXPECT_EQ(written.error().display(), "io error: No such file or directory (os error 2)");
}

TEST(KeyFile, ReadingToleratesLineEndingsSpacesVersionsAndExtraLines) {
  const std::string golden = read_all(kGoldenPath);
  const KeyFile want = *read_key_file(kGoldenPath);
  std::vector<std::string> lines;
  std::stringstream in(golden);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u);
  const auto join = [&](const std::vector<std::string>& ls, const std::string& sep) {
    std::string out;
    for (const auto& l : ls) out += l + sep;
    return out;
  };
  std::vector<std::string> spaced = lines;
  for (std::size_t i = 1; i < 5; ++i) spaced[i] = " \t" + spaced[i] + "  ";
  std::vector<std::string> other_version = lines;
  other_version[0] = "tessary-keys 7 and more";

  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"crlf", join(lines, "\r\n")},
      {"spaces around the Base64 lines", join(spaced, "\n")},
      {"extra lines after line 5", golden + "whatever\n\nmore"},
      {"no line feed after line 5", golden.substr(0, golden.size() - 1)},
      {"another version number", join(other_version, "\n")},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("k.keys");
    write_all(path, c.text);
    auto file = read_key_file(path);
    ASSERT_TRUE(file.ok()) << file.error().display();
    EXPECT_EQ(file->password_salt, want.password_salt);
    EXPECT_EQ(file->password_wrapped, want.password_wrapped);
    EXPECT_EQ(file->recovery_salt, want.recovery_salt);
    EXPECT_EQ(file->recovery_wrapped, want.recovery_wrapped);
  }
}

TEST(KeyFile, ReadingRefusesWhatIsNotAKeyFileOrIsDamaged) {
  const std::string golden = read_all(kGoldenPath);
  // A key file whose fourth line (recovery_salt) is `line4`.
  const auto with_line4 = [](const std::string& line4) {
    return "tessary-keys 1\nQEFCQ0RFRkdISUpLTE1OTw==\nAAAA\n" + line4 + "\nAAAA\n";
  };
  enum Want { NotKeyFile, Damaged };
  struct Case {
    const char* name;
    std::string text;
    Want want;
  } cases[] = {
      {"empty file", "", NotKeyFile},
      {"four lines", "tessary-keys 1\nAA==\nAA==\nAA==\n", NotKeyFile},
      {"leading space on line 1", " " + golden, NotKeyFile},
      {"byte-order mark", "\xEF\xBB\xBF" + golden, NotKeyFile},
      {"other magic", "tessary-key 1\nAA==\nAA==\nAA==\nAA==\n", NotKeyFile},
      {"padding removed", with_line4("gIGCg4SFhoeIiYqLjI2Ojw"), Damaged},
      {"space inside", with_line4("gIGCg4SFhoeI iYqLjI2Ojw=="), Damaged},
      {"carriage return inside", with_line4("gIGCg4SFhoeI\riYqLjI2Ojw=="), Damaged},
      {"non-zero unused bits", with_line4("AB=="), Damaged},
      {"too much padding", with_line4("A==="), Damaged},
      {"url-safe alphabet", with_line4("-_-_"), Damaged},
  };
  TempDir dir;
  const std::string path = dir.file("k.keys");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_all(path, c.text);
    auto file = read_key_file(path);
    ASSERT_FALSE(file.ok());
    EXPECT_TRUE(file.error().is_invalid());
    EXPECT_EQ(file.error().display(), c.want == NotKeyFile ? path + " is not a Tessary key file"
                                                           : std::string("the key file is damaged"));
  }
}

TEST(KeyFile, EmptyFifthLineReadsAsEmptyWrappedKeyThatNeverOpens) {
  TempDir dir;
  const std::string ledger = dir.file("l.db");
  write_all(key_file_path(ledger), "tessary-keys 1\nAAAA\nAAAA\nAAAA\n\n");
  auto file = read_key_file(key_file_path(ledger));
  ASSERT_TRUE(file.ok()) << file.error().display();
  EXPECT_TRUE(file->recovery_wrapped.empty());
  auto key = unwrap_ledger_key(ledger, "", kFast);
  ASSERT_TRUE(key.ok());
  EXPECT_FALSE(key->has_value());
}

TEST(KeyFile, UnreadableFileNamesThePathAndTheReason) {
  TempDir dir;
  const std::string missing = dir.file("missing.keys");
  EXPECT_EQ(read_key_file(missing).error().display(), missing + ": No such file or directory (os error 2)");
  const std::string not_utf8 = dir.file("latin1.keys");
  write_all(not_utf8, "tessary-keys 1\n\xE9\n");
  EXPECT_EQ(read_key_file(not_utf8).error().display(), not_utf8 + ": stream did not contain valid UTF-8");
}

TEST(KeyFile, PathsBesideTheLedger) {
  const std::pair<std::string, std::string> key_files[] = {
      {"/data/budget.db", "/data/budget.db.keys"},
      {"budget.db", "budget.db.keys"},
      {"/data/budget.ledger", "/data/budget.ledger.keys"},
      {"/data/it's/budget", "/data/it's/budget.keys"},
      {"/data/b/", "/data/b.keys"},
      {"/", "/tessary.db.keys"},
      {"/data/..", "/data/../tessary.db.keys"},
  };
  for (const auto& [ledger, want] : key_files) {
    SCOPED_TRACE(ledger);
    EXPECT_EQ(key_file_path(ledger), want);
  }
  const std::tuple<std::string, std::string, std::string> extensions[] = {
      {"/d/budget.db", "db.decrypting", "/d/budget.db.decrypting"},
      {"/d/budget.ledger", "db.encrypted-before-removing", "/d/budget.db.encrypted-before-removing"},
      {"/d/budget", "db.decrypting", "/d/budget.db.decrypting"},
      {"/d/budget.db.keys", "keys.tmp", "/d/budget.db.keys.tmp"},
  };
  for (const auto& [path, extension, want] : extensions) {
    SCOPED_TRACE(path);
    EXPECT_EQ(with_extension(path, extension), want);
  }
}

TEST(Base64, RoundTripsAndAcceptsOnlyTheCanonicalForm) {
  for (std::size_t n = 0; n <= 7; ++n) {
    SCOPED_TRACE(n);
    Bytes bytes;
    for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<unsigned char>(0xF0 + i));
    const std::string text = base64_encode(bytes.data(), bytes.size());
    EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
    EXPECT_EQ(base64_decode(text), bytes);
  }
  const Bytes salt(16, 0xAB);
  const std::string salt_text = base64_encode(salt.data(), salt.size());
  EXPECT_EQ(salt_text.size(), 24u);
  EXPECT_EQ(salt_text.substr(22), "==");
  for (const char* bad : {"AA", "AA=", "AB==", "AAB=", "=AAA", "AA==AAAA", "A\nA=", "AAA*"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(base64_decode(bad).has_value());
  }
}

// ---------------------------------------------------------------- wrapping

TEST(Wrap, LayoutFreshNoncesAndRoundTrip) {
  const SecureBytes key = golden_ledger_key();
  const Bytes salt(16, 7);
  auto a = wrap_key("pw", salt, key, kFast);
  auto b = wrap_key("pw", salt, key, kFast);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->size(), 60u);
  EXPECT_EQ(base64_encode(a->data(), a->size()).size(), 80u);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(unwrap_key("pw", salt, *a, kFast), key);
  EXPECT_EQ(unwrap_key("pw", salt, *b, kFast), key);
}

TEST(Wrap, ShortAndEmptyWrappedKeys) {
  const Bytes salt(16, 1);
  auto empty = wrap_key("pw", salt, SecureBytes{}, kFast);
  ASSERT_TRUE(empty.ok());
  ASSERT_EQ(empty->size(), 28u);
  auto opened = unwrap_key("pw", salt, *empty, kFast);
  ASSERT_TRUE(opened.has_value());
  EXPECT_TRUE(opened->empty());

  const Bytes short27(empty->begin(), empty->end() - 1);
  EXPECT_FALSE(unwrap_key("pw", salt, short27, kFast).has_value());
  const Bytes nonce_only(empty->begin(), empty->begin() + 12);
  EXPECT_FALSE(unwrap_key("pw", salt, nonce_only, kFast).has_value());
  EXPECT_FALSE(unwrap_key("pw", salt, Bytes{}, kFast).has_value());
}

TEST(Wrap, WrongSecretSaltOrDamagedValueGivesNoKey) {
  const SecureBytes key = golden_ledger_key();
  const Bytes salt(16, 3);
  const Bytes wrapped = *wrap_key("secret", salt, key, kFast);
  Bytes other_salt = salt;
  other_salt[15] ^= 1;
  const auto flipped = [&](std::size_t at) {
    Bytes w = wrapped;
    w[at] ^= 0x80;
    return w;
  };
  struct Case {
    const char* name;
    std::string secret;
    Bytes salt;
    Bytes wrapped;
  } cases[] = {
      {"one character changed", "secreT", salt, wrapped},
      {"trailing space (wrap_key does not trim)", "secret ", salt, wrapped},
      {"other salt", "secret", other_salt, wrapped},
      {"nonce damaged", "secret", salt, flipped(0)},
      {"ciphertext damaged", "secret", salt, flipped(20)},
      {"tag damaged", "secret", salt, flipped(59)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(unwrap_key(c.secret, c.salt, c.wrapped, kFast).has_value());
  }
}

TEST(Secrets, TrimRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"  pw  ", "pw"},
      {"\t\n\v\f\rpw\r\n", "pw"},
      {"\xC2\xA0pw\xE3\x80\x80", "pw"},            // no-break space, ideographic space
      {"\xC2\x85pw\xE2\x80\xA8", "pw"},            // next line, line separator
      {"p w", "p w"},                              // inner spaces stay
      {"\xE2\x80\x8Bpw", "\xE2\x80\x8Bpw"},        // zero-width space is not white space
      {"   ", ""},
      {"pw\xFF ", "pw\xFF"},                       // a broken byte ends the trimming there
  };
  for (const auto& [typed, want] : cases) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(trim_secret(typed), want);
  }
}

TEST(Secrets, TypedSecretsAreTrimmedButOtherwiseExact) {
  TempDir dir;
  auto made = make_protected_ledger(dir.file("l.db"), "Pass word", 0, 0);
  ASSERT_TRUE(made.ok()) << made.error().display();
  std::string lower = made->recovery_key;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string no_hyphens = made->recovery_key;
  std::erase(no_hyphens, '-');
  struct Case {
    std::string typed;
    bool opens;
  } cases[] = {
      {"Pass word", true},
      {"Pass word ", true},
      {"\nPass word\n", true},
      {"\xC2\xA0Pass word\t", true},
      {"pass word", false},
      {"Password", false},
      {made->recovery_key, true},
      {"  " + made->recovery_key + "\r\n", true},
      {lower, false},
      {no_hyphens, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    auto key = unwrap_ledger_key(made->path, c.typed, kFast);
    ASSERT_TRUE(key.ok()) << key.error().display();
    EXPECT_EQ(key->has_value(), c.opens);
    if (c.opens) {
      EXPECT_EQ(**key, made->key);
    }
  }
}

TEST(RecoveryKey, EightGroupsOfFiveFromTheAlphabet) {
  const std::regex shape("^([A-HJ-NP-Z2-9]{5}-){7}[A-HJ-NP-Z2-9]{5}$");
  std::set<char> seen;
  std::set<std::string> keys;
  for (int i = 0; i < 50; ++i) {
    auto key = make_recovery_key();
    ASSERT_TRUE(key.ok());
    ASSERT_EQ(key->size(), 47u);
    EXPECT_TRUE(std::regex_match(*key, shape)) << *key;
    EXPECT_EQ(key->find_first_of("IO01"), std::string::npos) << *key;
    for (char c : *key) seen.insert(c);
    keys.insert(*key);
  }
  EXPECT_EQ(keys.size(), 50u);  // 200 random bits: a repeat means the source is broken
  seen.erase('-');
  EXPECT_EQ(seen.size(), kRecoveryAlphabet.size());  // 2000 draws reach every symbol
}

// ---------------------------------------------------------------- protected ledgers

TEST(ProtectedLedger, ProtectionIsTheKeyFileAlone) {
  TempDir dir;
  auto made = make_protected_ledger(dir.file("enc.db"), "pw", 1, 1);
  ASSERT_TRUE(made.ok()) << made.error().display();
  EXPECT_TRUE(is_protected(made->path));
  fs::remove(key_file_path(made->path));
  EXPECT_FALSE(is_protected(made->path));  // still encrypted, but without a key file

  const std::string plain = dir.file("plain.db");
  ASSERT_TRUE(db::open_file(plain).ok());
  write_all(key_file_path(plain), "anything");
  EXPECT_TRUE(is_protected(plain));

  const LockState state = lock_state(dir.file("enc.db"));
  EXPECT_FALSE(state.is_protected);
  EXPECT_EQ(state.ledger, dir.file("enc.db"));
  EXPECT_EQ(state.keys, dir.file("enc.db.keys"));
}

TEST(ProtectedLedger, KeyBlobLiteralIsLowerCaseHexWithLeadingZeros) {
  const SecureBytes literal = key_blob_literal(golden_ledger_key());
  const std::string text(literal.begin(), literal.end());
  EXPECT_EQ(text.size(), 67u);
  EXPECT_EQ(text, "x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'");
  const SecureBytes empty = key_blob_literal(SecureBytes{});
  EXPECT_EQ(std::string(empty.begin(), empty.end()), "x''");
}

TEST(ProtectedLedger, OpenWithKeyReadsOnlyWithTheRightKeyAndNeverCreates) {
  TempDir dir;
  auto made = make_protected_ledger(dir.file("enc.db"), "pw", 3, 10);
  ASSERT_TRUE(made.ok()) << made.error().display();
  {
    auto conn = open_with_key(made->path, made->key);
    ASSERT_TRUE(conn.ok()) << conn.error().display();
    auto counts = ledger_counts(*conn);
    ASSERT_TRUE(counts.ok()) << counts.error().display();
    EXPECT_EQ(*counts, (LedgerCounts{3, 10, db::kSchemaVersion}));
  }
  SecureBytes wrong = made->key;
  wrong[0] ^= 1;
  auto refused = open_with_key(made->path, wrong);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "that password does not open this ledger");
  // Without a key the file is unreadable too: it really is encrypted.
  auto unkeyed = db::open_raw(made->path);
  ASSERT_TRUE(unkeyed.ok());
  EXPECT_FALSE(ledger_counts(*unkeyed).ok());

  const std::string missing = dir.file("missing.db");
  auto absent = open_with_key(missing, made->key);
  ASSERT_FALSE(absent.ok());
  EXPECT_TRUE(absent.error().is_db());
  EXPECT_FALSE(fs::exists(missing));
}

class ProtectedLedgerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = make_protected_ledger(dir_.file("budget.db"), "old pw", 3, 10);
    ASSERT_TRUE(made.ok()) << made.error().display();
    ledger_ = std::move(*made);
  }
  bool opens(std::string_view secret) {
    auto key = unwrap_ledger_key(ledger_.path, secret, kFast);
    return key.ok() && key->has_value() && **key == ledger_.key;
  }
  std::map<std::string, std::string> files() const { return folder_contents(dir_.path()); }

  TempDir dir_;
  testing::ProtectedLedger ledger_;
};

TEST_F(ProtectedLedgerFiles, ChangePasswordRefusesBlankOrWrongSecretAndChangesNothing) {
  const auto before = files();
  struct Case {
    const char* name;
    std::string secret;
    std::string new_password;
    std::string want;
  } cases[] = {
      {"empty new password", "old pw", "", "choose a password"},
      {"spaces only", "old pw", "  \t ", "choose a password"},
      {"wrong secret", "old pw!", "new pw", "that is neither the password nor the recovery key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto changed = change_password(ledger_.path, c.secret, c.new_password, kFast);
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error().display(), c.want);
    EXPECT_EQ(files(), before);
  }
  const std::string plain = dir_.file("plain.db");
  EXPECT_EQ(change_password(plain, "x", "y", kFast).error().display(),
            key_file_path(plain) + ": No such file or directory (os error 2)");
}

TEST_F(ProtectedLedgerFiles, ChangePasswordWithTheRecoveryKeyKeepsTheRecoveryKey) {
  const KeyFile before = *read_key_file(key_file_path(ledger_.path));
  ASSERT_TRUE(change_password(ledger_.path, ledger_.recovery_key, " new pw ", kFast).ok());
  EXPECT_TRUE(opens("new pw"));
  EXPECT_TRUE(opens("  new pw\n"));
  EXPECT_TRUE(opens(ledger_.recovery_key));
  EXPECT_FALSE(opens("old pw"));
  EXPECT_FALSE(opens(" new pw x"));
  const KeyFile after = *read_key_file(key_file_path(ledger_.path));
  EXPECT_EQ(after.recovery_salt, before.recovery_salt);
  EXPECT_EQ(after.recovery_wrapped, before.recovery_wrapped);
  EXPECT_NE(after.password_salt, before.password_salt);
  EXPECT_FALSE(fs::exists(key_file_path(ledger_.path) + ".tmp"));
}

TEST_F(ProtectedLedgerFiles, NewRecoveryKeyVoidsTheOldOneAndKeepsThePassword) {
  auto first = new_recovery_key(ledger_.path, " old pw ", kFast);
  ASSERT_TRUE(first.ok()) << first.error().display();
  auto second = new_recovery_key(ledger_.path, "old pw", kFast);
  ASSERT_TRUE(second.ok()) << second.error().display();
  EXPECT_EQ(second->size(), 47u);
  EXPECT_NE(*first, *second);
  EXPECT_FALSE(opens(ledger_.recovery_key));
  EXPECT_FALSE(opens(*first));
  EXPECT_TRUE(opens(*second));
  EXPECT_TRUE(opens("old pw"));
}

TEST_F(ProtectedLedgerFiles, NewRecoveryKeyNeedsThePasswordItself) {
  const auto before = files();
  for (const std::string& secret : {ledger_.recovery_key, std::string("wrong")}) {
    SCOPED_TRACE(secret);
    auto made = new_recovery_key(ledger_.path, secret, kFast);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().display(), "that is not the password");
  }
  EXPECT_EQ(files(), before);
}

TEST_F(ProtectedLedgerFiles, ConcurrentKeyChangesBothSurvive) {
  // A password change and a new recovery key at once: each keeps the pair the other replaces,
  // so unserialised they would undo one another.
  Result<RecoveryKey> recovery = CoreError::invalid("not run");
  Result<void> changed;
  std::thread a([&] { recovery = new_recovery_key(ledger_.path, "old pw", kFast); });
  std::thread b([&] { changed = change_password(ledger_.path, "old pw", "new pw", kFast); });
  a.join();
  b.join();
  ASSERT_TRUE(changed.ok()) << changed.error().display();
  if (!recovery.ok()) {
    // The change landed first; the old password no longer makes a recovery key.
    EXPECT_EQ(recovery.error().display(), "that is not the password");
    EXPECT_TRUE(opens(ledger_.recovery_key));
  } else {
    EXPECT_TRUE(opens(*recovery));
  }
  EXPECT_TRUE(opens("new pw"));
}

TEST_F(ProtectedLedgerFiles, RemoveProtectionKeepsTheLedgerAndTheEncryptedFile) {
  write_all(dir_.file("budget.db.decrypting"), "left by an earlier attempt");
  auto removed = remove_protection(ledger_.path, ledger_.recovery_key, kFast);
  ASSERT_TRUE(removed.ok()) << removed.error().display();

  EXPECT_FALSE(is_protected(ledger_.path));
  EXPECT_FALSE(fs::exists(dir_.file("budget.db.decrypting")));
  EXPECT_FALSE(fs::exists(dir_.file("budget.db-wal")));
  {
    auto plain = db::open_file(ledger_.path);
    ASSERT_TRUE(plain.ok()) << plain.error().display();
    auto counts = ledger_counts(*plain);
    ASSERT_TRUE(counts.ok()) << counts.error().display();
    EXPECT_EQ(*counts, (LedgerCounts{3, 10, db::kSchemaVersion}));
    auto name = plain->query_one("SELECT name FROM accounts WHERE id = 'acct-2'", db::read_text0);
    EXPECT_EQ(name.ok() ? *name : name.error().display(), "Account 2");
  }
  auto kept = open_with_key(dir_.file("budget.db.encrypted-before-removing"), ledger_.key);
  ASSERT_TRUE(kept.ok()) << kept.error().display();
  EXPECT_EQ(*ledger_counts(*kept), (LedgerCounts{3, 10, db::kSchemaVersion}));

  // Tables, indexes and the seeded rows came across, not only the two counted tables.
  auto plain = db::open_raw(ledger_.path);
  ASSERT_TRUE(plain.ok());
  const std::string schema = "SELECT group_concat(name || ':' || coalesce(sql, ''), ';') FROM "
                             "(SELECT name, sql FROM sqlite_master ORDER BY name)";
  const std::string meta = "SELECT group_concat(key || '=' || value, ';') FROM (SELECT * FROM meta ORDER BY key)";
  for (const std::string& sql : {schema, meta}) {
    SCOPED_TRACE(sql);
    auto before = kept->query_one(sql, db::read_text0);
    auto after = plain->query_one(sql, db::read_text0);
    ASSERT_TRUE(before.ok() && after.ok());
    EXPECT_EQ(*after, *before);
  }
}

TEST_F(ProtectedLedgerFiles, RemoveProtectionRefusalsTouchNoFile) {
  const auto before = files();
  auto wrong = remove_protection(ledger_.path, "old pw?", kFast);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().display(), "that is neither the password nor the recovery key");
  EXPECT_EQ(files(), before);

  // A log that another connection still holds beside the encrypted file would be read as part
  // of the plain file put in its place: the swap waits.
  auto other = open_with_key(ledger_.path, ledger_.key);
  ASSERT_TRUE(other.ok());
  auto configured = db::configure_connection(std::move(*other));
  ASSERT_TRUE(configured.ok()) << configured.error().display();
  ASSERT_TRUE(configured->exec_batch("UPDATE accounts SET id = id").ok());
  ASSERT_TRUE(configured->exec_batch("BEGIN; SELECT COUNT(*) FROM accounts;").ok());  // a reader pins the log
  const std::string key_file = read_all(key_file_path(ledger_.path));
  auto held = remove_protection(ledger_.path, "old pw", kFast);
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error().display(), std::string(kWalRefusal));
  EXPECT_EQ(read_all(key_file_path(ledger_.path)), key_file);
  EXPECT_FALSE(fs::exists(dir_.file("budget.db.encrypted-before-removing")));
  ASSERT_TRUE(configured->exec_batch("COMMIT").ok());
  EXPECT_EQ(*ledger_counts(*configured), (LedgerCounts{3, 10, db::kSchemaVersion}));
}

TEST(RemoveProtection, FolderNamesNeedNoQuoting) {
  TempDir dir;
  const std::string folder = dir.file("Bob's 'money' \"; DROP");
  fs::create_directories(folder);
  auto made = make_protected_ledger(folder + "/budget.db", "pw", 2, 5);
  ASSERT_TRUE(made.ok()) << made.error().display();
  auto removed = remove_protection(made->path, "pw", kFast);
  ASSERT_TRUE(removed.ok()) << removed.error().display();
  auto plain = db::open_file(made->path);
  ASSERT_TRUE(plain.ok()) << plain.error().display();
  EXPECT_EQ(*ledger_counts(*plain), (LedgerCounts{2, 5, db::kSchemaVersion}));
}

TEST(RemoveProtection, RefusedInASyncedFolder) {
  TempDir dir;
  const std::string folder = dir.file("Dropbox (Family)");
  fs::create_directories(folder);
  auto made = make_protected_ledger(folder + "/budget.db", "pw", 1, 1);
  ASSERT_TRUE(made.ok()) << made.error().display();
  const auto before = folder_contents(folder);
  auto removed = remove_protection(made->path, "pw", kFast);
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().display(), std::string(kSyncedRefusal));
  EXPECT_EQ(folder_contents(folder), before);
}

// ---------------------------------------------------------------- commands

TEST(LockLedger, AlwaysRefusesAndWritesNothing) {
  TempDir dir;
  auto refused = lock_ledger("any password");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), std::string(kLockRefusal));
  EXPECT_EQ(kLockRefusal.size(), 152u);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

class UnlockLedger : public ProtectedLedgerFiles {
 protected:
  void SetUp() override {
    ProtectedLedgerFiles::SetUp();
    auto conn = open_with_key(ledger_.path, ledger_.key);
    ASSERT_TRUE(conn.ok()) << conn.error().display();
    auto configured = db::configure_connection(std::move(*conn));
    ASSERT_TRUE(configured.ok()) << configured.error().display();
    slot_ = std::move(*configured);
  }
  db::LedgerDb slot_;  // the shell's connection slot
};

TEST_F(UnlockLedger, RightSecretLeavesThePlainLedgerOpen) {
  auto unlocked = unlock_ledger(ledger_.path, "old pw", slot_, kFast);
  ASSERT_TRUE(unlocked.ok()) << unlocked.error().display();
  EXPECT_FALSE(lock_state(ledger_.path).is_protected);
  EXPECT_EQ(slot_.file_name(), fs::canonical(ledger_.path).string());
  EXPECT_EQ(*ledger_counts(slot_), (LedgerCounts{3, 10, db::kSchemaVersion}));
  auto mode = slot_.query_one("PRAGMA journal_mode", db::read_text0);
  EXPECT_EQ(mode.ok() ? *mode : "", "wal");  // configured as a working connection
  // After the removal the other commands meet the missing key file.
  EXPECT_EQ(new_recovery_key(ledger_.path, "old pw", kFast).error().display(),
            key_file_path(ledger_.path) + ": No such file or directory (os error 2)");
}

TEST_F(UnlockLedger, WrongSecretOrMissingKeyFileLeavesTheWorkingLedgerAsItWas) {
  sqlite3* const working = slot_.raw();
  const auto before = files();
  auto wrong = unlock_ledger(ledger_.path, "not it", slot_, kFast);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().display(), "that is neither the password nor the recovery key");
  EXPECT_EQ(slot_.raw(), working);
  EXPECT_EQ(*ledger_counts(slot_), (LedgerCounts{3, 10, db::kSchemaVersion}));
  EXPECT_EQ(files(), before);

  fs::remove(key_file_path(ledger_.path));
  auto unprotected = unlock_ledger(ledger_.path, "old pw", slot_, kFast);
  ASSERT_FALSE(unprotected.ok());
  EXPECT_EQ(unprotected.error().display(), key_file_path(ledger_.path) + ": No such file or directory (os error 2)");
  EXPECT_EQ(slot_.raw(), working);
}

TEST_F(UnlockLedger, FailedRemovalReopensTheEncryptedLedger) {
  // Another connection pins the log, so the removal stops before the swap.
  auto other = open_with_key(ledger_.path, ledger_.key);
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(slot_.exec_batch("UPDATE accounts SET id = id").ok());
  ASSERT_TRUE(other->exec_batch("BEGIN; SELECT COUNT(*) FROM accounts;").ok());
  auto unlocked = unlock_ledger(ledger_.path, ledger_.recovery_key, slot_, kFast);
  ASSERT_FALSE(unlocked.ok());
  EXPECT_EQ(unlocked.error().display(), std::string(kWalRefusal));
  EXPECT_TRUE(is_protected(ledger_.path));
  ASSERT_TRUE(slot_.is_open());
  EXPECT_EQ(*ledger_counts(slot_), (LedgerCounts{3, 10, db::kSchemaVersion}));
}

}  // namespace
}  // namespace tessary::encrypt
