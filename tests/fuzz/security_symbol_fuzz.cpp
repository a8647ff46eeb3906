// Security symbols come from imports and downloads: any text must read as an option, a futures
// contract, a Treasury security or nothing, never crash; an option that reads writes back to a
// standard symbol that reads as the same contract.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/prices/symbols.h"
#include "core/treasury/symbols.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto option = tessary::prices::parse_option_contract(text)) {
    // The standard symbol carries the strike in thousandths with eight digits and ends the
    // underlying at its first digit, with a two-digit year; within those bounds it reads back as the same contract.
    const bool digit_in_underlying = option->underlying.find_first_of("0123456789") != std::string::npos;
    const int year = static_cast<int>(option->expiry.year());  // two digits: 1969 to 2068
    if (!digit_in_underlying && option->strike_e6 % 1000 == 0 && option->strike_e6 < 100000000000 &&
        year >= 1969 && year <= 2068) {
      auto again = tessary::prices::parse_option_contract(option->occ);
      if (!again || *again != *option) std::abort();
    }
  }
  if (auto root = tessary::prices::futures_root(text)) {
    if (root->empty() || root->size() > 3) std::abort();
  }
  (void)tessary::prices::futures_point_value(text);
  // A price read from a memo is a price: above 0.
  if (auto price = tessary::prices::price_after_pr_tag(text)) {
    if (*price <= 0) std::abort();
  }
  // A pair has its "-" between a base and a quote currency.
  if (tessary::prices::is_crypto_pair(text) && text.find('-') == std::string_view::npos) std::abort();
  // Only a dated contract's price can be a commission.
  if (tessary::prices::is_futures_symbol(text, 1) && !tessary::prices::futures_root(text)) std::abort();
  (void)tessary::treasury::parse_treasury_symbol(text);
  return 0;
}
