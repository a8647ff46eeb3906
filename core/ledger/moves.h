// Rewriting the postings of a stored transaction outside a save: moving its postings from one
// account to another, and the reshaping that imports use (replace some postings, append some).
//
// None of these opens a savepoint: the caller runs them inside its own savepoint or database
// transaction, so that a refusal or failure midway leaves nothing half done.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/ledger/rows.h"

namespace tessary::ledger {

// What a move does with amounts when the two accounts' currencies differ.
enum class Across {
  Keep,     // the figure stays; only its number of decimals changes
  Convert,  // converted through the home currency at the rates of the transaction's date
};

// Moves every posting of `transaction_id` in `from_account_id` to `to_account_id`, reopening
// them. `across` must be given when the currencies differ.
// Invalid: "that is the account it is in", "{} is a category, not an account",
// "{} is in {} and {} in {}: say whether to keep the figure or convert it",
// "the transaction is not in {}", "it already has a leg in {}: a transfer cannot be moved onto
// itself", "it is reconciled in this account; unreconcile it first", "it holds shares, which {}
// cannot", "no {} rate for {}: update rates first". NotFound "account {}", "transaction {}",
// "currency {}". Db. The refusals write nothing; later failures rely on the caller's savepoint.
Result<void> move_transactions(db::LedgerDb& db, const std::string& transaction_id,
                               const std::string& from_account_id, const std::string& to_account_id,
                               std::optional<Across> across);

// Replaces the postings `replaced_ids` by `postings` when both sum to the same plain amount.
// Invalid "replacing postings would unbalance the transaction ({} vs {})"; errors of add_posting.
Result<void> replace_postings(db::LedgerDb& db, const std::string& transaction_id,
                              const std::vector<std::string>& replaced_ids,
                              const std::vector<PostingRecord>& postings,
                              const std::optional<std::string>& action);

// Deletes `deleted_ids`, appends `postings` after the highest seq, and sets the action when one is
// given. Applies no zero-sum check: the caller keeps the transaction balanced.
// Db (also for a transaction id without a row); NotFound "account {}".
Result<void> add_posting(db::LedgerDb& db, const std::string& transaction_id,
                         const std::vector<std::string>& deleted_ids,
                         const std::vector<PostingRecord>& postings,
                         const std::optional<std::string>& action);

}  // namespace tessary::ledger
