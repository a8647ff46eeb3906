// Price records of payloads/prices.h.
#include "apps/desktop/payloads/prices.h"

namespace tessary::payloads {

const RecordShape<prices::PriceUpdate>& RecordTraits<prices::PriceUpdate>::shape() {
  using U = prices::PriceUpdate;
  static const RecordShape<U> s{"PriceUpdate",
                                {field("security", &U::security), field("symbol", &U::symbol),
                                 field("price_e6", &U::price_e6), field("date", &U::date), field("error", &U::error)}};
  return s;
}

const RecordShape<prices::PricePoint>& RecordTraits<prices::PricePoint>::shape() {
  using P = prices::PricePoint;
  static const RecordShape<P> s{"PricePoint", {field("date", &P::date), field("price_e6", &P::price_e6)}};
  return s;
}

const RecordShape<prices::StoredHistory>& RecordTraits<prices::StoredHistory>::shape() {
  using H = prices::StoredHistory;
  static const RecordShape<H> s{
      "HistoryFetchResult", {field("symbol", &H::symbol), field("count", &H::count), field("proxy", &H::proxy)}};
  return s;
}

const RecordShape<prices::FetchedHistory>& RecordTraits<prices::FetchedHistory>::shape() {
  using H = prices::FetchedHistory;
  static const RecordShape<H> s{
      "QuoteHistory", {field("symbol", &H::symbol), field("proxy", &H::proxy), field("points", &H::points)}};
  return s;
}

}  // namespace tessary::payloads
