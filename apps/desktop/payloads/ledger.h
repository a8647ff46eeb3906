// The JSON forms of the ledger's life: the status record the page polls (ledger_info and the
// open, take-over and retry commands), the new backups folder, the password protection's state
// and the update on offer.
//
// Each record is one field list (payloads/json.h): its keys in order, written from it.
#pragma once

#include "apps/desktop/ledger/backups.h"
#include "apps/desktop/ledger/info.h"
#include "apps/desktop/payloads/json.h"
#include "core/base/update.h"
#include "core/encrypt/protection.h"

namespace tessary::payloads {

// The ledger status: path, blocked, blocked_kind, lock_lost, close_problem, settled, conflicts, home_currency,
// home_symbol, transactions, schema_version, rates, last_backup, backups_dir, backups_chosen,
// version, built.
template <>
struct RecordTraits<desktop::LedgerInfo> {
  static const RecordShape<desktop::LedgerInfo>& shape();
};
// A rate of the status: currency, as_of, rate (a number; null with as_of when none is stored).
template <>
struct RecordTraits<desktop::RateQuote> {
  static const RecordShape<desktop::RateQuote>& shape();
};

// set_backups_folder's answer: folder, moved, bytes.
template <>
struct RecordTraits<desktop::BackupsFolderResult> {
  static const RecordShape<desktop::BackupsFolderResult>& shape();
};

// lock_state's answer: protected, ledger, keys.
template <>
struct RecordTraits<encrypt::LockState> {
  static const RecordShape<encrypt::LockState>& shape();
};

// update_check's answer when an update is offered: version, body (the release notes or null).
// The record's other members stay on this side.
template <>
struct RecordTraits<update::UpdateRecord> {
  static const RecordShape<update::UpdateRecord>& shape();
};

}  // namespace tessary::payloads
