// Matching a call to its command and running it on the window thread or as a task.
#include "apps/desktop/dispatch.h"

#include <algorithm>
#include <exception>

namespace tessary::desktop {

// ---- ReplyHandle ----

ReplyHandle& ReplyHandle::operator=(ReplyHandle&& o) noexcept {
  if (this != &o) {
    if (responder_) reject("the command gave no answer");
    responder_ = std::move(o.responder_);
  }
  return *this;
}

ReplyHandle::~ReplyHandle() {
  if (responder_) reject("the command gave no answer");
}

void ReplyHandle::resolve(std::string json) {
  if (auto r = std::exchange(responder_, nullptr)) r->resolve(std::move(json));
}

void ReplyHandle::reject(std::string text) {
  if (auto r = std::exchange(responder_, nullptr)) r->reject(std::move(text));
}

void ReplyHandle::answer(Result<std::string> outcome) {
  if (outcome) {
    // Moved on, not copied: a page of rows is half a megabyte of text.
    resolve(std::move(outcome).value());
  } else {
    reject(outcome.error().display());
  }
}

// ---- running one command ----

namespace {

// Runs the body. A body that throws is a fault of the program, not of the user's data: the
// locks it held are poisoned by their guards while the exception passes, and the page gets a
// text that says the command broke down.
Result<std::string> run_body(const CommandEntry& entry, CommandContext& context, Invocation& call) {
  try {
    Call inside{context, payloads::Args(call.command, call.payload)};
    return entry.handler(inside);
  } catch (const std::exception& e) {
    return CoreError::invalid("command " + call.command + " failed: " + e.what());
  } catch (...) {
    return CoreError::invalid("command " + call.command + " failed");
  }
}

// Runs the command and sends its one reply.
void run_command(const CommandEntry& entry, CommandContext& context, Invocation& call) {
  call.reply.answer(run_body(entry, context, call));
}

}  // namespace

bool dispatch_with(std::span<const CommandEntry> table, CommandContext& context, Invocation& call) {
  auto it = std::find_if(table.begin(), table.end(),
                         [&](const CommandEntry& e) { return e.name == call.command; });
  if (it == table.end() || it->handler == nullptr) return false;
  const CommandEntry& entry = *it;
  if (entry.mode == Mode::Window) {
    run_command(entry, context, call);
    return true;
  }
  // The task owns the call from here; nothing keeps its handle.
  auto owned = std::make_shared<Invocation>(std::move(call));
  context.runtime.spawn([&entry, &context, owned]() { run_command(entry, context, *owned); });
  return true;
}

bool dispatch_command(CommandContext& context, Invocation& call) {
  return dispatch_with(command_table(), context, call);
}

std::string command_not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

Result<Date> date_error_to_string(std::string_view text) {
  auto parsed = payloads::parse_ymd(text);
  if (auto* failure = std::get_if<payloads::DateFailure>(&parsed)) {
    return CoreError::invalid(std::string(payloads::date_failure_text(*failure)));
  }
  return std::get<Date>(parsed);
}

Result<std::string> require_public_token(const std::optional<std::string>& token) {
  if (!token) return CoreError::invalid("no public token came back");
  return *token;
}

std::string error_with_detail_text(std::string_view code, std::string_view message) {
  if (code.empty()) return std::string(message);
  return std::string(message) + " (" + std::string(code) + ")";
}

}  // namespace tessary::desktop
