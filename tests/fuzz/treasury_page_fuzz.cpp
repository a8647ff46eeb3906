// TreasuryDirect's answers through their readers: the FedInvest CSV, a form page's token, the
// I bond rates page and a published decimal. Any text is read without failing; the prices kept
// are above 0 under upper-cased keys, the rates page's rates lie in 0 to 9999 hundredths of a
// percent, and a decimal that reads is written back to the same value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/treasury/prices.h"
#include "core/treasury/requests.h"
#include "tests/fuzz/check.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto& [cusip, price] : treasury::parse_fedinvest_csv(text)) {
    fuzz::check(price.price_e6 > 0, "a kept price is above 0");
    for (char c : cusip) fuzz::check(c < 'a' || c > 'z', "a key has no lower-case letter");
  }
  if (auto token = treasury::form_token(text)) {
    fuzz::check(token->find('"') == std::string::npos, "a token stops at the quote");
  }
  if (auto rates = treasury::parse_ibond_rates_page(text)) {
    fuzz::check(rates->fixed_bps >= 0 && rates->fixed_bps <= 9999, "a fixed rate is below one");
    fuzz::check(rates->inflation_bps >= 0 && rates->inflation_bps <= 9999, "an inflation rate is below one");
    fuzz::check(rates->start.ok() && static_cast<unsigned>(rates->start.day()) == 1, "a period starts on a first");
  }
  if (auto value = treasury::parse_decimal_e6(text)) {
    const std::int64_t whole = *value / 1000000;
    const std::int64_t frac = (*value < 0 ? -*value : *value) % 1000000;
    std::string back = (*value < 0 && whole == 0 ? "-" : "") + std::to_string(whole) + ".";
    const std::string digits = std::to_string(frac);
    back += std::string(6 - digits.size(), '0') + digits;
    fuzz::check(treasury::parse_decimal_e6(back) == value, "a decimal reads back as written");
  }
  return 0;
}
