#include "core/base/update.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/https_server.h"
#include "tests/support/temp_dir.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using testing::FakeServer;
using testing::TempDir;

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// An Ed25519 key pair made for the test, writing minisign's files.
//
// Public-key file (two lines):
//   untrusted comment: minisign public key <KEY ID IN HEX>
//   Base64( "Ed" | key id (8 bytes) | public key (32 bytes) )
// Signature file (four lines):
//   untrusted comment: <anything; not signed>
//   Base64( "Ed" or "ED" | key id (8) | signature (64) )   "Ed" signs the file itself,
//                                                          "ED" its BLAKE2b-512 digest
//   trusted comment: <text>
//   Base64( global signature (64) )                        signs signature (64) | text
// The program's settings and the manifest carry each file as Base64 of its whole text.
class TestSigner {
 public:
  TestSigner() {
    key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    EXPECT_NE(key_, nullptr);
    unsigned char pk[32];
    size_t len = sizeof pk;
    EVP_PKEY_get_raw_public_key(key_, pk, &len);
    public_key_.assign(reinterpret_cast<char*>(pk), len);
    key_id_.resize(8);
    RAND_bytes(reinterpret_cast<unsigned char*>(key_id_.data()), 8);
  }
  ~TestSigner() { EVP_PKEY_free(key_); }
  TestSigner(const TestSigner&) = delete;
  TestSigner& operator=(const TestSigner&) = delete;

  std::string public_key_file() const {
    return base64("untrusted comment: minisign public key test\n" +
                  base64("Ed" + key_id_ + public_key_) + "\n");
  }

  std::string sign_file(
      std::string_view data, bool prehashed = true,
      const std::string& trusted_comment = "timestamp:1700000000\tfile:package.tar.gz") const {
    std::string signature = prehashed ? ed25519(blake2b(data)) : ed25519(data);
    std::string global = ed25519(signature + trusted_comment);
    return base64("untrusted comment: signature from test key\n" +
                  base64(std::string(prehashed ? "ED" : "Ed") + key_id_ + signature) + "\n" +
                  "trusted comment: " + trusted_comment + "\n" + base64(global) + "\n");
  }

  // Parts for tests that forge a file.
  const std::string& key_id() const { return key_id_; }
  std::string ed25519(std::string_view message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    size_t len = sizeof sig;
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(sig), len);
  }
  static std::string blake2b(std::string_view data) {
    unsigned char out[64];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, EVP_blake2b512(), nullptr);
    return std::string(reinterpret_cast<char*>(out), len);
  }

 private:
  EVP_PKEY* key_ = nullptr;
  std::string public_key_;  // 32 raw bytes
  std::string key_id_;      // 8 random bytes
};

// ---- versions ----

TEST(UpdateVersion, OrdersBySemanticVersionRules) {
  struct Row {
    const char* a;
    const char* b;
    int expected;  // sign of compare(a, b)
  };
  const Row rows[] = {
      {"1.0.0", "1.0.0", 0},
      {"1.0.0", "2.0.0", -1},
      {"1.10.0", "1.9.0", 1},  // numbers, not texts
      {"1.0.10", "1.0.9", 1},
      {"1.0.0-alpha", "1.0.0", -1},  // a pre-release precedes its release
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numbers below words
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "0.9.9", 1},
      {"1.0.0", "1.0.0+build", -1},  // build metadata counts last; none is smallest
      {"1.0.0+2", "1.0.0+10", -1},
      {"1.0.0-rc.1+9", "1.0.0-rc.2", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
    auto a = update::parse_version(row.a);
    auto b = update::parse_version(row.b);
    ASSERT_TRUE(a.ok() && b.ok());
    int c = update::compare_versions(*a, *b);
    EXPECT_EQ((c > 0) - (c < 0), row.expected);
    int r = update::compare_versions(*b, *a);
    EXPECT_EQ((r > 0) - (r < 0), -row.expected);
  }
}

