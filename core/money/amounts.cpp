// Amount texts, dates, time stamps, identifiers and the trimming of user texts.
//
// Amounts are read and written with integer arithmetic only: a typed "0.10" must become exactly
// 10 minor units, and a file's "92233720368547758.07" must either fit exactly or be refused.
// Parsed amounts are never rounded; only fractions ("3/4" of a share) are, half away from zero.
#include "core/money/amounts.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <cassert>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tessary {

namespace {

// ---- UTF-8 white space ----

// The code point of the UTF-8 sequence at the front of `s`, and its length; a malformed byte reads
// as one byte that is no white space. REQUIRES: !s.empty().
struct CodePoint {
  char32_t value;
  std::size_t size;
};

CodePoint first_code_point(std::string_view s) {
  assert(!s.empty());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(0);
  std::size_t n = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || n > s.size()) return {0xFFFD, 1};
  char32_t cp = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(i) >> 6) != 0x2) return {0xFFFD, 1};
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  return {cp, n};
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// ---- amounts ----

// 10^n for n <= 18, the largest power of ten a signed 64-bit amount can scale by.
constexpr std::int64_t kPow10[] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000, 10000000000,
    100000000000, 1000000000000, 10000000000000, 100000000000000, 1000000000000000,
    10000000000000000, 100000000000000000, 1000000000000000000,
};

// Appends ASCII digits to `value`, failing when the number leaves the signed 64-bit range.
bool append_digits(std::int64_t& value, std::string_view digits) {
  for (char c : digits) {
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value)) {
      return false;
    }
  }
  return true;
}


// An amount text read up to its sign: `negative` says whether the text carried a minus sign or
// parentheses, so that "-0" is known to be negative although its value is 0.
struct SignedAmount {
  std::int64_t magnitude;
  bool negative;
};

Result<SignedAmount> read_amount(std::string_view original, std::uint32_t decimals, char separator) {
  const auto fail = [&] { return CoreError::amount(std::string(original)); };
  std::string_view text = ledger::trim_text(original);
  if (text.empty()) return fail();
  bool negative = false;
  if (text.size() > 1 && text.front() == '(' && text.back() == ')') {
    negative = true;
    text = ledger::trim_text(text.substr(1, text.size() - 2));
  }
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    if (text.front() == '-') negative = !negative;
    text.remove_prefix(1);
  }

  std::string whole;
  std::string fraction;
  bool in_fraction = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      (in_fraction ? fraction : whole).push_back(c);
      ++i;
      continue;
    }
    if (c == separator) {
      if (in_fraction) return fail();
      in_fraction = true;
      ++i;
      continue;
    }
    // Grouping characters: space, apostrophe, comma, full stop and the no-break space (C2 A0).
    std::size_t grouping = 0;
    if (c == ' ' || c == '\'' || c == ',' || c == '.') grouping = 1;
    if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') grouping = 2;
    if (grouping == 0 || in_fraction) return fail();
    i += grouping;
  }
  if (whole.empty() && fraction.empty()) return fail();

  if (fraction.size() > decimals) {
    if (fraction.find_first_not_of('0', decimals) != std::string::npos) {
      return CoreError::amount(std::string(original) + ": more than " + std::to_string(decimals) +
                               " decimal places");
    }
    fraction.resize(decimals);
  }
  fraction.resize(decimals, '0');
  // whole * 10^decimals + fraction is the digits of both read as one number.
  std::int64_t magnitude = 0;
  if (!append_digits(magnitude, whole) || !append_digits(magnitude, fraction)) return fail();
  return SignedAmount{magnitude, negative};
}

}  // namespace

