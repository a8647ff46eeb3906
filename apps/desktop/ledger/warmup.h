// Reading ahead the day tables of long registers.
//
// A jump into the middle of a register counts its rows by day, which on an account of hundreds of
// thousands of postings reads every one of them (a third of a second on a ledger with decades of
// history) while the ledger lock is held. After the account list or a register page is answered,
// the day tables the ledger connection's memo lacks are read on a connection of their own, with no
// lock held, and handed to the memo; a change to the ledger in the meantime discards them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "apps/desktop/dispatch.h"
#include "core/db/connection.h"

namespace tessary::desktop {

// Accounts with fewer postings count their days on demand in a few milliseconds.
inline constexpr std::int64_t kWarmMinLines = 20000;

// Right after a ledger opens, before any screen asks: the account list's sums and the days of the
// long registers, read on the opening connection itself. A failure only leaves them to be read
// on demand.
void warm_at_open(db::LedgerDb& db);

// Under the ledger lock the caller holds on `db`: starts reading, on the blocking pool, the days
// of `only` (or of every account whose count the memo holds) that the memo lacks. Returns at
// once; failures only mean the days are counted on demand later.
void warm_register_days(CommandContext& context, db::LedgerDb& db, const std::optional<std::string>& only);

}  // namespace tessary::desktop
