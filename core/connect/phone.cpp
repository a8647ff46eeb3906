// Phone entries in the queue; see connect/phone.h.
#include "core/connect/phone.h"

#include "core/connect/counterpart.h"
#include "core/money/amounts.h"

namespace tessary::connect {

Result<void> queue_phone_download(db::LedgerDb& db, const PhoneEntry& e) {
  ASSIGN_OR_RETURN(std::string id, ledger::new_id());
  TRY(db.execute("INSERT INTO pending_txns (id, source, native_id, source_account_id, account_id, date, amount, "
                 "description, payee, category_id, memo, state, fetched_at, kind) "
                 "VALUES (?1, 'phone', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'new', ?11, 'cash')",
                 id, e.native_id, e.source_account_id, e.account_id, e.date, e.amount, e.description, e.payee,
                 e.category_id, e.memo, ledger::now_stamp()));
  // Inserted plainly: an id already taken must fail, not be overwritten.
  TRY(db.execute("INSERT INTO imported_ids (source, native_id, transaction_id, imported_at) "
                 "VALUES ('phone', ?1, NULL, ?2)",
                 e.native_id, ledger::now_stamp()));
  TRY(find_transfer_counterpart(db, id));
  return Ok();
}

}  // namespace tessary::connect
