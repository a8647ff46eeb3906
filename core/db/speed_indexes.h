// The indexes this program adds to a ledger for its own speed, beside the schema the numbered
// scripts build. They are no part of the file format: each has a name of its own, is made with
// IF NOT EXISTS on every configured connection, and never replaces or changes an index of the
// schema scripts, so a ledger stays at the schema version other programs expect and holds the
// scripts' indexes exactly as they made them. Dropping any of them loses nothing; the next open
// makes it again.
#pragma once

#include <span>
#include <string_view>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::db {

// One speed index: its name and the statement that makes it (CREATE INDEX IF NOT EXISTS).
struct SpeedIndex {
  std::string_view name;  // the index's name in sqlite_master
  std::string_view sql;   // CREATE INDEX IF NOT EXISTS <name> ...
};

// Every speed index, in the order ensure_speed_indexes makes them.
std::span<const SpeedIndex> speed_indexes();

// Makes every speed index the ledger lacks. On a ledger that has them all this only reads the
// schema (no write, no lock beyond a read). The first open of a large ledger that lacks one pays
// for building it once. Db: a statement failed.
Result<void> ensure_speed_indexes(LedgerDb& db);

}  // namespace tessary::db
