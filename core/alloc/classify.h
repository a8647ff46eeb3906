// Guessing what a security is made of when the user has not said: a fixed chain of tests on its
// kind, name and symbol (futures, options and crypto count as stocks; money-market funds as cash;
// target-date funds follow a glide path; balanced funds blend; bond funds and bond words count as
// bonds) where the first test that applies decides and anything else is all stocks.
//
// Pure functions of text and a date: no ledger, safe on any thread. Words are cut at every
// character that is neither a Unicode letter nor a Unicode digit.
#pragma once

#include <optional>
#include <string_view>

#include "core/alloc/settings.h"
#include "core/money/amounts.h"

namespace tessary::alloc {

// The mix guessed from a security's kind, name and symbol on `today` (which places a target-date
// fund on its glide path). Never a share of other.
Mix classify_security(const std::optional<std::string_view>& kind, std::string_view name,
                      const std::optional<std::string_view>& symbol, const Date& today);

// Whether one of the pieces of `text`, cut at every character that is no letter or digit,
// equals `word` exactly.
bool has_word(std::string_view text, std::string_view word);

// The first piece of `text` made of digits only whose value is 2000 to 2075 and a multiple of 5.
std::optional<int> find_target_year(std::string_view text);

// The stock and bond split of a target-date fund: 90 % stocks 25 or more years out, falling to
// 50 % in the target year, then by 20 points every 7 years after it down to 30 %.
Mix glide_path_mix(int target_year, const Date& today);

}  // namespace tessary::alloc
