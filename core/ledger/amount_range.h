// The amount-range rule: the range of amounts and balances the ledger keeps, and the checks that
// every write of a posting's amount, home amount or account makes before it is kept.
//
// Every figure the ledger adds up (an account's balance, its home value, the net worth and the
// reports across accounts, a register's running balance) is a signed 64-bit sum. A transaction
// that balances may still carry amounts whose sums leave that range, and then every read of the
// account fails. So each posting's amount and home amount, and each account's total of amounts
// and of home amounts, stay within ±kMaxBalance. The bound is 2^53 - 1: the page reads figures
// as JavaScript numbers, which hold integers exactly up to there, and 1024 accounts at the bound
// still add up within the 64-bit integers. Deleting postings is never refused, so that a ledger
// already beyond the range can be repaired.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::ledger {

// The largest magnitude of a posting's amount or home amount and of an account's totals, in minor
// units (2^53 - 1).
inline constexpr std::int64_t kMaxBalance = 9'007'199'254'740'991;

// The rule's one refusal: Invalid "the amount is too large: the balance of {account} would leave
// the range the ledger can hold", {account} being the account's name (a category's full path).

// Has the connection follow its own writes in its memo of posting sums, so that the checks below
// cost no read of postings after the first of each account. Call it before opening the savepoint
// or transaction of a write (inside one it does nothing): the transaction operations and moves
// do; a long import on a connection of its own should too. Db.
Result<void> prepare_amount_checks(db::LedgerDb& db);

// Whether `e` is that refusal.
bool is_range_refusal(const CoreError& e);

// Refuses a posting for `account_id` whose amount or home amount is beyond ±kMaxBalance. Reads the
// database only to name the account in the refusal. Run it before writing the row.
Result<void> check_posting_in_range(db::LedgerDb& db, std::string_view account_id, std::int64_t amount,
                                    std::optional<std::int64_t> home_amount);

// Refuses when the total of amounts or of home amounts of any of `account_ids` (repeats allowed),
// as this connection sees them now, is beyond ±kMaxBalance. Run it after writing, inside the
// savepoint that holds the writes, so that a refusal rolls them back. Costs no read of postings
// while the connection's memo of posting sums is current (ledger/balances.h). Db on failure.
Result<void> check_balances_in_range(db::LedgerDb& db, const std::vector<std::string>& account_ids);

// check_posting_in_range for every stored posting of the transaction, then
// check_balances_in_range for every account it has a posting in.
Result<void> check_transaction_in_range(db::LedgerDb& db, std::string_view transaction_id);

}  // namespace tessary::ledger
