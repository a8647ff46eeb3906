// Statement recognition; see statements/recognise.h.
//
// Two lower-case forms of the text are used: the full Unicode form for the issuer and the
// statement words, and the ASCII form (only A to Z changed) wherever byte positions must stay
// those of the text: endings, dates, periods and closing phrases. Positions are byte offsets.
#include "core/connect/stmtfile/recognise.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>

#include "core/base/ordering.h"
#include "core/connect/statements/folder.h"

namespace tessary::connect::stmtfile {

namespace {

// ---------------------------------------------------------------- word lists

constexpr std::array<std::string_view, 11> kEndingPhrases = {
    "account number ending in", "account ending in", "ending in", "account number:", "account number",
    "account #", "account no", "acct #", "card ending in", "accountu", "account u"};

constexpr std::array<std::string_view, 9> kPeriodPhrases = {
    "billing period", "statement period", "opening/closing date", "opening/closing", "for the period",
    "period:", "statement for", "activity statement", " to "};

constexpr std::array<std::string_view, 5> kClosingPhrases = {
    "statement closing date", "closing date", "statement date", "new balance as of", "as of"};

constexpr std::array<std::string_view, 4> kStatementWords = {"statement", "billing period", "beginning balance",
                                                             "new balance"};

constexpr std::array<std::string_view, 12> kMonths = {"january", "february", "march",     "april",
                                                      "may",     "june",     "july",      "august",
                                                      "september", "october", "november", "december"};
constexpr std::array<std::string_view, 12> kCapitalMonths = {"January", "February", "March",     "April",
                                                             "May",     "June",     "July",      "August",
                                                             "September", "October", "November", "December"};

constexpr std::string_view kEnDash = "\xE2\x80\x93";

// ---------------------------------------------------------------- text helpers

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decodes the character at `at`; U+FFFD for a broken sequence (whose length is then 1).
UChar32 next_char(std::string_view s, std::size_t& at) {
  std::int32_t i = static_cast<std::int32_t>(at);
  const auto n = static_cast<std::int32_t>(s.size());
  UChar32 c;
  U8_NEXT(s.data(), i, n, c);
  at = static_cast<std::size_t>(i);
  return c < 0 ? 0xFFFD : c;
}

UChar32 prev_char(std::string_view s, std::size_t& at) {
  std::int32_t i = static_cast<std::int32_t>(at);
  UChar32 c;
  U8_PREV(s.data(), 0, i, c);
  at = static_cast<std::size_t>(i);
  return c < 0 ? 0xFFFD : c;
}

bool is_alphabetic(UChar32 c) {
  return (c < 0x80 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) || u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

std::string_view trim_white(std::string_view s) {
  while (!s.empty()) {
    std::size_t at = 0;
    if (!u_isUWhiteSpace(next_char(s, at))) break;
    s.remove_prefix(at);
  }
  while (!s.empty()) {
    std::size_t at = s.size();
    if (!u_isUWhiteSpace(prev_char(s, at))) break;
    s.remove_suffix(s.size() - at);
  }
  return s;
}

std::string_view trim_non_alphabetic(std::string_view s) {
  while (!s.empty()) {
    std::size_t at = 0;
    if (is_alphabetic(next_char(s, at))) break;
    s.remove_prefix(at);
  }
  while (!s.empty()) {
    std::size_t at = s.size();
    if (is_alphabetic(prev_char(s, at))) break;
    s.remove_suffix(s.size() - at);
  }
  return s;
}

std::string_view trim_non_digits(std::string_view s) {
  while (!s.empty() && !is_digit(s.front())) s.remove_prefix(1);
  while (!s.empty() && !is_digit(s.back())) s.remove_suffix(1);
  return s;
}

// A run of ASCII digits as a number no larger than `most`; nothing when it is empty, holds
// anything else or is larger (however many digits it has).
std::optional<std::int64_t> whole_number(std::string_view digits, std::int64_t most) {
  if (digits.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > most) return std::nullopt;
  }
  return value;
}

// ---------------------------------------------------------------- dates

struct FoundDate {
  std::size_t pos = 0;  // byte offset in the text
  int year = 0, month = 0, day = 0;
  std::int64_t days() const {  // days since 1970-01-01 (proleptic Gregorian)
    const int y = month <= 2 ? year - 1 : year;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
  }
  bool operator<(const FoundDate& o) const { return days() < o.days(); }
};

bool is_calendar_date(std::int64_t y, std::int64_t m, std::int64_t d) {
  if (y < 0 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= (m == 2 && leap ? 29 : kDays[m - 1]);
}

std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }
std::string four(int v) {
  std::string s = std::to_string(v);
  return std::string(s.size() < 4 ? 4 - s.size() : 0, '0') + s;
}
std::string day_text(const FoundDate& d) { return four(d.year) + "-" + two(d.month) + "-" + two(d.day); }

void numeric_dates(std::string_view text, std::vector<FoundDate>& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && (is_digit(text[i]) || text[i] == '/')) ++i;
    const std::string_view run = text.substr(start, i - start);
    if (std::count(run.begin(), run.end(), '/') != 2) continue;
    const std::size_t a = run.find('/');
    const std::size_t b = run.find('/', a + 1);
    const auto month = whole_number(run.substr(0, a), 99);
    const auto day = whole_number(run.substr(a + 1, b - a - 1), 99);
    const std::string_view year_text = run.substr(b + 1);
    auto year = whole_number(year_text, 99999);
    if (!month || !day || !year) continue;
    if (year_text.size() == 2) *year += 2000;
    if (!is_calendar_date(*year, *month, *day)) continue;
    out.push_back({start, static_cast<int>(*year), static_cast<int>(*month), static_cast<int>(*day)});
  }
}

