// The JSON forms of command results and arguments.
//
// Results: compact JSON (no blanks or line breaks), record keys in declaration order, every
// field written (absent values as null), enumerations by their case names, non-finite numbers as
// null, dates as YYYY-MM-DD. A record is described once by its RecordShape (see below): an ordered
// list of fields, each with its key, its member and how it reads and writes. write_record() walks
// that list, and put() of a record or a list of records nests them the same way; write() turns the
// result into text. A record or a list of records can also go straight to text (write(record)):
// each field's emit writer appends its value to a TextWriter, giving the same bytes without
// building the Json values first. Hand-built JSON is left for the few answers that are no record (a plain value,
// a pair) and for the register line's "other", whose form changes with its case.
//
// Arguments: Args reads one command's payload by lowerCamelCase key; records (the members of
// record arguments are snake_case) are read by the same RecordShape that writes them. Every
// failure is CoreError::Invalid holding the whole text the page shows:
//   "invalid args `<key>` for command `<command>`: <reason>"
// with the reasons of the JSON reader ("invalid type: null, expected a string",
// "missing field `account_id`", "duplicate field `amount`", ...). Each area's records have their
// shapes in payloads/<area>.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/base/json_text.h"
#include "core/ledger/types.h"
#include "core/money/amounts.h"

namespace tessary::payloads {

template <typename R>
struct RecordTraits;  // a record's shape; see below

// Results are written from ordered objects (insertion order is the key order).
using Json = nlohmann::ordered_json;
// Arguments are parsed into sorted objects: records walk their members in byte order of keys.
using InJson = nlohmann::json;

// ---------------------------------------------------------------------------------------------
// Writing results
// ---------------------------------------------------------------------------------------------

// What write() does with a text that is not UTF-8: refuse the value (command results), or put
// U+FFFD in place of each bad sequence (files others read, which must always parse).
enum class BadUtf8 { Refuse, Replace };
// The compact text of a result. Numbers: integers in decimal; a double in the fewest significant
// digits that read back to it, plain when its magnitude is 0 or in [1e-5, 1e16) (a whole value
// keeps ".0": 0.0, 3.0), otherwise with an exponent ("1e-7", "2.5e16", "-1.5e300"); not finite:
// null. Invalid: the JSON writer's own text (a text that is not UTF-8, with BadUtf8::Refuse).
Result<std::string> write(const Json& value, BadUtf8 bad_utf8 = BadUtf8::Refuse);
// One double as write() puts it. REQUIRES: std::isfinite(number).
std::string number_text(double number);
// The result of a command without a value.
inline std::string write_null() { return "null"; }

// A result written straight into text, in write()'s form byte for byte: a page of a few thousand
// rows is mostly small objects, and building, writing and freeing their Json values cost several
// times more than the text itself. Values follow each other with the commas put in; a key is
// followed by its value. Texts that are not UTF-8 are refused (the library's exception, which
// write() turns into Invalid) or replaced, as `bad_utf8` says. Not copyable: the library's
// escaper writes into the writer's own text.
class TextWriter {
 public:
  explicit TextWriter(BadUtf8 bad_utf8);
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // An object's key; the next value written is its value.
  void key(std::string_view name);
  void text(std::string_view text);
  void integer(std::int64_t n);
  void integer(std::uint64_t n);
  void boolean(bool flag);
  void null();
  void number(double number);  // non-finite: null
  // Any Json value, as write() writes it.
  void json(const Json& value);

  // The text written so far; the writer is spent.
  std::string take() { return std::move(out_); }

 private:
  void separate();
  void quoted(std::string_view text, char tail);

