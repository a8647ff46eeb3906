// Price commands: the update runs over the held securities, a security's stored prices, a
// fetched history stored or only shown, and the removal of what the quote service gave.
//
// No network request ever runs on a command task or under the ledger lock. The update runs work
// in a blocking job on a worker connection of their own and never take the shared lock;
// fetch_price_history takes it for the symbol, lets go for the fetch, and takes it again to store;
// quote_history touches no ledger.
#pragma once

#include <string>
#include <vector>

#include "apps/desktop/app_state.h"
#include "apps/desktop/dispatch.h"
#include "core/prices/quotes.h"
#include "core/prices/update.h"

namespace tessary::desktop {

// (no arguments) -> [PriceUpdate]: every held security. Fails with the worker connection's
// text, the run's ledger error, or the failed job's text.
Result<std::string> cmd_update_prices(Call& call);
// (no arguments) -> [PriceUpdate]: the held securities without a price dated today or later.
Result<std::string> cmd_update_missing_prices(Call& call);
// "securityId", "from", "to" -> [PricePoint]: stored counting prices, both days inclusive.
Result<std::string> cmd_price_history(Call& call);
// "securityId", "from", "to" -> HistoryFetchResult: the quote service's closes stored. A Treasury
// symbol answers {symbol, 0, false} without a request.
Result<std::string> cmd_fetch_price_history(Call& call);
// "symbol", "from", "to" -> QuoteHistory: the closes of any symbol, not stored.
Result<std::string> cmd_quote_history(Call& call);
// "id" -> the number of the security's fetched prices deleted.
Result<std::string> cmd_forget_fetched_prices(Call& call);

// The bodies of the blocking jobs: each owns its worker connection and closes it before it
// returns, whatever the outcome.
Result<std::vector<prices::PriceUpdate>> run_update_prices_job(WorkerConnection worker,
                                                               const prices::QuoteService& service);
Result<std::vector<prices::PriceUpdate>> run_update_missing_prices_job(WorkerConnection worker,
                                                                       const prices::QuoteService& service);

}  // namespace tessary::desktop
