// The investment side of a Plaid link: the brokerage activity since the last fetch becomes
// review-queue items of kind "invest" (or clears a trade already in the register), the closing
// prices the service reports are stored, and the link's holdings are refreshed. A backfill runs
// the same download from a chosen day.
//
// Access tokens are only handed to the service calls: never stored, shown or put in a result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/connect/plaid/client.h"
#include "core/connect/sync_result.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"

namespace tessary::connect {

// The investment action of one activity from Plaid's type and subtype words (ASCII case
// ignored); none for a cancellation. `has_security`: the activity names a security the answer
// describes.
std::optional<std::string> action_from_activity(std::string_view type, std::string_view subtype, double quantity,
                                                double amount, bool has_security);

// The writing step of one link's download: closing prices, then each activity, then the link's
// sync_state (`invest_synced_to` = today, no error, "investments" added to its products).
// `start` is the backfill's day: activities once dismissed or set aside come back. `first_run`
// leaves out what lies more than a week before an account's last posting. Adds to `result` and
// `totals`. REQUIRES: a savepoint is open; the caller rolls it back on failure.
// Date "invalid date '{}'" for an activity's date; the amount-range refusal; Db; the matcher's.
Result<void> sync_plaid_investments(db::LedgerDb& db, const plaid::PlaidInvestmentHistory& history,
                                    std::string_view label, std::uint32_t home_minor_units, bool first_run,
                                    bool backfill, const Date& today, SyncItemResult& result, SyncTotals& totals);

// Downloads one link's activity (from `start`, else 14 days before the last day fetched, else
// 90 days back) and writes it in "SAVEPOINT connect_invest". A refusal by the service or a failed
// writing step lands in `result` (and the link's sync_state) with the counts put back; only a
// failure of the bookkeeping itself is returned. Db; the reinvestment settling's.
Result<void> run_investment_sync(db::LedgerDb& db, const plaid::PlaidClient& client, std::string_view label,
                                 std::string_view access_token, std::uint32_t home_minor_units,
                                 const std::optional<Date>& start, SyncItemResult& result, SyncTotals& totals);

// The investment step of a link's sync: the activity, then, when it left no error, the holdings
// (a refused holdings request changes nothing). Errors of run_investment_sync and of
// replace_link_holdings.
Result<void> sync_investments_and_holdings(db::LedgerDb& db, const plaid::PlaidClient& client, std::string_view label,
                                           std::string_view access_token, std::uint32_t home_minor_units,
                                           SyncItemResult& result, SyncTotals& totals);

// The link's activity from `start` on, on its own: a fresh result labelled `label`; the holdings
// stay as they are. Errors of run_investment_sync; Db.
Result<SyncItemResult> backfill(db::LedgerDb& db, const plaid::PlaidClient& client, std::string_view label,
                                std::string_view access_token, const Date& start);

}  // namespace tessary::connect
