// A small world for the start-up tests: a temporary folder standing in for the user's home (both
// data folders live under it), the environment variables start-up reads saved and restored, and
// helpers that play another computer writing lock records beside a ledger.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/app_state.h"
#include "apps/desktop/dispatch.h"
#include "apps/desktop/ledger/open.h"
#include "core/ledger_sync/locks.h"
#include "core/base/platform.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop::testing_support {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back afterwards.
class EnvGuard {
 public:
  EnvGuard() {
    for (const char* name : {"LOCALAPPDATA", "APPDATA", "XDG_DATA_HOME", "HOME", "TESSARY_DB"}) {
      const char* v = std::getenv(name);
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1); else unsetenv(name.c_str());
    }
  }
  void set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
  void unset(const char* name) { unsetenv(name); }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The file names in a folder, sorted; empty when it does not exist.
inline std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    out.push_back(it->path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Runs a command through the dispatcher's table with `json_args` and waits for its answer: the
// JSON result, or the failure text as Invalid.
inline Result<std::string> invoke_command(CommandContext& context, const std::string& command,
                                          const std::string& json_args) {
  struct Capture : Responder {
    std::promise<Result<std::string>> answer;
    void resolve(std::string json) override { answer.set_value(std::move(json)); }
    void reject(std::string text) override { answer.set_value(CoreError::invalid(std::move(text))); }
  };
  auto capture = std::make_shared<Capture>();
  auto answered = capture->answer.get_future();
  Invocation call{command, payloads::Payload(payloads::InJson::parse(json_args)), ReplyHandle(capture)};
  EXPECT_TRUE(dispatch_command(context, call)) << command << " is not handled";
  return answered.get();
}

// A temporary home: HOME points into it, LOCALAPPDATA/APPDATA/XDG_DATA_HOME/TESSARY_DB are unset,
// so both data folders are home/.local/share/Tessary.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("LOCALAPPDATA");
    env_.unset("APPDATA");
    env_.unset("XDG_DATA_HOME");
    env_.unset("TESSARY_DB");
    env_.set("HOME", home().string());
  }
  // A synced ledger opened and never closed has a phone-pack thread writing beside it.
  void TearDown() override { join_all_phone_packs(); }

  fs::path home() const { return dir_.path() / "home"; }
  fs::path data() const { return home() / ".local" / "share" / "Tessary"; }
  fs::path plain_ledger() const { return dir_.path() / "books" / "family.db"; }
  fs::path synced_ledger() const { return dir_.path() / "Dropbox" / "family.db"; }

  // Another computer's lock record beside `ledger`: open (live) unless `closed_stamp` is given,
  // in which case it was closed an hour ago with that stamp.
  ledger_sync::LockInfo place_other(const fs::path& ledger, const std::string& computer = "Office PC",
                                    std::optional<std::string> closed_stamp = std::nullopt) {
    ledger_sync::LockInfo r;
    r.computer = computer;
    r.pid = 4242;
    r.token = "0c6c1f5e-4f3b-4d5e-9a51-" + std::string(12 - std::min<std::size_t>(12, computer.size()), '0') +
              computer.substr(0, 12);
    r.opened_at = platform::now() - std::chrono::hours(2);
    r.heartbeat = r.opened_at;
    if (closed_stamp) {
      r.closed_at = platform::now() - std::chrono::hours(1);
      r.heartbeat = *r.closed_at;
      r.stamp = closed_stamp;
    }
    fs::create_directories(ledger.parent_path());
    EXPECT_TRUE(ledger_sync::write_via_tmp(ledger_sync::lock_file_path(ledger, computer),
                                           ledger_sync::serialize_lock(r)).ok());
    return r;
  }

  // This computer's lock record beside `ledger`, if any.
  std::optional<ledger_sync::LockInfo> own_record(const fs::path& ledger) {
    return ledger_sync::read_lock_file(ledger_sync::lock_file_path(ledger, ledger_sync::computer_name()));
  }

  EnvGuard env_;
  testing::TempDir dir_;
};

}  // namespace tessary::desktop::testing_support
