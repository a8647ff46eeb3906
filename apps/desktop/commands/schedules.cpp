// The schedule commands; see commands/schedules.h.
#include "apps/desktop/commands/schedules.h"

#include <optional>
#include <utility>
#include <vector>

#include "apps/desktop/payloads/schedules.h"
#include "apps/desktop/undo.h"
#include "core/schedule/records.h"

namespace tessary::desktop {

std::string entry_undo_label(const std::string& schedule_name) { return "entry of " + schedule_name; }

void record_entry_undo(AppState& state, const std::string& schedule_name,
                       const std::string& transaction_id) {
  record_undo(state, entry_undo_label(schedule_name), UndoStep{DeleteTransaction{transaction_id}});
}

Result<std::string> cmd_schedules(Call& call) {
  schedule::ScheduleList list;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(list, schedule::list_schedules(*db));
  }
  return payloads::write_schedule_list(list);
}

Result<std::string> cmd_due_schedules(Call& call) {
  schedule::ScheduleList due;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(due, schedule::due_schedules(*db, ledger::today_local()));
  }
  return payloads::write(due.schedules);
}

Result<std::string> cmd_save_schedule(Call& call) {
  ASSIGN_OR_RETURN(schedule::ScheduleInput input, call.args.record<schedule::ScheduleInput>("input"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(schedule::ScheduleView saved, schedule::save_schedule(*db, input));
  return payloads::write(saved);
}

Result<std::string> cmd_delete_schedule(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("id"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  TRY(schedule::delete_schedule(*db, id));
  return payloads::write_null();
}

Result<std::string> cmd_enter_schedule(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("id"));
  ASSIGN_OR_RETURN(std::optional<std::string> date_text, call.args.opt_text("date"));
  ASSIGN_OR_RETURN(std::optional<std::int64_t> amount, call.args.opt_i64("amount"));
  std::optional<Date> date;
  if (date_text) {
    ASSIGN_OR_RETURN(date, date_error_to_string(*date_text));
  }
  std::string name;
  std::string transaction_id;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(schedule::ScheduleView s, schedule::load_schedule(*db, id));
    name = s.name;
    ASSIGN_OR_RETURN(transaction_id, schedule::enter_schedule(*db, id, date, amount));
  }
  record_entry_undo(call.context.state, name, transaction_id);
  return payloads::write(payloads::Json(transaction_id));
}

Result<std::string> cmd_skip_schedule(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("id"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(schedule::ScheduleView s, schedule::load_schedule(*db, id));
  ASSIGN_OR_RETURN(bool moved_on, schedule::advance_schedule(*db, s, std::nullopt));
  return payloads::write(payloads::Json(moved_on));
}

Result<std::string> cmd_auto_enter_schedules(Call& call) {
  schedule::AutoEnterRun run;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(run, schedule::auto_enter_schedules(*db, ledger::today_local()));
  }
  // Every entry made gets its undo step, also when the run stopped part-way: each one is a real
  // transaction in the ledger now.
  payloads::Json names = payloads::Json::array();
  for (const schedule::AutoEntry& e : run.entries) {
    record_entry_undo(call.context.state, e.name, e.transaction_id);
    names.push_back(e.name);
  }
  // A schedule passed over for a date that does not read is no failure of the run: the listing
  // marks it for the user, and the entries of the others are the answer.
  if (run.failure) return std::move(*run.failure);
  return payloads::write(names);
}

Result<std::string> cmd_schedule_from_transaction(Call& call) {
  ASSIGN_OR_RETURN(std::string transaction_id, call.args.text("transactionId"));
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(schedule::ScheduleInput proposal,
                   schedule::schedule_from_transaction(*db, transaction_id, account_id));
  return payloads::write(proposal);
}

}  // namespace tessary::desktop
