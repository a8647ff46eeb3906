// Undo and redo of the larger changes commands make to the open ledger.
//
// A command that changes the ledger describes how to take its change back as an UndoStep and
// pushes it with a short label through record_undo, after it has let go of the ledger
// connection. `undo` and `redo` take the newest entry off one stack, run its step with
// apply_undo_step and put the step's inverse, under the same label, onto the other stack. The
// history lives in memory only and ends with the program.
//
//   {
//     ASSIGN_OR_RETURN(auto db, lock_ledger(state));
//     ASSIGN_OR_RETURN(id, ledger::save_transaction(*db, ...));
//   }  // the connection is let go before the step is recorded
//   record_undo(state, "new " + payee, UndoStep{DeleteTransaction{id}});
//
// Thread safety: every function may be called from any command task. The two stacks have one
// lock each; no function holds both at once, and none holds a stack's lock while a step runs.
// Lock order: the ledger connection before a stack, and before the ledger and working paths.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "apps/desktop/ledger/backups.h"
#include "apps/desktop/locked.h"
#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/connect/accept.h"
#include "core/ledger/snapshot.h"
#include "core/ledger/types.h"

namespace tessary::desktop {

struct AppState;
struct UndoStep;

// ---- the step kinds ----
//
//   kind                running it                                 its inverse
//   DeleteTransaction   snapshot the transaction, then delete it   RestoreTransaction(snapshot)
//   RestoreTransaction  snapshot what has the id now, then put     RestoreTransaction(what it
//                       the snapshot back under its ids            replaced), or DeleteTransaction
//                                                                  when nothing had the id
//   SetPostingStatus    read the posting's status, write this one  SetPostingStatus(status read)
//   RestoreFile         copy the ledger aside, put the copy in     RestoreFile(the copy made
//                       place of the working file, reopen it       before)
//   StepGroup           run the members in order                   StepGroup(inverses, reversed)
//   UnacceptDownload    take an accepted download back into the    AcceptDownload(the row's id)
//                       review queue
//   AcceptDownload      accept the queued row again                UnacceptDownload(the fresh
//                                                                  record)

// Takes a transaction the command created away again.
struct DeleteTransaction {
  std::string transaction_id;  // the transaction's id
};

// Puts a transaction back as it was when the snapshot was taken, also when it was deleted since.
struct RestoreTransaction {
  ledger::TransactionSnapshot snapshot;  // the whole transaction before the change
};

// Sets one posting's cleared mark back.
struct SetPostingStatus {
  std::string posting_id;         // the posting's id
  ledger::ClearedStatus status;   // the mark to set: None (open), Cleared or Reconciled
};

// Puts a whole-ledger copy back in place of the working file. The step owns its copy file: the
// file is deleted once the step has run, or when record_undo empties the redo stack; it stays in
// the backups folder in every other case (a safety copy is never thrown away on a guess).
struct RestoreFile {
  std::string copy_path;  // a complete copy of the ledger file, in the backups folder
};

// Several steps taken back as one (a command that changed several transactions).
struct StepGroup {
  std::vector<UndoStep> steps;  // run in this order; may be empty
};

// Takes one acceptance of a queued download back: the register as before, the row queued again.
struct UnacceptDownload {
  connect::AcceptedDownload accepted;  // what the acceptance changed
};

// Accepts a queued download again (the redo of UnacceptDownload).
struct AcceptDownload {
  std::string pending_id;  // the queued row's id
};

// One undo or redo step.
struct UndoStep {
  std::variant<DeleteTransaction, RestoreTransaction, SetPostingStatus, RestoreFile, StepGroup, UnacceptDownload,
               AcceptDownload>
      kind;
};

// A step with the label the page shows on its undo and redo buttons.
struct UndoEntry {
  std::string label;  // chosen by the command that pushed it ("new Groceries"); never changes
  UndoStep step;      // what undo (or redo) runs
};

// The two stacks, newest entry last, each behind its own lock. The undo stack holds at most
// kMaxUndoSteps entries; the redo stack is emptied by every push, so the two together never hold
// more.
struct UndoStacks {
  Locked<std::vector<UndoEntry>> undo;  // entries `undo` runs
  Locked<std::vector<UndoEntry>> redo;  // entries `redo` runs
};

// How many entries the undo stack keeps; the oldest falls off beyond that.
inline constexpr std::size_t kMaxUndoSteps = 100;

// ---- recording and emptying ----

// Pushes `step` with `label` onto the undo stack, dropping the oldest entry beyond
// kMaxUndoSteps (its copy file, if any, stays), then empties the redo stack and deletes the copy
// files of its RestoreFile steps (a failed delete is ignored). Never fails: a poisoned undo stack
// drops the step, a poisoned redo stack is left as it is.
// REQUIRES: the caller does not hold the ledger connection.
void record_undo(AppState& state, std::string label, UndoStep step);

// Empties the undo stack, keeping the redo stack (a change that reaches beyond single
// transactions, a take-over, the lock watcher giving the ledger up). Deletes no file; a poisoned
// stack is skipped.
void clear_undo_stack(AppState& state);
// Empties both stacks (another ledger was opened). Deletes no file; a poisoned stack is skipped.
void clear_undo_stacks(AppState& state);

// ---- running ----

// The label of the newest entry of the undo (or redo) stack; nullopt when it is empty.
// Invalid: the poisoned-lock text.
Result<std::optional<std::string>> undo_peek(AppState& state);
Result<std::optional<std::string>> redo_peek(AppState& state);

// Takes the newest undo entry off, runs it and pushes its inverse with the same label onto the
// redo stack. Ok: the label, or nullopt when the stack was empty. Failure: the step's error;
// the entry is then gone from both stacks, except a RestoreFile step that changed nothing, which
// goes back onto its stack so that the copy can be put back later. A poisoned redo stack drops
// the inverse and still answers the label.
Result<std::optional<std::string>> run_undo(AppState& state);
// The same with the two stacks exchanged.
Result<std::optional<std::string>> run_redo(AppState& state);

// Runs one step against the open ledger and returns its inverse. Holds the ledger connection for
// the whole step, except for a StepGroup, whose members each take it in turn (a member that
// fails ends the group; members already run stay applied). Failures:
//   DeleteTransaction: NotFound "transaction {id}" when it is gone; nothing changes.
//   RestoreTransaction: the restore's Db error; the ledger is as before.
//   SetPostingStatus: Invalid "Query returned no rows" when the posting is gone (the database
//     layer's text without its prefix); Db when the write fails.
//   RestoreFile: see restore_ledger_file.
//   UnacceptDownload, AcceptDownload: the errors of connect::unaccept_transaction and
//     connect::accept_pending; the ledger is as before.
//   every kind: the poisoned-lock text or the closing text of lock_ledger.
Result<UndoStep> apply_undo_step(AppState& state, UndoStep step);

// Writes a before-undo copy of the open ledger into the ledger's backups folder, named
// "{stem}-before-undo-{%Y-%m-%d-%H%M%S local}.db", or the same with "-2", "-3" ... when that name
// is taken (db::keep_copy). Ok: the copy's path. Io/Db: as db::keep_copy.
Result<std::string> before_undo_copy(db::LedgerDb& db, const std::string& ledger_path);

// Points the RestoreFile steps on both stacks whose copy file moved (the backups went to another
// folder) at the copy's new place, so that undo and redo still find it. A poisoned stack is
// skipped.
void follow_moved_copies(AppState& state, const std::vector<MovedFile>& moved);

}  // namespace tessary::desktop
