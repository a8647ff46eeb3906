// Page mode: the same page and the same dispatcher served over HTTP on 127.0.0.1, for tests and
// for machines without a display. Tools outside the program drive this interface, so it is fixed:
//
//   start:   prints "Tessary page: http://127.0.0.1:PORT/?token=TOKEN" (flushed)
//   GET  /?token=TOKEN         the page; its script sends the token in "X-Tessary-Token"
//   POST /invoke/<command>     body: the arguments object; 200 + JSON result, or 422 + the
//                              failure text as a JSON string (unknown commands included)
//   GET  /events               Server-Sent Events: {"event":name,"payload":value} and
//                              {"channel":id,"message":value}
//   403 for a missing or wrong token, and for a Host other than 127.0.0.1:PORT or
//   localhost:PORT; no CORS headers; loopback only.
//
// Requests that a browser makes by itself (the page's script and style sheet, the event stream)
// cannot carry a header, so the token is also accepted as the query parameter "token".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "apps/desktop/dispatch.h"
#include "apps/desktop/shell/shell.h"

namespace tessary::shell {

class PageServer : public Shell {
 public:
  // REQUIRES: state and runtime outlive the server.
  PageServer(desktop::AppState& state, desktop::Runtime& runtime);
  ~PageServer() override;

  // Binds 127.0.0.1:port (0: any free port) with a new random token. Ok: the port bound.
  // Io: the port could not be bound or no random token could be made.
  Result<int> bind(int port);
  // The address line printed at start.
  std::string address_line() const;
  const std::string& token() const { return token_; }

  // Serves until stop(): runs the window thread (the dispatcher and synchronous commands) on the
  // calling thread; requests are served by the HTTP server's own threads.
  void run();
  // Ends run(), also one that has not started yet (it then returns at once); any thread, also
  // the signal thread (shell/stop_signals.h); more than once does no harm.
  void stop();

  // The context the commands run in (its shell is this server).
  desktop::CommandContext& context() { return context_; }

  void emit(std::string_view event, const nlohmann::json& payload) override;
  void send_channel(std::uint32_t channel, const nlohmann::json& message) override;
  void bring_forward() override {}

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  desktop::CommandContext context_;
  std::string token_;
  int port_ = 0;
};

// A random token of 32 lower-case hexadecimal characters. Io when the random source fails.
Result<std::string> random_token();

}  // namespace tessary::shell