struct Word {
  std::string_view text;
  std::size_t pos;
};

std::vector<Word> split_words(std::string_view text) {
  std::vector<Word> words;
  std::size_t at = 0;
  std::size_t start = std::string_view::npos;
  while (at < text.size()) {
    const std::size_t here = at;
    const UChar32 c = next_char(text, at);
    if (u_isUWhiteSpace(c)) {
      if (start != std::string_view::npos) words.push_back({text.substr(start, here - start), start});
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = here;
    }
  }
  if (start != std::string_view::npos) words.push_back({text.substr(start), start});
  return words;
}

// The month a word names (1 to 12) and how far into the word the name starts; nothing otherwise.
std::optional<std::pair<int, std::size_t>> word_month(std::string_view word) {
  const std::string_view trimmed = trim_non_alphabetic(word);
  const std::string lower = ordering::lowercase_key(trimmed);
  if (lower.size() >= 3 && lower.size() <= 9) {
    for (std::size_t m = 0; m < kMonths.size(); ++m) {
      if (kMonths[m].substr(0, lower.size()) == lower) return std::make_pair(static_cast<int>(m + 1), std::size_t{0});
    }
  }
  // A month name glued to the word before it, as in "DateJanuary".
  for (std::size_t m = 0; m < kCapitalMonths.size(); ++m) {
    const std::string_view name = kCapitalMonths[m];
    if (trimmed.size() <= name.size() || trimmed.substr(trimmed.size() - name.size()) != name) continue;
    std::size_t before = trimmed.size() - name.size();
    if (!u_hasBinaryProperty(prev_char(trimmed, before), UCHAR_LOWERCASE)) continue;
    return std::make_pair(static_cast<int>(m + 1), word.find(name));
  }
  return std::nullopt;
}

void word_dates(std::string_view text, std::vector<FoundDate>& out) {
  const std::vector<Word> words = split_words(text);
  for (std::size_t i = 0; i + 2 < words.size(); ++i) {
    const auto month = word_month(words[i].text);
    if (!month) continue;
    const auto day = whole_number(trim_non_digits(words[i + 1].text), 99);
    const auto year = whole_number(trim_non_digits(words[i + 2].text), 9999);
    if (!day || !year || *year < 1900 || *year > 2099) continue;
    if (!is_calendar_date(*year, month->first, *day)) continue;
    out.push_back({words[i].pos + month->second, static_cast<int>(*year), month->first, static_cast<int>(*day)});
  }
}

