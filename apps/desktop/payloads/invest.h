// The JSON forms of the investment side: securities, the investment entry's input, round trips,
// holdings with their option contracts, and a security's fills for the price chart.
//
// Each record is one field list (payloads/json.h): its keys in order, read and written from it.
#pragma once

#include <cstdint>
#include <vector>

#include "apps/desktop/payloads/json.h"
#include "apps/desktop/payloads/register.h"
#include "core/invest/entry.h"
#include "core/invest/holdings.h"
#include "core/invest/register.h"
#include "core/invest/round_trips.h"
#include "core/invest/securities.h"
#include "core/prices/store.h"
#include "core/prices/symbols.h"

namespace tessary::payloads {

// The result of `holdings`: cash, the holdings, and cash plus the holdings with shares at market
// value, else at cost.
struct HoldingsView {
  std::int64_t cash = 0;                 // minor units of the account's currency
  std::vector<invest::Holding> holdings; // in the valuation's order
  std::int64_t total = 0;                // cash + open holdings' value
};

// Argument "input" of save_invest_transaction.
template <>
struct RecordTraits<invest::InvestInput> {
  static const RecordShape<invest::InvestInput>& shape();
};
// SecurityInfo: each element of `securities`, the result of `rename_security`, the "security" of
// holdings and round trips.
template <>
struct RecordTraits<invest::Security> {
  static const RecordShape<invest::Security>& shape();
};
template <>
struct RecordTraits<prices::OptionContract> {
  static const RecordShape<prices::OptionContract>& shape();
};
template <>
struct RecordTraits<invest::Holding> {
  static const RecordShape<invest::Holding>& shape();
};
template <>
struct RecordTraits<HoldingsView> {
  static const RecordShape<HoldingsView>& shape();
};
template <>
struct RecordTraits<invest::RoundTrip> {
  static const RecordShape<invest::RoundTrip>& shape();
};
template <>
struct RecordTraits<prices::SecurityTrade> {
  static const RecordShape<prices::SecurityTrade>& shape();
};

// ---- the investment register ----

// Argument "filter" of the investment register commands: "from", "to", "query", "status", each
// optional (null or missing = absent).
template <>
struct RecordTraits<invest::InvestFilter> {
  static const RecordShape<invest::InvestFilter>& shape();
};
// The "filter" argument: absent or null reads as a filter with every field absent. A filter that
// does not read (a wrong type, a date that is not one) is the argument error.
Result<invest::InvestFilter> arg_invest_filter(const Args& args);

// One row of invest_register, 17 fields (transaction_id ... flagged); "other" as split_kind_json.
template <>
struct RecordTraits<invest::InvestRegisterRow> {
  static const RecordShape<invest::InvestRegisterRow>& shape();
};
// {"total", "offset", "rows"}, the offset as the page sent it.
template <>
struct RecordTraits<PageAnswer<invest::InvestRegisterPage>> {
  static const RecordShape<PageAnswer<invest::InvestRegisterPage>>& shape();
};

}  // namespace tessary::payloads
