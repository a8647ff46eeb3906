// The review queue's commands: pending_list, pending_count, pending_counts, pending_accept,
// pending_skip, pending_mark_new, pending_separate, pending_dismiss, pending_update,
// pending_category_for_payee, merge_futures_fills, and the bank's side: bank_balances, bank_verdicts, bank_pending,
// account_activity and account_activity_seen. Each reads its arguments, holds the ledger lock for its core call
// (core/connect) and answers JSON after letting go. Only pending_accept records an undo step.
#pragma once

#include <string>

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

// No arguments. Every queued row with its labels (PendingTxn), by account name, newest first.
Result<std::string> cmd_pending_list(Call& call);
// No arguments. The number of rows not skipped.
Result<std::string> cmd_pending_count(Call& call);
// No arguments. [{account_id, count}] for the accounts with rows not skipped.
Result<std::string> cmd_pending_counts(Call& call);
// ids: the rows in the order to accept them. The number accepted. The accepted rows are one
// undo step ("accepted download" or "accepting {n} downloads"); when a row fails, those
// accepted before it are still pushed as one step, and the failure is answered.
Result<std::string> cmd_pending_accept(Call& call);
// ids, skipped. null.
Result<std::string> cmd_pending_skip(Call& call);
// ids. null.
Result<std::string> cmd_pending_mark_new(Call& call);
// id. null.
Result<std::string> cmd_pending_separate(Call& call);
// ids. null.
Result<std::string> cmd_pending_dismiss(Call& call);
// id; payee, categoryId, memo (each may be null or missing). null.
Result<std::string> cmd_pending_update(Call& call);
// payee; accountId and amount (may be null or missing). null, or [category id, category path].
Result<std::string> cmd_pending_category_for_payee(Call& call);
// accountId. {fills_before, orders_after, reconciled_skipped}; runs on a connection of its own.
Result<std::string> cmd_merge_futures_fills(Call& call);

// No arguments. [BankBalance] by account id.
Result<std::string> cmd_bank_balances(Call& call);
// No arguments. [{account_id, measure, bank, ours, gap, agrees}] in the account list's order.
Result<std::string> cmd_bank_verdicts(Call& call);
// accountId. [BankPendingItem] newest first.
Result<std::string> cmd_bank_pending(Call& call);
// No arguments. [AccountActivity] not yet seen.
Result<std::string> cmd_account_activity(Call& call);
// accountId. null.
Result<std::string> cmd_account_activity_seen(Call& call);

}  // namespace tessary::desktop
