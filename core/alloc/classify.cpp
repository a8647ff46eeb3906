// Security classification; see alloc/classify.h.
#include "core/alloc/classify.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/prices/symbols.h"

namespace tessary::alloc {

namespace {

// Kinds whose instruments count as stocks whatever their name says.
constexpr std::array<std::string_view, 6> kDerivativeKinds = {"future", "option", "derivative", "warrant",
                                                              "crypto", "commodity"};
constexpr std::array<std::string_view, 5> kTargetDateWords = {"target", "retirement", "freedom", "lifepath",
                                                              "smartretirement"};
constexpr std::array<std::string_view, 18> kBondWords = {
    "bond", "bonds", "treasury", "treasuries", "tips", "muni", "municipal", "govt", "government",
    "aggregate", "tbill", "note", "notes", "cd", "gnma", "mortgage", "credit", "yield"};
// Widely held bond funds and ETFs whose names need not say "bond".
constexpr std::array<std::string_view, 59> kBondTickers = {
    "BND",   "AGG",   "BNDX",  "BNDW",  "TLT",   "IEF",   "SHY",   "VGIT",  "VGSH",  "VGLT",  "VCIT",  "VCSH",
    "VCLT",  "LQD",   "HYG",   "JNK",   "TIP",   "VTIP",  "SCHZ",  "SCHP",  "SCHO",  "SCHR",  "BSV",   "BIV",
    "BLV",   "MUB",   "VTEB",  "GOVT",  "IUSB",  "SPTL",  "SPTS",  "EDV",   "ZROZ",  "BIL",   "SGOV",  "VBTLX",
    "VBMFX", "VBILX", "VBIRX", "VBLTX", "VFIIX", "VWEHX", "VWESX", "VFICX", "FXNAX", "FBNDX", "FTBFX", "PTTRX",
    "PTTAX", "PIMIX", "DODIX", "SWAGX", "SWLBX", "VUSTX", "VFITX", "VSGBX", "VWITX", "VWLTX", "VMLTX"};

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The pieces of `text` between characters that are neither letters nor digits; a byte that is
// not UTF-8 cuts too.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::int32_t n = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  std::int32_t start = -1;
  while (i < n) {
    const std::int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(data, i, n, c);
    const bool word_char = c >= 0 && (u_isalpha(c) || u_isdigit(c));
    if (word_char && start < 0) start = at;
    if (!word_char && start >= 0) {
      out.push_back(text.substr(start, at - start));
      start = -1;
    }
  }
  if (start >= 0) out.push_back(text.substr(start));
  return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

template <std::size_t N>
bool has_any_word(std::string_view text, const std::array<std::string_view, N>& list) {
  return std::any_of(list.begin(), list.end(), [&](std::string_view w) { return has_word(text, w); });
}

bool is_ascii_letters(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// A dated futures contract of one of the known roots.
bool is_known_future(std::string_view sym) {
  auto root = prices::futures_root(sym);
  return root && prices::futures_point_value(sym).has_value();
}

Mix blend(std::int64_t stocks_bps) { return Mix{stocks_bps, 10000 - stocks_bps, 0, 0}; }

}  // namespace

bool has_word(std::string_view text, std::string_view word) {
  for (std::string_view piece : words(text)) {
    if (piece == word) return true;
  }
  return false;
}

std::optional<int> find_target_year(std::string_view text) {
  for (std::string_view piece : words(text)) {
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    // Leading zeros do not change the value ("02040" is 2040); what is left past four digits is
    // beyond any target year, however long the run.
    const std::size_t first = std::min(piece.find_first_not_of('0'), piece.size());
    const std::string_view digits = piece.substr(first);
    if (digits.size() != 4) continue;
    const int year = std::stoi(std::string(digits));
    if (year >= 2000 && year <= 2075 && year % 5 == 0) return year;
  }
  return std::nullopt;
}

Mix glide_path_mix(int target_year, const Date& today) {
  const int y = target_year - static_cast<int>(today.year());
  int pct = 0;
  if (y > 24) {
    pct = 90;
  } else if (y >= 0) {
    pct = 50 + y * 40 / 25;
  } else {
    pct = std::max(30, 50 - (-y * 20 / 7));
  }
  return blend(pct * 100);
}

Mix classify_security(const std::optional<std::string_view>& kind, std::string_view name,
                      const std::optional<std::string_view>& symbol, const Date& today) {
  const std::string k = ascii_lower(trim(kind.value_or("")));
  const std::string_view trimmed_name = trim(name);
  const std::string n = ascii_lower(trimmed_name);
  std::string s = ascii_upper(trim(symbol.value_or("")));
  if (s.empty() && trimmed_name.size() >= 3 && trimmed_name.size() <= 5 && is_ascii_letters(trimmed_name)) {
    s = ascii_upper(trimmed_name);  // a name such as "vti" serves as the symbol
  }
  const std::string_view sym = s.empty() ? name : std::string_view(s);

  // Contracts, dated options and crypto: priced like stocks, and most volatile of all.
  if (is_known_future(sym)) return kAllStocks;
  if (prices::parse_option_contract(sym)) return kAllStocks;
  if (prices::parse_option_contract(name)) return kAllStocks;
  if (prices::is_crypto_pair(sym)) return kAllStocks;
  if (has_word(n, "bitcoin") || has_word(n, "ethereum")) return kAllStocks;
  for (std::string_view d : kDerivativeKinds) {
    if (contains(k, d)) return kAllStocks;
  }
  // Cash and money-market funds.
  if (k == "cash") return kAllCash;
  if (contains(n, "money market") || contains(n, "money mkt")) return kAllCash;
  if (s.size() == 5 && s[3] == 'X' && s[4] == 'X') return kAllCash;
  if (has_word(n, "cash")) return kAllCash;
  // Funds that hold both.
  if (auto year = find_target_year(n); year && has_any_word(n, kTargetDateWords)) {
    return glide_path_mix(*year, today);
  }
  if (has_word(n, "balanced") || has_word(n, "moderate")) return blend(6000);
  if (has_word(n, "wellington")) return blend(6500);
  if (has_word(n, "wellesley") || has_word(n, "conservative")) return blend(3500);
  if (has_word(n, "growth") && has_word(n, "income") && has_word(n, "fund") && !has_word(n, "equity")) {
    return blend(7000);
  }
  // Bonds.
  if (std::find(kBondTickers.begin(), kBondTickers.end(), s) != kBondTickers.end()) return kAllBonds;
  if (contains(k, "bond") || contains(k, "fixed income") || k == "cd") return kAllBonds;
  if (contains(n, "fixed income") || contains(n, "t-bill") || contains(n, "income fund")) return kAllBonds;
  if (has_any_word(n, kBondWords)) return kAllBonds;
  return kAllStocks;
}

}  // namespace tessary::alloc