TEST(UpdateVersion, RejectsTextsThatAreNotSemanticVersions) {
  for (const char* text : {"", "1.2", "1.2.3.4", "01.2.3", "v1.2.3", "1.2.3-", "1.2.3-01", "1.2.3+",
                           "1.2.3-a..b", "1.2.3-a_b", " 1.2.3", "18446744073709551616.0.0"}) {
    SCOPED_TRACE(text);
    auto v = update::parse_version(text);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error().display(), "'" + std::string(text) + "' is not a semantic version");
  }
  auto big = update::parse_version("18446744073709551615.0.0-x.7z.0+001");
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->major, UINT64_MAX);
  EXPECT_EQ(big->pre, (std::vector<std::string>{"x", "7z", "0"}));
  EXPECT_EQ(big->build, (std::vector<std::string>{"001"}));
}

// ---- signatures ----

TEST(UpdateSignature, AcceptsBothFormsAndRefusesEveryForgery) {
  TestSigner signer;
  TestSigner stranger;
  const std::string data = "the package\n";
  const std::string key = signer.public_key_file();

  // A signature file whose first signature is right but whose trusted comment was changed.
  std::string changed_comment = signer.sign_file(data, true, "original");
  {
    std::string signature = signer.ed25519(TestSigner::blake2b(data));
    changed_comment = base64("untrusted comment: x\n" + base64("ED" + signer.key_id() + signature) +
                             "\ntrusted comment: changed\n" +
                             base64(signer.ed25519(signature + "original")) + "\n");
  }

  struct Row {
    const char* name;
    std::string data;
    std::string signature;
    const char* expected;  // nullptr: accepted
  };
  const Row rows[] = {
      {"prehashed", data, signer.sign_file(data, true), nullptr},
      {"pure", data, signer.sign_file(data, false), nullptr},
      {"empty data", "", signer.sign_file("", true), nullptr},
      {"other data", data + "!", signer.sign_file(data), "The signature verification failed"},
      {"trusted comment changed", data, changed_comment, "The signature verification failed"},
      {"other key", data, stranger.sign_file(data),
       "The signature was created with a different key than the one provided"},
      {"not base64", data, "not*base64", "Invalid encoding in minisign data"},
      {"three lines", data, base64("untrusted comment: a\nb\ntrusted comment: c\n"),
       "Invalid encoding in minisign data"},
      {"unknown algorithm", data,
       base64("untrusted comment: x\n" + base64("Zz" + signer.key_id() + std::string(64, 'a')) +
              "\ntrusted comment: t\n" + base64(std::string(64, 'b')) + "\n"),
       "Invalid encoding in minisign data"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = update::verify_minisign(row.data, key, row.signature);
    if (!row.expected) {
      EXPECT_TRUE(r.ok()) << r.error().display();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().display(), row.expected);
    }
  }

  auto bad_key =
      update::verify_minisign(data, base64("untrusted comment: x\nAAAA\n"), signer.sign_file(data));
  ASSERT_FALSE(bad_key.ok());
  EXPECT_EQ(bad_key.error().display(), "Invalid encoding in minisign data");
}

// ---- manifest ----