std::vector<FoundDate> find_dates(std::string_view text) {
  std::vector<FoundDate> dates;
  numeric_dates(text, dates);
  word_dates(text, dates);
  std::stable_sort(dates.begin(), dates.end(), [](const FoundDate& a, const FoundDate& b) {
    if (a.pos != b.pos) return a.pos < b.pos;
    return a.days() < b.days();
  });
  return dates;
}

bool contains_any(std::string_view text, const auto& phrases) {
  return std::any_of(std::begin(phrases), std::end(phrases),
                     [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

// ---------------------------------------------------------------- file names

bool counts_as_year(std::string_view digits) {
  const auto y = whole_number(digits, 9999);
  return y && *y >= 1990 && *y <= 2099;
}
bool counts_as_month(std::string_view digits) {
  const auto m = whole_number(digits, 99);
  return m && *m >= 1 && *m <= 12;
}
std::string month_text(std::string_view year, std::string_view month) {
  return std::string(year) + "-" + two(static_cast<int>(*whole_number(month, 99)));
}

}  // namespace

// ---------------------------------------------------------------- parts

IssuerDomains issuer_domains() {
  auto setting = [](const char* env, const char* built_in) {
    const char* v = std::getenv(env);
    return std::string(v != nullptr && *v != '\0' ? v : built_in);
  };
  return {setting("TESSARY_SCHWAB_DOMAIN", "schwab.com"), setting("TESSARY_CHASE_DOMAIN", "chase.com"),
          setting("TESSARY_USBANK_DOMAIN", "usbank.com")};
}

std::optional<std::string> find_issuer(std::string_view text, const IssuerDomains& domains) {
  const std::string lower = ordering::lowercase_key(text);
  const std::pair<std::string_view, std::string_view> table[] = {
      {"bank of america", "Bank of America"}, {"charles schwab", "Schwab"}, {domains.schwab, "Schwab"},
      {"merrill", "Merrill"}, {"citicards", "Citi"}, {"citibank", "Citi"}, {"citi\xC2\xAE", "Citi"},
      {"jpmorgan chase", "Chase"}, {domains.chase, "Chase"}, {"american express", "American Express"},
      {"capital one", "Capital One"}, {"discover", "Discover"}, {"wells fargo", "Wells Fargo"},
      {"u.s. bank", "US Bank"}, {domains.us_bank, "US Bank"}, {"isracard", "Isracard"},
      {"interactive brokers", "Interactive Brokers"}};
  std::optional<std::string> best;
  std::size_t best_at = std::string::npos;
  for (const auto& [phrase, display] : table) {
    if (phrase.empty()) continue;  // an emptied setting names no issuer
    const std::size_t at = lower.find(phrase);
    if (at != std::string::npos && at < best_at) {
      best_at = at;
      best = std::string(display);
    }
  }
  return best;
}

std::vector<std::string> find_masks(std::string_view text) {
  const std::string lower = ascii_lower(text);
  struct Tally {
    std::size_t count = 0;
    std::size_t first = 0;  // offset just after the occurrence that first gave the ending
    std::size_t order = 0;  // when it was first given
  };
  std::map<std::string, Tally> tally;
  for (std::string_view phrase : kEndingPhrases) {
    std::size_t from = 0;
    while (true) {
      const std::size_t at = lower.find(phrase, from);
      if (at == std::string::npos) break;
      const std::size_t after = at + phrase.size();
      from = after;
      // The window is 40 characters; any character beyond ASCII ends the walk, so bytes will do.
      const std::string_view window = std::string_view(lower).substr(after, 40);
      std::string digits;
      for (char c : window) {
        if (is_digit(c)) {
          digits += c;
          continue;
        }
        const bool separator = c == '\n' || c == '\r' || c == ' ' || c == '*' || c == '-' || c == '.' ||
                               c == ':' || c == 'x';
        if (!separator) break;
        if (digits.size() >= 4 && c != ' ' && c != '-') break;
      }
      if (digits.size() < 4) continue;
      const std::string ending = digits.substr(digits.size() - 4);
      auto [it, fresh] = tally.try_emplace(ending);
      if (fresh) {
        it->second.first = after;
        it->second.order = tally.size();
      }
      ++it->second.count;
    }
  }
  std::vector<std::pair<std::string, Tally>> rows(tally.begin(), tally.end());
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    if (a.second.count != b.second.count) return a.second.count > b.second.count;
    if (a.second.first != b.second.first) return a.second.first < b.second.first;
    return a.second.order < b.second.order;
  });
  std::vector<std::string> out;
  for (auto& row : rows) out.push_back(row.first);
  return out;
}

