// Transaction commands of commands/transactions.h.
#include "apps/desktop/commands/transactions.h"

#include <optional>
#include <vector>

#include "apps/desktop/undo.h"
#include "apps/desktop/payloads/register.h"
#include "core/ledger/edits.h"
#include "core/ledger/transactions.h"

namespace tessary::desktop {

namespace {

// The subject of a save's label: the payee as sent (even blank), else "transaction".
std::string save_subject(const payloads::TransactionInput& input) {
  return input.payee ? *input.payee : std::string("transaction");
}

// One step that puts every transaction of a selection back, in the order they were handled.
UndoStep restore_group(std::vector<ledger::TransactionSnapshot> snapshots) {
  StepGroup group;
  group.steps.reserve(snapshots.size());
  for (ledger::TransactionSnapshot& snapshot : snapshots) {
    group.steps.push_back(UndoStep{RestoreTransaction{std::move(snapshot)}});
  }
  return UndoStep{std::move(group)};
}

}  // namespace

std::string count_label(std::string_view before, std::size_t count) {
  return std::string(before) + " " + std::to_string(count) + " transaction" + (count == 1 ? "" : "s");
}

Result<std::string> cmd_save_transaction(Call& call) {
  ASSIGN_OR_RETURN(payloads::TransactionInput input, call.args.record<payloads::TransactionInput>("txn"));
  ledger::SavedEntry saved;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(Date date, date_error_to_string(input.date));
    ASSIGN_OR_RETURN(saved, ledger::save_entered_transaction(*db, input.id,
                                                             payloads::to_transaction_record(input, date)));
  }
  if (saved.before) {
    record_undo(call.context.state, "edit of " + save_subject(input), UndoStep{RestoreTransaction{std::move(*saved.before)}});
  } else {
    record_undo(call.context.state, "new " + save_subject(input), UndoStep{DeleteTransaction{saved.id}});
  }
  return payloads::write(payloads::Json(saved.id));
}

Result<std::string> cmd_delete_transaction(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("id"));
  std::optional<ledger::TransactionSnapshot> before;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(before, ledger::delete_transaction_kept(*db, id));
  }
  std::string label = "deletion of " + before->payee.value_or("transaction");
  record_undo(call.context.state, std::move(label), UndoStep{RestoreTransaction{std::move(*before)}});
  return payloads::write_null();
}

Result<std::string> cmd_delete_transactions(Call& call) {
  ASSIGN_OR_RETURN(std::vector<std::string> ids, call.args.texts("ids"));
  std::vector<ledger::TransactionSnapshot> before;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(before, ledger::delete_transactions_kept(*db, ids));
  }
  const std::size_t count = before.size();
  record_undo(call.context.state, count_label("deletion of", count), restore_group(std::move(before)));
  return payloads::write(payloads::Json(static_cast<std::uint64_t>(count)));
}

Result<std::string> cmd_move_transactions(Call& call) {
  ASSIGN_OR_RETURN(std::vector<std::string> ids, call.args.texts("ids"));
  ASSIGN_OR_RETURN(std::string from, call.args.text("from"));
  ASSIGN_OR_RETURN(std::string to, call.args.text("to"));
  ASSIGN_OR_RETURN(std::optional<ledger::Across> across, call.args.get<std::optional<ledger::Across>>("across"));
  ledger::MovedEntries moved;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(moved, ledger::move_transactions_kept(*db, ids, from, to, across));
  }
  const std::size_t count = moved.before.size();
  record_undo(call.context.state, count_label("move of", count) + " to " + moved.destination_name,
                      restore_group(std::move(moved.before)));
  return payloads::write(payloads::Json(static_cast<std::uint64_t>(count)));
}

Result<std::string> cmd_set_status(Call& call) {
  ASSIGN_OR_RETURN(std::string posting_id, call.args.text("postingId"));
  ASSIGN_OR_RETURN(ledger::ClearedStatus status, call.args.get<ledger::ClearedStatus>("status"));
  ledger::ClearedStatus previous = ledger::ClearedStatus::None;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(previous, ledger::set_status_returning_previous(*db, posting_id, status));
  }
  record_undo(call.context.state, "cleared mark", UndoStep{SetPostingStatus{posting_id, previous}});
  return payloads::write_null();
}

Result<std::string> cmd_set_flagged(Call& call) {
  ASSIGN_OR_RETURN(std::vector<std::string> ids, call.args.texts("transactionIds"));
  ASSIGN_OR_RETURN(bool flagged, call.args.boolean("flagged"));
  std::int64_t changed = 0;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(changed, ledger::set_flagged(*db, ids, flagged));
  }
  return payloads::write(payloads::Json(changed));
}

}  // namespace tessary::desktop
