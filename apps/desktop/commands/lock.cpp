// The lock and password commands.
#include "apps/desktop/commands/lock.h"

#include "apps/desktop/payloads/ledger.h"
#include "core/encrypt/protection.h"

namespace tessary::desktop {

namespace {

// The ledger file the user opened (the one in the synced folder, not a working copy). The lock
// is let go before any key work starts.
Result<std::string> copy_ledger_path(AppState& state) {
  ASSIGN_OR_RETURN(auto path, state.ledger_path.lock());
  return *path;
}

}  // namespace

Result<std::string> cmd_lock_state(Call& call) {
  ASSIGN_OR_RETURN(std::string path, copy_ledger_path(call.context.state));
  const encrypt::LockState lock = encrypt::lock_state(path);
  return payloads::write(lock);
}

Result<std::string> cmd_lock_ledger(Call& call) {
  ASSIGN_OR_RETURN(std::string password, call.args.text("password"));
  TRY(encrypt::lock_ledger(password));
  return payloads::write_null();
}

Result<std::string> cmd_unlock_ledger(Call& call) {
  ASSIGN_OR_RETURN(std::string secret, call.args.text("secret"));
  ASSIGN_OR_RETURN(std::string path, copy_ledger_path(call.context.state));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  TRY(encrypt::unlock_ledger(path, secret, *db));
  return payloads::write_null();
}

Result<std::string> cmd_change_ledger_password(Call& call) {
  ASSIGN_OR_RETURN(std::string secret, call.args.text("secret"));
  ASSIGN_OR_RETURN(std::string new_password, call.args.text("newPassword"));
  ASSIGN_OR_RETURN(std::string path, copy_ledger_path(call.context.state));
  TRY(encrypt::change_password(path, secret, new_password));
  return payloads::write_null();
}

Result<std::string> cmd_new_recovery_key(Call& call) {
  ASSIGN_OR_RETURN(std::string password, call.args.text("password"));
  ASSIGN_OR_RETURN(std::string path, copy_ledger_path(call.context.state));
  ASSIGN_OR_RETURN(encrypt::RecoveryKey key, encrypt::new_recovery_key(path, password));
  return payloads::write(payloads::Json(key));
}

}  // namespace tessary::desktop
