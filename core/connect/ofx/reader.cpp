// The OFX tag scanner. Invariants:
//   1. every search moves forward: `elements` remembers the next end tag it found and searches
//      again only once it has passed it, so a file whose elements are never closed still reads
//      in linear time;
//   2. a span is a view into the document; only values that end up in records are copied;
//   3. the reader fails only for the four document-level reasons; a bad transaction or balance
//      is dropped or left absent.
#include "core/connect/ofx/reader.h"

#include <string.h>  // memmem

#include <algorithm>
#include <cmath>
#include <ctime>

#include "core/qif/parse.h"

namespace tessary::connect::ofx {
namespace {

using namespace std::chrono;

// Windows-1252 for the bytes 0x80..0x9F; the table's five unassigned bytes keep their number.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string start_tag(std::string_view tag) { return "<" + std::string(tag) + ">"; }

// text.find(pattern, from), through memmem: a statement holds a '<' every few bytes, and find
// compares the pattern at each of them where memmem skips ahead.
std::size_t find_text(std::string_view text, std::string_view pattern, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  const void* at = ::memmem(text.data() + from, text.size() - from, pattern.data(), pattern.size());
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
}

// The content of the first element `tag` in `text`, by the rule of `elements`.
std::optional<std::string_view> first_element(std::string_view text, std::string_view tag) {
  const std::string open = start_tag(tag);
  const std::size_t at = find_text(text, open, 0);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t begin = at + open.size();
  const std::size_t end =
      std::min({find_text(text, "</" + std::string(tag) + ">", begin), find_text(text, open, begin), text.size()});
  return text.substr(begin, end - begin);
}

// An unsigned 32-bit number of `base` (10 or 16), with one optional leading "+".
std::optional<std::uint32_t> read_u32(std::string_view s, int base) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    int d;
    if (is_digit(c)) {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// The character an entity name stands for; none when it is no entity.
std::optional<std::string> entity_text(std::string_view name) {
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "amp") return "&";
  if (name == "quot") return "\"";
  if (name == "apos") return "'";
  if (name == "nbsp") return " ";  // an ordinary space: bank texts are compared as typed
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  std::optional<std::uint32_t> cp;
  if (name[1] == 'x' || name[1] == 'X') {
    cp = read_u32(name.substr(2), 16);
  } else {
    cp = read_u32(name.substr(1), 10);
  }
  if (!cp || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return std::nullopt;
  std::string out;
  append_utf8(out, *cp);
  return out;
}

std::string decode_entities(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  std::size_t i = 0;
  while (i < v.size()) {
    const std::size_t amp = v.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(v.substr(i));
      break;
    }
    out.append(v.substr(i, amp - i));
    // The name is one to nine bytes: the ";" lies within the ten bytes after the "&".
    const std::size_t semi = v.substr(amp + 1, 10).find(';');
    if (semi != std::string_view::npos && semi > 0) {
      if (auto text = entity_text(v.substr(amp + 1, semi))) {
        out += *text;
        i = amp + 1 + semi + 1;
        continue;
      }
    }
    out.push_back('&');
    i = amp + 1;
  }
  return out;
}

// DTPOSTED, DTSTART, DTEND: the first eight characters as YYYYMMDD; the rest is ignored.
std::optional<Date> read_day(std::string_view value) {
  if (value.size() < 8) return std::nullopt;
  for (int i = 0; i < 8; ++i) {
    if (!is_digit(value[i])) return std::nullopt;
  }
  auto num = [&](int from, int len) {
    int v = 0;
    for (int i = from; i < from + len; ++i) v = v * 10 + (value[i] - '0');
    return v;
  };
  const Date d{year{num(0, 4)}, month{static_cast<unsigned>(num(4, 2))}, day{static_cast<unsigned>(num(6, 2))}};
  if (!d.ok()) return std::nullopt;
  return d;
}

std::optional<Date> leaf_day(std::string_view text, std::string_view tag) {
  const auto v = leaf_value(text, tag);
  if (!v) return std::nullopt;
  return read_day(*v);
}

// The offset in minutes of a zone bracket's text ("-5:EST" -> -300, "+5.5" -> 330); none when
// the bracket is missing, empty or does not read.
std::optional<int> bracket_offset(std::string_view value) {
  const std::size_t open = value.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view b = value.substr(open + 1);
  b = b.substr(0, std::min(b.find(']'), b.find(':')));
  bool negative = false;
  if (!b.empty() && (b[0] == '+' || b[0] == '-')) {
    negative = b[0] == '-';
    b.remove_prefix(1);
  }
  const std::size_t dot = b.find('.');
  const std::string_view hours_text = b.substr(0, dot);
  if (hours_text.empty() || hours_text.size() > 6) return std::nullopt;
  int hours = 0;
  for (char c : hours_text) {
    if (!is_digit(c)) return std::nullopt;
    hours = hours * 10 + (c - '0');
  }
  int tenths = 0;
  if (dot != std::string_view::npos && dot + 1 < b.size()) {
    if (!is_digit(b[dot + 1])) return std::nullopt;
    tenths = b[dot + 1] - '0';
  }
  const int minutes = hours * 60 + tenths * 6;
  return negative ? -minutes : minutes;
}

// The UTC instant of a local wall-clock time on this computer; none when that time does not
// exist or occurs twice (a clock change).
std::optional<sys_seconds> local_to_utc(const sys_seconds& wall) {
  const sys_days day = floor<days>(wall);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{wall - day};
  std::optional<std::time_t> found;
  for (int dst = 0; dst <= 1; ++dst) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(ymd.year()) - 1900;
    tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
    tm.tm_hour = static_cast<int>(hms.hours().count());
    tm.tm_min = static_cast<int>(hms.minutes().count());
    tm.tm_sec = static_cast<int>(hms.seconds().count());
    tm.tm_isdst = dst;
    const std::tm asked = tm;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) continue;
    std::tm back{};
    if (localtime_r(&t, &back) == nullptr) continue;
    if (back.tm_isdst != dst || back.tm_year != asked.tm_year || back.tm_mon != asked.tm_mon ||
        back.tm_mday != asked.tm_mday || back.tm_hour != asked.tm_hour || back.tm_min != asked.tm_min ||
        back.tm_sec != asked.tm_sec) {
      continue;
    }
    if (found && *found != t) return std::nullopt;  // the same wall time twice: ambiguous
    found = t;
  }
  if (!found) return std::nullopt;
  return sys_seconds{seconds{*found}};
}

