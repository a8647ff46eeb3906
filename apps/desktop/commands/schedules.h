// The schedule commands: schedules, due_schedules, save_schedule, delete_schedule,
// enter_schedule, skip_schedule, auto_enter_schedules and schedule_from_transaction. Each reads
// its arguments, holds the ledger lock only around its core call (core/schedule.h), and answers
// JSON. The two that enter occurrences push one undo step per entered transaction after letting
// go of the ledger lock, so that the ledger lock and the undo stack's lock are never held together.
#pragma once

#include <string>

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

// No arguments. The schedules, by next date then name.
Result<std::string> cmd_schedules(Call& call);
// No arguments. The schedules due today (local date).
Result<std::string> cmd_due_schedules(Call& call);
// input: ScheduleInput. The saved schedule.
Result<std::string> cmd_save_schedule(Call& call);
// id. null; NotFound "schedule {id}" when there is none.
Result<std::string> cmd_delete_schedule(Call& call);
// id, date (optional "YYYY-MM-DD"), amount (optional minor units). The new transaction's id.
Result<std::string> cmd_enter_schedule(Call& call);
// id. true when the schedule moved on, false when its series ended and it was removed.
Result<std::string> cmd_skip_schedule(Call& call);
// No arguments. The schedule's name once per entered occurrence, in entering order.
Result<std::string> cmd_auto_enter_schedules(Call& call);
// transactionId, accountId. A proposed ScheduleInput, not saved.
Result<std::string> cmd_schedule_from_transaction(Call& call);

// The label of the undo step of one entered occurrence: "entry of {name}".
std::string entry_undo_label(const std::string& schedule_name);

// Pushes the undo step of one entered occurrence: label entry_undo_label(name), and the step that
// deletes transaction `transaction_id` (redo puts it back with the same ids).
// REQUIRES: the caller does not hold the ledger lock.
void record_entry_undo(AppState& state, const std::string& schedule_name,
                       const std::string& transaction_id);

}  // namespace tessary::desktop
