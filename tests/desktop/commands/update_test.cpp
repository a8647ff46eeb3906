// The program-update commands through the dispatcher, against the maker's site faked on
// 127.0.0.1 over HTTPS with a test certificate authority.
#include "apps/desktop/commands/update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "apps/desktop/app_state.h"
#include "tests/support/scoped_env.h"
#include "tests/desktop/support/fake_responder.h"
#include "tests/support/https_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_package.h"

namespace tessary::desktop {
namespace {

namespace fs = std::filesystem;
using testing::FakeResponder;
using testing::RecordingShell;

using testing::ScopedEnv;

// Public members: the rows of a table reach the fixture through a lambda.
class UpdateCommandsTest : public ::testing::Test {
 public:
  void SetUp() override {
    auto& r = server_.routes();
    r.Get(R"(/tessary/updates/(latest(-test)?\.json))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      auto it = manifests_.find(req.matches[1]);
      if (it == manifests_.end()) {
        res.status = manifest_status_;
        return;
      }
      res.set_content(it->second, "application/json");
    });
    r.Get("/files/package.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      if (!chunked_) {
        res.set_content(package_, "application/octet-stream");
        return;
      }
      // No Content-Length: the size is unknown to the client.
      res.set_chunked_content_provider("application/octet-stream", [body = package_](size_t, httplib::DataSink& sink) {
        for (size_t at = 0; at < body.size(); at += 1000) {
          sink.write(body.data() + at, std::min<size_t>(1000, body.size() - at));
        }
        sink.done();
        return true;
      });
    });
    r.Get("/files/missing.tar.gz", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server_.start();
    site_.emplace("TESSARY_UPDATE_SITE", server_.base_url() + "/tessary/");
    key_.emplace("TESSARY_UPDATE_PUBLIC_KEY", signer_.public_key_file());
    ca_.emplace("TESSARY_UPDATE_CA_FILE", server_.ca_file());
    state_.program_args = {"--open", "my ledger.db"};
    // A program in an installation that the package's installer made, which it may replace.
    fs::create_directories(installation_.path() / "share" / "tessary-install");
    std::ofstream(installation_.path() / "share" / "tessary-install" / "installed-files") << "f bin/tessary\n";
    state_.program = (installation_.path() / "bin" / "tessary").string();
  }

  std::string version() const { return updater_config(state_).current_version; }

  // Publishes a manifest under `name` ("latest.json" or "latest-test.json") for `file`, signed
  // with `signature` (by default the right signature of the package).
  void publish(const std::string& name, const std::string& version, std::optional<std::string> notes,
               const std::string& file = "package.tar.gz", std::optional<std::string> signature = std::nullopt) {
    std::lock_guard lock(mutex_);
    nlohmann::json entry = {{"url", server_.base_url() + "/files/" + file},
                            {"signature", signature ? *signature : signer_.sign_file(package_)}};
    nlohmann::json m = {{"version", version}, {"platforms", {{update::platform_keys().back(), entry}}}};
    if (notes) m["notes"] = *notes;
    manifests_[name] = m.dump();
  }
  void set_package(std::string bytes, bool chunked) {
    std::lock_guard lock(mutex_);
    package_ = std::move(bytes);
    chunked_ = chunked;
  }

  // The reply of one command: its JSON, or "error: {text}".
  std::string run(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
    auto responder = std::make_shared<FakeResponder>();
    Invocation call{command, payloads::InJson(args), ReplyHandle(responder)};
    EXPECT_TRUE(dispatch_command(context_, call)) << command;
    auto reply = responder->wait();
    if (!reply) return "(no reply)";
    return reply->ok ? reply->body : "error: " + reply->body;
  }
  std::string check(bool test = false) { return run("update_check", {{"test", test}}); }
  std::string download() { return run("update_download", {{"progress", "__CHANNEL__:7"}}); }

  std::vector<std::string> progress() {
    std::lock_guard lock(shell_.mutex);
    return shell_.events;
  }

  // What the shell was asked to do besides channel messages.
  std::vector<std::string> window_events() {
    std::vector<std::string> out;
    for (const std::string& e : progress()) {
      if (e.rfind("channel ", 0) != 0) out.push_back(e);
    }
    return out;
  }

  tessary::testing::PackageSigner signer_;
  tessary::testing::FakeServer server_;
  std::mutex mutex_;
  // Guarded by mutex_, since the server's threads read them:
  std::map<std::string, std::string> manifests_;  // name -> body
  int manifest_status_ = 204;                     // answer for a name not published
  std::string package_ = std::string(5000, 'p');  // the bytes at /files/package.tar.gz
  bool chunked_ = false;                          // send the package without Content-Length

  std::optional<ScopedEnv> site_, key_, ca_;
  tessary::testing::TempDir installation_;
  AppState state_;
  Runtime runtime_{2, 1};
  RecordingShell shell_;
  CommandContext context_{state_, runtime_, shell_};
};