// Whether an instant fits the system clock's nanosecond count (about the years 1678 to 2262):
// a balance dated outside it does not read.
bool fits_clock(const sys_seconds& t) {
  return t >= floor<seconds>(system_clock::time_point::min()) + seconds{1} &&
         t <= floor<seconds>(system_clock::time_point::max()) - seconds{1};
}

// DTASOF as an RFC 3339 UTC stamp; none when it does not read.
std::optional<std::string> read_as_of(std::string_view value, const FileTime& file_time) {
  std::size_t n = 0;
  while (n < value.size() && n < 14 && is_digit(value[n])) ++n;
  if (n < 8) return std::nullopt;
  std::string digits(value.substr(0, n));
  digits.resize(14, '0');
  auto num = [&](int from, int len) {
    int v = 0;
    for (int i = from; i < from + len; ++i) v = v * 10 + (digits[i] - '0');
    return v;
  };
  const Date d{year{num(0, 4)}, month{static_cast<unsigned>(num(4, 2))}, day{static_cast<unsigned>(num(6, 2))}};
  const int h = num(8, 2), mi = num(10, 2), s = num(12, 2);
  if (!d.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  const sys_seconds stated = sys_days{d} + hours{h} + minutes{mi} + seconds{s};
  if (!fits_clock(stated)) return std::nullopt;

  sys_seconds instant = stated;
  if (const auto offset = bracket_offset(value)) {
    instant = stated - minutes{*offset};
  } else if (n > 8) {
    bool placed = false;
    if (file_time) {
      const auto m = duration_cast<minutes>(*file_time - system_clock::time_point(stated)).count();
      if (m >= -60 && m <= 840) {
        // The file was saved shortly after the bank wrote the balance: the difference gives the
        // bank's zone to the half hour.
        const double halves = static_cast<double>(m) / 30.0;
        const auto rounded = static_cast<std::int64_t>(halves < 0 ? -std::floor(-halves + 0.5) : std::floor(halves + 0.5));
        instant = stated + minutes{rounded * 30};
        placed = true;
      }
    }
    if (!placed) {
      if (const auto utc = local_to_utc(stated)) instant = *utc;
    }
  }
  if (!fits_clock(instant)) return std::nullopt;  // a zone bracket of many hours can push it out
  const year_month_day out{floor<days>(instant)};
  if (!out.ok() || out.year() < year{1} || out.year() > year{9999}) return std::nullopt;
  return ledger::format_stamp(system_clock::time_point(instant));
}

std::optional<OfxTxn> read_transaction(std::string_view span) {
  const auto posted = leaf_day(span, "DTPOSTED");
  if (!posted) return std::nullopt;
  auto amount = leaf_value(span, "TRNAMT");
  if (!amount) return std::nullopt;
  OfxTxn t;
  t.amount_text = std::move(*amount);
  t.memo = leaf_value(span, "MEMO");
  t.name = leaf_value(span, "NAME").value_or(t.memo.value_or(""));
  t.fitid = leaf_value(span, "FITID");
  t.correct_fitid = leaf_value(span, "CORRECTFITID");
  if (auto action = leaf_value(span, "CORRECTACTION")) t.correct_action = upper_ascii(std::move(*action));
  t.posted = *posted;
  return t;
}

Result<OfxStatement> read_statement(std::string_view span, bool card, const std::optional<std::string>& org,
                                    const std::optional<std::string>& fid, const FileTime& file_time) {
  const auto account = first_element(span, card ? "CCACCTFROM" : "BANKACCTFROM");
  if (!account) return CoreError::invalid("a statement in the file names no account");
  auto acctid = leaf_value(*account, "ACCTID");
  if (!acctid) return CoreError::invalid("a statement in the file names no account");

  OfxStatement s;
  s.source_account_id = std::move(*acctid);
  s.account_type = card ? "CREDITCARD" : upper_ascii(leaf_value(*account, "ACCTTYPE").value_or("CHECKING"));
  if (const auto list = first_element(span, "BANKTRANLIST")) {
    for (std::string_view t : elements(*list, "STMTTRN")) {
      if (auto txn = read_transaction(t)) s.transactions.push_back(std::move(*txn));
    }
    s.start = leaf_day(*list, "DTSTART");
    s.end = leaf_day(*list, "DTEND");
  }
  s.currency = upper_ascii(leaf_value(span, "CURDEF").value_or("USD"));
  s.org = org;
  s.fid = fid;
  s.ledger_balance = read_balance(span, "LEDGERBAL", file_time);
  s.available_balance = read_balance(span, "AVAILBAL", file_time);
  return s;
}

// `text` without Unicode white space anywhere.
std::string without_white_space(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    len = std::min(len, text.size() - i);
    const std::string_view one = text.substr(i, len);
    if (!ledger::trim_text(one).empty()) out.append(one);
    i += len;
  }
  return out;
}

}  // namespace

