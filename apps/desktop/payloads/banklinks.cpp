#include "apps/desktop/payloads/banklinks.h"

namespace tessary::payloads {

const RecordShape<connect::SyncItemResult>& RecordTraits<connect::SyncItemResult>::shape() {
  using S = connect::SyncItemResult;
  static const RecordShape<S> s{
      "SyncItemResult",
      {field("label", &S::label), field("added", &S::added), field("already", &S::already),
       field("older", &S::older), field("unmapped", &S::unmapped), field("pending_at_bank", &S::pending_at_bank),
       field("error", &S::error), field("needs_relink", &S::needs_relink), field("error_code", &S::error_code),
       field("notice", &S::notice)}};
  return s;
}

const RecordShape<connect::transfer::ConnectionSummary>& RecordTraits<connect::transfer::ConnectionSummary>::shape() {
  using C = connect::transfer::ConnectionSummary;
  static const RecordShape<C> s{"ConnectionSummary",
                                {field("links", &C::links), field("has_keys", &C::has_keys),
                                 field("has_ibkr", &C::has_ibkr), field("added", &C::added)}};
  return s;
}

Json write_sync_result(const connect::SyncItemResult& result) { return write_record(result); }

Result<std::string> write_sync_results(const connect::SyncItemResult& result) {
  return write(write_sync_result(result));
}

Result<std::string> write_connection_summary(const connect::transfer::ConnectionSummary& summary) {
  return write(write_record(summary));
}

Result<std::string> write_text_list(const std::vector<std::string>& texts) {
  Json list = Json::array();
  for (const std::string& t : texts) list.push_back(t);
  return write(list);
}

}  // namespace tessary::payloads
