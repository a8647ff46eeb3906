// Page mode over cpp-httplib. The window thread is an asio io_context run by run(): each
// POST /invoke hands its call to that thread and waits for the one reply.
#include "apps/desktop/shell/page_server.h"

#include <openssl/rand.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <httplib.h>

#include "apps/desktop/shell/assets.h"
#include "apps/desktop/trace.h"

namespace tessary::shell {

namespace {

// Messages for the event streams, numbered so that each stream sends every message that
// arrived after it connected, in order. Old messages are dropped once every stream had its
// chance (a stream that falls further behind than kKept misses them).
class EventLog {
 public:
  static constexpr std::size_t kKept = 1024;

  void push(std::string message) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      messages_.push_back(std::move(message));
      if (messages_.size() > kKept) {
        messages_.pop_front();
        ++first_;
      }
    }
    cv_.notify_all();
  }
  // The number the next message will get.
  std::uint64_t end() {
    std::lock_guard<std::mutex> hold(mutex_);
    return first_ + messages_.size();
  }
  // Waits up to `wait` for message `seq`. Ok: the message (seq advanced); nothing on time-out
  // or once closed.
  std::optional<std::string> next(std::uint64_t& seq, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> hold(mutex_);
    cv_.wait_for(hold, wait, [&] { return closed_ || seq < first_ + messages_.size(); });
    if (closed_ || seq >= first_ + messages_.size()) return std::nullopt;
    if (seq < first_) seq = first_;
    return messages_[seq++ - first_];
  }
  void close() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  bool closed() {
    std::lock_guard<std::mutex> hold(mutex_);
    return closed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> messages_;  // guarded by mutex_
  std::uint64_t first_ = 0;           // number of messages_.front(); guarded by mutex_
  bool closed_ = false;               // guarded by mutex_
};

// Carries one reply from the dispatcher back to the waiting HTTP thread.
class PromiseResponder : public desktop::Responder {
 public:
  struct Reply {
    bool ok;
    std::string body;  // the JSON result, or the failure text
  };
  std::future<Reply> future() { return promise_.get_future(); }
  void resolve(std::string json) override { promise_.set_value({true, std::move(json)}); }
  void reject(std::string text) override { promise_.set_value({false, std::move(text)}); }

 private:
  std::promise<Reply> promise_;
};

std::string json_string(const std::string& text) {
  // Error texts can hold any bytes a file name held; replace what is not UTF-8.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

struct PageServer::Impl {
  httplib::Server http;
  asio::io_context window;
  asio::executor_work_guard<asio::io_context::executor_type> keep{window.get_executor()};
  EventLog events;
  std::thread listener;
};

Result<std::string> random_token() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return CoreError::io_message("no random bytes for the page token");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 0xF];
  }
  return token;
}

PageServer::PageServer(desktop::AppState& state, desktop::Runtime& runtime)
    : impl_(std::make_unique<Impl>()), context_{state, runtime, *this} {}

PageServer::~PageServer() {
  stop();
  if (impl_->listener.joinable()) impl_->listener.join();  // run() was not given its end
}

