// The JSON forms of the price commands' answers: PriceUpdate (one per security of an update
// run), PricePoint (a stored or fetched day's price), HistoryFetchResult (what a fetched history
// stored) and QuoteHistory (a fetched history shown without storing).
//
// Each record is one field list (payloads/json.h): its keys in order, written from it.
#pragma once

#include "apps/desktop/payloads/json.h"
#include "core/prices/quotes.h"
#include "core/prices/store.h"
#include "core/prices/update.h"

namespace tessary::payloads {

template <>
struct RecordTraits<prices::PriceUpdate> {
  static const RecordShape<prices::PriceUpdate>& shape();
};
template <>
struct RecordTraits<prices::PricePoint> {
  static const RecordShape<prices::PricePoint>& shape();
};
// HistoryFetchResult.
template <>
struct RecordTraits<prices::StoredHistory> {
  static const RecordShape<prices::StoredHistory>& shape();
};
// QuoteHistory.
template <>
struct RecordTraits<prices::FetchedHistory> {
  static const RecordShape<prices::FetchedHistory>& shape();
};

}  // namespace tessary::payloads
