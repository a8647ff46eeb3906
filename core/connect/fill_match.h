// The fill matcher: for a queued trade, the register posting of the same security in the same
// account that moves about the same shares the same way within ten days. Rows that are not
// trades go to the cash matcher, whose answer is returned as this one's.
#pragma once

#include "core/base/error.h"
#include "core/connect/cash_match.h"
#include "core/connect/queue.h"
#include "core/db/connection.h"

namespace tessary::connect {

// Share counts agree when they differ by at most 1 % of the downloaded count.
inline constexpr int kShareTolerancePercent = 1;

// Date: a candidate's date that does not read is passed over, the row's own is the caller's;
// Db; errors of the cash matcher.
Result<MatchResult> match_investment_fills(db::LedgerDb& db, const PendingTxn& row, const Date& date);

// A queued row matched afresh against the register, as a row brought back or one whose match
// vanished is: a trade by the fill matcher, any other row by the cash matcher, and a phone entry
// by neither. An entry typed on the phone beside an equal one typed at the desk is a second
// purchase, not the same money: it stays "new", and the bank's own download matches it later.
// `date` is the row's date. Date; Db; errors of the matchers.
Result<MatchResult> match_queued_row(db::LedgerDb& db, const PendingTxn& row, const Date& date);

}  // namespace tessary::connect
