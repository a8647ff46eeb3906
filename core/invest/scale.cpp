// Multipliers and fixed-point money of invest/scale.h.
#include "core/invest/scale.h"

#include <cassert>
#include <cmath>
#include <limits>
#include <optional>

#include "core/invest/wide.h"
#include "core/ledger/accounts.h"
#include "core/money/amounts.h"
#include "core/prices/symbols.h"
#include "core/treasury/symbols.h"

namespace tessary::invest {

namespace {

using internal::abs128;
using internal::i128;
using internal::pow10;
using internal::saturate;

// The first posting of the security with a quantity, a price and an amount, by date.
struct PricedTrade {
  std::int64_t quantity_e8 = 0;
  std::int64_t price_e6 = 0;
  std::int64_t amount = 0;
  std::string currency;
};

Result<std::optional<PricedTrade>> first_priced_trade(db::LedgerDb& db, const std::string& security_id) {
  return db.query_opt(
      "SELECT po.quantity_e8, po.price_e6, po.amount, a.currency FROM postings po "
      "JOIN accounts a ON a.id = po.account_id WHERE po.security_id = ?1 AND po.quantity_e8 IS NOT NULL "
      "AND po.quantity_e8 <> 0 AND po.price_e6 > 0 AND po.amount <> 0 ORDER BY po.date LIMIT 1",
      [](const db::Statement& row) -> Result<PricedTrade> {
        PricedTrade t;
        ASSIGN_OR_RETURN(t.quantity_e8, row.integer(0));
        ASSIGN_OR_RETURN(t.price_e6, row.integer(1));
        ASSIGN_OR_RETURN(t.amount, row.integer(2));
        ASSIGN_OR_RETURN(t.currency, row.text(3));
        return t;
      },
      security_id);
}

// The trade's |amount| and its value if the multiplier were 1, each raised to at least 1.
struct AmountAndValue {
  double amount = 1;
  double value = 1;
};

Result<AmountAndValue> amount_and_value(db::LedgerDb& db, const PricedTrade& t) {
  ASSIGN_OR_RETURN(std::uint32_t minor, ledger::currency_minor_units(db, t.currency));
  const std::int64_t q = internal::magnitude(t.quantity_e8);
  AmountAndValue out;
  out.amount = std::max(1.0, std::fabs(static_cast<double>(t.amount)));
  out.value = std::max(1.0, static_cast<double>(market_value(q, t.price_e6, minor)));
  return out;
}

bool names_an_option(const Security& s) {
  const bool has_symbol = s.symbol && !ledger::trim_text(*s.symbol).empty();
  if (prices::parse_option_contract(has_symbol ? *s.symbol : s.name)) return true;
  return prices::parse_option_contract(s.name).has_value();
}

}  // namespace

std::int64_t market_value(std::int64_t quantity_e8, std::int64_t price_e6, std::uint32_t minor_units) {
  // quantity x price fits 128 bits for any two 64-bit values; scaling by 10^minor first could not.
  i128 product = static_cast<i128>(quantity_e8) * price_e6;
  i128 divisor = pow10(14);
  if (minor_units <= 14) {
    divisor = pow10(14 - minor_units);
  } else {
    product = static_cast<i128>(saturate(product / pow10(14))) * pow10(minor_units - 14);
    divisor = 1;
  }
  i128 q = product / divisor;
  const i128 r = product % divisor;
  if (abs128(r) * 2 >= divisor) q += product < 0 ? -1 : 1;
  return saturate(q);
}

std::int64_t scale_quantity(std::int64_t quantity, std::int64_t numerator, std::int64_t denominator) {
  assert(denominator != 0);
  return saturate(static_cast<i128>(quantity) * numerator / denominator);
}

std::int64_t scale_by_ratio(std::int64_t quantity_e8, std::int64_t ratio_e9) {
  const i128 r = ratio_e9;
  const i128 billion = 1000000000;
  i128 n = 0;
  i128 divisor = 0;
  for (i128 d = 1; d <= 999; ++d) {
    const i128 candidate = (r * d + 500000000) / billion;
    const i128 back = candidate * billion / d;
    if (abs128(back - r) < 52) {
      n = candidate;
      divisor = d * 100;
      break;
    }
  }
  if (divisor == 0) {
    n = (r * 1000 + 500000000) / billion;
    if (abs128(n * 1000000 - r) < 52) {
      divisor = 100000;
    } else {
      n = r;
      divisor = static_cast<i128>(100000000000LL);
    }
  }
  return saturate(((static_cast<i128>(quantity_e8) * n + divisor / 2) / divisor) * 100);
}

std::int64_t price_after_split(std::int64_t price_e6, std::int64_t held_before_e8, std::int64_t held_after_e8) {
  assert(held_after_e8 != 0);
  const i128 num = static_cast<i128>(price_e6) * held_before_e8;
  const i128 den = held_after_e8;
  const i128 half = abs128(den) / 2;
  // Half away from zero: move the numerator's magnitude by half the divisor before truncating.
  const i128 q = (abs128(num) + half) / abs128(den);
  return saturate((num < 0) != (den < 0) ? -q : q);
}

bool is_treasury_bond(const Security& security) {
  if (security.kind) {
    std::string k(ledger::trim_text(*security.kind));
    for (char& c : k) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (k == "bond") return true;
  }
  if (security.symbol) {
    auto id = treasury::parse_treasury_symbol(*security.symbol);
    if (id && std::holds_alternative<treasury::Cusip>(*id)) return true;
  }
  return false;
}

Result<PriceScale> price_scale(db::LedgerDb& db, const Security& security) {
  if (!is_treasury_bond(security)) {
    ASSIGN_OR_RETURN(std::int64_t contract, option_price_scale(db, security));
    return PriceScale{contract, 1};
  }
  if (security.symbol) {
    auto id = treasury::parse_treasury_symbol(*security.symbol);
    if (id && std::holds_alternative<treasury::IBond>(*id)) return PriceScale{1, 1};
  }
  ASSIGN_OR_RETURN(std::optional<PricedTrade> first, first_priced_trade(db, security.id));
  if (!first) return PriceScale{1, 100};
  ASSIGN_OR_RETURN(AmountAndValue av, amount_and_value(db, *first));
  const double at_one = std::fabs(std::log(av.amount / av.value));
  const double at_hundredth = std::fabs(std::log(av.amount / (av.value / 100)));
  return at_one <= at_hundredth ? PriceScale{1, 1} : PriceScale{1, 100};
}

Result<std::int64_t> option_price_scale(db::LedgerDb& db, const Security& security) {
  if (!names_an_option(security)) return std::int64_t{1};
  ASSIGN_OR_RETURN(std::optional<PricedTrade> first, first_priced_trade(db, security.id));
  if (!first) return std::int64_t{100};
  ASSIGN_OR_RETURN(AmountAndValue av, amount_and_value(db, *first));
  return av.amount / av.value > 10 ? std::int64_t{100} : std::int64_t{1};
}

}  // namespace tessary::invest
