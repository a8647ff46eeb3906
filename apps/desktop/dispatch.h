// The command road: desktop::dispatch_command receives every command call of the page, matches
// its name exactly against the table of commands, and runs the command at once on the window
// thread (the nine synchronous commands) or as a task on the runtime's workers (all others).
// Each call gets exactly one reply: the result as compact JSON, or a failure text.
//
// A command is one Handler: it reads its arguments from call.args in its parameter order (the
// first failure is the answer and nothing else runs), takes the locks it needs by the lock rule
// of AppState, calls the core, and returns the JSON text of its result. A name that is not in
// the table, or whose command is not built yet, is not handled: the shell then answers
// "Command {} not found".
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "apps/desktop/app_state.h"
#include "apps/desktop/payloads/json.h"
#include "apps/desktop/runtime.h"
#include "apps/desktop/shell/shell.h"
#include "core/base/error.h"

namespace tessary::desktop {

// The way back to the page's pending call. Implemented by each transport.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(std::string json) = 0;   // the result's JSON text
  virtual void reject(std::string text) = 0;    // the failure text (plain, not JSON)
};

// Answers a call exactly once; a reply handle dropped without an answer rejects the call, so
// that the page never waits for ever.
class ReplyHandle {
 public:
  ReplyHandle() = default;
  explicit ReplyHandle(std::shared_ptr<Responder> responder) : responder_(std::move(responder)) {}
  ReplyHandle(ReplyHandle&& o) noexcept : responder_(std::move(o.responder_)) {}
  ReplyHandle& operator=(ReplyHandle&& o) noexcept;
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;
  ~ReplyHandle();

  // The first of these answers; later ones are ignored.
  void resolve(std::string json);
  void reject(std::string text);
  // An outcome: the JSON text, or the CoreError's display text.
  void answer(Result<std::string> outcome);

 private:
  std::shared_ptr<Responder> responder_;
};

// One call as the shell hands it over.
struct Invocation {
  std::string command;        // the name as sent, compared byte for byte
  payloads::Payload payload;  // the arguments object, or raw bytes
  ReplyHandle reply;          // answers once
};

// What every command can reach besides its arguments.
struct CommandContext {
  AppState& state;       // the managed state "state"
  Runtime& runtime;      // task workers and the blocking pool
  shell::Shell& shell;   // events, channels, the window
};

// One call inside its command.
struct Call {
  CommandContext& context;
  payloads::Args args;  // the payload, read by key
};

// A command's body. Ok: the JSON text of the result (payloads::write, or write_null()).
// Failure: the CoreError whose display text the page shows.
using Handler = Result<std::string> (*)(Call& call);

enum class Mode {
  Window,  // runs at once on the window thread and takes no lock of AppState
  Task,    // runs as a task on the runtime's workers
};

struct CommandEntry {
  std::string_view name;  // lower snake_case, unique
  Mode mode;
  Handler handler;        // nullptr: not built yet; the name answers as an unknown one
};

// The table of every command name, in name order.
std::span<const CommandEntry> command_table();

// Handles one call on the window thread. true: the call is (or will be) answered; false: the
// name is not a built command and the call is left to the shell's "Command {} not found".
bool dispatch_command(CommandContext& context, Invocation& call);
// The same against another table (tests use a table of their own).
bool dispatch_with(std::span<const CommandEntry> table, CommandContext& context, Invocation& call);

// The shell's answer to a call no command handled.
std::string command_not_found_text(std::string_view command);

// Reads a "%Y-%m-%d" date. Ok: the date. Invalid: the date reader's own text ("premature end of
// input", "trailing input", "input is out of range", "input contains invalid characters").
Result<Date> date_error_to_string(std::string_view text);

// The public token a bank-link page handed back. Invalid "no public token came back" without one.
Result<std::string> require_public_token(const std::optional<std::string>& token);
// A bank-link service failure as one text: the message alone when the service gave no error code
// (it failed before answering), else "{message} ({code})".
std::string error_with_detail_text(std::string_view code, std::string_view message);

}  // namespace tessary::desktop