  std::string out_;
  std::shared_ptr<nlohmann::detail::serializer<Json>> escaper_;  // writes into out_
  bool need_comma_ = false;  // a value was written at this level since its opening bracket
};

// Value writers: emit(w, value) appends the value in the form put() gives a field of its type.
void emit(TextWriter& w, std::string_view text);
void emit(TextWriter& w, const char* text);
void emit(TextWriter& w, const std::string& text);
void emit(TextWriter& w, std::int64_t n);
void emit(TextWriter& w, int n);
void emit(TextWriter& w, std::uint64_t n);
void emit(TextWriter& w, std::uint32_t n);
void emit(TextWriter& w, bool flag);
void emit(TextWriter& w, double number);
void emit(TextWriter& w, const Date& date);
void emit(TextWriter& w, const std::vector<std::string>& texts);
void emit(TextWriter& w, const std::map<std::string, std::string>& texts);
void emit(TextWriter& w, ledger::AccountKind kind);
void emit(TextWriter& w, ledger::ClearedStatus status);
void emit(TextWriter& w, const Json& nested);
template <typename E>
  requires std::is_enum_v<E>
void emit(TextWriter& w, E value);
template <typename R>
  requires requires { RecordTraits<R>::shape(); }
void emit(TextWriter& w, const R& record);
template <typename T>
void emit(TextWriter& w, const std::optional<T>& value) {
  if (value) {
    emit(w, *value);
  } else {
    w.null();
  }
}

// Field writers: put(obj, key, value) appends one field in the value's form.
void put(Json& obj, std::string_view key, std::string_view text);
void put(Json& obj, std::string_view key, const char* text);
void put(Json& obj, std::string_view key, const std::string& text);
void put(Json& obj, std::string_view key, std::int64_t n);
void put(Json& obj, std::string_view key, int n);
void put(Json& obj, std::string_view key, std::uint64_t n);
void put(Json& obj, std::string_view key, std::uint32_t n);
void put(Json& obj, std::string_view key, bool flag);
void put(Json& obj, std::string_view key, double number);  // non-finite: null
void put(Json& obj, std::string_view key, const Date& date);
void put(Json& obj, std::string_view key, const std::vector<std::string>& texts);
// An object of texts, keys in the map's order.
void put(Json& obj, std::string_view key, const std::map<std::string, std::string>& texts);
void put(Json& obj, std::string_view key, ledger::AccountKind kind);    // "checking" ...
void put(Json& obj, std::string_view key, ledger::ClearedStatus status); // "None" ...
void put(Json& obj, std::string_view key, const Json& nested);
// An optional value: the value's form, or null when absent.
// An enumeration with EnumNames: its case name.
template <typename E>
  requires std::is_enum_v<E>
void put(Json& obj, std::string_view key, E value);
// A record with a shape (RecordTraits below): its result object. Declared here so that an
// optional record is written the same way.
template <typename R>
struct RecordTraits;
template <typename R>
  requires requires { RecordTraits<R>::shape(); }
void put(Json& obj, std::string_view key, const R& record);
template <typename T>
void put(Json& obj, std::string_view key, const std::optional<T>& value) {
  if (value) {
    put(obj, key, *value);
  } else {
    obj[std::string(key)] = nullptr;
  }
}

// The wire forms of a register line's other side ("other"): the string "None", or an object with
// the single key "Category" (the category's full path, or an equity account's name),
// "Transfer" (the balance-sheet account's name) or "Split" (the count of the other postings).
Json split_kind_none();
Json split_kind_category(std::string_view path);
Json split_kind_transfer(std::string_view account);
Json split_kind_split(std::uint64_t others);
// An asset mix: basis points in the order stocks_bps, bonds_bps, cash_bps, other_bps.
Json mix_value(std::int64_t stocks_bps, std::int64_t bonds_bps, std::int64_t cash_bps, std::int64_t other_bps);

// ---------------------------------------------------------------------------------------------
// Reading arguments: the pieces every reader shares
// ---------------------------------------------------------------------------------------------

// A call's payload: a JSON value (normally an object) or raw bytes, which carry no arguments.
// The JSON reader keeps the last of two equal keys and drops the first without a word, so the
// transports read the text with parse_payload(), which notes such keys: an argument whose text
// gave a key twice (its own key, or any key of a record inside it) fails when it is read, with
// "duplicate field `<key>`"; members no parameter names stay ignored, repeats and all.
struct Payload : std::variant<InJson, std::vector<std::uint8_t>> {
  using std::variant<InJson, std::vector<std::uint8_t>>::variant;
  // Top-level argument key -> the first key given twice within it (itself when the argument's
  // own key was given twice).
  std::map<std::string, std::string, std::less<>> repeated;
};

// Reads a call's arguments from JSON text, noting repeated keys. Invalid: the JSON reader's own
// text.
Result<Payload> parse_payload(std::string_view text);
// The payload held at `within` (the keys from the text's outermost object down to the arguments
// object; empty when the text is the arguments object itself) of a text read by
// json_text::parse_noting_repeats, with the repeats that fall inside it. A missing member gives
// an empty object.
Payload payload_within(const json_text::NotedText& noted, const std::vector<std::string>& within);

// How the reasons describe a JSON value found: "null", "boolean `true`", "integer `7`",
// "floating point `1.5`", "string \"a\"", "sequence", "map".
std::string describe_found(const InJson& value);
// A text in double quotes with `"`, `\` and control characters escaped (the debug form).
std::string quote_debug(std::string_view text);
// "invalid type: <found>, expected <expected>" as a CoreError::Invalid.
CoreError invalid_type(const InJson& found, std::string_view expected);

// Why a "%Y-%m-%d" date text did not read; the texts are the date reader's own.
enum class DateFailure {
  OutOfRange,     // "input is out of range"
  Impossible,     // "no possible date and time matching input"
  NotEnough,      // "input is not enough for unique date and time"
  Invalid,        // "input contains invalid characters"
  TooShort,       // "premature end of input"
  TooLong,        // "trailing input"
  BadFormat,      // "bad or unsupported format string"
};
std::string_view date_failure_text(DateFailure failure);
// Reads "YYYY-MM-DD" the way the date reader does (a year of one to four digits or a signed
// year, a month and a day of one or two digits). Ok: the date; otherwise why not.
std::variant<Date, DateFailure> parse_ymd(std::string_view text);

// The debug form of a CoreError, as the start-up message "in-memory ledger: {}" shows it:
// Invalid("text"), Qif { line: 3, msg: "text" }, Db(DbFailure { code: 1, text: "..." }) ...
std::string debug_form(const CoreError& error);

// ---------------------------------------------------------------------------------------------
// Value readers by type. Each reads one JSON value (never null unless the type is optional)
// and fails with the bare reason (no "invalid args" frame).
// ---------------------------------------------------------------------------------------------

// An enumeration read by name: specialise EnumNames<E> with `static constexpr
// std::string_view type` (the name in texts) and `static constexpr std::array names` in case
// order, the case's value being its index.
template <typename E>
struct EnumNames;

// "kind" of account inputs: exactly the twelve lower-case names ("Savings" is refused).
template <>
struct EnumNames<ledger::AccountKind> {
  static constexpr std::string_view type = "AccountKind";
  static constexpr std::array<std::string_view, 12> names = {
      "checking", "savings", "credit", "cash", "brokerage", "retirement",
      "asset", "liability", "loan", "income", "expense", "equity"};
};

// A record: specialise RecordTraits<R> with `static const RecordShape<R>& shape()`.
template <typename R>
struct RecordTraits;

template <typename T>
struct ValueReader;  // read(const InJson&) -> Result<T>

// A record's field: its snake_case key, what a missing member means, its reader and its writer.
// A field of a result-only record has no reader; a field of an argument-only record whose value
// has no written form has no writer.
template <typename R>
struct FieldShape {
  enum class Missing { Required, Optional, Defaulted };
  std::string name;
  Missing missing = Missing::Required;
  std::function<Result<void>(const InJson&, R&)> read;  // reads the member into the record
  std::function<void(R&)> set_default;                   // Optional and Defaulted fields
  std::function<void(Json&, const R&)> write;            // appends the field to a result object
  // Appends the key and value to a TextWriter, the same bytes `write` gives. A field that
  // replaces `write` replaces or clears `emit` with it; without one the field goes through
  // `write`.
  std::function<void(TextWriter&, const R&)> emit;
};

// A record's shape: its name in texts ("struct <name>") and its fields in key order.
template <typename R>
struct RecordShape {
  std::string name;
  std::vector<FieldShape<R>> fields;
  // Whether only the object form is read: a record whose members come from two records (a file
  // and what to file it as) has no one order of elements, so its array form is refused.
  bool object_only = false;
};

// A field read with ValueReader<V> and written with put() (each where the type has one); required
// unless V is std::optional (then null and a missing member both mean absent).
template <typename R, typename V>
FieldShape<R> field(std::string name, V R::*member);
// A field that takes `fallback` when its member is missing (null is still refused unless V is
// optional).
template <typename R, typename V>
FieldShape<R> field_or(std::string name, V R::*member, V fallback);
// A result field whose value is computed from the record (a nested member, a conversion):
// `value(record)` is written with put(). It has no reader.
template <typename R, typename F>
FieldShape<R> out(std::string name, F value);

// The record as a result object: every field with a writer, in shape order.
template <typename R>
Json write_record(const RecordShape<R>& shape, const R& record);
// A list of records as an array of result objects.
template <typename R>
Json write_records(const RecordShape<R>& shape, const std::vector<R>& records);
// The same with the record type's own shape (RecordTraits<R>).
template <typename R>
Json write_record(const R& record) { return write_record(RecordTraits<R>::shape(), record); }
template <typename R>
Json write_records(const std::vector<R>& records) { return write_records(RecordTraits<R>::shape(), records); }
// The same straight to text: the bytes write(...) and write(...)
// give, and their failures.
template <typename R>
  requires requires { RecordTraits<R>::shape(); }
Result<std::string> write(const R& record, BadUtf8 bad_utf8 = BadUtf8::Refuse);
template <typename R>
  requires requires { RecordTraits<R>::shape(); }
Result<std::string> write(const std::vector<R>& records, BadUtf8 bad_utf8 = BadUtf8::Refuse);
// The record's fields into an open TextWriter, as write_record() would put them.
template <typename R>
void emit_record(TextWriter& w, const RecordShape<R>& shape, const R& record);

// Reads a record from an object (members in byte order of keys, unknown keys ignored, then the
// missing rules in field order) or from an array of its field values in declaration order.
// Fails with the bare reason.
template <typename R>
Result<R> read_record(const RecordShape<R>& shape, const InJson& value);

// ---------------------------------------------------------------------------------------------
// Args: one command's payload, read by lowerCamelCase key
// ---------------------------------------------------------------------------------------------

class Args {
 public:
  // REQUIRES: `payload` outlives the Args.
  Args(std::string command, const Payload& payload) : command_(std::move(command)), payload_(&payload) {}

