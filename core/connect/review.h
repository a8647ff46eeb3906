// What the user does to a queued download short of accepting it: set it aside and bring it back,
// say it is not the entry it was matched to, say it is not the other side of its transfer,
// forget it for good, and edit what will be booked. None of these books anything or keeps an
// undo step; each write is one statement, and in a list the ids before a failure stay done.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::connect {

// `skipped` true: each row becomes "skipped" (an id without a row is passed over) and the rows
// pointing at it are unhooked. false: each row is matched afresh (or made "new" when the user
// kept it new or the phone sent it: a phone entry is never matched) and looked at for a
// counterpart. NotFound "pending transaction {id}" when bringing back; Date for a row date that
// does not read; Db.
Result<void> skip_pending(db::LedgerDb& db, const std::vector<std::string>& ids, bool skipped);
// Each row becomes "new" for good: no match, no counterpart, never paired again; rows pointing
// at it are declined. NotFound; Db.
Result<void> mark_pending_new(db::LedgerDb& db, const std::vector<std::string>& ids);
// The row and its counterpart are told apart for good. NotFound; Db.
Result<void> separate_pending(db::LedgerDb& db, std::string_view id);
// Each row leaves the queue and its item is recorded as taken without an entry. NotFound; Db.
Result<void> dismiss_pending(db::LedgerDb& db, const std::vector<std::string>& ids);
// New payee, category and memo (trimmed; blank or absent stored as none). A category that is
// neither the current one nor the counterpart's account separates the row. NotFound; Db (a
// category id that names no account).
Result<void> update_pending(db::LedgerDb& db, std::string_view id, const std::optional<std::string>& payee,
                            const std::optional<std::string>& category_id, const std::optional<std::string>& memo);

}  // namespace tessary::connect
