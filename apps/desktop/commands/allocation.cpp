// The allocation commands; see commands/allocation.h.
#include "apps/desktop/commands/allocation.h"

#include "apps/desktop/payloads/alloc.h"
#include "core/alloc/settings.h"
#include "core/alloc/view.h"

namespace tessary::desktop {

Result<std::string> cmd_allocation(Call& call) {
  alloc::AllocationView view;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(view, alloc::build_allocation(*db, ledger::today_local()));
  }
  payloads::Json out = payloads::Json::object();
  payloads::put(out, "home_currency", view.home_currency);
  payloads::put(out, "total", view.total);
  payloads::put(out, "age", view.age);
  payloads::put(out, "target", view.target);
  payloads::write_mix(out, "target_mix", view.target_mix);
  payloads::write_allocation_classes(out, view.classes);
  payloads::write_allocation_lines(out, view.lines);
  payloads::write_allocation_cash(out, view.cash);
  payloads::write_allocation_moves(out, view.moves);
  payloads::put(out, "within_band", view.within_band);
  payloads::put(out, "unpriced", view.unpriced);
  return payloads::write(out);
}

Result<std::string> cmd_set_allocation_target(Call& call) {
  ASSIGN_OR_RETURN(alloc::Target target, call.args.record<alloc::Target>("target"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(alloc::set_target(*db, target));
  }
  return payloads::write_null();
}

Result<std::string> cmd_set_security_mix(Call& call) {
  ASSIGN_OR_RETURN(std::string security_id, call.args.text("securityId"));
  ASSIGN_OR_RETURN(std::optional<alloc::Mix> mix, payloads::arg_mix(call.args));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(alloc::set_security_mix(*db, security_id, mix));
  }
  return payloads::write_null();
}

Result<std::string> cmd_set_account_mix(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(std::optional<alloc::Mix> mix, payloads::arg_mix(call.args));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(alloc::set_account_mix(*db, account_id, mix));
  }
  return payloads::write_null();
}

}  // namespace tessary::desktop
