// The JSON forms of the bank-link answers: what one download source did (SyncItemResult), what a
// connection file or this computer holds (ConnectionSummary), and plain lists of texts.
#pragma once

#include <string>
#include <vector>

#include "apps/desktop/payloads/json.h"
#include "core/connect/sync_result.h"
#include "core/connect/transfer/connection_file.h"

namespace tessary::payloads {

template <>
struct RecordTraits<connect::SyncItemResult> {
  static const RecordShape<connect::SyncItemResult>& shape();
};
template <>
struct RecordTraits<connect::transfer::ConnectionSummary> {
  static const RecordShape<connect::transfer::ConnectionSummary>& shape();
};

// One SyncItemResult as an object: label, added, already, older, unmapped, pending_at_bank,
// error, needs_relink, error_code, notice.
Json write_sync_result(const connect::SyncItemResult& result);
// One SyncItemResult as a command's whole answer.
Result<std::string> write_sync_results(const connect::SyncItemResult& result);
// A ConnectionSummary as a command's whole answer: links, has_keys, has_ibkr, added.
Result<std::string> write_connection_summary(const connect::transfer::ConnectionSummary& summary);
// A list of texts as a command's whole answer.
Result<std::string> write_text_list(const std::vector<std::string>& texts);

}  // namespace tessary::payloads
