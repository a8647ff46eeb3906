// Icon commands: the store, image files and the payee guess.
#include "apps/desktop/commands/icons.h"

#include "apps/desktop/payloads/icons.h"
#include "core/icons/guess.h"
#include "core/icons/sniff.h"
#include "core/icons/store.h"

namespace tessary::desktop {

Result<std::string> cmd_payee_icons(Call& call) {
  std::vector<ledger::PayeeIcon> icons;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(icons, icons::payee_icons(*db));
  }
  return payloads::write(payloads::write_records(icons));
}

Result<std::string> cmd_clear_account_icon(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  TRY(icons::clear_account_icon(*db, id));
  return payloads::write_null();
}

Result<std::string> cmd_clear_payee_icon(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("payeeId"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  TRY(icons::clear_payee_icon(*db, id));
  return payloads::write_null();
}

Result<std::string> cmd_copy_payee_icon(Call& call) {
  ASSIGN_OR_RETURN(std::string from, call.args.text("from"));
  ASSIGN_OR_RETURN(std::vector<std::string> to, call.args.texts("to"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(std::int64_t written, icons::copy_payee_icon(*db, from, to));
  return std::to_string(written);
}

Result<std::string> cmd_set_account_icon_file(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(std::string path, call.args.text("path"));
  ASSIGN_OR_RETURN(icons::IconFile file, icons::read_icon_file(path));  // read before the lock is taken
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  TRY(icons::upsert_account_icon(*db, id, file.name, file.icon, std::nullopt, "file"));
  return payloads::write_null();
}

Result<std::string> cmd_set_payee_icon_file(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("payeeId"));
  ASSIGN_OR_RETURN(std::string path, call.args.text("path"));
  ASSIGN_OR_RETURN(icons::IconFile file, icons::read_icon_file(path));  // read before the lock is taken
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  TRY(icons::upsert_payee_icon(*db, id, file.name, file.icon, std::nullopt, "file"));
  return payloads::write_null();
}

Result<std::string> cmd_payee_icon_guess(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("payeeId"));
  std::string name;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(name, db->query_one("SELECT name FROM payees WHERE id = ?1", db::read_text0, id));
  }
  const std::vector<std::string> candidates = icons::payee_domain_candidates(name);
  if (candidates.empty()) return payloads::write_null();
  return payloads::write(payloads::Json(candidates.front()));
}

}  // namespace tessary::desktop
