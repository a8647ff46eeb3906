// The core's one error value and the Result type that carries it.
//
// Every fallible core function returns Result<T>: a T on success or a CoreError that says
// why not. CoreError has seven cases with fixed display texts; display() is the one form in
// which a core failure leaves the program (a command answers it to the page unchanged).
//
//   Result<int64_t> r = money::parse_amount("12.50", 2);
//   if (!r) return r.error();
//   int64_t cents = *r;
#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <utility>
#include <optional>
#include <variant>

namespace tessary {

// What the database layer reported; kept whole inside CoreError::Db.
struct DbFailure {
  std::string text;  // the database layer's own text, exactly as shown after "database error: "
  int code = 0;      // the engine's extended result code; 0 when the failure is not the engine's
};

// What the I/O layer reported; kept whole inside CoreError::Io.
struct IoFailure {
  std::string text;  // "{description} (os error {n})" for system failures, else the program's text
  int os_error = 0;  // errno of a system failure; 0 for failures the program raises itself
};

class [[nodiscard]] CoreError {
 public:
  // The seven cases, in their fixed order.
  enum class Kind {
    Db,        // the database engine or its wrapper failed; caller may retry (busy) or report
    Io,        // a file or folder operation failed; report, nothing in the ledger changed
    Amount,    // an amount text could not be read; the user must fix the text
    Date,      // a date text could not be read as YYYY-MM-DD; the user must fix the text
    Qif,       // a QIF file could not be read at `line`; the file must be fixed
    Invalid,   // a refusal whose text is already the whole user message
    NotFound,  // a row looked up by identifier does not exist ("account 42")
  };

  // One named constructor per case.
  static CoreError db(DbFailure f) { return CoreError(Kind::Db, std::move(f.text), f.code, 0); }
  static CoreError db(std::string text, int code = 0) {
    return CoreError(Kind::Db, std::move(text), code, 0);
  }
  static CoreError io(IoFailure f) { return CoreError(Kind::Io, std::move(f.text), f.os_error, 0); }
  // An Io error from errno: "{strerror} (os error {errno})".
  static CoreError io_errno(int err);
  static CoreError io_message(std::string text) { return CoreError(Kind::Io, std::move(text), 0, 0); }
  static CoreError amount(std::string text) { return CoreError(Kind::Amount, std::move(text), 0, 0); }
  static CoreError date(std::string text) { return CoreError(Kind::Date, std::move(text), 0, 0); }
  static CoreError qif(std::size_t line, std::string msg) {
    return CoreError(Kind::Qif, std::move(msg), 0, line);
  }
  static CoreError invalid(std::string text) { return CoreError(Kind::Invalid, std::move(text), 0, 0); }
  static CoreError not_found(std::string what) {
    return CoreError(Kind::NotFound, std::move(what), 0, 0);
  }
  // A JSON reader/writer failure: "{what} at line {l} column {c}" when the line is known.
  static CoreError json(const std::string& what, std::size_t line = 0, std::size_t column = 0);

  Kind kind() const { return kind_; }
  bool is_db() const { return kind_ == Kind::Db; }
  bool is_io() const { return kind_ == Kind::Io; }
  bool is_invalid() const { return kind_ == Kind::Invalid; }
  bool is_not_found() const { return kind_ == Kind::NotFound; }
  // The case's payload text (the message of Invalid, the thing of NotFound, the text of Db ...).
  const std::string& text() const { return text_; }
  // Db: the engine's extended result code; Io: errno; otherwise 0.
  int code() const { return code_; }
  // Qif: the line number; otherwise 0.
  std::size_t line() const { return line_; }

  // The display text: "database error: {}", "io error: {}", "invalid amount '{}'",
  // "invalid date '{}'", "QIF error at line {}: {}", the text alone, "not found: {}".
  std::string display() const;

 private:
  CoreError(Kind k, std::string text, int code, std::size_t line)
      : kind_(k), text_(std::move(text)), code_(code), line_(line) {}
  Kind kind_;
  std::string text_;
  int code_;
  std::size_t line_;
};

// Result<T> holds a T or the CoreError that says why there is none.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(CoreError e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // REQUIRES: ok().
  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // REQUIRES: !ok().
  const CoreError& error() const& { assert(!ok()); return std::get<1>(v_); }
  CoreError&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }
  // Drops an error on purpose; the caller says why on the same line.
  void ignore_error() const {}

 private:
  std::variant<T, CoreError> v_;
};

// Result<void>: success carries nothing.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(CoreError e) : e_(std::move(e)), has_error_(true) {}
  bool ok() const { return !has_error_; }
  explicit operator bool() const { return ok(); }
  const CoreError& error() const& { assert(!ok()); return *e_; }
  CoreError&& error() && { assert(!ok()); return std::move(*e_); }
  void ignore_error() const {}

 private:
  std::optional<CoreError> e_;
  bool has_error_ = false;
};

// The success value of Result<void>.
inline Result<void> Ok() { return Result<void>(); }

}  // namespace tessary

// ---- propagation helpers ----
#define TESSARY_CONCAT_INNER(a, b) a##b
#define TESSARY_CONCAT(a, b) TESSARY_CONCAT_INNER(a, b)

// TRY(expr): evaluates a Result-returning expression and returns its error from the caller.
#define TRY(expr)                                              \
  do {                                                         \
    auto&& tessary_try_r_ = (expr);                            \
    if (!tessary_try_r_.ok()) return std::move(tessary_try_r_).error(); \
  } while (0)

// ASSIGN_OR_RETURN(decl, expr): `decl = *expr` on success, or returns the error.
#define ASSIGN_OR_RETURN(decl, expr) \
  ASSIGN_OR_RETURN_IMPL(TESSARY_CONCAT(tessary_aor_, __LINE__), decl, expr)
#define ASSIGN_OR_RETURN_IMPL(tmp, decl, expr) \
  auto tmp = (expr);                           \
  if (!tmp.ok()) return std::move(tmp).error(); \
  decl = std::move(tmp).value()
