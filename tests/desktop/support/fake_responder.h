// A responder that keeps the one reply of a call, and waits for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "apps/desktop/dispatch.h"
#include "apps/desktop/shell/shell.h"

namespace tessary::testing {

struct Reply {
  bool ok = false;
  std::string body;  // the JSON result, or the failure text
  int answers = 0;   // how many times the call was answered
};

class FakeResponder : public desktop::Responder {
 public:
  void resolve(std::string json) override { set(true, std::move(json)); }
  void reject(std::string text) override { set(false, std::move(text)); }

  // The reply, waiting up to a minute for it (key derivation on a loaded machine takes a while);
  // nothing when none came.
  std::optional<Reply> wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    if (!cv_.wait_for(hold, std::chrono::seconds(60), [&] { return reply_.answers > 0; })) return std::nullopt;
    return reply_;
  }

 private:
  void set(bool ok, std::string body) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (reply_.answers++ == 0) {
        reply_.ok = ok;
        reply_.body = std::move(body);
      }
    }
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  Reply reply_;
};

// A shell that records what was sent to the page.
class RecordingShell : public shell::Shell {
 public:
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard<std::mutex> hold(mutex);
    events.push_back(std::string(event) + " " + payload.dump());
  }
  void send_channel(std::uint32_t channel, const nlohmann::json& message) override {
    std::lock_guard<std::mutex> hold(mutex);
    events.push_back("channel " + std::to_string(channel) + " " + message.dump());
  }
  void bring_forward() override {
    std::lock_guard<std::mutex> hold(mutex);
    events.push_back("forward");
  }
  void prepare_for_exit() override {
    std::lock_guard<std::mutex> hold(mutex);
    events.push_back("prepare-exit");
  }
  void show_again() override {
    std::lock_guard<std::mutex> hold(mutex);
    events.push_back("show-again");
  }
  std::mutex mutex;
  std::vector<std::string> events;  // guarded by mutex
};

}  // namespace tessary::testing