TEST(UpdateManifest, AddressAndPlatformChoice) {
  EXPECT_EQ(update::manifest_url("https://h.example/tessary/", false),
            "https://h.example/tessary/updates/latest.json");
  EXPECT_EQ(update::manifest_url("https://h.example/tessary/", true),
            "https://h.example/tessary/updates/latest-test.json");

  const std::string with_kind = update::platform_keys().front();
  const std::string without_kind = update::platform_keys().back();
  auto entry = [](const char* url) { return nlohmann::json{{"url", url}, {"signature", "c2ln"}}; };
  struct Row {
    const char* name;
    nlohmann::json manifest;
    const char* url;  // nullptr: no package
  };
  const Row rows[] = {
      {"installer kind first",
       {{"version", "2.0.0"},
        {"platforms",
         {{without_kind, entry("https://a/plain")}, {with_kind, entry("https://a/tar")}}}},
       "https://a/tar"},
      {"then the bare platform",
       {{"version", "2.0.0"},
        {"platforms",
         {{"windows-x86_64", entry("https://a/win")}, {without_kind, entry("https://a/plain")}}}},
       "https://a/plain"},
      {"one package for all",
       {{"version", "2.0.0"}, {"url", "https://a/all"}, {"signature", "c2ln"}},
       "https://a/all"},
      {"other platforms only",
       {{"version", "2.0.0"}, {"platforms", {{"windows-x86_64", entry("https://a/win")}}}},
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto record = update::parse_manifest(row.manifest.dump());
    if (row.url) {
      ASSERT_TRUE(record.ok()) << record.error().display();
      EXPECT_EQ(record->url, row.url);
      EXPECT_EQ(record->signature, "c2ln");
    } else {
      ASSERT_FALSE(record.ok());
      EXPECT_EQ(record.error().display(),
                "the update manifest names no package for " + without_kind);
    }
  }
}

TEST(UpdateManifest, ReadsNotesAndRefusesBrokenManifests) {
  auto full = update::parse_manifest(
      R"({"version":"1.2.3","notes":"Fixes","pub_date":"2026-01-02T03:04:05Z","url":"https://a/p","signature":"s"})");
  ASSERT_TRUE(full.ok()) << full.error().display();
  EXPECT_EQ(full->version, "1.2.3");
  EXPECT_EQ(full->notes, "Fixes");
  EXPECT_EQ(full->pub_date, "2026-01-02T03:04:05Z");
  auto bare = update::parse_manifest(R"({"version":"1.2.3","url":"https://a/p","signature":"s"})");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->notes, std::nullopt);

  struct Row {
    const char* body;
    const char* expected;
  };
  const Row rows[] = {
      {"{", "the update manifest is not valid JSON"},
      {"[]", "the update manifest is not a JSON object"},
      {R"({"url":"https://a/p","signature":"s"})", "the update manifest has no \"version\""},
      {R"({"version":"1.2","url":"https://a/p","signature":"s"})",
       "'1.2' is not a semantic version"},
      {R"({"version":"1.2.3","url":"https://a/p"})",
       "the update manifest's package has no \"signature\""},
      {R"({"version":"1.2.3","url":"","signature":"s"})", "the update manifest's package has no \"url\""},
      {R"({"version":"1.2.3","url":"https://a/p","signature":""})",
       "the update manifest's package has no \"signature\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    auto r = update::parse_manifest(row.body);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), row.expected);
  }
}

// ---- against a loopback site ----

// A body sent in 1000-byte pieces without "Content-Length".
httplib::ContentProviderWithoutLength send_in_pieces(std::string body) {
  return [body = std::move(body)](size_t, httplib::DataSink& sink) {
    for (size_t at = 0; at < body.size(); at += 1000) {
      sink.write(body.data() + at, std::min<size_t>(1000, body.size() - at));
    }
    sink.done();
    return true;
  };
}

// The maker's site on 127.0.0.1: a manifest per name, a package, and what the site saw.
class UpdateSite : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& r = server_.routes();
    r.Get(R"(/tessary/updates/(latest(-test)?\.json))",
          [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            seen_.push_back(req.path + " " + req.get_header_value("Accept") + " " +
                            req.get_header_value("User-Agent"));
            auto it = manifests_.find(req.matches[1]);
            if (it == manifests_.end()) {
              res.status = manifest_status_;
              return;
            }
            res.set_content(it->second, "application/json");
          });
    r.Get("/files/package.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      if (chunked_) {
        res.set_chunked_content_provider("application/octet-stream", send_in_pieces(package_));
      } else {
        res.set_content(package_, "application/octet-stream");
      }
    });
    r.Get("/files/missing.tar.gz",
          [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    r.Get("/files/odd.tar.gz",
          [](const httplib::Request&, httplib::Response& res) { res.status = 599; });
    server_.start();
    config_.site_base = server_.base_url() + "/tessary/";
    config_.public_key = signer_.public_key_file();
    config_.current_version = "1.4.0";
    config_.ca_file = server_.ca_file();
  }

  // Publishes `version` at "latest.json" (or "latest-test.json") for the package `file`.
  void publish(const std::string& name, const std::string& version,
               const std::string& file = "package.tar.gz",
               std::optional<std::string> signature = std::nullopt) {
    std::lock_guard lock(mutex_);
    nlohmann::json entry = {{"url", server_.base_url() + "/files/" + file},
                            {"signature", signature ? *signature : signer_.sign_file(package_)}};
    nlohmann::json m = {{"version", version},
                        {"notes", "What is new in " + version},
                        {"platforms", {{update::platform_keys().back(), entry}}}};
    manifests_[name] = m.dump();
  }
  // Takes every manifest down; the site then answers `status`.
  void unpublish(int status) {
    std::lock_guard lock(mutex_);
    manifests_.clear();
    manifest_status_ = status;
  }
  void set_package(std::string bytes) {
    std::lock_guard lock(mutex_);
    package_ = std::move(bytes);
  }

  TestSigner signer_;
  FakeServer server_;
  update::UpdaterConfig config_;
  std::mutex mutex_;
  // Guarded by mutex_, since the server's threads read them:
  std::map<std::string, std::string> manifests_;  // name -> body
  int manifest_status_ = 204;                     // answer for a name not published
  std::string package_ = std::string(5000, 'p');  // the bytes at /files/package.tar.gz
  bool chunked_ = false;                          // send the package without Content-Length
  std::vector<std::string> seen_;                 // "path accept user-agent" of manifest requests
};

TEST_F(UpdateSite, CheckOffersOnlyANewerVersion) {
  struct Row {
    const char* name;
    const char* version;
    bool offered;
  };
  const Row rows[] = {{"newer", "1.5.0", true},
                      {"equal", "1.4.0", false},
                      {"older", "1.3.9", false},
                      {"newer patch", "1.4.1", true},
                      {"pre-release of the same", "1.4.0-rc.1", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    publish("latest.json", row.version);
    auto r = update::check(config_, false);
    ASSERT_TRUE(r.ok()) << r.error().display();
    ASSERT_EQ(r->has_value(), row.offered);
    if (row.offered) {
      EXPECT_EQ((*r)->version, row.version);
      EXPECT_EQ((*r)->notes, "What is new in " + std::string(row.version));
      EXPECT_EQ((*r)->url, server_.base_url() + "/files/package.tar.gz");
      EXPECT_EQ((*r)->config.public_key, config_.public_key);
    }
  }
  std::lock_guard lock(mutex_);
  EXPECT_EQ(seen_.front(), "/tessary/updates/latest.json application/json tessary-updater/1.4.0");
}

TEST_F(UpdateSite, CheckReadsTheTestManifestAndServerAnswers) {
  publish("latest-test.json", "9.0.0-beta.1");
  auto test = update::check(config_, true);
  ASSERT_TRUE(test.ok()) << test.error().display();
  ASSERT_TRUE(test->has_value());
  EXPECT_EQ((*test)->version, "9.0.0-beta.1");

  // latest.json is not published: 204 means no update, any other failure status is refused.
  auto none = update::check(config_, false);
  ASSERT_TRUE(none.ok()) << none.error().display();
  EXPECT_FALSE(none->has_value());
  unpublish(500);
  auto failed = update::check(config_, false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display(), "Could not fetch a valid release JSON from the remote");
}

TEST_F(UpdateSite, CheckRefusesPlainHttpAndReportsAnUnreachableSite) {
  config_.site_base = "http://127.0.0.1:" + std::to_string(server_.port()) + "/tessary/";
  auto plain = update::check(config_, false);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().display(),
            "only https addresses are accepted: " + config_.site_base + "updates/latest.json");

  std::string closed;
  {
    FakeServer gone;
    gone.start();
    closed = gone.base_url();
  }
  config_.site_base = closed + "/tessary/";
  auto unreachable = update::check(config_, false);
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error().display().rfind("error sending request", 0), 0u)
      << unreachable.error().display();
}

TEST_F(UpdateSite, DownloadReportsProgressAndVerifies) {
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "size unknown" : "size known");
    {
      std::lock_guard lock(mutex_);
      chunked_ = chunked;
    }
    publish("latest.json", "2.0.0");
    auto record = update::check(config_, false);
    ASSERT_TRUE(record.ok() && record->has_value());

    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
    auto bytes =
        update::download(**record, [&](std::uint64_t received, std::optional<std::uint64_t> total) {
          progress.emplace_back(received, total);
        });
    ASSERT_TRUE(bytes.ok()) << bytes.error().display();
    EXPECT_EQ(*bytes, package_);
    ASSERT_FALSE(progress.empty());
    for (size_t i = 1; i < progress.size(); ++i) {
      EXPECT_GT(progress[i].first, progress[i - 1].first);
    }
    EXPECT_EQ(progress.back().first, package_.size());
    for (const auto& p : progress) {
      EXPECT_EQ(p.second, chunked ? std::nullopt : std::optional<std::uint64_t>(package_.size()));
    }
  }
}

