// Records of the ledger's life, payloads/ledger.h.
#include "apps/desktop/payloads/ledger.h"

namespace tessary::payloads {

const RecordShape<desktop::LedgerInfo>& RecordTraits<desktop::LedgerInfo>::shape() {
  using I = desktop::LedgerInfo;
  static const RecordShape<I> s{
      "LedgerInfo",
      {field("path", &I::path), field("blocked", &I::blocked), field("blocked_kind", &I::blocked_kind),
       field("lock_lost", &I::lock_lost), field("close_problem", &I::close_problem),
       field("settled", &I::settled), field("conflicts", &I::conflicts),
       field("home_currency", &I::home_currency), field("home_symbol", &I::home_symbol),
       field("transactions", &I::transactions), field("schema_version", &I::schema_version),
       field("rates", &I::rates), field("last_backup", &I::last_backup), field("backups_dir", &I::backups_dir),
       field("backups_chosen", &I::backups_chosen), field("version", &I::version), field("built", &I::built)}};
  return s;
}

const RecordShape<desktop::RateQuote>& RecordTraits<desktop::RateQuote>::shape() {
  using Q = desktop::RateQuote;
  static const RecordShape<Q> s{
      "RateQuote", {field("currency", &Q::currency), field("as_of", &Q::as_of), field("rate", &Q::rate)}};
  return s;
}

const RecordShape<desktop::BackupsFolderResult>& RecordTraits<desktop::BackupsFolderResult>::shape() {
  using B = desktop::BackupsFolderResult;
  static const RecordShape<B> s{
      "BackupsFolderResult", {field("folder", &B::folder), field("moved", &B::moved), field("bytes", &B::bytes)}};
  return s;
}

const RecordShape<encrypt::LockState>& RecordTraits<encrypt::LockState>::shape() {
  using L = encrypt::LockState;
  static const RecordShape<L> s{
      "LockState", {field("protected", &L::is_protected), field("ledger", &L::ledger), field("keys", &L::keys)}};
  return s;
}

const RecordShape<update::UpdateRecord>& RecordTraits<update::UpdateRecord>::shape() {
  using U = update::UpdateRecord;
  static const RecordShape<U> s{"UpdateRecord", {field("version", &U::version), field("body", &U::notes)}};
  return s;
}

}  // namespace tessary::payloads
