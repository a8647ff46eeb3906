// Symbol rules of prices/symbols.h.
#include "core/prices/symbols.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace tessary::prices {

namespace {

// The point values of the known roots, in the order they are searched.
struct PointValue {
  std::string_view root;
  double value;
};
constexpr std::array<PointValue, 30> kPointValues = {{
    {"ES", 50},       {"MES", 5},      {"NQ", 20},      {"MNQ", 2},       {"YM", 5},      {"MYM", 0.5},
    {"RTY", 50},      {"M2K", 5},      {"CL", 1000},    {"MCL", 100},     {"MGC", 10},    {"SI", 5000},
    {"SIL", 1000},    {"HG", 25000},   {"NG", 10000},   {"ZB", 1000},     {"ZN", 1000},   {"ZF", 1000},
    {"ZT", 2000},     {"GC", 100},     {"ZC", 50},      {"ZS", 50},       {"ZW", 50},     {"6E", 125000},
    {"6J", 12500000}, {"6B", 62500},   {"6A", 100000},  {"6C", 100000},   {"BTC", 5},     {"MBT", 0.1},
}};

// The exchange of each root, as the quote service writes it after the contract.
struct RootExchange {
  std::string_view root;
  std::string_view exchange;
};
constexpr RootExchange kExchanges[] = {
    {"ES", "CME"},  {"NQ", "CME"},  {"6E", "CME"},  {"6J", "CME"},  {"6B", "CME"},  {"6A", "CME"},  {"6C", "CME"},
    {"6S", "CME"},  {"GE", "CME"},  {"LE", "CME"},  {"HE", "CME"},  {"GF", "CME"},  {"MES", "CME"}, {"MNQ", "CME"},
    {"RTY", "CME"}, {"M2K", "CME"}, {"NKD", "CME"}, {"M6E", "CME"}, {"SR3", "CME"}, {"BTC", "CME"}, {"MBT", "CME"},
    {"ETH", "CME"}, {"MET", "CME"}, {"YM", "CBT"},  {"ZB", "CBT"},  {"ZN", "CBT"},  {"ZF", "CBT"},  {"ZT", "CBT"},
    {"UB", "CBT"},  {"TN", "CBT"},  {"ZC", "CBT"},  {"ZS", "CBT"},  {"ZW", "CBT"},  {"ZM", "CBT"},  {"ZL", "CBT"},
    {"ZO", "CBT"},  {"KE", "CBT"},  {"MYM", "CBT"}, {"GC", "CMX"},  {"SI", "CMX"},  {"HG", "CMX"},  {"MGC", "CMX"},
    {"SIL", "CMX"}, {"MHG", "CMX"}, {"ALI", "CMX"}, {"CL", "NYM"},  {"NG", "NYM"},  {"RB", "NYM"},  {"HO", "NYM"},
    {"QM", "NYM"},  {"QG", "NYM"},  {"BZ", "NYM"},  {"PL", "NYM"},  {"PA", "NYM"},  {"MCL", "NYM"},
};

// Roots whose price lists carry the commission per contract as a "price" below 10.
constexpr std::string_view kCommissionRoots[] = {"MES", "MNQ", "MYM", "RTY", "M2K", "MCL", "MGC", "ES", "NQ", "YM",
                                                 "CL",  "GC",  "SI",  "ZB",  "ZN",  "ZF",  "ZS",  "ZC", "ZW"};

constexpr std::string_view kPairQuotes[] = {"USD", "EUR", "GBP", "CAD", "AUD", "JPY",
                                            "CHF", "ILS", "BTC", "ETH", "USDT", "USDC"};

constexpr std::string_view kMonthCodes = "FGHJKMNQUVXZ";
constexpr std::array<std::string_view, 12> kMonthNames = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_trimmed(std::string_view text) {
  std::string out(ledger::trim_text(text));
  for (char& c : out) c = upper(c);
  return out;
}

// A run of digits as an unsigned number; none when empty, not all digits, or too long.
std::optional<unsigned> small_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  unsigned n = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

std::optional<Date> make_date(int year, unsigned month, unsigned day) {
  const Date d{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  if (!d.ok()) return std::nullopt;
  return d;
}

// A two-digit year as the date reader takes it: 69-99 are the 1900s, 00-68 the 2000s.
int century_year(unsigned yy) { return yy >= 69 ? 1900 + static_cast<int>(yy) : 2000 + static_cast<int>(yy); }

// JAN ... DEC (upper case, three letters or the full name) -> 1 ... 12.
std::optional<unsigned> month_of_name(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kFull = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",
                                                             "MAY",     "JUNE",     "JULY",      "AUGUST",
                                                             "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
  for (unsigned i = 0; i < 12; ++i) {
    if (name == kMonthNames[i] || name == kFull[i]) return i + 1;
  }
  return std::nullopt;
}

// A plain decimal number: digits with at most one ".", at least one digit, nothing else.
std::optional<double> decimal_number(std::string_view text) {
  bool digit = false, point = false;
  for (char c : text) {
    if (is_digit(c)) {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<bool> side_word(std::string_view word) {
  if (word == "CALL" || word == "C") return false;
  if (word == "PUT" || word == "P") return true;
  return std::nullopt;
}

// "%m/%d/%Y": 1-2 digit month and day, a year of up to four digits.
std::optional<Date> month_day_year(std::string_view text) {
  const auto a = text.find('/');
  if (a == std::string_view::npos) return std::nullopt;
  const auto b = text.find('/', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  const std::string_view m = text.substr(0, a), d = text.substr(a + 1, b - a - 1), y = text.substr(b + 1);
  if (m.size() > 2 || d.size() > 2) return std::nullopt;
  auto mm = small_number(m), dd = small_number(d), yy = small_number(y);
  if (!mm || !dd || !yy) return std::nullopt;
  return make_date(static_cast<int>(*yy), *mm, *dd);
}

// "%d%b%y": 17JAN25.
std::optional<Date> day_month_year(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && i < 2 && is_digit(text[i])) ++i;
  if (i == 0 || text.size() != i + 5) return std::nullopt;
  auto dd = small_number(text.substr(0, i));
  auto mm = month_of_name(text.substr(i, 3));
  auto yy = small_number(text.substr(i + 3, 2));
  if (!dd || !mm || !yy) return std::nullopt;
  return make_date(century_year(*yy), *mm, *dd);
}

// "%y%m%d": exactly six digits.
std::optional<Date> compact_date(std::string_view text) {
  if (text.size() != 6) return std::nullopt;
  auto yy = small_number(text.substr(0, 2)), mm = small_number(text.substr(2, 2)), dd = small_number(text.substr(4, 2));
  if (!yy || !mm || !dd) return std::nullopt;
  return make_date(century_year(*yy), *mm, *dd);
}

// The parts of an option before they are checked.
struct OptionParts {
  std::string underlying;
  bool put = false;
  double strike = 0;
  Date expiry;
};

// AAPL JAN 17 '25 $150 CALL
std::optional<OptionParts> six_words(const std::vector<std::string>& w) {
  auto side = side_word(w[5]);
  if (!side) return std::nullopt;
  std::string_view strike_text = w[4];
  while (!strike_text.empty() && strike_text.front() == '$') strike_text.remove_prefix(1);
  auto strike = decimal_number(strike_text);
  if (!strike) return std::nullopt;
  std::string_view year_text = w[3];
  while (!year_text.empty() && year_text.front() == '\'') year_text.remove_prefix(1);
  std::string year(year_text);
  if (year.size() == 2) year = "20" + year;
  auto month = month_of_name(w[1]);
  if (!month || w[2].size() > 2) return std::nullopt;
  auto day = small_number(w[2]);
  auto y = small_number(year);
  if (!day || !y) return std::nullopt;
  auto expiry = make_date(static_cast<int>(*y), *month, *day);
  if (!expiry) return std::nullopt;
  return OptionParts{w[0], *side, *strike, *expiry};
}

// AAPL 01/17/2025 150 C, or AAPL 17JAN25 150 C
std::optional<OptionParts> four_words(const std::vector<std::string>& w) {
  auto side = side_word(w[3]);
  if (!side) return std::nullopt;
  auto strike = decimal_number(w[2]);
  if (!strike) return std::nullopt;
  auto expiry = month_day_year(w[1]);
  if (!expiry) expiry = day_month_year(w[1]);
  if (!expiry) return std::nullopt;
  return OptionParts{w[0], *side, *strike, *expiry};
}

// AAPL250117C00150000 (or SPY250117P450.5)
std::optional<OptionParts> compact(std::string_view text) {
  std::size_t first_digit = 0;
  while (first_digit < text.size() && !is_digit(text[first_digit])) ++first_digit;
  if (first_digit == text.size() || text.size() - first_digit < 8) return std::nullopt;
  auto expiry = compact_date(text.substr(first_digit, 6));
  if (!expiry) return std::nullopt;
  const char side = text[first_digit + 6];
  if (side != 'C' && side != 'P') return std::nullopt;
  const std::string_view rest = text.substr(first_digit + 7);
  for (char c : rest) {
    if (!is_digit(c) && c != '.') return std::nullopt;
  }
  double strike = 0;
  if (rest.size() == 8 && rest.find('.') == std::string_view::npos) {
    strike = static_cast<double>(std::stoll(std::string(rest))) / 1000.0;
  } else {
    auto read = decimal_number(rest);
    if (!read) return std::nullopt;
    strike = *read;
  }
  return OptionParts{std::string(text.substr(0, first_digit)), side == 'P', strike, *expiry};
}

std::string two_digits(unsigned n) {
  std::string s = std::to_string(n % 100);
  return s.size() == 1 ? "0" + s : s;
}

}  // namespace

std::optional<std::string> futures_root(std::string_view symbol) {
  const std::string s = upper_trimmed(symbol);
  if (s.find_first_of(".=-") != std::string::npos) return std::nullopt;
  if (s.size() < 3 || s.size() > 6) return std::nullopt;
  std::size_t digits = 0;
  while (digits < s.size() && is_digit(s[s.size() - 1 - digits])) ++digits;
  if (digits < 1 || digits > 2 || digits == s.size()) return std::nullopt;
  const std::size_t month_at = s.size() - digits - 1;
  if (kMonthCodes.find(s[month_at]) == std::string_view::npos) return std::nullopt;
  if (month_at < 1 || month_at > 3) return std::nullopt;
  return s.substr(0, month_at);
}

std::optional<std::string> futures_exchange(std::string_view root) {
  for (const RootExchange& e : kExchanges) {
    if (e.root == root) return std::string(e.exchange);
  }
  return std::nullopt;
}

bool is_futures_symbol(std::string_view symbol, std::int64_t price_e6) {
  if (price_e6 > 9999999) return false;
  auto root = futures_root(symbol);
  if (!root) return false;
  for (std::string_view r : kCommissionRoots) {
    if (r == *root) return true;
  }
  return false;
}

bool is_crypto_pair(std::string_view symbol) {
  const std::string s = upper_trimmed(symbol);
  const auto dash = s.find('-');
  if (dash == std::string::npos) return false;
  const std::string_view base = std::string_view(s).substr(0, dash);
  const std::string_view quote = std::string_view(s).substr(dash + 1);
  if (base.size() < 2 || base.size() > 10) return false;
  for (char c : base) {
    if (!is_alpha(c) && !is_digit(c)) return false;
  }
  for (std::string_view q : kPairQuotes) {
    if (q == quote) return true;
  }
  return false;
}

std::optional<std::int64_t> price_after_pr_tag(std::string_view text) {
  const auto tag = text.find("PR:");
  if (tag == std::string_view::npos) return std::nullopt;
  std::size_t i = tag + 3;
  while (i < text.size() && is_space(text[i])) ++i;
  std::size_t j = i;
  while (j < text.size() && (is_digit(text[j]) || text[j] == '.')) ++j;
  auto value = decimal_number(text.substr(i, j - i));
  if (!value || !(*value > 0)) return std::nullopt;
  // A figure below half a millionth rounds to no price at all.
  const std::int64_t price = round_saturating(*value * 1e6);
  if (price <= 0) return std::nullopt;
  return price;
}

std::optional<double> futures_point_value(std::string_view symbol) {
  auto root = futures_root(symbol);
  if (!root) return std::nullopt;
  for (const PointValue& p : kPointValues) {
    if (p.root == *root) return p.value;
  }
  return std::nullopt;
}

std::optional<OptionContract> parse_option_contract(std::string_view text) {
  std::string_view t = ledger::trim_text(text);
  while (!t.empty() && t.front() == '-') t.remove_prefix(1);
  std::string s(t);
  for (char& c : s) c = upper(c);
  std::vector<std::string> words;
  std::string joined;
  for (std::size_t i = 0; i < s.size();) {
    while (i < s.size() && is_space(s[i])) ++i;
    std::size_t j = i;
    while (j < s.size() && !is_space(s[j])) ++j;
    if (j > i) {
      words.emplace_back(s.substr(i, j - i));
      joined += words.back();
    }
    i = j;
  }
  std::optional<OptionParts> parts;
  if (words.size() == 6) parts = six_words(words);
  if (words.size() == 4) parts = four_words(words);
  if (!parts) parts = compact(joined);
  if (!parts) return std::nullopt;
  return make_option_contract(parts->underlying, parts->put, parts->strike, parts->expiry);
}

std::optional<OptionContract> make_option_contract(std::string_view underlying, bool put, double strike,
                                                   Date expiry) {
  if (underlying.empty() || underlying.size() > 6 || !is_alpha(underlying.front())) return std::nullopt;
  for (char c : underlying) {
    if (!is_alpha(c) && !is_digit(c) && c != '.') return std::nullopt;
  }
  if (!(strike > 0) || strike > 1000000) return std::nullopt;
  OptionContract o;
  o.underlying = std::string(underlying);
  o.put = put;
  o.strike_e6 = round_saturating(strike * 1e6);
  // Kept in millionths, a strike under half a millionth would be a contract struck at nothing.
  if (o.strike_e6 <= 0) return std::nullopt;
  o.expiry = expiry;
  std::string thousandths = std::to_string(o.strike_e6 / 1000);
  if (thousandths.size() < 8) thousandths.insert(0, 8 - thousandths.size(), '0');
  o.occ = o.underlying + two_digits(static_cast<unsigned>(static_cast<int>(expiry.year()))) +
          two_digits(static_cast<unsigned>(expiry.month())) + two_digits(static_cast<unsigned>(expiry.day())) +
          (put ? "P" : "C") + thousandths;
  return o;
}

std::int64_t round_saturating(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);  // half away from zero
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::string format_shortest(double value) {
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

}  // namespace tessary::prices
