// The QIF import commands: peeking into a file, the currency plan of files, and the import with
// its before-import copy and one undo step. The logic lives in core/qif.
#pragma once

#include <filesystem>
#include <string>

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

// Argument `path`; {"named", "transactions", "accounts"}. Takes no lock.
Result<std::string> cmd_qif_peek(Call& call);
// Argument `paths`; the currency plan. The files are read before the ledger is held.
Result<std::string> cmd_qif_currency_plan(Call& call);
// Argument `req` (ImportRequest); the list of results, one per path. All files and the answers
// stand or fall together; a success pushes one undo step that puts the before-import copy back.
// That copy is kept in the backups folder as "{stem}-before-import-{local time %Y-%m-%d-%H%M%S}.db"
// (db::keep_copy: a name of its own when that one is taken).
Result<std::string> cmd_import_qif(Call& call);
// Arguments `path` and `accountId` (null or absent: the whole ledger); the number of bytes
// written. The QIF text, with CR LF line ends, goes to a temporary file beside `path` that is then
// renamed over it, so a failure leaves an existing file whole. The open ledger's own file is
// refused.
Result<std::string> cmd_export_qif(Call& call);

}  // namespace tessary::desktop
