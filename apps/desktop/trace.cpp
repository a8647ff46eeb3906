// The optional trace of replies and events.
#include "apps/desktop/trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tessary::desktop {

namespace {

class TracingResponder : public Responder {
 public:
  TracingResponder(std::string command, std::shared_ptr<Responder> inner)
      : command_(std::move(command)), inner_(std::move(inner)), started_(std::chrono::steady_clock::now()) {}
  void resolve(std::string json) override {
    std::fprintf(stderr, "tessary: command %s ok in %lld ms\n", command_.c_str(), elapsed_ms());
    inner_->resolve(std::move(json));
  }
  void reject(std::string text) override {
    std::fprintf(stderr, "tessary: command %s failed in %lld ms\n", command_.c_str(), elapsed_ms());
    inner_->reject(std::move(text));
  }

 private:
  // Time from the call's arrival at the road to its answer: what a slow command costs the page.
  long long elapsed_ms() const {
    using namespace std::chrono;
    return static_cast<long long>(duration_cast<milliseconds>(steady_clock::now() - started_).count());
  }

  std::string command_;
  std::shared_ptr<Responder> inner_;
  std::chrono::steady_clock::time_point started_;  // when the call reached the road
};

}  // namespace

bool tracing() {
  static const bool on = [] {
    const char* v = std::getenv("TESSARY_TRACE_COMMANDS");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return on;
}

std::shared_ptr<Responder> traced(const std::string& command, std::shared_ptr<Responder> responder) {
  if (!tracing()) return responder;
  return std::make_shared<TracingResponder>(command, std::move(responder));
}

void trace_event(std::string_view event) {
  if (tracing()) std::fprintf(stderr, "tessary: event %.*s\n", static_cast<int>(event.size()), event.data());
}

}  // namespace tessary::desktop