std::string PageServer::address_line() const {
  return "Tessary page: http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

Result<int> PageServer::bind(int port) {
  ASSIGN_OR_RETURN(token_, random_token());
  httplib::Server& http = impl_->http;

  // Every request: the Host must be ours and the token must be present. The page sends it in
  // the X-Tessary-Token header; only the GET requests a browser makes by itself (the page, its
  // script and style sheet, the event stream) may carry it in the address instead. A command is
  // always a POST and needs the header, so that an address that leaked (history, a log, a
  // screenshot) or a form another page submits cannot call one.
  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string host = req.get_header_value("Host");
    const std::string suffix = ":" + std::to_string(port_);
    const bool host_ok = host == "127.0.0.1" + suffix || host == "localhost" + suffix;
    const bool address_allowed = req.method == "GET" || req.method == "HEAD";
    const std::string sent = req.has_header("X-Tessary-Token") ? req.get_header_value("X-Tessary-Token")
                             : address_allowed                 ? req.get_param_value("token")
                                                               : std::string();
    if (!host_ok || sent.empty() || sent != token_) {
      res.status = 403;
      res.set_content("forbidden", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    res.set_header("Cache-Control", "no-store");
    return httplib::Server::HandlerResponse::Unhandled;
  });

  http.Get("/", [this](const httplib::Request&, httplib::Response& res) {
    auto index = find_asset("index.html");
    if (!index) {
      res.status = 500;
      return;
    }
    // The page's own files are fetched by the browser without our header: they carry the
    // token in their address. The token is hexadecimal, so it cannot change the markup.
    std::string html = index->bytes;
    for (const char* file : {"./app.js", "./app.css"}) {
      const std::string from = std::string("\"") + file + "\"";
      const std::string to = std::string("\"") + file + "?token=" + token_ + "\"";
      if (auto at = html.find(from); at != std::string::npos) html.replace(at, from.size(), to);
    }
    res.set_content(html, index->mime);
  });

  http.Get(R"(/(app\.js|app\.css))", [](const httplib::Request& req, httplib::Response& res) {
    auto asset = find_asset(req.matches[1].str());
    if (!asset) {
      res.status = 404;
      return;
    }
    res.set_content(asset->bytes, asset->mime);
  });

  http.Post(R"(/invoke/([^/]*))", [this](const httplib::Request& req, httplib::Response& res) {
    desktop::Invocation call;
    call.command = req.matches[1].str();
    const std::string type = req.get_header_value("Content-Type");
    if (type.rfind("application/octet-stream", 0) == 0) {
      call.payload = std::vector<std::uint8_t>(req.body.begin(), req.body.end());
    } else if (req.body.empty()) {
      call.payload = payloads::InJson::object();
    } else {
      auto parsed = payloads::parse_payload(req.body);
      if (!parsed) {
        res.status = 422;
        res.set_content(json_string("invalid arguments for command " + call.command + ": " + parsed.error().text()),
                        "application/json");
        return;
      }
      call.payload = std::move(parsed).value();
    }
    auto responder = std::make_shared<PromiseResponder>();
    auto reply = responder->future();
    call.reply = desktop::ReplyHandle(desktop::traced(call.command, responder));
    auto shared = std::make_shared<desktop::Invocation>(std::move(call));
    asio::post(impl_->window, [this, shared]() {
      if (!desktop::dispatch_command(context_, *shared)) {
        shared->reply.reject(desktop::command_not_found_text(shared->command));
      }
    });
    PromiseResponder::Reply answer = reply.get();
    if (answer.ok) {
      res.status = 200;
      res.set_content(answer.body, "application/json");
    } else {
      res.status = 422;
      res.set_content(json_string(answer.body), "application/json");
    }
  });

  http.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    auto seq = std::make_shared<std::uint64_t>(impl_->events.end());
    res.set_chunked_content_provider("text/event-stream", [this, seq](std::size_t, httplib::DataSink& sink) {
      auto message = impl_->events.next(*seq, std::chrono::seconds(15));
      if (impl_->events.closed()) {
        sink.done();
        return true;
      }
      const std::string chunk = message ? "data: " + *message + "\n\n" : std::string(": keep-alive\n\n");
      return sink.write(chunk.data(), chunk.size());
    });
  });

  int bound = port == 0 ? http.bind_to_any_port("127.0.0.1") : (http.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    return CoreError::io_message("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  port_ = bound;
  return bound;
}

void PageServer::run() {
  impl_->listener = std::thread([this]() { impl_->http.listen_after_bind(); });
  // stop() can only end a server that is already listening.
  for (int i = 0; i < 5000 && !impl_->http.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A stop() that came first (a signal during start-up) makes this return at once.
  impl_->window.run();
  impl_->events.close();
  impl_->http.stop();
  impl_->listener.join();
}

void PageServer::stop() {
  impl_->events.close();
  impl_->http.stop();
  impl_->keep.reset();
  impl_->window.stop();
}

void PageServer::emit(std::string_view event, const nlohmann::json& payload) {
  desktop::trace_event(event);
  nlohmann::json message = {{"event", std::string(event)}, {"payload", payload}};
  impl_->events.push(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void PageServer::send_channel(std::uint32_t channel, const nlohmann::json& message) {
  nlohmann::json wrapped = {{"channel", channel}, {"message", message}};
  impl_->events.push(wrapped.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace tessary::shell
