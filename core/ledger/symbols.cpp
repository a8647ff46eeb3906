// Currency symbols; see ledger/symbols.h.
#include "core/ledger/symbols.h"

namespace tessary::ledger {

Result<std::string> prepare_currency_symbol(db::LedgerDb& db, std::string_view code) {
  return db.query_one("SELECT COALESCE(symbol, code) FROM currencies WHERE code = ?1", db::read_text0, code);
}

}  // namespace tessary::ledger
