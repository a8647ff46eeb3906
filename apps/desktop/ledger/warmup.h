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
#include "core/ledger/balances.h"

namespace tessary::desktop {

// Accounts with fewer postings count their days on demand in a few milliseconds.
inline constexpr std::int64_t kWarmMinLines = 20000;

// Reads, on a connection of its own, the days of the accounts in `wanted` that no other job is
// reading, and hands each to the ledger connection's memo (taking ledger_db for the moment of the
// hand-over). Stops at the first refusal. Runs on the caller's thread.
void read_register_days(AppState& state, const ledger::internal::DaysWanted& wanted);

// Under the ledger lock the caller holds on `db`: starts reading, on the blocking pool, the days
// of `only` (or of every account whose count the memo holds) that the memo lacks. Returns at
// once; failures only mean the days are counted on demand later.
void warm_register_days(CommandContext& context, db::LedgerDb& db, const std::optional<std::string>& only);

}  // namespace tessary::desktop
