// Writing posting rows, and two small operations over posting lists: the other side of a payee's
// entry and the grouped "id:amount" text of the duplicate check. Whether a transaction balances,
// and what its home amounts are, is decided by the caller (the transaction operations).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/ledger/rows.h"

namespace tessary::ledger {

// Writes one `postings` row for `posting` and returns the new posting's id (a fresh version-4
// UUID). memo and class are stored trimmed of Unicode white space, NULL when nothing is left;
// status as "", "c" or "R"; fingerprint always NULL; security_id and entered_currency unchanged
// (an empty text stays empty). The row takes `home_amount` and `rate_kind` from the arguments,
// never the posting's own home_amount: the caller's save rule decides them.
//   transaction_id  the owning transaction (must exist)
//   seq             the posting's position from 0, or the next free one when appending
//   date            the transaction's date, "YYYY-MM-DD"
//   home_amount     home-currency value; absent for a posting in the home currency
//   rate_kind       "fixed" or "lookup"; absent together with home_amount
// Outcomes: the id; Db when the engine refuses the row (an unknown account or security, a
// constraint, a busy database), nothing written; Invalid when no random id could be made;
// Invalid "the amount is too large ..." when the amount, the home amount or the account's totals
// with the row would leave the range (ledger/amount_range.h); the row may then be written, and
// the caller's savepoint must roll it back. Opens no savepoint: the caller's savepoint decides
// what else is undone.
Result<std::string> insert_postings(db::LedgerDb& db, std::string_view transaction_id, std::int64_t seq,
                                    std::string_view date, const PostingRecord& posting,
                                    std::optional<std::int64_t> home_amount,
                                    std::optional<std::string_view> rate_kind);

// The rows to offer as a payee's default split: those whose account is not `account_id` (exact
// text), in their order, leaving out the equity account "Currency Exchange" (kind exactly
// "equity" and name exactly "Currency Exchange"), the exchange leg of a foreign-currency entry.
std::vector<DefaultSplitRow> other_postings(const std::vector<DefaultSplitRow>& rows,
                                            std::string_view account_id);

// The kept rows as a list of their own, field by field and in order, for a default split.
std::vector<DefaultSplitRow> copy_default_splits(const std::vector<DefaultSplitRow>& kept);

// Reads "id:amount,id:amount,..." (one candidate transaction's postings in the duplicate check)
// into (posting id, amount) pairs in their order. The id is the text before an item's first ":";
// the amount is an optional "+" or "-" and decimal digits within the signed 64-bit range. Items
// that do not read so (no ":", an empty or non-numeric amount, out of range) are left out.
std::vector<std::pair<std::string, std::int64_t>> parse_posting_amounts(std::string_view grouped);

}  // namespace tessary::ledger
