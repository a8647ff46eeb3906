// The commands that change transactions: saving an entered one, deleting one or a selection,
// moving a selection to another account, and the posting status and transaction flag marks.
// Each that can be undone records its step after it has let the ledger go.
#pragma once

#include <string>

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

// "txn" (TransactionInput) -> the transaction's id. Undo: "new {}" or "edit of {}".
Result<std::string> cmd_save_transaction(Call& call);
// "id" -> null. Undo: "deletion of {}".
Result<std::string> cmd_delete_transaction(Call& call);
// "ids" -> how many were deleted. Undo: "deletion of {} transaction{}".
Result<std::string> cmd_delete_transactions(Call& call);
// "ids", "from", "to", "across" (optional "keep"/"convert") -> how many were moved.
// Undo: "move of {} transaction{} to {}".
Result<std::string> cmd_move_transactions(Call& call);
// "postingId", "status" ("None", "Cleared", "Reconciled") -> null. Undo: "cleared mark".
Result<std::string> cmd_set_status(Call& call);
// "transactionIds", "flagged" -> the number of rows changed. No undo.
Result<std::string> cmd_set_flagged(Call& call);

// "deletion of 1 transaction", "deletion of 2 transactions" ...
std::string count_label(std::string_view before, std::size_t count);

}  // namespace tessary::desktop