  const std::string& command() const { return command_; }

  // One reader per kind. Missing key: the missing-key failure, or absent for the optional
  // kinds; null: a type failure, or absent for the optional kinds; a bytes payload: the bytes
  // failure for every kind.
  Result<std::string> text(std::string_view key) const { return get<std::string>(key); }
  Result<std::optional<std::string>> opt_text(std::string_view key) const {
    return get<std::optional<std::string>>(key);
  }
  Result<std::int64_t> i64(std::string_view key) const { return get<std::int64_t>(key); }
  Result<std::optional<std::int64_t>> opt_i64(std::string_view key) const {
    return get<std::optional<std::int64_t>>(key);
  }
  Result<std::int32_t> i32(std::string_view key) const { return get<std::int32_t>(key); }
  Result<std::uint32_t> u32(std::string_view key) const { return get<std::uint32_t>(key); }
  Result<std::uint64_t> usize(std::string_view key) const { return get<std::uint64_t>(key); }
  Result<bool> boolean(std::string_view key) const { return get<bool>(key); }
  Result<std::optional<bool>> opt_boolean(std::string_view key) const {
    return get<std::optional<bool>>(key);
  }
  Result<std::vector<std::string>> texts(std::string_view key) const {
    return get<std::vector<std::string>>(key);
  }
  // A record argument read by RecordTraits<R>; optional with std::optional<R>.
  template <typename R>
  Result<R> record(std::string_view key) const { return get<R>(key); }
  // A channel the page opened: the text "__CHANNEL__:" and its number. Ok: the number.
  Result<std::uint32_t> channel(std::string_view key) const;