TEST_F(UpdateSite, DownloadFailures) {
  TestSigner stranger;
  struct Row {
    const char* name;
    std::string file;
    std::optional<std::string> signature;
    std::string expected;
  };
  const Row rows[] = {
      {"bad signature", "package.tar.gz", signer_.sign_file("other bytes"),
       "The signature verification failed"},
      {"other key", "package.tar.gz", stranger.sign_file(package_),
       "The signature was created with a different key than the one provided"},
      {"missing package", "missing.tar.gz", std::nullopt,
       "Download request failed with status: 404 Not Found"},
      {"status without phrase", "odd.tar.gz", std::nullopt,
       "Download request failed with status: 599 <unknown status code>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    publish("latest.json", "2.0.0", row.file, row.signature);
    auto record = update::check(config_, false);
    ASSERT_TRUE(record.ok() && record->has_value());
    int messages = 0;
    auto bytes = update::download(**record,
                                  [&](std::uint64_t, std::optional<std::uint64_t>) { ++messages; });
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().display(), row.expected);
    if (row.file != "package.tar.gz") {
      EXPECT_EQ(messages, 0);  // an error body is no progress
    }
  }
}

TEST_F(UpdateSite, EmptyPackageSendsNoProgressAndIsStillVerified) {
  set_package("");
  publish("latest.json", "2.0.0");
  auto record = update::check(config_, false);
  ASSERT_TRUE(record.ok() && record->has_value());
  int messages = 0;
  auto bytes =
      update::download(**record, [&](std::uint64_t, std::optional<std::uint64_t>) { ++messages; });
  ASSERT_TRUE(bytes.ok()) << bytes.error().display();
  EXPECT_EQ(*bytes, "");
  EXPECT_EQ(messages, 0);

  publish("latest.json", "2.0.0", "package.tar.gz", signer_.sign_file("x"));
  record = update::check(config_, false);
  ASSERT_TRUE(record.ok() && record->has_value());
  EXPECT_EQ(update::download(**record, nullptr).error().display(),
            "The signature verification failed");
}

