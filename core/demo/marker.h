// Demo ledgers: sample ledgers for trying the program out, marked by the meta key "demo".
#pragma once

#include "core/db/connection.h"

namespace tessary::demo {

// True only when meta "demo" holds exactly "1"; a missing row, another value or a failed read
// give false.
bool is_demo(db::LedgerDb& db);

}  // namespace tessary::demo