  // Any type that has a ValueReader.
  template <typename T>
  Result<T> get(std::string_view key) const;

 private:
  // The member under `key`; nullptr when the key is absent. Fails for a bytes payload.
  Result<const InJson*> member(std::string_view key) const;
  CoreError framed(std::string_view key, const CoreError& reason) const;
  CoreError missing(std::string_view key) const;

  std::string command_;
  const Payload* payload_;
};

// =============================================================================================
// Implementation of the templates above.
// =============================================================================================

template <typename E>
  requires std::is_enum_v<E>
void put(Json& obj, std::string_view key, E value) {
  obj[std::string(key)] = std::string(EnumNames<E>::names[static_cast<std::size_t>(value)]);
}

// A record with a shape: its result object.
template <typename R>
  requires requires { RecordTraits<R>::shape(); }
void put(Json& obj, std::string_view key, const R& record) {
  obj[std::string(key)] = write_record(RecordTraits<R>::shape(), record);
}
// A list of values of any written form (texts have their own overload above).
template <typename T>
void put(Json& obj, std::string_view key, const std::vector<T>& values) {
  Json list = Json::array();
  list.get_ref<Json::array_t&>().reserve(values.size());
  for (const T& value : values) {
    if constexpr (requires { RecordTraits<T>::shape(); }) {
      list.push_back(write_record(RecordTraits<T>::shape(), value));
    } else {
      Json slot = Json::object();  // each element takes the form put() gives a field of its type
      put(slot, "v", value);
      list.push_back(std::move(slot["v"]));
    }
  }
  obj[std::string(key)] = std::move(list);
}

template <typename E>
  requires std::is_enum_v<E>
void emit(TextWriter& w, E value) {
  w.text(EnumNames<E>::names[static_cast<std::size_t>(value)]);
}
template <typename R>
  requires requires { RecordTraits<R>::shape(); }
void emit(TextWriter& w, const R& record) {
  emit_record(w, RecordTraits<R>::shape(), record);
}
template <typename T>
void emit(TextWriter& w, const std::vector<T>& values) {
  w.begin_array();
  for (const T& value : values) emit(w, value);
  w.end_array();
}

namespace internal {
// Whether put() has a form for V: a field of such a type is written as well as read.
template <typename V>
concept Writable = requires(Json& obj, const V& value) { put(obj, std::string_view(), value); };
// Whether emit() has a form for V: such a field goes straight to text.
template <typename V>
concept Emittable = requires(TextWriter& w, const V& value) { emit(w, value); };
// Whether a ValueReader reads V: a field of such a type is read as well as written.
template <typename V>
concept Readable = requires(const InJson& v) { ValueReader<V>::read(v); };
}  // namespace internal

namespace internal {
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

Result<std::int64_t> read_signed(const InJson& v, std::int64_t lo, std::int64_t hi,
                                 std::string_view expected);
Result<std::uint64_t> read_unsigned(const InJson& v, std::uint64_t hi, std::string_view expected);
CoreError unknown_variant(std::string_view found, const std::vector<std::string_view>& names);
CoreError invalid_length_struct(std::size_t n, std::string_view name, std::size_t count);
CoreError invalid_length_fewer(std::size_t n);
CoreError missing_field(std::string_view name);
CoreError duplicate_field(std::string_view name);
}  // namespace internal

template <>
struct ValueReader<std::string> {
  static Result<std::string> read(const InJson& v) {
    if (!v.is_string()) return invalid_type(v, "a string");
    return v.get<std::string>();
  }
};
template <>
struct ValueReader<bool> {
  static Result<bool> read(const InJson& v) {
    if (!v.is_boolean()) return invalid_type(v, "a boolean");
    return v.get<bool>();
  }
};
template <>
struct ValueReader<std::int64_t> {
  static Result<std::int64_t> read(const InJson& v) {
    return internal::read_signed(v, INT64_MIN, INT64_MAX, "i64");
  }
};
template <>
struct ValueReader<std::int32_t> {
  static Result<std::int32_t> read(const InJson& v) {
    ASSIGN_OR_RETURN(std::int64_t n, internal::read_signed(v, INT32_MIN, INT32_MAX, "i32"));
    return static_cast<std::int32_t>(n);
  }
};
template <>
struct ValueReader<std::uint32_t> {
  static Result<std::uint32_t> read(const InJson& v) {
    ASSIGN_OR_RETURN(std::uint64_t n, internal::read_unsigned(v, UINT32_MAX, "u32"));
    return static_cast<std::uint32_t>(n);
  }
};
template <>
struct ValueReader<std::uint64_t> {
  static Result<std::uint64_t> read(const InJson& v) {
    return internal::read_unsigned(v, UINT64_MAX, "usize");
  }
};
template <>
struct ValueReader<double> {
  static Result<double> read(const InJson& v) {
    if (!v.is_number()) return invalid_type(v, "f64");
    return v.get<double>();
  }
};
template <>
struct ValueReader<Date> {
  static Result<Date> read(const InJson& v) {
    if (!v.is_string()) return invalid_type(v, "a formatted date string");
    auto parsed = parse_ymd(v.get_ref<const std::string&>());
    if (auto* failure = std::get_if<DateFailure>(&parsed)) {
      return CoreError::invalid(std::string(date_failure_text(*failure)));
    }
    return std::get<Date>(parsed);
  }
};
template <typename T>
struct ValueReader<std::optional<T>> {
  static Result<std::optional<T>> read(const InJson& v) {
    if (v.is_null()) return std::optional<T>();
    ASSIGN_OR_RETURN(T value, ValueReader<T>::read(v));
    return std::optional<T>(std::move(value));
  }
};
template <typename T>
struct ValueReader<std::vector<T>> {
  static Result<std::vector<T>> read(const InJson& v) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const InJson& element : v) {
      ASSIGN_OR_RETURN(T value, ValueReader<T>::read(element));
      out.push_back(std::move(value));
    }
    return out;
  }
};
template <>
struct ValueReader<std::map<std::string, std::string>> {
  static Result<std::map<std::string, std::string>> read(const InJson& v) {
    if (!v.is_object()) return invalid_type(v, "a map");
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : v.items()) {
      ASSIGN_OR_RETURN(std::string text, ValueReader<std::string>::read(value));
      out.emplace(key, std::move(text));
    }
    return out;
  }
};