// ---- install ----

// Points the temporary folder at a folder of the test, so that what install() leaves is visible.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const fs::path& dir) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (old_) {
      setenv("TMPDIR", old_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> old_;
};

// A gzip tar archive of `files` (name -> (text, executable)).
std::string make_tarball(const std::map<std::string, std::pair<std::string, bool>>& files) {
  TempDir staging;
  fs::create_directory(staging.path() / "content");
  for (const auto& [name, file] : files) {
    fs::path path = staging.path() / "content" / name;
    std::ofstream(path) << file.first;
    if (file.second) fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
  }
  std::string archive = staging.file("package.tar.gz");
  std::string command =
      "tar -czf '" + archive + "' -C '" + (staging.path() / "content").string() + "' .";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(archive, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class UpdateInstall : public ::testing::Test {
 protected:
  update::UpdateRecord record_for(const std::string& package) {
    update::UpdateRecord record;
    record.version = "2.0.0";
    record.url = "https://127.0.0.1:1/files/package.tar.gz";
    record.signature = signer_.sign_file(package);
    record.config.public_key = signer_.public_key_file();
    record.config.current_version = "1.4.0";
    record.config.args = {"--open", "my ledger.db"};
    record.config.program = "/opt/tessary/bin/tessary";
    return record;
  }
  // What the stub installer wrote: its arguments, its working folder, that folder's mode and the
  // program it was told to replace.
  std::string installer_script() const {
    return "#!/bin/sh\n{ printf '%s\\n' \"$@\"; pwd; stat -c %a .; echo \"$TESSARY_PROGRAM\"; } > '" +
           marker_.string() + "'\n";
  }
  bool tmp_is_empty() const { return fs::is_empty(tmp_.path()); }

  TestSigner signer_;
  TempDir tmp_;
  TempDir out_;
  fs::path marker_ = out_.path() / "installer-ran";
  ScopedTmpdir scoped_{tmp_.path()};
};

TEST_F(UpdateInstall, RunsTheCleanUpThenTheInstallerInAPrivateFolder) {
  std::string package =
      make_tarball({{"install", {installer_script(), true}}, {"tessary", {"new program", true}}});
  // The installer hears of the program that starts it, whatever our own environment says.
  setenv("TESSARY_PROGRAM", "/usr/bin/tessary", 1);
  bool cleaned_up = false;
  update::InstallHooks hooks;
  hooks.before_start = [&] {
    cleaned_up = true;
    EXPECT_FALSE(fs::exists(marker_));  // the installer has not started yet
  };
  auto pid = update::install(record_for(package), package, hooks);
  ASSERT_TRUE(pid.ok()) << pid.error().display();
  EXPECT_TRUE(cleaned_up);
  int status = 0;
  ASSERT_EQ(waitpid(*pid, &status, 0), *pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Arguments, then the working folder (a fresh one in the temporary folder), then its mode.
  std::string ran = read_file(marker_);
  std::string folder = (fs::canonical(tmp_.path()) / "tessary-update-").string();
  EXPECT_EQ(ran.rfind("--update\n--open\nmy ledger.db\n" + folder, 0), 0u) << ran;
  EXPECT_NE(ran.find("\n700\n/opt/tessary/bin/tessary\n"), std::string::npos) << ran;
}

TEST_F(UpdateInstall, FailuresLeaveNothingBehind) {
  std::string good = make_tarball({{"install", {installer_script(), true}}});
  std::string no_installer = make_tarball({{"readme", {"hello", false}}});
  std::string not_executable = make_tarball({{"install", {installer_script(), false}}});
  struct Row {
    const char* name;
    std::string package;
    update::UpdateRecord record;
    std::string expected;
  };
  update::UpdateRecord other_bytes = record_for(good);
  std::string tampered = good;
  tampered.back() ^= 1;
  const Row rows[] = {
      {"unverified bytes", tampered, other_bytes, "The signature verification failed"},
      {"not an archive", "plain text", record_for("plain text"), ""},
      {"no installer", no_installer, record_for(no_installer),
       "the update package holds no installer 'install'"},
      {"installer not executable", not_executable, record_for(not_executable),
       "the update package holds no installer 'install'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bool cleaned_up = false;
    update::InstallHooks hooks{[&] { cleaned_up = true; }};
    auto pid = update::install(row.record, row.package, hooks);
    ASSERT_FALSE(pid.ok());
    if (row.expected.empty()) {
      // tar's own first complaint follows, in words that depend on the gzip in use.
      EXPECT_EQ(pid.error().display().rfind("the update package could not be unpacked: gzip", 0),
                0u)
          << pid.error().display();
    } else {
      EXPECT_EQ(pid.error().display(), row.expected);
    }
    EXPECT_FALSE(cleaned_up);
    EXPECT_TRUE(tmp_is_empty());
    EXPECT_FALSE(fs::exists(marker_));
  }
}

TEST_F(UpdateInstall, AnInstallerThatCannotStartIsReportedAfterTheCleanUp) {
  std::string package = make_tarball({{"install", {"#!/nonexistent/shell\n", true}}});
  bool cleaned_up = false;
  auto pid = update::install(record_for(package), package, {[&] { cleaned_up = true; }});
  ASSERT_FALSE(pid.ok());
  EXPECT_EQ(pid.error().display(),
            "the installer could not be started: No such file or directory (os error 2)");
  EXPECT_TRUE(cleaned_up);  // the caller must show its window again
  EXPECT_TRUE(tmp_is_empty());
}

// Only an installation that the package's installer made (its record beside bin/) can be
// replaced; the Debian package's /usr and a build folder cannot.
TEST(UpdateInstallable, OnlyAnInstallationTheInstallerMade) {
  TempDir home;
  const fs::path installed = home.path() / "installed";
  fs::create_directories(installed / "bin");
  fs::create_directories(installed / "share" / "tessary-install");
  std::ofstream(installed / "share" / "tessary-install" / "installed-files") << "f bin/tessary\n";
  const fs::path packaged = home.path() / "usr";
  fs::create_directories(packaged / "bin");
  // A folder where the record should be a file is no record.
  const fs::path odd = home.path() / "odd";
  fs::create_directories(odd / "share" / "tessary-install" / "installed-files");
  const std::string refused_end =
      ") was not installed by ./install, so it cannot replace itself: it is updated by installing the next "
      "package the way it was installed (for the Debian package, sudo apt install ./tessary_VERSION_ARCH.deb)";
  struct Row {
    const char* name;
    std::string program;
    std::optional<fs::path> refused;  // the installation named in the refusal; none: accepted
  };
  const std::vector<Row> rows = {
      {"installed by ./install", (installed / "bin" / "tessary").string(), std::nullopt},
      {"replaced while it runs", (installed / "bin" / "tessary").string() + " (deleted)", std::nullopt},
      {"the Debian package", (packaged / "bin" / "tessary").string(), packaged},
      {"record is a folder", (odd / "bin" / "tessary").string(), odd},
      {"not known", "", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto answer = update::check_installable(row.program);
    if (!row.refused) {
      EXPECT_TRUE(answer.ok()) << answer.error().display();
      continue;
    }
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().display(), "this copy of Tessary (" + row.refused->string() + refused_end);
  }
}

// ---- the state between the steps ----

class PendingUpdateFlow : public UpdateSite {
 protected:
  void SetUp() override {
    UpdateSite::SetUp();
    marker_ = out_.path() / "installer-ran";
    set_package(
        make_tarball({{"install", {"#!/bin/sh\ntouch '" + marker_.string() + "'\n", true}}}));
  }
  static void no_progress(std::uint64_t, std::optional<std::uint64_t>) {}

  update::PendingUpdate pending_;
  TempDir tmp_;
  TempDir out_;
  fs::path marker_;
  ScopedTmpdir scoped_{tmp_.path()};
};

TEST_F(PendingUpdateFlow, StepsInOrderAndTheirRefusals) {
  EXPECT_EQ(pending_.run_download(no_progress).error().display(), "no update to download");
  EXPECT_EQ(pending_.run_install({}).error().display(), "no update to install");

  publish("latest.json", "2.0.0");
  auto offered = pending_.run_check(config_, false);
  ASSERT_TRUE(offered.ok() && offered->has_value());
  EXPECT_EQ(pending_.run_install({}).error().display(), "the update was not downloaded");

  // A check between download and install empties the package.
  ASSERT_TRUE(pending_.run_download(no_progress).ok());
  EXPECT_TRUE(pending_.has_package());
  ASSERT_TRUE(pending_.run_check(config_, false).ok());
  EXPECT_FALSE(pending_.has_package());
  EXPECT_EQ(pending_.run_install({}).error().display(), "the update was not downloaded");

  ASSERT_TRUE(pending_.run_download(no_progress).ok());
  auto pid = pending_.run_install({});
  ASSERT_TRUE(pid.ok()) << pid.error().display();
  int status = 0;
  ASSERT_EQ(waitpid(*pid, &status, 0), *pid);
  EXPECT_TRUE(fs::exists(marker_));
  EXPECT_FALSE(pending_.has_package());
}

TEST_F(PendingUpdateFlow, FailuresKeepWhatWasThere) {
  publish("latest.json", "2.0.0");
  ASSERT_TRUE(pending_.run_check(config_, false).ok());
  ASSERT_TRUE(pending_.run_download(no_progress).ok());

  // A failed check changes nothing.
  unpublish(500);
  EXPECT_FALSE(pending_.run_check(config_, false).ok());
  ASSERT_TRUE(pending_.offered().has_value());
  EXPECT_TRUE(pending_.has_package());

  // A failed download keeps the earlier package: the site now serves other bytes.
  set_package("changed");
  EXPECT_EQ(pending_.run_download(no_progress).error().display(),
            "The signature verification failed");
  EXPECT_TRUE(pending_.has_package());

  // A found-nothing check empties both slots.
  unpublish(204);
  auto none = pending_.run_check(config_, false);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  EXPECT_FALSE(pending_.offered().has_value());
  EXPECT_FALSE(pending_.has_package());
}

TEST_F(PendingUpdateFlow, AFailedInstallLosesThePackageButKeepsTheRecord) {
  set_package(make_tarball({{"readme", {"no installer here", false}}}));
  publish("latest.json", "2.0.0");
  ASSERT_TRUE(pending_.run_check(config_, false).ok());
  ASSERT_TRUE(pending_.run_download(no_progress).ok());
  EXPECT_EQ(pending_.run_install({}).error().display(),
            "the update package holds no installer 'install'");
  EXPECT_TRUE(pending_.offered().has_value());
  EXPECT_EQ(pending_.run_install({}).error().display(), "the update was not downloaded");
}

}  // namespace
}  // namespace tessary
