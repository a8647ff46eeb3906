// Exchange-rate commands: the download of the missing rates with the revaluation after it, the
// rate of one currency against the home currency on one day, and a currency's rate history.
//
// update_rates never takes the shared ledger lock: its job downloads and writes through a worker
// connection of its own, with no transaction open across a request. The two reads hold the lock
// from the home currency to their answer and do no network work.
#pragma once

#include <string>
#include <vector>

#include "apps/desktop/app_state.h"
#include "apps/desktop/dispatch.h"
#include "apps/desktop/ledger/info.h"
#include "core/rates/download.h"
#include "core/rates/exchange.h"

namespace tessary::desktop {

// What one update_rates job did.
struct UpdateRatesOutcome {
  std::vector<rates::RateUpdate> updates;  // one per foreign currency in use, in code order
  rates::RevalueSummary revaluation;       // the revaluation run after the download
  std::vector<RateQuote> rates;            // the latest stored rate of every foreign currency
};

// (no arguments) -> {updates: [RateUpdate], revaluation: RevalueSummary, rates: [RateQuote]}.
// A currency whose service failed carries the text in its `error`; the command fails with the
// worker connection's text, a ledger error of the download (no revaluation then), of the
// revaluation or of the latest rates, or the failed job's text.
Result<std::string> cmd_update_rates(Call& call);
// "currency", "date" -> number (units of the currency per unit of the home currency), or null when
// the pair has no stored rate. The home currency itself answers 1 without reading the date; any
// other currency with a date that does not read fails with the date reader's text.
Result<std::string> cmd_rate_on(Call& call);
// "currency", "from" (text or null), "to" -> [[day, rate], ...] ascending: the stored rates up to
// `to`, led by the rate in force on `from` when `from` is given (rates::rate_history). The first
// day that does not read fails with the date reader's text.
Result<std::string> cmd_rate_history(Call& call);

// The body of update_rates' blocking job: download up to today's local date, revalue, read the
// latest rates. Owns the worker connection and closes it before it returns, whatever the outcome.
Result<UpdateRatesOutcome> run_update_rates_job(WorkerConnection worker,
                                                const rates::RateServices& services = rates::rate_services());

}  // namespace tessary::desktop