// Enumerations: a name, or an object whose only key is a name and whose value is null.
template <typename E>
  requires std::is_enum_v<E>
struct ValueReader<E> {
  static Result<E> read(const InJson& v) {
    const auto& names = EnumNames<E>::names;
    std::string found;
    if (v.is_string()) {
      found = v.get<std::string>();
    } else if (v.is_object()) {
      if (v.size() != 1) {
        return CoreError::invalid("invalid value: map, expected map with a single key");
      }
      found = v.begin().key();
      if (!v.begin().value().is_null()) return invalid_type(v.begin().value(), "unit variant");
    } else {
      return invalid_type(v, "string or map");
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == found) return static_cast<E>(i);
    }
    return internal::unknown_variant(found, {names.begin(), names.end()});
  }
};

// Records.
template <typename R>
  requires requires { RecordTraits<R>::shape(); }
struct ValueReader<R> {
  static Result<R> read(const InJson& v) { return read_record(RecordTraits<R>::shape(), v); }
};

template <typename R, typename V>
FieldShape<R> field(std::string name, V R::*member) {
  FieldShape<R> shape;
  shape.name = std::move(name);
  if constexpr (internal::Readable<V>) {
    shape.read = [member](const InJson& v, R& record) -> Result<void> {
      ASSIGN_OR_RETURN(record.*member, ValueReader<V>::read(v));
      return Ok();
    };
  }
  if constexpr (internal::Writable<V>) {
    shape.write = [key = shape.name, member](Json& obj, const R& record) { put(obj, key, record.*member); };
    if constexpr (internal::Emittable<V>) {
      shape.emit = [key = shape.name, member](TextWriter& w, const R& record) {
        w.key(key);
        emit(w, record.*member);
      };
    }
  }
  if constexpr (internal::IsOptional<V>::value) {
    shape.missing = FieldShape<R>::Missing::Optional;
    shape.set_default = [member](R& record) { record.*member = V(); };
  }
  return shape;
}

