// The status record of the open ledger, LedgerInfo: which file is open, whether the shell is
// blocked from it, the lock flags, conflicted copies, the home currency, a few figures, the
// latest exchange rates, the newest backup and the program's version. ledger_status fills what
// comes from the ledger and the file system; the caller adds what comes from AppState.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/base/platform.h"

namespace tessary::desktop {

// The latest stored rate of one foreign currency in use against the home currency.
struct RateQuote {
  std::string currency;              // the currency's code
  std::optional<std::string> as_of;  // YYYY-MM-DD of the newest stored rate; empty: none stored
  std::optional<double> rate;        // that rate (rate_e9 / 10^9); empty: none stored
};

// The status of the open ledger; written with its 17 keys in this order. The seventeenth,
// `close_problem`, is how a failed close of a synced ledger reaches the page after a switch.
struct LedgerInfo {
  std::string path;                          // the chosen ledger file (not the working copy)
  std::optional<std::string> blocked;        // why the ledger is not open; empty while open
  std::optional<std::string> blocked_kind;   // "in_use" or "syncing"; empty while open
  bool lock_lost = false;                    // another holder took the lock record
  std::optional<std::string> close_problem;  // why the ledger closed by the last switch did not
                                             // reach its synced folder; empty when it did
  bool settled = true;                       // the lock checks after the opening are over
  std::vector<std::string> conflicts;        // file names of conflicted copies beside the ledger
  std::string home_currency;                 // meta "home_currency", "USD" when missing
  std::string home_symbol;                   // its symbol, or its code when it has none
  std::int64_t transactions = 0;             // rows of `transactions`
  std::int64_t schema_version = 0;           // the database's user_version
  std::vector<RateQuote> rates;              // one per foreign currency in use, by code
  std::optional<std::string> last_backup;    // "{label}, YYYY-MM-DD HH:MM" (local); empty: none
  std::string backups_dir;                   // the backups folder of the ledger
  bool backups_chosen = false;               // the user chose that folder
  std::string version;                       // the program's version
  std::optional<std::string> built;          // the program file's last-write time (RFC 3339,
                                             // UTC, "+00:00"); empty when unreadable
};

// The latest rate of each foreign currency in use (the distinct currencies of accounts other
// than income, expense and equity that differ from the home currency), in code order.
// Db: a query failed.
Result<std::vector<RateQuote>> current_fx_rates(db::LedgerDb& db);

// Everything but the AppState fields, which are left open (blocked empty, lock_lost false,
// settled true). Db: meta, the count, the schema version or the rates could not be read; every
// other part falls back to its default.
Result<LedgerInfo> ledger_status(db::LedgerDb& db, const std::filesystem::path& ledger);

// The label of a backup by the middle of its name (between "{stem}-" and ".db"): "by hand"
// (DDDD-DD-DD-DDDD), "daily" (DDDD-DD-DD), "before the synced copy replaced it" ("replaced-..."),
// else its pieces that are not all digits joined by blanks ("by hand" when none remains).
std::string backup_label(const std::string& middle);

// "{label}, {local time as %Y-%m-%d %H:%M}" of the newest backup of the ledger in `folder`
// (newest by last-write time, then by name); empty when there is none or the folder cannot be
// listed.
std::optional<std::string> newest_backup(const std::filesystem::path& folder, const std::filesystem::path& ledger);

// RFC 3339 UTC text with "+00:00" and a fraction of 3, 6 or 9 digits only when not whole.
std::string format_built(platform::Instant t);

}  // namespace tessary::desktop
