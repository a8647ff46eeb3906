// The investment commands: saving an investment entry (with its undo step), the securities and
// their rename, merge and quote ticker, and the read-only views of an investment account (round
// trips, holdings, shares held, a security's span and fills).
#pragma once

#include <string>

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

// "input" (InvestInput) -> the transaction's id. Undo: "new {action} on {date}" or
// "edit of {action} on {date}", the action as received.
Result<std::string> cmd_save_invest_transaction(Call& call);
// () -> every SecurityInfo by name.
Result<std::string> cmd_securities(Call& call);
// "id", "name", "symbol" (or null), "kind" (or null) -> the SecurityInfo as stored.
Result<std::string> cmd_rename_security(Call& call);
// "from", "into" -> the number of postings moved. Empties both undo stacks: their steps may name
// the security that is gone.
Result<std::string> cmd_merge_securities(Call& call);
// "id", "symbol" (or null) -> null.
Result<std::string> cmd_set_price_symbol(Call& call);
// "accountId" -> the round trips, newest close first.
Result<std::string> cmd_round_trips(Call& call);
// "accountId" -> {cash, holdings, total}.
Result<std::string> cmd_holdings(Call& call);
// "accountId", "security" (a name), "date", "exclude" (or null) -> quantity_e8 held.
Result<std::string> cmd_shares_held(Call& call);
// "securityId" -> null or [first date, last date].
Result<std::string> cmd_security_span(Call& call);
// "accountId", "securityId", "from", "to" -> the fills between the dates.
Result<std::string> cmd_security_trades(Call& call);

// "accountId", "offset", "limit", "sort" (or null: "date"), "desc" (or null: descending for the
// date), "filter" (InvestFilter or null) -> {total, offset as sent, rows}. The limit is clamped to
// 1..1000 and the offset to 0 or more.
Result<std::string> cmd_invest_register(Call& call);
// "accountId", "transactionId", "sort", "desc", "filter" as above -> the row's position or null.
Result<std::string> cmd_invest_register_index(Call& call);
// "accountId", "transactionId" -> the position newest first, unfiltered, or null.
Result<std::string> cmd_invest_transaction_index(Call& call);

}  // namespace tessary::desktop
