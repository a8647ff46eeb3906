// Field lists of payloads/bankfiles.h.
#include "apps/desktop/payloads/bankfiles.h"

namespace tessary::payloads {

const RecordShape<connect::ofx::OfxAccountResult>& RecordTraits<connect::ofx::OfxAccountResult>::shape() {
  using R = connect::ofx::OfxAccountResult;
  static const RecordShape<R> kShape{
      "OfxAccountResult",
      {field("source_account_id", &R::source_account_id), field("institution", &R::institution),
       field("mask", &R::mask), field("kind", &R::kind), field("currency", &R::currency),
       field("account_id", &R::account_id), field("account_name", &R::account_name), field("start", &R::start),
       field("end", &R::end), field("transactions", &R::transactions), field("added", &R::added),
       field("cleared", &R::cleared), field("already", &R::already), field("removed", &R::removed)}};
  return kShape;
}

const RecordShape<OfxImportResult>& RecordTraits<OfxImportResult>::shape() {
  static const RecordShape<OfxImportResult> kShape{"OfxImportResult", {field("accounts", &OfxImportResult::accounts)}};
  return kShape;
}

}  // namespace tessary::payloads
