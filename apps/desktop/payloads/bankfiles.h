// The JSON forms of the bank-file imports: the OFX import's result per statement and the
// command's answer that holds them.
#pragma once

#include <vector>

#include "apps/desktop/payloads/json.h"
#include "core/connect/ofx/import.h"

namespace tessary::payloads {

// The answer of ofx_import: one entry per statement, in the reader's order.
struct OfxImportResult {
  std::vector<connect::ofx::OfxAccountResult> accounts;
};

// Keys in the record's field order; account_id, account_name, start and end null when absent.
template <>
struct RecordTraits<connect::ofx::OfxAccountResult> {
  static const RecordShape<connect::ofx::OfxAccountResult>& shape();
};
// Key accounts.
template <>
struct RecordTraits<OfxImportResult> {
  static const RecordShape<OfxImportResult>& shape();
};

}  // namespace tessary::payloads
