// The one place where the register and account commands hand their undo steps to the undo
// history, and where delete_account empties it.
//
// A command builds one PendingUndo after its ledger work and calls record_command_undo once it
// has let the ledger lock go (lock order: never the ledger lock and a stack lock together,
// except clear_command_undo, which delete_account calls while it still holds the ledger).
//
// The undo history itself (its stacks, the steps' own running and their inverses) is not part
// of this tree yet: until it is, the steps are handed to the observer that tests install, and
// are otherwise dropped.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "apps/desktop/app_state.h"
#include "core/ledger_snapshot.h"
#include "core/ledger_types.h"

namespace tessary::desktop {

// Puts a posting's status back.
struct UndoPostingStatus {
  std::string posting_id;         // the posting
  ledger::ClearedStatus status;   // the status it had before the change
};
// Deletes a transaction that a command created.
struct UndoDeleteCreated {
  std::string transaction_id;  // the new transaction
};
// Puts one transaction back as it was.
struct UndoRestore {
  ledger::TransactionSnapshot snapshot;  // the transaction before the change
};
// Puts several transactions back, in order, as one step.
struct UndoRestoreGroup {
  std::vector<ledger::TransactionSnapshot> snapshots;  // in the order they were handled
};

using PendingUndo = std::variant<UndoPostingStatus, UndoDeleteCreated, UndoRestore, UndoRestoreGroup>;

// Records one step under `label` ("new Corner Shop", "cleared mark" ...); a recorded step
// empties the redo history. REQUIRES: the caller does not hold the ledger lock.
void record_command_undo(AppState& state, std::string label, PendingUndo step);

// Empties the undo and the redo history: after an account is deleted no recorded step can run
// (its transactions and postings are gone, and a redo would bring back parts of it without the
// account). Called with the ledger lock held.
void clear_command_undo(AppState& state);

// Test-only: receives every recorded step (label and step) and every clearing (label
// "<cleared>", no step). Pass an empty function to remove it.
using UndoObserver = std::function<void(const std::string& label, const PendingUndo* step)>;
void TEST_observe_undo(UndoObserver observer);

}  // namespace tessary::desktop
