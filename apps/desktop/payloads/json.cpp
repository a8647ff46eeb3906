// Writing results and reading arguments: the shared pieces behind payloads/json.h.
#include "apps/desktop/payloads/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tessary::payloads {

// ---- writing ----

namespace {

using Serializer = nlohmann::detail::serializer<Json>;

// Whether JSON writes the text as it stands: printable ASCII (DEL too, which the library leaves
// as it is) but the quote and the backslash. Almost every text of a result is such a text, so
// the check goes eight bytes at a time: a byte below 0x20 or above 0x7f, or one equal to `"` or
// `\`, sets the high bit of its lane (borrows only ever run up from a lane that is such a byte
// itself, so a clean word gives 0).
bool writes_as_is(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const auto clean = [&](std::uint64_t word) {
    return ((word & kHighs) | ((word - 0x20 * kOnes) & ~word & kHighs) | has_zero(word ^ ('"' * kOnes)) |
            has_zero(word ^ ('\\' * kOnes))) == 0;
  };
  const char* p = text.data();
  std::size_t left = text.size();
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (!clean(word)) return false;
  }
  if (left == 0) return true;
  // The rest as one more word: the last eight bytes again when the text has them, else the
  // short text padded with a letter.
  std::uint64_t word = 'a' * kOnes;
  if (text.size() >= 8) {
    std::memcpy(&word, text.data() + text.size() - 8, 8);
  } else {
    std::memcpy(&word, p, left);
  }
  return clean(word);
}

// An integer in decimal, after the comma that separates it from the value before when `comma`.
template <typename N>
void write_integer(N n, bool comma, std::string& out) {
  char buf[24];
  char* at = buf;
  if (comma) *at++ = ',';
  const auto [end, ec] = std::to_chars(at, buf + sizeof buf, n);
  out.append(buf, end);
}

}  // namespace

TextWriter::TextWriter(BadUtf8 bad_utf8)
    : escaper_(std::make_shared<Serializer>(
          std::make_shared<nlohmann::detail::output_string_adapter<char, std::string>>(out_), ' ',
          bad_utf8 == BadUtf8::Replace ? Json::error_handler_t::replace : Json::error_handler_t::strict)) {
  out_.reserve(128);
}

void TextWriter::separate() {
  if (need_comma_) out_ += ',';
  need_comma_ = true;
}

void TextWriter::begin_object() {
  separate();
  out_ += '{';
  need_comma_ = false;
}
void TextWriter::end_object() {
  out_ += '}';
  need_comma_ = true;
}
void TextWriter::begin_array() {
  separate();
  out_ += '[';
  need_comma_ = false;
}
void TextWriter::end_array() {
  out_ += ']';
  need_comma_ = true;
}

void TextWriter::key(std::string_view name) {
  quoted(name, ':');
  need_comma_ = false;
}

// A text in quotes. Anything but plain ASCII goes through the library's escaper, which also
// checks the UTF-8 (and refuses or replaces what is not, as the serializer was made to).
void TextWriter::text(std::string_view text) { quoted(text, '\0'); }

// The comma before, the text in quotes and `tail` after it (none when '\0'). A plain text of a
// few dozen bytes, which most are, goes in with one append: the text grows by many small pieces,
// and each append of its own costs more than copying the piece twice.
void TextWriter::quoted(std::string_view text, char tail) {
  if (!writes_as_is(text)) {
    separate();
    escaper_->dump(Json(std::string(text)), false, false, 0);
    if (tail != '\0') out_ += tail;
    return;
  }
  char buf[128];
  if (text.size() + 4 > sizeof buf) {
    separate();
    out_ += '"';
    out_ += text;
    out_ += '"';
    if (tail != '\0') out_ += tail;
    return;
  }
  char* at = buf;
  if (need_comma_) *at++ = ',';
  need_comma_ = true;
  *at++ = '"';
  std::memcpy(at, text.data(), text.size());
  at += text.size();
  *at++ = '"';
  if (tail != '\0') *at++ = tail;
  out_.append(buf, at);
}

void TextWriter::integer(std::int64_t n) {
  write_integer(n, need_comma_, out_);
  need_comma_ = true;
}
void TextWriter::integer(std::uint64_t n) {
  write_integer(n, need_comma_, out_);
  need_comma_ = true;
}
void TextWriter::boolean(bool flag) {
  separate();
  out_ += flag ? "true" : "false";
}
void TextWriter::null() {
  separate();
  out_ += "null";
}
void TextWriter::number(double number) {
  separate();
  out_ += std::isfinite(number) ? number_text(number) : "null";
}

