// The lock and password commands: the native side of the page's password dialog. The key work
// is the core's (core/encrypt.h); these read the arguments, copy the ledger path out of AppState
// and turn the outcome into JSON. Secrets pass through and are never kept, logged or echoed.
#pragma once

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

// {"protected": bool, "ledger": path, "keys": key file path}. Touches no database.
Result<std::string> cmd_lock_state(Call& call);
// Argument `password`; always refused with encrypt::kLockRefusal.
Result<std::string> cmd_lock_ledger(Call& call);
// Argument `secret`; takes the protection off and reopens the ledger. Holds the ledger
// connection for the whole run. null, or the failure's text.
Result<std::string> cmd_unlock_ledger(Call& call);
// Arguments `secret`, `newPassword`; null, or the failure's text. The connection is not held.
Result<std::string> cmd_change_ledger_password(Call& call);
// Argument `password`; the new recovery key as a JSON string (its only copy). The connection is
// not held.
Result<std::string> cmd_new_recovery_key(Call& call);

}  // namespace tessary::desktop
