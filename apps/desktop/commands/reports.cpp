// The saved-report commands.
#include "apps/desktop/commands/reports.h"

namespace tessary::payloads {

const RecordShape<reports::ReportOrder>& RecordTraits<reports::ReportOrder>::shape() {
  using reports::ReportOrder;
  static const RecordShape<ReportOrder> kShape{
      "ReportOrder",
      {field_or("builtin", &ReportOrder::builtin, std::vector<std::string>{}),
       field_or("saved", &ReportOrder::saved, std::vector<std::string>{})}};
  return kShape;
}

}  // namespace tessary::payloads

namespace tessary::desktop {

payloads::Json saved_report_json(const reports::SavedReport& report) {
  payloads::Json obj = payloads::Json::object();
  payloads::put(obj, "id", report.id);
  payloads::put(obj, "name", report.name);
  payloads::put(obj, "definition", report.definition);
  return obj;
}

payloads::Json report_order_json(const reports::ReportOrder& order) {
  payloads::Json obj = payloads::Json::object();
  payloads::put(obj, "builtin", order.builtin);
  payloads::put(obj, "saved", order.saved);
  return obj;
}

Result<std::string> cmd_saved_reports(Call& call) {
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(auto list, reports::saved_reports(*db));
  payloads::Json out = payloads::Json::array();
  for (const auto& report : list) out.push_back(saved_report_json(report));
  return payloads::write(out);
}

Result<std::string> cmd_save_report(Call& call) {
  ASSIGN_OR_RETURN(auto id, call.args.opt_text("id"));
  ASSIGN_OR_RETURN(std::string name, call.args.text("name"));
  ASSIGN_OR_RETURN(std::string definition, call.args.text("definition"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(auto stored, reports::save_report(*db, id, name, definition));
  return payloads::write(saved_report_json(stored));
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
  return payloads::write(report_order_json(order));
}

Result<std::string> cmd_set_report_order(Call& call) {
  ASSIGN_OR_RETURN(auto order, call.args.record<reports::ReportOrder>("order"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  TRY(reports::set_report_order(*db, order));
  return payloads::write_null();
}

}  // namespace tessary::desktop