// The library's compact form, written here for the kinds results hold: a result of some
// thousand rows is mostly keys and plain texts, and the library's writer spends most of its
// time checking each of their bytes. Doubles take number_text()'s form.
void TextWriter::json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      begin_object();
      for (const auto& [name, member] : value.get_ref<const Json::object_t&>()) {
        key(name);
        json(member);
      }
      end_object();
      return;
    case Json::value_t::array:
      begin_array();
      for (const Json& element : value.get_ref<const Json::array_t&>()) json(element);
      end_array();
      return;
    case Json::value_t::string: text(value.get_ref<const std::string&>()); return;
    case Json::value_t::number_integer: integer(value.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: integer(value.get<std::uint64_t>()); return;
    case Json::value_t::boolean: boolean(value.get<bool>()); return;
    case Json::value_t::null: null(); return;
    case Json::value_t::number_float: number(value.get<double>()); return;
    default:
      separate();
      escaper_->dump(value, false, false, 0);
      return;
  }
}

void emit(TextWriter& w, std::string_view text) { w.text(text); }
void emit(TextWriter& w, const char* text) { w.text(text); }
void emit(TextWriter& w, const std::string& text) { w.text(text); }
void emit(TextWriter& w, std::int64_t n) { w.integer(n); }
void emit(TextWriter& w, int n) { w.integer(static_cast<std::int64_t>(n)); }
void emit(TextWriter& w, std::uint64_t n) { w.integer(n); }
void emit(TextWriter& w, std::uint32_t n) { w.integer(static_cast<std::uint64_t>(n)); }
void emit(TextWriter& w, bool flag) { w.boolean(flag); }
void emit(TextWriter& w, double number) { w.number(number); }
void emit(TextWriter& w, const Date& date) {
  // format_date()'s form, without its formatted print: the pages' longest lists are rows with a date each.
  const int year = static_cast<int>(date.year());
  const unsigned month = static_cast<unsigned>(date.month());
  const unsigned day = static_cast<unsigned>(date.day());
  if (year < 0 || year > 9999 || month > 99 || day > 99) {
    w.text(ledger::format_date(date));
    return;
  }
  const char text[10] = {static_cast<char>('0' + year / 1000),      static_cast<char>('0' + year / 100 % 10),
                         static_cast<char>('0' + year / 10 % 10),   static_cast<char>('0' + year % 10),
                         '-',
                         static_cast<char>('0' + month / 10),       static_cast<char>('0' + month % 10),
                         '-',
                         static_cast<char>('0' + day / 10),         static_cast<char>('0' + day % 10)};
  w.text(std::string_view(text, sizeof text));
}
void emit(TextWriter& w, const std::vector<std::string>& texts) {
  w.begin_array();
  for (const std::string& t : texts) w.text(t);
  w.end_array();
}
void emit(TextWriter& w, const std::map<std::string, std::string>& texts) {
  w.begin_object();
  for (const auto& [k, v] : texts) {
    w.key(k);
    w.text(v);
  }
  w.end_object();
}
void emit(TextWriter& w, ledger::AccountKind kind) { w.text(ledger::account_kind_name(kind)); }
void emit(TextWriter& w, ledger::ClearedStatus status) { w.text(ledger::status_name(status)); }
void emit(TextWriter& w, const Json& nested) { w.json(nested); }

namespace internal {

Result<std::string> write_text(BadUtf8 bad_utf8, const std::function<void(TextWriter&)>& body) {
  try {
    TextWriter w(bad_utf8);
    body(w);
    return w.take();
  } catch (const nlohmann::json::exception& e) {
    return CoreError::invalid(e.what());
  }
}

}  // namespace internal

