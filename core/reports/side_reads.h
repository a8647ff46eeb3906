// Reads split into parts and read side by side, each part on a connection of its own, for the
// reads of every posting in a long period that cost more than a second on one core: the reports'
// long spans, and the account list's sums read ahead at open.
//
// Design notes.
//  1. The caller splits its read so that the parts hold disjoint rows and their figures combine
//     exactly (months of a period, each whole in one part).
//  2. All parts must see one state of the ledger. The caller's connection takes the account
//     list's memo mark (ledger::internal::memo_mark) before the first part starts and again after
//     the last has ended; a commit by any connection in between moves it, and the parts are then
//     thrown away: the caller reads once on its own connection. Inside a caller's transaction
//     there is no mark (the other connections could not see its changes), so the single read is
//     taken there too.
//  3. A part whose connection does not open, or whose read fails there, is read once more on the
//     caller's connection.
// Thread-safety: `read` runs on several threads at once, each with its own connection and index.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::reports {

// Opens one more connection on the caller's ledger file; the connection closes when the last
// pointer to it goes.
using OpenReader = std::function<Result<std::shared_ptr<db::LedgerDb>>()>;

// Where a read may run besides the caller's connection.
struct SideReaders {
  OpenReader open;        // empty: everything is read on the caller's connection
  std::size_t parts = 1;  // at most this many parts at once, the caller's own connection reading one
};

// Runs read(connection, i) for every i below `parts`: part 0 on `db`, the others on up to
// side.parts - 1 threads, each with a connection of its own, and on `db` once part 0 is read
// (note 3). Ok(true) when every part read in one state of the ledger
// (note 2); Ok(false) when they did not, or no mark could be taken: the caller then reads once on
// `db`. The error of a part that failed on `db` itself. REQUIRES: `side.open` is set.
Result<bool> read_side_by_side(db::LedgerDb& db, const SideReaders& side, std::size_t parts,
                               const std::function<Result<void>(db::LedgerDb&, std::size_t)>& read);

}  // namespace tessary::reports
