// A currency's display symbol, for texts that show money with it (the retirement verdict, the
// phone pack).
#pragma once

#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::ledger {

// The currency's symbol, or its code when the symbol is NULL. Db "Query returned no rows" for a
// code without a `currencies` row (callers then show the code).
Result<std::string> prepare_currency_symbol(db::LedgerDb& db, std::string_view code);

}  // namespace tessary::ledger