TEST_F(UpdateCommandsTest, CheckAnswers) {
  struct Row {
    const char* name;
    std::function<void(UpdateCommandsTest&)> site;
    bool test;
    std::string want;
  };
  const std::vector<Row> rows = {
      {"no content", [](UpdateCommandsTest&) {}, false, "null"},
      {"server error",
       [](UpdateCommandsTest& t) { t.manifest_status_ = 500; }, false,
       "error: Could not fetch a valid release JSON from the remote"},
      {"same version", [](UpdateCommandsTest& t) { t.publish("latest.json", t.version(), "same"); }, false, "null"},
      {"newer with notes", [](UpdateCommandsTest& t) { t.publish("latest.json", "99.0.0", "Faster."); }, false,
       R"({"version":"99.0.0","body":"Faster."})"},
      {"newer without notes", [](UpdateCommandsTest& t) { t.publish("latest.json", "99.0.0", std::nullopt); },
       false, R"({"version":"99.0.0","body":null})"},
      {"test versions read their own manifest",
       [](UpdateCommandsTest& t) {
         t.publish("latest.json", "99.0.0", std::nullopt);
         t.publish("latest-test.json", "99.1.0-rc.1", "Try it.");
       },
       true, R"({"version":"99.1.0-rc.1","body":"Try it."})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      std::lock_guard lock(mutex_);
      manifests_.clear();
      manifest_status_ = 204;
    }
    row.site(*this);
    EXPECT_EQ(check(row.test), row.want);
  }
}

TEST_F(UpdateCommandsTest, DownloadSendsOneProgressMessagePerChunk) {
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "size unknown" : "size known");
    {
      std::lock_guard lock(shell_.mutex);
      shell_.events.clear();
    }
    set_package(std::string(200000, 'p'), chunked);
    publish("latest.json", "99.0.0", std::nullopt);
    ASSERT_EQ(check(), R"({"version":"99.0.0","body":null})");
    ASSERT_EQ(download(), "null");
    const auto messages = progress();
    ASSERT_FALSE(messages.empty());
    std::uint64_t last = 0;
    for (const std::string& m : messages) {
      SCOPED_TRACE(m);
      ASSERT_EQ(m.rfind("channel 7 ", 0), 0u);
      const auto pair = nlohmann::json::parse(m.substr(10));
      ASSERT_EQ(pair.size(), 2u);
      EXPECT_GT(pair[0].get<std::uint64_t>(), last) << "received grows with every message";
      last = pair[0].get<std::uint64_t>();
      if (chunked) {
        EXPECT_TRUE(pair[1].is_null());
      } else {
        EXPECT_EQ(pair[1], 200000);
      }
    }
    EXPECT_EQ(last, 200000u);
    EXPECT_TRUE(state_.updates.has_package());
  }
}

// Without an offer both steps say so first, whether or not this copy may replace itself; with
// one, a copy that may not says that before anything else.
TEST_F(UpdateCommandsTest, StepsRefusedOutOfOrder) {
  tessary::testing::TempDir usr;
  const std::string refusal = "error: this copy of Tessary (" + usr.path().string() +
                              ") was not installed by ./install, so it cannot replace itself: it is updated by "
                              "installing the next package the way it was installed (for the Debian package, "
                              "sudo apt install ./tessary_VERSION_ARCH.deb)";
  struct Row {
    const char* name;
    std::string program;
    std::string download_offered;  // update_download's answer once an update is offered
    std::string install_offered;   // update_install's answer then, before any download
  };
  const std::vector<Row> rows = {
      {"a copy its installer made", state_.program, "null", "error: the update was not downloaded"},
      {"a copy put in place otherwise", (usr.path() / "bin" / "tessary").string(), refusal, refusal},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    state_.program = row.program;
    {
      std::lock_guard lock(mutex_);
      manifests_.clear();
    }
    ASSERT_EQ(check(), "null") << "no offer is held";
    EXPECT_EQ(download(), "error: no update to download");
    EXPECT_EQ(run("update_install"), "error: no update to install");
    publish("latest.json", "99.0.0", std::nullopt);
    ASSERT_NE(check(), "null");
    EXPECT_EQ(run("update_install"), row.install_offered);
    EXPECT_EQ(download(), row.download_offered);
    EXPECT_EQ(run("update_download"),
              "error: invalid args `progress` for command `update_download`: command update_download missing "
              "required key progress");
  }
}

