// The register commands: one page of an account's register, where a transaction stands in it
// (filtered or not), the search across accounts, one whole transaction, and the transaction a
// register opened from a report lands on. All only read.
#pragma once

#include <cstdint>
#include <string>

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

// "accountId", "offset", "limit", "filter" (optional RegisterFilter) -> {total, offset, rows}.
Result<std::string> cmd_register(Call& call);
// "accountId", "transactionId", "filter" (optional) -> position from 0, or null.
Result<std::string> cmd_register_index(Call& call);
// "accountId", "transactionId" -> position from 0 in the unfiltered register, or null.
Result<std::string> cmd_transaction_index(Call& call);
// "filter" (required RegisterFilter), "offset", "limit" -> {total, offset, hits}.
Result<std::string> cmd_search_all(Call& call);
// "id" -> the transaction with its postings.
Result<std::string> cmd_transaction(Call& call);
// "accountId", "from", "to" (dates) -> the id of the transaction to open for the account over
// those days, or null. "not a date: {}" before the lock.
Result<std::string> cmd_landing_transaction(Call& call);

// A page's size and start as the core gets them: the size within 1 to 1000, the start at 0 or
// later. The answer echoes the offset as sent.
std::int64_t clamp_page_limit(std::int64_t limit);
std::int64_t clamp_page_offset(std::int64_t offset);

}  // namespace tessary::desktop
