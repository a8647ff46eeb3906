// Repairs of share moves that downloads and imports book in two halves.
//
// Brokers report some corporate actions as two separate share moves: a stock split as shares
// out and shares in ("ShrsOut" and "ShrsIn", each with "SPLIT" in the memo), an exchange of one
// security for another as a move out of the old and a move in of the new at no cost ("EXCHANGE").
// The split-pair repair folds each such pair into one "StkSplit" of the net change; the exchange
// repair gives the incoming shares the cost of the shares that went out. Both read all their
// candidates before writing, change nothing else, and find nothing to do when run again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::ledger {

// A simple share move: exactly one posting with a quantity and at most one other posting, in an
// equity account. Returns that posting's id and quantity; none for any other shape. Db.
Result<std::optional<std::pair<std::string, std::int64_t>>> share_move_posting(db::LedgerDb& db,
                                                                               std::string_view transaction_id);
// Folds each "ShrsOut"/"ShrsIn" split pair (same account and security, at most 15 days apart,
// the nearest partner, the earlier on a tie) into the move out, now a "StkSplit" of the net
// change at amount 0; the partner's download records move to it and the partner is deleted.
// Each pair in its own savepoint. Returns the pairs merged. Db.
Result<std::uint64_t> repair_split_pairs(db::LedgerDb& db);
// Gives each zero-cost "ShrsIn" exchange the cost of the shares that went out the same day
// (their share of the lots open just before), balanced by its equity posting, and revalues it.
// Each exchange in its own savepoint. Returns the exchanges repaired. Db.
Result<std::uint64_t> repair_exchange_moves(db::LedgerDb& db);
// Both repairs, split pairs first; the first error ends it.
Result<std::pair<std::uint64_t, std::uint64_t>> repair_share_moves(db::LedgerDb& db);

}  // namespace tessary::ledger
