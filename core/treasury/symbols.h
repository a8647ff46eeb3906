// US Treasury symbols: a savings I bond written "IBOND-2026-11" (or with a space after IBOND),
// and a marketable Treasury security named by its CUSIP (nine letters or digits from "912").
// Pure; never fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/money/amounts.h"

namespace tessary::treasury {

// An I bond, known by its issue month.
struct IBond {
  Date issued;  // the first day of the issue month
};
// A marketable Treasury security.
struct Cusip {
  std::string cusip;  // nine characters, ASCII letters upper-cased
};
using TreasuryId = std::variant<IBond, Cusip>;

// The Treasury security a symbol names, or none.
std::optional<TreasuryId> parse_treasury_symbol(std::string_view symbol);

}  // namespace tessary::treasury