std::string decode_file_text(std::string_view bytes) {
  if (qif::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    append_utf8(out, b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : static_cast<char32_t>(b));
  }
  return out;
}

std::vector<std::string_view> elements(std::string_view text, std::string_view tag) {
  const std::string open = start_tag(tag);
  const std::string close = "</" + std::string(tag) + ">";
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  std::size_t next_close = 0;
  bool close_known = false;
  while (true) {
    const std::size_t at = find_text(text, open, pos);
    if (at == std::string_view::npos) break;
    const std::size_t begin = at + open.size();
    if (!close_known || (next_close != std::string_view::npos && next_close < begin)) {
      next_close = find_text(text, close, begin);
      close_known = true;
    }
    const std::size_t next_open = find_text(text, open, begin);
    const std::size_t end = std::min({next_close, next_open, text.size()});
    out.push_back(text.substr(begin, end - begin));
    pos = end;
  }
  return out;
}

std::optional<std::string> leaf_value(std::string_view text, std::string_view tag) {
  const std::string open = start_tag(tag);
  const std::size_t at = find_text(text, open, 0);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t begin = at + open.size();
  const std::size_t end = std::min(text.find('<', begin), text.size());
  const std::string_view raw = ledger::trim_text(text.substr(begin, end - begin));
  if (raw.empty()) return std::nullopt;
  if (raw.find('&') == std::string_view::npos) return std::string(raw);
  return decode_entities(raw);
}