template <typename R, typename V>
FieldShape<R> field_or(std::string name, V R::*member, V fallback) {
  FieldShape<R> shape = field(std::move(name), member);
  shape.missing = FieldShape<R>::Missing::Defaulted;
  shape.set_default = [member, fallback](R& record) { record.*member = fallback; };
  return shape;
}

template <typename R, typename F>
FieldShape<R> out(std::string name, F value) {
  FieldShape<R> shape;
  shape.name = std::move(name);
  shape.write = [key = shape.name, value](Json& obj, const R& record) { put(obj, key, value(record)); };
  if constexpr (internal::Emittable<std::invoke_result_t<const F&, const R&>>) {
    shape.emit = [key = shape.name, value = std::move(value)](TextWriter& w, const R& record) {
      w.key(key);
      emit(w, value(record));
    };
  }
  return shape;
}

template <typename R>
Json write_record(const RecordShape<R>& shape, const R& record) {
  Json obj = Json::object();
  // Room for every field at once: growing the key list field by field moves it over and over.
  obj.get_ref<Json::object_t&>().reserve(shape.fields.size());
  for (const FieldShape<R>& f : shape.fields) {
    if (f.write) f.write(obj, record);
  }
  return obj;
}

template <typename R>
Json write_records(const RecordShape<R>& shape, const std::vector<R>& records) {
  Json list = Json::array();
  list.get_ref<Json::array_t&>().reserve(records.size());
  for (const R& record : records) list.push_back(write_record(shape, record));
  return list;
}

