// The connection's counted memos; see db/counted_memo.h.
#include "core/db/counted_memo.h"

#include <sqlite3.h>

#include <string>

namespace tessary::db::internal {

bool start_counting(LedgerDb& db, const ChangeCounter& counter) {
  const std::string table(counter.table);
  // Made by CREATE ... AS rather than an INSERT, so that starting to count moves no change total:
  // the account balances' memo keys on the connection's total changes and would be refilled.
  const std::string batch = "CREATE TEMP TABLE IF NOT EXISTS " + table + " AS SELECT 0 AS n;" +
                            std::string(counter.triggers);
  return db.exec_batch(batch).ok();
}

Result<CountedState> read_counted_state(LedgerDb& db, const ChangeCounter& counter) {
  CountedState now;
  ASSIGN_OR_RETURN(now.data_version, db.query_one("PRAGMA data_version", read_int0));
  ASSIGN_OR_RETURN(now.schema_version, db.query_one("PRAGMA schema_version", read_int0));
  ASSIGN_OR_RETURN(now.changes, db.query_one("SELECT n FROM temp." + std::string(counter.table), read_int0));
  return now;
}

bool in_transaction(LedgerDb& db) { return !sqlite3_get_autocommit(db.raw()); }

void* client_data(LedgerDb& db, std::string_view name) {
  return sqlite3_get_clientdata(db.raw(), std::string(name).c_str());
}

bool set_client_data(LedgerDb& db, std::string_view name, void* data, void (*destroy)(void*)) {
  return sqlite3_set_clientdata(db.raw(), std::string(name).c_str(), data, destroy) == SQLITE_OK;
}

}  // namespace tessary::db::internal
