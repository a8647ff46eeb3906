// Treasury symbols of treasury/symbols.h.
#include "core/treasury/symbols.h"

#include <charconv>

namespace tessary::treasury {

namespace {

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A decimal integer with an optional leading sign ("+" only when `allow_minus` is false).
std::optional<long long> read_integer(std::string_view text, bool allow_minus) {
  text = ledger::trim_text(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || (allow_minus && text.front() == '-'))) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 9) return std::nullopt;
  long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return negative ? -n : n;
}

}  // namespace

std::optional<TreasuryId> parse_treasury_symbol(std::string_view symbol) {
  std::string s(ledger::trim_text(symbol));
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (s.size() < 6) return std::nullopt;
  if (s.starts_with("IBOND-") || s.starts_with("IBOND ")) {
    const std::string_view rest = std::string_view(s).substr(6);
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto year = read_integer(rest.substr(0, dash), true);
    auto month = read_integer(rest.substr(dash + 1), false);
    if (!year || !month || *month < 1 || *month > 12 || *year < -32767 || *year > 32767) return std::nullopt;
    const Date first{std::chrono::year{static_cast<int>(*year)}, std::chrono::month{static_cast<unsigned>(*month)},
                     std::chrono::day{1}};
    if (!first.ok()) return std::nullopt;
    return TreasuryId{IBond{first}};
  }
  if (s.size() == 9 && s.starts_with("912")) {
    for (char c : s) {
      if (!is_alnum(c)) return std::nullopt;
    }
    return TreasuryId{Cusip{s}};
  }
  return std::nullopt;
}

}  // namespace tessary::treasury