template <typename R>
void emit_record(TextWriter& w, const RecordShape<R>& shape, const R& record) {
  w.begin_object();
  for (const FieldShape<R>& f : shape.fields) {
    if (f.emit) {
      f.emit(w, record);
    } else if (f.write) {
      // A field with a form of its own (left out when empty, say): its members as write() gives them.
      Json obj = Json::object();
      f.write(obj, record);
      for (const auto& [key, member] : obj.items()) {
        w.key(key);
        w.json(member);
      }
    }
  }
  w.end_object();
}

namespace internal {
// Runs `body` on a fresh writer; the JSON library's failure (a text that is not UTF-8) becomes
// Invalid with its text, as write() gives it.
Result<std::string> write_text(BadUtf8 bad_utf8, const std::function<void(TextWriter&)>& body);
}  // namespace internal

template <typename R>
  requires requires { RecordTraits<R>::shape(); }
Result<std::string> write(const R& record, BadUtf8 bad_utf8) {
  return internal::write_text(bad_utf8, [&](TextWriter& w) { emit_record(w, RecordTraits<R>::shape(), record); });
}

template <typename R>
  requires requires { RecordTraits<R>::shape(); }
Result<std::string> write(const std::vector<R>& records, BadUtf8 bad_utf8) {
  return internal::write_text(bad_utf8, [&](TextWriter& w) { emit(w, records); });
}

template <typename R>
Result<R> read_record(const RecordShape<R>& shape, const InJson& value) {
  using Missing = typename FieldShape<R>::Missing;
  R record{};
  const std::size_t count = shape.fields.size();
  if (value.is_array() && !shape.object_only) {
    const std::size_t given = value.size();
    for (std::size_t i = 0; i < count; ++i) {
      const FieldShape<R>& f = shape.fields[i];
      if (i < given) {
        TRY(f.read(value[i], record));
      } else if (f.missing == Missing::Defaulted) {
        f.set_default(record);
      } else {
        return internal::invalid_length_struct(given, shape.name, count);
      }
    }
    if (given > count) return internal::invalid_length_fewer(given);
    return record;
  }
  if (!value.is_object()) return invalid_type(value, "struct " + shape.name);
  std::vector<bool> seen(count, false);
  for (const auto& [key, member] : value.items()) {  // sorted by key
    for (std::size_t i = 0; i < count; ++i) {
      if (shape.fields[i].name != key) continue;
      TRY(shape.fields[i].read(member, record));
      seen[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (seen[i]) continue;
    const FieldShape<R>& f = shape.fields[i];
    if (f.missing == Missing::Required) return internal::missing_field(f.name);
    f.set_default(record);
  }
  return record;
}

template <typename T>
Result<T> Args::get(std::string_view key) const {
  ASSIGN_OR_RETURN(const InJson* value, member(key));
  if (value == nullptr) {
    if constexpr (internal::IsOptional<T>::value) {
      return T();
    } else {
      return missing(key);
    }
  }
  auto read = ValueReader<T>::read(*value);
  if (!read) return framed(key, read.error());
  return std::move(read).value();
}

}  // namespace tessary::payloads
