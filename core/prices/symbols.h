// What a security's symbol says about the instrument: a dated futures contract and its root, the
// point value of that root, and an option contract written in any of the usual forms.
//
// Pure functions of text: no ledger, no state, safe on any thread. None of them fails; text that
// fits no rule answers none. Trimming removes white space at both ends; upper-casing touches the
// ASCII letters only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/money/amounts.h"

namespace tessary::prices {

// An option contract read from a symbol or a description.
struct OptionContract {
  std::string underlying;       // 1 to 6 letters, digits or ".", beginning with a letter
  bool put = false;             // false for a call
  std::int64_t strike_e6 = 0;   // strike times 10^6, above 0 and at most 10^12
  Date expiry;                  // the expiry day
  std::string occ;              // underlying, expiry "%y%m%d", "C"/"P", strike in thousandths (>= 8 digits)
  bool operator==(const OptionContract&) const = default;
};

// The root of a dated futures contract (ESZ5, esz25 -> ES; MESH26 -> MES): the trimmed,
// upper-cased text of 3 to 6 characters without ".", "=" or "-", ending in one or two digits
// after a month code (FGHJKMNQUVXZ) that follows a root of 1 to 3 characters. The root is not
// checked against any list.
std::optional<std::string> futures_root(std::string_view symbol);

// The exchange a futures root trades on in the service's symbols ("ES" -> "CME", "MYM" -> "CBT",
// "SIL" -> "CMX", "MCL" -> "NYM"); none for a root not in the table.
std::optional<std::string> futures_exchange(std::string_view root);

// Whether a price listed for `symbol` is a futures commission rather than a price: below 10
// (`price_e6` at most 9,999,999) for a dated contract of one of the micro and common roots.
bool is_futures_symbol(std::string_view symbol, std::int64_t price_e6);

// The money value of one full point of a contract's price (ES 50, MYM 0.5): the root of
// `symbol` looked up in the table of known roots; none for an unknown root or no root.
std::optional<double> futures_point_value(std::string_view symbol);

// An option in one of three forms: "AAPL JAN 17 '25 $150 CALL", "AAPL 01/17/2025 150 C" (or
// 17JAN25 for the date), or the compact "AAPL250117C00150000" (spaces between its parts
// allowed). Leading "-" are dropped.
std::optional<OptionContract> parse_option_contract(std::string_view text);

// The contract of these parts, or none when the underlying is not 1 to 6 letters, digits or "."
// beginning with a letter, or the strike is not at least half a millionth and at most 1,000,000.
std::optional<OptionContract> make_option_contract(std::string_view underlying, bool put, double strike,
                                                   Date expiry);

// A currency pair such as BTC-USD or eth-eur: 2 to 10 letters or digits, "-", and one of the
// quote currencies USD, EUR, GBP, CAD, AUD, JPY, CHF, ILS, BTC, ETH, USDT, USDC.
bool is_crypto_pair(std::string_view symbol);

// A fill price written into a memo after "PR:" ("FUTURE TRADE PR: 5506.25" -> 5506250000):
// blanks skipped, then the longest run of digits and "."; none unless it reads above 0 in
// millionths.
std::optional<std::int64_t> price_after_pr_tag(std::string_view text);

// A double rounded half away from zero to a 64-bit integer, saturating at the range's ends;
// not-a-number gives 0.
std::int64_t round_saturating(double value);

// The shortest decimal that reads back as the same double, without exponent or trailing ".0"
// (2 -> "2", 4500.25 -> "4500.25"), as memos write figures.
std::string format_shortest(double value);

}  // namespace tessary::prices