std::optional<OfxBalance> read_balance(std::string_view statement, std::string_view aggregate,
                                       const FileTime& file_time) {
  const auto span = first_element(statement, aggregate);
  if (!span) return std::nullopt;
  auto amount = leaf_value(*span, "BALAMT");
  if (!amount) return std::nullopt;
  OfxBalance b;
  b.amount_text = std::move(*amount);
  if (const auto as_of = leaf_value(*span, "DTASOF")) b.as_of = read_as_of(*as_of, file_time);
  return b;
}

Result<std::vector<OfxStatement>> parse_document(std::string_view text, const FileTime& file_time) {
  const std::size_t at = text.find("<OFX>");
  if (at == std::string_view::npos) return CoreError::invalid("not an OFX or QFX file: there is no <OFX> in it");
  const std::string_view doc = text.substr(at);

  std::optional<std::string> org, fid;
  if (const auto fi = first_element(doc, "FI")) {
    org = leaf_value(*fi, "ORG");
    fid = leaf_value(*fi, "FID");
  }
  std::vector<OfxStatement> out;
  for (const bool card : {true, false}) {
    for (std::string_view span : elements(doc, card ? "CCSTMTRS" : "STMTRS")) {
      ASSIGN_OR_RETURN(OfxStatement s, read_statement(span, card, org, fid, file_time));
      s.file_position = static_cast<std::size_t>(span.data() - doc.data());
      out.push_back(std::move(s));
    }
  }
  if (out.empty()) {
    if (doc.find("<INVSTMTRS>") != std::string_view::npos) {
      return CoreError::invalid(
          "this is a brokerage statement; bring brokerage activity in through the brokerage's own import");
    }
    return CoreError::invalid("the file holds no bank or card statement");
  }
  return out;
}

std::optional<std::int64_t> parse_amount(std::string_view text, std::uint32_t minor_units) {
  std::string s = without_white_space(text);
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.erase(0, 1);
  }
  if (s.find('.') != std::string::npos) {
    std::erase(s, ',');
  } else {
    for (char& c : s) {
      if (c == ',') c = '.';
    }
  }
  const std::size_t dot = s.find('.');
  const std::string whole = s.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "" : s.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  for (char c : whole + fraction) {
    if (!is_digit(c)) return std::nullopt;
  }
  if (minor_units > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : whole) {
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value)) return std::nullopt;
  }
  for (std::uint32_t i = 0; i < minor_units; ++i) {
    const int digit = i < fraction.size() ? fraction[i] - '0' : 0;
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, digit, &value)) return std::nullopt;
  }
  if (fraction.size() > minor_units && fraction[minor_units] >= '5') {
    if (__builtin_add_overflow(value, 1, &value)) return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace tessary::connect::ofx
