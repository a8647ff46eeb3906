// Investment accounts' cash and holdings.
#include "core/invest/holdings.h"

namespace tessary::invest {

Result<std::int64_t> cash_balance(db::LedgerDb& db, std::string_view account_id) {
  return db.query_one("SELECT COALESCE(SUM(amount), 0) FROM postings WHERE account_id = ?1 AND quantity_e8 IS NULL",
                      db::read_int0, account_id);
}

Result<std::vector<Holding>> holdings(db::LedgerDb& db, std::string_view account_id) {
  // Lots and prices are not valued yet, so an investment account is worth its cash.
  (void)db;
  (void)account_id;
  return std::vector<Holding>();
}

}  // namespace tessary::invest
