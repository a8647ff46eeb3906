// The JSON forms of the review queue's records: PendingTxn as pending_list answers it, the
// per-account counts of pending_counts, the report of merge_futures_fills, and the bank's side:
// BankBalance, the flat verdict objects, BankPendingItem and AccountActivity.
#pragma once

#include <cstdint>
#include <string>

#include "apps/desktop/payloads/json.h"
#include "core/connect/bank.h"
#include "core/connect/fills.h"
#include "core/connect/queue.h"
#include "core/mobile/verdict.h"

namespace tessary::payloads {

// One account's number of downloads waiting (skipped ones left out).
struct PendingCount {
  std::string account_id;
  std::int64_t count = 0;
};

// Keys in the record's field order; optional values null when absent.
template <>
struct RecordTraits<connect::PendingTxn> {
  static const RecordShape<connect::PendingTxn>& shape();
};
// Keys account_id, count.
template <>
struct RecordTraits<PendingCount> {
  static const RecordShape<PendingCount>& shape();
};
// Keys fills_before, orders_after, reconciled_skipped.
template <>
struct RecordTraits<connect::FillMergeReport> {
  static const RecordShape<connect::FillMergeReport>& shape();
};

// Keys account_id, current, available, currency, as_of, bank_type.
template <>
struct RecordTraits<connect::BankBalance> {
  static const RecordShape<connect::BankBalance>& shape();
};
// Keys account_id, measure, bank, ours, gap, agrees.
template <>
struct RecordTraits<mobile::BankVerdict> {
  static const RecordShape<mobile::BankVerdict>& shape();
};
// Keys native_id, account_id, date, amount, description, match_posting_id, match_note.
template <>
struct RecordTraits<connect::BankPendingItem> {
  static const RecordShape<connect::BankPendingItem>& shape();
};
// Keys account_id, arrived, at.
template <>
struct RecordTraits<connect::AccountActivity> {
  static const RecordShape<connect::AccountActivity>& shape();
};

}  // namespace tessary::payloads
