// The saved-report commands.
#include "apps/desktop/commands/reports.h"

#include "apps/desktop/payloads/reports.h"

namespace tessary::desktop {

Result<std::string> cmd_saved_reports(Call& call) {
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(auto list, reports::saved_reports(*db));
  return payloads::write(payloads::write_records(list));
}

Result<std::string> cmd_save_report(Call& call) {
  ASSIGN_OR_RETURN(auto id, call.args.opt_text("id"));
  ASSIGN_OR_RETURN(std::string name, call.args.text("name"));
  ASSIGN_OR_RETURN(std::string definition, call.args.text("definition"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(auto stored, reports::save_report(*db, id, name, definition));
  return payloads::write(payloads::write_record(stored));
}

Result<std::string> cmd_delete_report(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("id"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  TRY(reports::delete_report(*db, id));
  return payloads::write_null();
}

Result<std::string> cmd_report_order(Call& call) {
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(auto order, reports::report_order(*db));
  return payloads::write(payloads::write_record(order));
}

Result<std::string> cmd_set_report_order(Call& call) {
  ASSIGN_OR_RETURN(auto order, call.args.record<reports::ReportOrder>("order"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  TRY(reports::set_report_order(*db, order));
  return payloads::write_null();
}

}  // namespace tessary::desktop