TEST_F(UpdateCommandsTest, DownloadFailuresKeepNothing) {
  struct Row {
    const char* name;
    std::string file;
    std::optional<std::string> signature;
    std::string want;  // the start of the answer
  };
  const std::vector<Row> rows = {
      {"missing package", "missing.tar.gz", std::nullopt, "error: Download request failed with status: 404 Not Found"},
      {"signature of other bytes", "package.tar.gz", signer_.sign_file("other bytes"),
       "error: The signature verification failed"},
      {"signature of another key", "package.tar.gz", tessary::testing::PackageSigner().sign_file(package_),
       "error: The signature was created with a different key than the one provided"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    publish("latest.json", "99.0.0", std::nullopt, row.file, row.signature);
    ASSERT_NE(check(), "null");
    const std::string answer = download();
    EXPECT_EQ(answer, row.want);
    EXPECT_FALSE(state_.updates.has_package());
    EXPECT_EQ(run("update_install"), "error: the update was not downloaded");
  }
}

// A copy that no installer may replace (the Debian package's) says so before it fetches
// anything, while the page still has its ledger open; the offer stays, and installing the next
// package is the way on.
TEST_F(UpdateCommandsTest, ACopyNotInstalledByItsInstallerIsRefusedBeforeTheDownload) {
  tessary::testing::TempDir usr;
  state_.program = (usr.path() / "bin" / "tessary").string();
  publish("latest.json", "99.0.0", std::nullopt);
  ASSERT_EQ(check(), R"({"version":"99.0.0","body":null})");
  const std::string refusal = "error: this copy of Tessary (" + usr.path().string() +
                              ") was not installed by ./install, so it cannot replace itself: it is updated by "
                              "installing the next package the way it was installed (for the Debian package, "
                              "sudo apt install ./tessary_VERSION_ARCH.deb)";
  EXPECT_EQ(download(), refusal);
  EXPECT_TRUE(progress().empty()) << "nothing was fetched";
  EXPECT_FALSE(state_.updates.has_package());
  EXPECT_EQ(run("update_install"), refusal);
  EXPECT_TRUE(window_events().empty()) << "the window was never hidden";
  EXPECT_TRUE(state_.updates.offered().has_value());
}

// The install ends the process, so it runs in a child process (a death test re-runs this test
// in a new process and runs the statement there); the parent checks the exit code and what the
// stub installer wrote.
TEST_F(UpdateCommandsTest, InstallRunsTheInstallerAndEndsTheProcessWithCodeZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child inherits the parent's environment: it writes where the parent looks, and its
  // temporary files land in the parent's folder.
  std::unique_ptr<tessary::testing::TempDir> out;
  std::optional<ScopedEnv> marker_env, tmp_env;
  if (std::getenv("TESSARY_TEST_INSTALL_OUT") == nullptr) {
    out = std::make_unique<tessary::testing::TempDir>();
    marker_env.emplace("TESSARY_TEST_INSTALL_OUT", out->path().string());
    tmp_env.emplace("TMPDIR", out->path().string());
  }
  const fs::path marker = fs::path(std::getenv("TESSARY_TEST_INSTALL_OUT")) / "installer-ran";
  const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker.string() + ".part' && mv '" +
                             marker.string() + ".part' '" + marker.string() + "'\n";
  set_package(tessary::testing::make_tarball({{"install", {script, true}}}), false);
  publish("latest.json", "99.0.0", std::nullopt);

  EXPECT_EXIT(
      {
        if (check() != R"({"version":"99.0.0","body":null})") std::_Exit(2);
        if (download() != "null") std::_Exit(3);
        run("update_install");
        std::_Exit(4);  // not reached when the install ends the process
      },
      ::testing::ExitedWithCode(0), "");

  // The installer runs on in its own session; wait (bounded, 30 s) for what it writes.
  for (int i = 0; i < 600 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream in(marker);
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(written, "--update\n--open\nmy ledger.db\n");
}

TEST_F(UpdateCommandsTest, AFailedInstallKeepsTheRecordButNotThePackage) {
  tessary::testing::TempDir tmp;
  ScopedEnv tmp_env("TMPDIR", tmp.path().string());  // whatever the install leaves is ours
  struct Row {
    const char* name;
    std::map<std::string, std::pair<std::string, bool>> files;
    std::string want;
    std::vector<std::string> window;  // what the window went through
  };
  const std::vector<Row> rows = {
      {"no installer", {{"readme", {"no installer here", false}}},
       "error: the update package holds no installer 'install'", {}},
      // The window was hidden for the installer; the page needs it back to show the failure.
      {"installer cannot start", {{"install", {"#!/nonexistent/shell\n", true}}},
       "error: the installer could not be started: No such file or directory (os error 2)",
       {"prepare-exit", "show-again"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      std::lock_guard lock(shell_.mutex);
      shell_.events.clear();
    }
    set_package(tessary::testing::make_tarball(row.files), false);
    publish("latest.json", "99.0.0", std::nullopt);
    ASSERT_NE(check(), "null");
    ASSERT_EQ(download(), "null");
    EXPECT_EQ(run("update_install"), row.want);
    EXPECT_EQ(window_events(), row.window);
    EXPECT_EQ(run("update_install"), "error: the update was not downloaded");
    EXPECT_TRUE(state_.updates.offered().has_value());
  }
}

}  // namespace
}  // namespace tessary::desktop
