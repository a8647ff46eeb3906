// Keeps the review queue in line with a register that changed under it: pairings follow their
// counterpart's account, matches whose posting vanished are matched again, and waiting cash rows
// get another chance at a match or a transfer counterpart. Rows typed on the phone are never
// matched: the user entered them as purchases of their own, so they stay new until accepted,
// and one that holds a match from before goes back to new.
// Run at start-up and before each sync.
#pragma once

#include <cstdint>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::connect {

// Realigns the waiting rows; returns the number of changes. The first error met: Date for a
// stored date that does not read, errors of the matchers, Db.
Result<std::uint64_t> refresh_after_sync(db::LedgerDb& db);

}  // namespace tessary::connect
