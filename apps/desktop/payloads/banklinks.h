// The JSON forms of the bank-link answers: what one download source did (SyncItemResult), what a
// connection file or this computer holds (ConnectionSummary), and plain lists of texts.
#pragma once

#include <string>
#include <vector>

#include "apps/desktop/payloads/json.h"
#include "apps/desktop/bank_sync.h"
#include "core/connect/sync_result.h"
#include "core/connect/transfer/connection_file.h"

namespace tessary::payloads {

template <>
struct RecordTraits<connect::SyncItemResult> {
  static const RecordShape<connect::SyncItemResult>& shape();
};
template <>
struct RecordTraits<connect::SyncStateView> {
  static const RecordShape<connect::SyncStateView>& shape();
};
template <>
struct RecordTraits<connect::BankLinkView> {
  static const RecordShape<connect::BankLinkView>& shape();
};
template <>
struct RecordTraits<connect::BankLeftovers> {
  static const RecordShape<connect::BankLeftovers>& shape();
};
template <>
struct RecordTraits<desktop::ConnectStatus> {
  static const RecordShape<desktop::ConnectStatus>& shape();
};
template <>
struct RecordTraits<desktop::SyncSummary> {
  static const RecordShape<desktop::SyncSummary>& shape();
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
