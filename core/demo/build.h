// The demo ledger builder: fills a new, empty ledger with a made-up household's three years of
// money, so that a user can look around before trusting the program with their own. The same
// ledger is the end-to-end fixture of every screen.
//
// The content depends only on the seed and on today: two builds on one day with one seed write
// the same dates, payees, memos, amounts and statuses; only row ids and time stamps differ.
// Nothing is dated after today. The file is marked as a demo (demo::is_demo, core/demo/marker.h).
// Where demo files live and how old ones are cleared away is core/demo/files.h.
#pragma once

#include <cstdint>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"

namespace tessary::demo {

// The seed the demo command passes.
inline constexpr std::uint64_t kDemoSeed = 7;

// Fills the ledger behind `db`, which must be at the current schema and hold nothing of its own
// (a file just made by db::open_file). All of it is written in one savepoint: on any failure
// nothing is left but the empty schema, and the first CoreError met is returned (a refusal of
// the ledger core, the investment entry, the loan, schedule or retirement checks, the
// amount-range rule, or Db). Invalid when `today` is no calendar date.
Result<void> build_demo_ledger(db::LedgerDb& db, const Date& today, std::uint64_t seed);

}  // namespace tessary::demo