ClosingDay find_closing_day(std::string_view text) {
  const std::string lower = ascii_lower(text);
  const std::string_view low(lower);
  const std::vector<FoundDate> dates = find_dates(text);

  std::vector<FoundDate> all, strong;
  for (std::size_t i = 0; i + 1 < dates.size(); ++i) {
    const FoundDate& a = dates[i];
    const FoundDate& b = dates[i + 1];
    if (!(a < b) || b.pos <= a.pos || b.pos - a.pos > 39 || b.days() - a.days() > 62) continue;
    const std::string_view between = low.substr(a.pos, b.pos - a.pos);
    if (between.find(" to ") == std::string_view::npos && between.find('-') == std::string_view::npos &&
        between.find("through") == std::string_view::npos && between.find(kEnDash) == std::string_view::npos) {
      continue;
    }
    all.push_back(b);
    std::size_t from = a.pos >= 60 ? a.pos - 60 : 0;
    while (from > 0 && (static_cast<unsigned char>(low[from]) & 0xC0) == 0x80) --from;  // whole characters
    const std::string_view before = low.substr(from, a.pos - from);
    if (contains_any(before, kPeriodPhrases) || between.find(" to ") != std::string_view::npos) strong.push_back(b);
  }
  if (!strong.empty()) {
    std::set<std::pair<int, int>> months;
    for (const FoundDate& d : all) months.insert({d.year, d.month});
    const FoundDate last = *std::max_element(strong.begin(), strong.end());
    return {day_text(last), static_cast<std::uint32_t>(std::max<std::size_t>(months.size(), 1))};
  }
  for (std::string_view phrase : kClosingPhrases) {
    std::vector<FoundDate> collected;
    std::size_t from = 0;
    while (true) {
      const std::size_t at = low.find(phrase, from);
      if (at == std::string_view::npos) break;
      const std::size_t end = at + phrase.size();
      from = end;
      for (const FoundDate& d : dates) {
        if (d.pos >= end && d.pos < end + 30) {
          collected.push_back(d);
          break;
        }
      }
    }
    if (!collected.empty()) return {day_text(*std::max_element(collected.begin(), collected.end())), 1};
  }
  return {};
}

