// The JSON forms of the exchange-rate commands' answers: RateUpdate (one per foreign currency of
// a download) and RevalueSummary (what the revaluation after it did). RateQuote is in
// payloads/ledger.h beside LedgerInfo, which carries it too.
//
// Each record is one field list (payloads/json.h): its keys in order, written from it.
#pragma once

#include "apps/desktop/payloads/json.h"
#include "core/rates/download.h"
#include "core/rates/exchange.h"

namespace tessary::payloads {

template <>
struct RecordTraits<rates::RateUpdate> {
  static const RecordShape<rates::RateUpdate>& shape();
};
template <>
struct RecordTraits<rates::RevalueSummary> {
  static const RecordShape<rates::RevalueSummary>& shape();
};

}  // namespace tessary::payloads
