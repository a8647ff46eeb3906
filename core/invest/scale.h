// Fixed-point money of shares and prices, and the price multiplier of a security.
//
// A stored price is not always the money of one unit of quantity: an option is quoted per share
// while a contract covers 100 shares, a Treasury bond per 100 of face value while its quantity
// counts face value. The multiplier (1/1, 100/1 or 1/100) is not stored; it is worked out from
// the security's kind, symbol or name and, where that leaves a choice, from the first priced
// trade of the security: whichever multiplier makes that trade's amount agree with its quantity
// and price.
#pragma once

#include <cstdint>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/invest/securities.h"

namespace tessary::invest {

// A price multiplier: money = quantity x price x numerator / denominator.
struct PriceScale {
  std::int64_t numerator = 1;
  std::int64_t denominator = 1;
  bool operator==(const PriceScale&) const = default;
};

// quantity_e8 x price_e6 x 10^minor / 10^14 in 128 bits, rounded half away from zero, saturated
// to 64 bits.
std::int64_t market_value(std::int64_t quantity_e8, std::int64_t price_e6, std::uint32_t minor_units);
// quantity x numerator / denominator in 128 bits, truncated toward zero, saturated to 64 bits
// (a quantity that the multiplier takes beyond the range gives the range's end).
// REQUIRES: denominator != 0.
std::int64_t scale_quantity(std::int64_t quantity, std::int64_t numerator, std::int64_t denominator);
// Shares multiplied by a split ratio given to nine decimals (10^-9 units), recognising a small
// fraction (1/3 from 0.333333333) before multiplying; the result keeps millionths of a share
// (a multiple of 100 in quantity_e8), rounded half up before truncation toward zero.
std::int64_t scale_by_ratio(std::int64_t quantity_e8, std::int64_t ratio_e9);
// A trade price from before a split, restated in the shares after it: price x held_before /
// held_after in 128 bits, rounded half away from zero, saturated to 64 bits. A price taken from
// a fill is otherwise a price of the old shares, and the holding would count the split as a
// gain. Holdings and the valuation over time both restate their last fill price through it.
// REQUIRES: held_after != 0.
std::int64_t price_after_split(std::int64_t price_e6, std::int64_t held_before_e8, std::int64_t held_after_e8);

// True for a kind of "bond" (trimmed, any case) or a symbol that is a Treasury CUSIP.
bool is_treasury_bond(const Security& security);
// The multiplier of any security: 1/1, 100/1 or 1/100. NotFound "currency {}" for the first
// priced trade's account currency; Db.
Result<PriceScale> price_scale(db::LedgerDb& db, const Security& security);
// The contract size of an option (1 or 100); 1 for anything whose symbol or name is no option.
// NotFound "currency {}"; Db.
Result<std::int64_t> option_price_scale(db::LedgerDb& db, const Security& security);

}  // namespace tessary::invest