std::optional<std::string> month_from_file_name(std::string_view name) {
  const std::string lower = ordering::lowercase_key(name);
  std::vector<std::string_view> groups;
  for (std::size_t i = 0; i < lower.size();) {
    if (!is_digit(lower[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < lower.size() && is_digit(lower[i])) ++i;
    groups.push_back(std::string_view(lower).substr(start, i - start));
  }
  // 1: month, day and a four-digit year, as in 03-15-2024.
  for (std::size_t i = 0; i + 2 < groups.size(); ++i) {
    const auto m = groups[i], d = groups[i + 1], y = groups[i + 2];
    if (m.size() <= 2 && d.size() <= 2 && y.size() == 4 && counts_as_year(y) && counts_as_month(m)) {
      return month_text(y, m);
    }
  }
  // 2: 202403 or 20240315.
  for (std::string_view g : groups) {
    if ((g.size() == 6 || g.size() == 8) && counts_as_year(g.substr(0, 4)) && counts_as_month(g.substr(4, 2))) {
      return month_text(g.substr(0, 4), g.substr(4, 2));
    }
  }
  // 3: 2024-03, 2024/03, 2024\03 or 2024_03 anywhere.
  for (std::size_t i = 0; i + 7 <= lower.size(); ++i) {
    const std::string_view s = std::string_view(lower).substr(i, 7);
    const bool shape = is_digit(s[0]) && is_digit(s[1]) && is_digit(s[2]) && is_digit(s[3]) &&
                       (s[4] == '-' || s[4] == '/' || s[4] == '\\' || s[4] == '_') && is_digit(s[5]) && is_digit(s[6]);
    if (shape && counts_as_year(s.substr(0, 4)) && counts_as_month(s.substr(5, 2))) {
      return month_text(s.substr(0, 4), s.substr(5, 2));
    }
  }
  // 4: a month name followed, somewhere after, by a year.
  for (std::size_t m = 0; m < kMonths.size(); ++m) {
    const std::size_t at = lower.find(kMonths[m]);
    if (at == std::string::npos) continue;
    std::string year;
    for (std::size_t i = at + kMonths[m].size(); i < lower.size() && year.size() < 4; ++i) {
      if (is_digit(lower[i])) year += lower[i];
    }
    if (year.size() == 4 && counts_as_year(year)) return year + "-" + two(static_cast<int>(m + 1));
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- the whole file

StatementInspection inspect_extracted(std::string_view name, const std::vector<std::uint8_t>& bytes,
                                      const std::optional<std::string>& text, const IssuerDomains& domains) {
  StatementInspection r;
  r.name = std::string(trim_white(name));
  r.size = bytes.size();
  r.sha256 = statements::digest_text(bytes);
  if (!text) {
    r.notes.push_back("no readable text (a scan, or not a PDF)");
    if (auto month = month_from_file_name(name)) {
      r.period = std::move(month);
      r.notes.push_back("month taken from the file name");
    }
    return r;
  }
  std::size_t chars = 0;
  for (std::size_t at = 0; at < text->size(); ++chars) next_char(*text, at);
  r.text_chars = chars;

  r.bank = find_issuer(*text, domains);
  r.masks = find_masks(*text);
  const ClosingDay closing = find_closing_day(*text);
  bool month_from_name = false;
  if (closing.day) {
    r.period = closing.day->substr(0, 7);
    r.period_end = closing.day;
    r.periods_seen = closing.periods_seen;
  } else if (auto month = month_from_file_name(name)) {
    r.period = std::move(month);
    month_from_name = true;
  }
  r.looks_like_statement = !r.masks.empty() && contains_any(ordering::lowercase_key(*text), kStatementWords);

  if (month_from_name) r.notes.push_back("month taken from the file name");
  if (r.periods_seen > 1) {
    r.notes.push_back("holds " + std::to_string(r.periods_seen) + " statement periods; filed under the last");
  }
  if (r.masks.empty()) {
    r.notes.push_back("no account number found in it: pick the account");
  } else if (!r.looks_like_statement) {
    r.notes.push_back("no statement wording found in it (statement, balance): check it is one");
  }
  if (!r.period) r.notes.push_back("no month found in it or its name: type the month");
  return r;
}

StatementInspection inspect_text(std::string_view name, const std::vector<std::uint8_t>& bytes,
                                 const PdfTextHelper& helper) {
  return inspect_extracted(name, bytes, extract_pdf_text(bytes, helper), issuer_domains());
}

StatementInspection unreadable_inspection(std::string_view name, const std::vector<std::uint8_t>& bytes) {
  StatementInspection r;
  r.name = std::string(name);
  r.size = bytes.size();
  r.sha256 = statements::digest_text(bytes);
  r.notes.push_back("could not read this file");
  return r;
}

}  // namespace tessary::connect::stmtfile
