// Exchange-rate records of payloads/rates.h.
#include "apps/desktop/payloads/rates.h"

namespace tessary::payloads {

const RecordShape<rates::RateUpdate>& RecordTraits<rates::RateUpdate>::shape() {
  using U = rates::RateUpdate;
  static const RecordShape<U> s{
      "RateUpdate",
      {field("currency", &U::currency), field("from", &U::from), field("to", &U::to), field("days_added", &U::days_added),
       field("source", &U::source), field("backfilled", &U::backfilled), field("error", &U::error)}};
  return s;
}

const RecordShape<rates::RevalueSummary>& RecordTraits<rates::RevalueSummary>::shape() {
  using S = rates::RevalueSummary;
  static const RecordShape<S> s{"RevalueSummary",
                                {field("postings_valued", &S::postings_valued),
                                 field("transactions_touched", &S::transactions_touched),
                                 field("missing_rate", &S::missing_rate)}};
  return s;
}

}  // namespace tessary::payloads