namespace money {

std::optional<std::int64_t> parse_plain_integer(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;  // one sign only
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace money

namespace money {

std::string format_minor_units(std::int64_t amount, std::uint32_t decimals) {
  // The magnitude as unsigned, so that the most negative amount has one too.
  const std::uint64_t magnitude =
      amount < 0 ? 0 - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
  std::string digits = std::to_string(magnitude);
  if (decimals > 0) {
    if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
    digits.insert(digits.size() - decimals, 1, '.');
  }
  return amount < 0 ? "-" + digits : digits;
}

std::string format_grouped(std::int64_t amount, std::uint32_t decimals) {
  std::string text = format_minor_units(amount, decimals);
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.erase(0, 1);
  const std::size_t point = text.find('.');
  const std::string integer = text.substr(0, point);
  std::string grouped;
  for (std::size_t i = 0; i < integer.size(); ++i) {
    if (i > 0 && (integer.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(integer[i]);
  }
  if (point != std::string::npos) grouped += text.substr(point);
  return negative ? "-" + grouped : grouped;
}

std::string format_grouped_export(std::int64_t amount, std::uint32_t decimals) {
  std::string text = format_minor_units(amount, decimals);
  const std::size_t point = text.find('.');
  if (point == std::string::npos) return text;
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

Result<std::int64_t> parse_amount(std::string_view text, std::uint32_t decimals, char separator) {
  ASSIGN_OR_RETURN(const SignedAmount read, read_amount(text, decimals, separator));
  return read.negative ? -read.magnitude : read.magnitude;
}

Result<std::int64_t> parse_fraction(std::string_view text, std::uint32_t decimals) {
  const auto fail = [&] { return CoreError::amount(std::string(text)); };
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return fail();
  const std::optional<std::int64_t> numerator = parse_plain_integer(ledger::trim_text(text.substr(0, slash)));
  const std::optional<std::int64_t> denominator = parse_plain_integer(ledger::trim_text(text.substr(slash + 1)));
  if (!numerator || !denominator || *denominator == 0) return fail();
  if (decimals >= std::size(kPow10)) return fail();  // no such scale fits a signed 64-bit amount

  // |numerator| * 10^18 < 2^63 * 2^60, well inside 128 bits.
  const __int128 scaled = static_cast<__int128>(*numerator) * kPow10[decimals];
  const __int128 d = *denominator;
  __int128 quotient = scaled / d;
  const __int128 remainder = scaled % d;
  const __int128 abs_remainder = remainder < 0 ? -remainder : remainder;
  const __int128 abs_d = d < 0 ? -d : d;
  if (2 * abs_remainder >= abs_d) quotient += ((scaled < 0) != (d < 0)) ? -1 : 1;  // half away from zero
  if (quotient > INT64_MAX || quotient < INT64_MIN) return fail();
  return static_cast<std::int64_t>(quotient);
}

Result<std::int64_t> parse_mixed_number(std::string_view text, std::uint32_t decimals) {
  const std::string_view trimmed = ledger::trim_text(text);
  if (trimmed.empty()) return CoreError::amount(std::string(text));
  const std::size_t space = trimmed.find(' ');
  if (space != std::string_view::npos && trimmed.find('/', space + 1) != std::string_view::npos) {
    // The sign belongs to the whole number as written: "-0 1/2" is minus one half.
    ASSIGN_OR_RETURN(const SignedAmount whole, read_amount(trimmed.substr(0, space), decimals, '.'));
    ASSIGN_OR_RETURN(const std::int64_t fraction, parse_fraction(trimmed.substr(space + 1), decimals));
    std::int64_t result = 0;
    const std::int64_t signed_whole = whole.negative ? -whole.magnitude : whole.magnitude;
    const bool overflow = whole.negative ? __builtin_sub_overflow(signed_whole, fraction, &result)
                                         : __builtin_add_overflow(signed_whole, fraction, &result);
    if (overflow) return CoreError::amount(std::string(text));
    return result;
  }
  if (trimmed.find('/') != std::string_view::npos) return parse_fraction(text, decimals);
  return parse_amount(text, decimals, '.');
}

}  // namespace money

namespace ledger {

Result<Date> parse_date(std::string_view text) {
  // Exactly four year digits, two month digits and two day digits.
  auto digits = [&](std::size_t from, std::size_t n, int& out) {
    out = 0;
    for (std::size_t i = from; i < from + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  int y = 0, m = 0, d = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digits(0, 4, y) || !digits(5, 2, m) ||
      !digits(8, 2, d)) {
    return CoreError::date(std::string(text));
  }
  const Date date{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                  std::chrono::day(static_cast<unsigned>(d))};
  if (!date.ok()) return CoreError::date(std::string(text));
  return date;
}

std::string format_date(const Date& d) {
  const int year = static_cast<int>(d.year());
  const auto month = static_cast<unsigned>(d.month());
  const auto day = static_cast<unsigned>(d.day());
  if (year >= 0 && year <= 9999 && month <= 99 && day <= 99) {
    // Every stored date takes this way: imports format one per row, and snprintf costs more
    // than the rest of the work on a date.
    std::string out = "0000-00-00";
    for (int i = 3, y = year; i >= 0; --i, y /= 10) out[static_cast<std::size_t>(i)] = static_cast<char>('0' + y % 10);
    out[5] = static_cast<char>('0' + month / 10);
    out[6] = static_cast<char>('0' + month % 10);
    out[8] = static_cast<char>('0' + day / 10);
    out[9] = static_cast<char>('0' + day % 10);
    return out;
  }
  char buf[32];  // room for any year the type can hold
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return buf;
}

Date today_local() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return Date{std::chrono::year(local.tm_year + 1900), std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
              std::chrono::day(static_cast<unsigned>(local.tm_mday))};
}

std::string format_stamp(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // Cut toward the past, for instants before the epoch as well.
  const auto ms = floor<milliseconds>(t);
  auto millis = ms.time_since_epoch().count() % 1000;
  auto secs = floor<seconds>(ms);
  if (millis < 0) millis += 1000;
  const std::time_t tt = system_clock::to_time_t(secs);
  std::tm utc{};
  gmtime_r(&tt, &utc);
  char buf[64];  // room for any year gmtime_r can give
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
  return buf;
}

std::string now_stamp() { return format_stamp(std::chrono::system_clock::now()); }

namespace {

Result<void> random_bytes(unsigned char* out, std::size_t count) {
  if (RAND_bytes(out, static_cast<int>(count)) != 1) {
    char err[256];
    ERR_error_string_n(ERR_get_error(), err, sizeof err);
    return CoreError::invalid(std::string("could not retrieve random bytes for uuid: ") + err);
  }
  return Ok();
}

// The version-4 UUID text of 16 random bytes (the version and variant bits are set here).
std::string uuid_text(const unsigned char* random) {
  unsigned char b[16];
  std::memcpy(b, random, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0xF]);
  }
  return out;
}

}  // namespace

Result<std::string> new_id() {
  unsigned char b[16];
  TRY(random_bytes(b, sizeof b));
  return uuid_text(b);
}

Result<std::vector<std::string>> new_ids(std::size_t count) {
  std::vector<unsigned char> bytes(count * 16);
  if (count > 0) TRY(random_bytes(bytes.data(), bytes.size()));
  std::vector<std::string> ids;
  ids.reserve(count);
  for (std::size_t i = 0; i < count; ++i) ids.push_back(uuid_text(bytes.data() + i * 16));
  return ids;
}

std::string_view trim_text(std::string_view text) {
  while (!text.empty()) {
    const CodePoint c = first_code_point(text);
    if (!is_white_space(c.value)) break;
    text.remove_prefix(c.size);
  }
  while (!text.empty()) {
    // Step back over continuation bytes to the start of the last code point.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) >> 6) == 0x2 && text.size() - start < 4) --start;
    const CodePoint c = first_code_point(text.substr(start));
    if (c.size != text.size() - start || !is_white_space(c.value)) break;
    text.remove_suffix(c.size);
  }
  return text;
}

std::optional<std::string> trimmed_or_none(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string_view t = trim_text(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace ledger
}  // namespace tessary