std::string number_text(double number) {
  // Shortest round-trip digits in scientific form ("-1.25e+02"), then laid out by magnitude.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::scientific);
  const std::string_view sci(buf, ec == std::errc() ? static_cast<std::size_t>(end - buf) : 0);
  const std::size_t e_at = sci.find('e');
  std::string out;
  std::size_t i = 0;
  if (!sci.empty() && sci[0] == '-') {
    out += '-';
    i = 1;
  }
  std::string digits;
  for (; i < e_at; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  const int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
  const double magnitude = std::fabs(number);
  if (magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e16)) {
    const int point = exponent + 1;  // digits before the decimal point
    const int count = static_cast<int>(digits.size());
    if (point <= 0) {
      out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= count) {
      out += digits + std::string(static_cast<std::size_t>(point - count), '0') + ".0";
    } else {
      out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  out += "e" + std::to_string(exponent);
  return out;
}

Result<std::string> write(const Json& value, BadUtf8 bad_utf8) {
  // Compact, non-ASCII as UTF-8, control characters as \b \t \n \f \r or \u00xx.
  return internal::write_text(bad_utf8, [&](TextWriter& w) { w.json(value); });
}

void put(Json& obj, std::string_view key, std::string_view text) { obj[std::string(key)] = std::string(text); }
void put(Json& obj, std::string_view key, const char* text) { put(obj, key, std::string_view(text)); }
void put(Json& obj, std::string_view key, const std::string& text) { obj[std::string(key)] = text; }
void put(Json& obj, std::string_view key, std::int64_t n) { obj[std::string(key)] = n; }
void put(Json& obj, std::string_view key, int n) { obj[std::string(key)] = static_cast<std::int64_t>(n); }
void put(Json& obj, std::string_view key, std::uint64_t n) { obj[std::string(key)] = n; }
void put(Json& obj, std::string_view key, std::uint32_t n) { obj[std::string(key)] = n; }
void put(Json& obj, std::string_view key, bool flag) { obj[std::string(key)] = flag; }
void put(Json& obj, std::string_view key, double number) {
  // The writer would print null for these as well; stated here because the page relies on it.
  if (!std::isfinite(number)) {
    obj[std::string(key)] = nullptr;
  } else {
    obj[std::string(key)] = number;
  }
}
void put(Json& obj, std::string_view key, const Date& date) {
  obj[std::string(key)] = ledger::format_date(date);
}
void put(Json& obj, std::string_view key, const std::vector<std::string>& texts) {
  Json list = Json::array();
  for (const std::string& t : texts) list.push_back(t);
  obj[std::string(key)] = std::move(list);
}

void put(Json& obj, std::string_view key, const std::map<std::string, std::string>& texts) {
  Json map = Json::object();
  for (const auto& [k, v] : texts) map[k] = v;
  obj[std::string(key)] = std::move(map);
}
void put(Json& obj, std::string_view key, ledger::AccountKind kind) {
  obj[std::string(key)] = std::string(ledger::account_kind_name(kind));
}
void put(Json& obj, std::string_view key, ledger::ClearedStatus status) {
  obj[std::string(key)] = std::string(ledger::status_name(status));
}
void put(Json& obj, std::string_view key, const Json& nested) { obj[std::string(key)] = nested; }

Json split_kind_none() { return Json("None"); }
Json split_kind_category(std::string_view path) { return Json{{"Category", std::string(path)}}; }
Json split_kind_transfer(std::string_view account) { return Json{{"Transfer", std::string(account)}}; }
Json split_kind_split(std::uint64_t others) { return Json{{"Split", others}}; }

namespace {

// An asset mix in basis points, as mix_value() writes it.
struct MixFields {
  std::int64_t stocks_bps = 0;
  std::int64_t bonds_bps = 0;
  std::int64_t cash_bps = 0;
  std::int64_t other_bps = 0;
};

}  // namespace

Json mix_value(std::int64_t stocks_bps, std::int64_t bonds_bps, std::int64_t cash_bps, std::int64_t other_bps) {
  using M = MixFields;
  static const RecordShape<M> shape{
      "Mix",
      {field("stocks_bps", &M::stocks_bps), field("bonds_bps", &M::bonds_bps), field("cash_bps", &M::cash_bps),
       field("other_bps", &M::other_bps)}};
  return write_record(shape, M{stocks_bps, bonds_bps, cash_bps, other_bps});
}

// ---- describing what was found ----

namespace {

// Shortest decimal that reads back as the same value, never in exponent form, and with ".0"
// when it has no fraction, as the reader's messages show floating-point values.
std::string float_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  std::string text(buf, ec == std::errc() ? end : buf);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string quote_debug(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char esc[12];
          std::snprintf(esc, sizeof esc, "\\u{%x}", c);
          out += esc;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string describe_found(const InJson& value) {
  switch (value.type()) {
    case InJson::value_t::null: return "null";
    case InJson::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case InJson::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case InJson::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case InJson::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case InJson::value_t::string: return "string " + quote_debug(value.get_ref<const std::string&>());
    case InJson::value_t::array: return "sequence";
    case InJson::value_t::object: return "map";
    default: return "bytes";
  }
}

CoreError invalid_type(const InJson& found, std::string_view expected) {
  return CoreError::invalid("invalid type: " + describe_found(found) + ", expected " + std::string(expected));
}

namespace internal {

Result<std::int64_t> read_signed(const InJson& v, std::int64_t lo, std::int64_t hi,
                                 std::string_view expected) {
  if (v.is_number_unsigned()) {
    std::uint64_t n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(hi)) {
      return CoreError::invalid("invalid value: " + describe_found(v) + ", expected " + std::string(expected));
    }
    return static_cast<std::int64_t>(n);
  }
  if (v.is_number_integer()) {
    std::int64_t n = v.get<std::int64_t>();
    if (n < lo || n > hi) {
      return CoreError::invalid("invalid value: " + describe_found(v) + ", expected " + std::string(expected));
    }
    return n;
  }
  return invalid_type(v, expected);
}

Result<std::uint64_t> read_unsigned(const InJson& v, std::uint64_t hi, std::string_view expected) {
  if (v.is_number_unsigned()) {
    std::uint64_t n = v.get<std::uint64_t>();
    if (n > hi) {
      return CoreError::invalid("invalid value: " + describe_found(v) + ", expected " + std::string(expected));
    }
    return n;
  }
  if (v.is_number_integer()) {  // only negative numbers parse as signed
    return CoreError::invalid("invalid value: " + describe_found(v) + ", expected " + std::string(expected));
  }
  return invalid_type(v, expected);
}

CoreError unknown_variant(std::string_view found, const std::vector<std::string_view>& names) {
  std::string expected;
  if (names.empty()) {
    expected = "no variants";
  } else if (names.size() == 1) {
    expected = "`" + std::string(names[0]) + "`";
  } else if (names.size() == 2) {
    expected = "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) expected += ", ";
      expected += "`" + std::string(names[i]) + "`";
    }
  }
  return CoreError::invalid("unknown variant `" + std::string(found) + "`, expected " + expected);
}

CoreError invalid_length_struct(std::size_t n, std::string_view name, std::size_t count) {
  return CoreError::invalid("invalid length " + std::to_string(n) + ", expected struct " +
                            std::string(name) + " with " + std::to_string(count) + " elements");
}

CoreError invalid_length_fewer(std::size_t n) {
  return CoreError::invalid("invalid length " + std::to_string(n) + ", expected fewer elements in array");
}

CoreError missing_field(std::string_view name) {
  return CoreError::invalid("missing field `" + std::string(name) + "`");
}

CoreError duplicate_field(std::string_view name) {
  return CoreError::invalid("duplicate field `" + std::string(name) + "`");
}

}  // namespace internal

// ---- dates ----

std::string_view date_failure_text(DateFailure failure) {
  switch (failure) {
    case DateFailure::OutOfRange: return "input is out of range";
    case DateFailure::Impossible: return "no possible date and time matching input";
    case DateFailure::NotEnough: return "input is not enough for unique date and time";
    case DateFailure::Invalid: return "input contains invalid characters";
    case DateFailure::TooShort: return "premature end of input";
    case DateFailure::TooLong: return "trailing input";
    case DateFailure::BadFormat: return "bad or unsupported format string";
  }
  return "input contains invalid characters";
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads 1..max_digits digits at `pos`. Fails TooShort at the end, Invalid at a non-digit.
std::variant<std::int64_t, DateFailure> scan_number(std::string_view s, std::size_t& pos,
                                                    std::size_t max_digits) {
  if (pos >= s.size()) return DateFailure::TooShort;
  if (!is_digit(s[pos])) return DateFailure::Invalid;
  std::int64_t n = 0;
  std::size_t digits = 0;
  while (pos < s.size() && is_digit(s[pos]) && digits < max_digits) {
    if (n > 100000000) return DateFailure::OutOfRange;
    n = n * 10 + (s[pos] - '0');
    ++pos;
    ++digits;
  }
  return n;
}

std::optional<DateFailure> expect_dash(std::string_view s, std::size_t& pos) {
  if (pos >= s.size()) return DateFailure::TooShort;
  if (s[pos] != '-') return DateFailure::Invalid;
  ++pos;
  return std::nullopt;
}

}  // namespace

std::variant<Date, DateFailure> parse_ymd(std::string_view s) {
  std::size_t pos = 0;
  std::int64_t year = 0;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    bool negative = s[pos] == '-';
    ++pos;
    auto n = scan_number(s, pos, 12);
    if (auto* f = std::get_if<DateFailure>(&n)) return *f;
    year = negative ? -std::get<std::int64_t>(n) : std::get<std::int64_t>(n);
  } else {
    auto n = scan_number(s, pos, 4);
    if (auto* f = std::get_if<DateFailure>(&n)) return *f;
    year = std::get<std::int64_t>(n);
  }
  if (auto f = expect_dash(s, pos)) return *f;
  auto month = scan_number(s, pos, 2);
  if (auto* f = std::get_if<DateFailure>(&month)) return *f;
  if (auto f = expect_dash(s, pos)) return *f;
  auto day = scan_number(s, pos, 2);
  if (auto* f = std::get_if<DateFailure>(&day)) return *f;
  if (pos != s.size()) return DateFailure::TooLong;
  if (year < -32767 || year > 32767) return DateFailure::OutOfRange;
  Date date{std::chrono::year(static_cast<int>(year)),
                    std::chrono::month(static_cast<unsigned>(std::get<std::int64_t>(month))),
                    std::chrono::day(static_cast<unsigned>(std::get<std::int64_t>(day)))};
  if (!date.ok()) return DateFailure::OutOfRange;
  return date;
}

// ---- the debug form of CoreError ----

std::string debug_form(const CoreError& error) {
  switch (error.kind()) {
    case CoreError::Kind::Db:
      return "Db(DbFailure { code: " + std::to_string(error.code()) + ", text: " + quote_debug(error.text()) + " })";
    case CoreError::Kind::Io:
      return "Io(IoFailure { os_error: " + std::to_string(error.code()) + ", text: " + quote_debug(error.text()) + " })";
    case CoreError::Kind::Amount: return "Amount(" + quote_debug(error.text()) + ")";
    case CoreError::Kind::Date: return "Date(" + quote_debug(error.text()) + ")";
    case CoreError::Kind::Qif:
      return "Qif { line: " + std::to_string(error.line()) + ", msg: " + quote_debug(error.text()) + " }";
    case CoreError::Kind::Invalid: return "Invalid(" + quote_debug(error.text()) + ")";
    case CoreError::Kind::NotFound: return "NotFound(" + quote_debug(error.text()) + ")";
  }
  return quote_debug(error.text());
}

// ---- payloads ----

Payload payload_within(const json_text::NotedText& noted, const std::vector<std::string>& within) {
  const InJson* args = &noted.value;
  for (const std::string& key : within) {
    auto it = args->is_object() ? args->find(key) : args->end();
    if (it == args->end()) return Payload(InJson::object());
    args = &*it;
  }
  Payload payload(*args);
  for (const json_text::RepeatedKey& repeat : noted.repeats) {
    if (repeat.path.size() < within.size() || !std::equal(within.begin(), within.end(), repeat.path.begin())) {
      continue;  // outside the arguments
    }
    const std::string& argument = repeat.path.size() == within.size() ? repeat.key : repeat.path[within.size()];
    payload.repeated.emplace(argument, repeat.key);  // the first repeat of an argument is the one named
  }
  return payload;
}

Result<Payload> parse_payload(std::string_view text) {
  ASSIGN_OR_RETURN(json_text::NotedText noted, json_text::parse_noting_repeats(text));
  return payload_within(noted, {});
}

// ---- Args ----

Result<const InJson*> Args::member(std::string_view key) const {
  if (std::holds_alternative<std::vector<std::uint8_t>>(*payload_)) {
    return framed(key, CoreError::invalid("command " + command_ + " expected a value for key " +
                                          std::string(key) + " but the IPC call used a bytes payload"));
  }
  const InJson& object = std::get<InJson>(*payload_);
  if (!object.is_object()) return static_cast<const InJson*>(nullptr);
  auto it = object.find(std::string(key));
  if (it == object.end()) return static_cast<const InJson*>(nullptr);
  if (auto repeat = payload_->repeated.find(key); repeat != payload_->repeated.end()) {
    return framed(key, internal::duplicate_field(repeat->second));
  }
  return &*it;
}

CoreError Args::framed(std::string_view key, const CoreError& reason) const {
  return CoreError::invalid("invalid args `" + std::string(key) + "` for command `" + command_ +
                            "`: " + reason.text());
}

CoreError Args::missing(std::string_view key) const {
  return framed(key, CoreError::invalid("command " + command_ + " missing required key " + std::string(key)));
}

Result<std::uint32_t> Args::channel(std::string_view key) const {
  ASSIGN_OR_RETURN(std::string sent, text(key));
  static constexpr std::string_view kPrefix = "__CHANNEL__:";
  std::uint32_t id = 0;
  bool ok = sent.size() > kPrefix.size() && sent.compare(0, kPrefix.size(), kPrefix) == 0;
  if (ok) {
    const char* first = sent.data() + kPrefix.size();
    const char* last = sent.data() + sent.size();
    auto [end, ec] = std::from_chars(first, last, id);
    ok = ec == std::errc() && end == last;
  }
  if (!ok) {
    return framed(key, CoreError::invalid("invalid channel value `" + sent +
                                          "`, expected a string in the `__CHANNEL__:ID` format"));
  }
  return id;
}

}  // namespace tessary::payloads
