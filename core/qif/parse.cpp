// The QIF reader. One pass over the lines; only the lines of the record in progress are held
// apart from the result.
//
// State while reading: the current section (set by the last header), the current account (an
// index into the accounts, or none), the section type text (the X of the last register header)
// and the lines of the record in progress. Invariants:
//   1. after any register header an account is current;
//   2. named accounts are found by exact name through `by_name`, never by a scan;
//   3. a record is read in the section that was current when its "^" (or the end) came.
#include "core/qif/parse.h"

#include <iconv.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <charconv>
#include <unordered_map>

#include "core/base/platform.h"

namespace tessary::qif {
namespace {

// ---------------------------------------------------------------------------------- decoding

}  // namespace

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF are not UTF-8.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Converts with iconv, writing U+FFFD for each malformed or incomplete unit of `unit` bytes.
std::string convert(std::string_view bytes, const char* from, std::size_t unit) {
  std::string out;
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // The C library always knows these encodings; should it not, no byte is guessed at.
    for (std::size_t i = 0; i < bytes.size(); i += unit) out += kReplacement;
    return out;
  }
  out.reserve(bytes.size() * 2);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char buffer[16 * 1024];
  while (in_left > 0) {
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    const std::size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: one unit that does not convert (or a truncated last one).
    out += kReplacement;
    const std::size_t skip = in_left < unit ? in_left : unit;
    in += skip;
    in_left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

// ------------------------------------------------------------------------------------ texts

std::string_view trim_end(std::string_view s) {
  const std::string_view t = ledger::trim_text(s);
  if (t.empty()) return {};
  return s.substr(0, static_cast<std::size_t>(t.data() + t.size() - s.data()));
}

std::optional<std::string> opt_text(std::string_view value) {
  const std::string_view t = ledger::trim_text(value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::size_t utf8_length(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

// ------------------------------------------------------------------------------------ reader

enum class Section { None, AccountList, Register, InvestRegister, CategoryList, ClassList, Memorized,
                     SecurityList, PriceList, Skipped };

struct Line {
  std::string_view letter;  // the first character
  std::string_view value;   // the rest, trailing white space removed
  std::string_view whole;   // letter and value
  std::size_t number = 0;
};

class Reader {
 public:
  explicit Reader(bool day_first) : day_first_(day_first) {}

  Result<void> feed(std::string_view raw, std::size_t number);
  Result<void> finish() { return end_record(); }
  QifFile take() { return std::move(file_); }

 private:
  Result<void> end_record();
  void header(std::string_view rest, std::size_t number);
  void register_step(std::string_view x);
  std::size_t current_account();
  Result<void> read_record();
  void read_account_record();
  Result<void> read_register_record();
  Result<void> read_invest_record();
  void read_price_record();
  Result<Date> record_date(const char* missing);

  // The first line with this letter, or none.
  const Line* first(std::string_view letter) const {
    for (const Line& l : record_) {
      if (l.letter == letter) return &l;
    }
    return nullptr;
  }
  std::optional<std::string> field(std::string_view letter) const {
    const Line* l = first(letter);
    return l ? opt_text(l->value) : std::nullopt;
  }

  bool day_first_;
  QifFile file_;
  Section section_ = Section::None;
  std::optional<std::size_t> current_;
  std::optional<std::string> section_type_;
  std::vector<Line> record_;
  std::unordered_map<std::string, std::size_t> by_name_;
};

Result<void> Reader::feed(std::string_view raw, std::size_t number) {
  if (ledger::trim_text(raw).empty()) return {};
  if (raw.front() == '!') {
    header(raw.substr(1), number);
    return {};
  }
  if (ledger::trim_text(raw) == "^") return end_record();
  const std::size_t letter_len = std::min(utf8_length(static_cast<unsigned char>(raw.front())), raw.size());
  const std::string_view whole = trim_end(raw);
  Line line;
  line.letter = raw.substr(0, letter_len);
  // The letter itself may be a blank that trailing trimming took away.
  line.value = whole.size() > letter_len ? whole.substr(letter_len) : std::string_view();
  line.whole = whole.size() >= letter_len ? whole : raw.substr(0, letter_len);
  line.number = number;
  record_.push_back(line);
  return {};
}

void Reader::header(std::string_view rest, std::size_t number) {
  if (!record_.empty()) {
    file_.warnings.push_back("line " + std::to_string(number) +
                             ": header inside an unterminated record; record dropped");
    record_.clear();
  }
  const std::string_view text = ledger::trim_text(rest);
  const std::string lower = ascii_lower(text);
  if (lower == "option:autoswitch" || lower == "clear:autoswitch") return;
  if (lower == "account") {
    section_ = Section::AccountList;
    return;
  }
  if (lower.rfind("type:", 0) != 0) {
    file_.warnings.push_back("line " + std::to_string(number) + ": unknown header '!" + std::string(text) +
                             "' ignored");
    section_ = Section::Skipped;
    return;
  }
  const std::string_view x = ledger::trim_text(text.substr(5));
  const std::string kind = ascii_lower(x);
  if (kind == "cat") {
    section_ = Section::CategoryList;
  } else if (kind == "class" || kind == "tag") {
    section_ = Section::ClassList;
  } else if (kind == "invst") {
    section_ = Section::InvestRegister;
    register_step(x);
  } else if (kind == "prices") {
    section_ = Section::PriceList;
  } else if (kind == "security") {
    section_ = Section::SecurityList;
  } else if (kind == "memorized") {
    section_ = Section::Memorized;
  } else if (kind == "payee" || kind == "budget" || kind == "template") {
    section_ = Section::Skipped;
  } else {
    section_ = Section::Register;
    register_step(x);
  }
}

void Reader::register_step(std::string_view x) {
  section_type_ = std::string(x);
  if (current_) {
    QifAccount& account = file_.accounts[*current_];
    if (account.type.empty()) account.type = std::string(x);
    return;
  }
  QifAccount account;
  account.type = std::string(x);
  file_.accounts.push_back(std::move(account));
  current_ = file_.accounts.size() - 1;
}

std::size_t Reader::current_account() {
  if (!current_) {
    QifAccount account;
    account.type = section_type_ ? *section_type_ : "Bank";
    file_.accounts.push_back(std::move(account));
    current_ = file_.accounts.size() - 1;
  }
  return *current_;
}

Result<void> Reader::end_record() {
  if (record_.empty()) return {};
  Result<void> r = read_record();
  record_.clear();
  return r;
}

Result<void> Reader::read_record() {
  switch (section_) {
    case Section::None:
      file_.warnings.push_back("line " + std::to_string(record_.front().number) +
                               ": record before any !Type header ignored");
      return {};
    case Section::AccountList:
      read_account_record();
      return {};
    case Section::Register:
      return read_register_record();
    case Section::InvestRegister:
      return read_invest_record();
    case Section::CategoryList: {
      auto name = field("N");
      if (!name) return {};
      file_.categories.push_back(QifCategory{*name, field("D"), first("I") != nullptr});
      return {};
    }
    case Section::ClassList: {
      auto name = field("N");
      if (!name) return {};
      file_.classes.push_back(QifClass{*name, field("D")});
      return {};
    }
    case Section::Memorized:
      ++file_.memorized_skipped;
      return {};
    case Section::SecurityList: {
      auto name = field("N");
      if (!name) return {};
      file_.securities.push_back(QifSecurity{*name, field("S"), field("T")});
      return {};
    }
    case Section::PriceList:
      read_price_record();
      return {};
    case Section::Skipped:
      return {};
  }
  return {};
}

void Reader::read_account_record() {
  auto name = field("N");
  if (!name) {
    file_.warnings.push_back("line " + std::to_string(record_.front().number) +
                             ": account record without a name ignored");
    return;
  }
  const Line* t = first("T");
  const std::string type = t ? std::string(ledger::trim_text(t->value)) : std::string();
  auto description = field("D");
  auto found = by_name_.find(*name);
  if (found != by_name_.end()) {
    QifAccount& account = file_.accounts[found->second];
    if (account.type.empty()) account.type = type;
    if (!account.description) account.description = std::move(description);
    current_ = found->second;
    return;
  }
  QifAccount account;
  account.type = type;
  account.name = *name;
  account.description = std::move(description);
  file_.accounts.push_back(std::move(account));
  current_ = file_.accounts.size() - 1;
  by_name_.emplace(std::move(*name), *current_);
}

Result<Date> Reader::record_date(const char* missing) {
  const std::size_t line = record_.front().number;
  const Line* d = first("D");
  if (!d) return CoreError::qif(line, missing);
  auto date = parse_qif_date(d->value, day_first_);
  if (!date) return CoreError::qif(line, date.error().display());
  return *date;
}

QifStatus status_of(const Line* c) {
  if (!c) return QifStatus::None;
  const std::string_view v = ledger::trim_text(c->value);
  if (v.size() != 1) return QifStatus::None;
  switch (v[0]) {
    case 'R': case 'r': case 'X': case 'x': return QifStatus::Reconciled;
    case 'C': case 'c': case '*': return QifStatus::Cleared;
    default: return QifStatus::None;
  }
}

Result<void> Reader::read_register_record() {
  ASSIGN_OR_RETURN(Date date, record_date("transaction without a date"));
  QifTransaction t;
  t.line = record_.front().number;
  t.date = date;
  const Line* amount = first("T");
  if (!amount) amount = first("U");
  if (amount) t.amount = std::string(ledger::trim_text(amount->value));
  t.status = status_of(first("C"));
  t.num = field("N");
  t.payee = field("P");
  t.memo = field("M");
  t.category = field("L");
  for (const Line& l : record_) {
    if (l.letter == "A") {
      t.address.emplace_back(l.value);
    } else if (l.letter == "S") {
      t.splits.push_back(QifSplit{"", opt_text(l.value), std::nullopt});
    } else if (l.letter == "E") {
      if (t.splits.empty()) t.splits.push_back(QifSplit{"", std::nullopt, std::nullopt});
      t.splits.back().memo = opt_text(l.value);
    } else if (l.letter == "$") {
      std::string value(ledger::trim_text(l.value));
      if (t.splits.empty() || !t.splits.back().amount.empty()) {
        t.splits.push_back(QifSplit{std::move(value), std::nullopt, std::nullopt});
      } else {
        t.splits.back().amount = std::move(value);
      }
    }
  }
  for (QifSplit& s : t.splits) {
    if (s.amount.empty()) s.amount = "0";
  }
  file_.accounts[current_account()].transactions.push_back(std::move(t));
  return {};
}

Result<void> Reader::read_invest_record() {
  ASSIGN_OR_RETURN(Date date, record_date("investment transaction without a date"));
  QifInvestTransaction t;
  t.line = record_.front().number;
  t.date = date;
  if (const Line* n = first("N")) t.action = std::string(ledger::trim_text(n->value));
  t.security = field("Y");
  t.price = field("I");
  t.quantity = field("Q");
  t.amount = first("T") ? field("T") : field("U");
  t.commission = field("O");
  t.payee = field("P");
  t.memo = field("M");
  t.category = field("L");
  t.transfer_amount = field("$");
  t.status = status_of(first("C"));
  file_.accounts[current_account()].invest_transactions.push_back(std::move(t));
  return {};
}

// Trims, takes every double quote off both ends, trims again.
std::string_view unquote(std::string_view s) {
  s = ledger::trim_text(s);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return ledger::trim_text(s);
}

void Reader::read_price_record() {
  const std::string_view whole = record_.front().whole;
  const std::size_t first_comma = whole.find(',');
  const std::size_t second_comma =
      first_comma == std::string_view::npos ? std::string_view::npos : whole.find(',', first_comma + 1);
  if (second_comma == std::string_view::npos) {
    ++file_.skipped_prices;
    return;
  }
  const std::string_view symbol = unquote(whole.substr(0, first_comma));
  const std::string_view price = ledger::trim_text(whole.substr(first_comma + 1, second_comma - first_comma - 1));
  auto date = parse_qif_date(unquote(whole.substr(second_comma + 1)), day_first_);
  if (!date || symbol.empty() || price.empty()) {
    ++file_.skipped_prices;
    return;
  }
  file_.prices.push_back(QifPrice{std::string(symbol), std::string(price), *date});
}

// ------------------------------------------------------------------------------------ dates

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<Date> real_date(std::uint64_t y, std::uint64_t m, std::uint64_t d) {
  // The ledger's dates have four-digit years: a longer year would be stored unreadable.
  if (y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  const Date date{std::chrono::year(static_cast<int>(y)), std::chrono::month(static_cast<unsigned>(m)),
                  std::chrono::day(static_cast<unsigned>(d))};
  if (!date.ok()) return std::nullopt;
  return date;
}

std::optional<Date> iso_date(std::string_view t) {
  if (t.size() < 8 || !all_digits(t.substr(0, 4)) || t[4] != '-') return std::nullopt;
  const std::string_view rest = t.substr(5);
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view m = rest.substr(0, dash);
  const std::string_view d = rest.substr(dash + 1);
  if (m.empty() || m.size() > 2 || !all_digits(m) || d.empty() || d.size() > 2 || !all_digits(d)) {
    return std::nullopt;
  }
  auto num = [](std::string_view s) {
    unsigned v = 0;
    for (char c : s) v = v * 10 + static_cast<unsigned>(c - '0');
    return v;
  };
  return real_date(num(t.substr(0, 4)), num(m), num(d));
}

std::optional<std::uint32_t> piece_number(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (!all_digits(piece)) return std::nullopt;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------------- public

namespace {

// A file saved twice by a careless editor can carry several byte-order marks; none is text.
std::string without_leading_marks(std::string text) {
  std::size_t at = 0;
  while (text.compare(at, 3, "\xEF\xBB\xBF") == 0) at += 3;
  text.erase(0, at);
  return text;
}

std::string decode_bytes(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (is_valid_utf8(bytes)) return std::string(bytes);
  // Behind a second mark the rest is read as UTF-8 with each byte that starts no sequence
  // replaced; the C library's own UTF-8 decoder is not used for this: it lets code points beyond
  // U+10FFFF through, which no later reader takes.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return platform::lossy_utf8(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return convert(bytes.substr(2), "UTF-16LE", 2);
  if (bytes.substr(0, 2) == "\xFE\xFF") return convert(bytes.substr(2), "UTF-16BE", 2);
  return convert(bytes, "WINDOWS-1252", 1);
}

}  // namespace

std::string decode_text(std::string_view bytes) { return without_leading_marks(decode_bytes(bytes)); }

Result<QifFile> parse_qif(std::string_view text, bool day_first) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Reader reader(day_first);
  std::size_t number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view raw = text.substr(at, end - at);
    while (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    TRY(reader.feed(raw, ++number));
    at = end + 1;
  }
  TRY(reader.finish());
  return reader.take();
}

Result<Date> parse_qif_date(std::string_view text, bool day_first) {
  const std::string_view t = ledger::trim_text(text);
  auto fail = [&] { return CoreError::date(std::string(t)); };
  if (auto iso = iso_date(t)) return *iso;

  const bool apostrophe = t.find('\'') != std::string_view::npos;
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= t.size(); ++i) {
    if (i == t.size() || t[i] == '\'' || t[i] == '-' || t[i] == '.' || t[i] == '/') {
      pieces.push_back(ledger::trim_text(t.substr(start, i - start)));
      start = i + 1;
      if (pieces.size() > 3) return fail();
    }
  }
  if (pieces.size() != 3) return fail();
  auto a = piece_number(pieces[0]);
  auto b = piece_number(pieces[1]);
  auto c = piece_number(pieces[2]);
  if (!a || !b || !c) return fail();
  std::uint64_t year = *c;
  if (pieces[2].size() <= 2) year += (apostrophe || year <= 49) ? 2000 : 1900;
  std::uint64_t month = day_first ? *b : *a;
  std::uint64_t day = day_first ? *a : *b;
  if (month >= 13 && day <= 12) std::swap(month, day);
  auto date = real_date(year, month, day);
  if (!date) return fail();
  return *date;
}

std::string lower_text(std::string_view text) {
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return ascii_lower(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

CategoryText read_category_text(std::string_view text) {
  const std::string_view whole = ledger::trim_text(text);
  CategoryText out{whole, std::nullopt};
  const std::size_t close = whole.starts_with('[') ? whole.find(']') : std::string_view::npos;
  const std::size_t slash = whole.find('/', close == std::string_view::npos ? 0 : close);
  if (slash == std::string_view::npos) return out;
  out.category = ledger::trim_text(whole.substr(0, slash));
  if (const std::string_view cls = ledger::trim_text(whole.substr(slash + 1)); !cls.empty()) out.class_ = cls;
  return out;
}

std::optional<std::string_view> bracketed_account(std::string_view category) {
  if (category.size() < 2 || category.front() != '[' || category.back() != ']') return std::nullopt;
  return ledger::trim_text(category.substr(1, category.size() - 2));
}

}  // namespace tessary::qif
