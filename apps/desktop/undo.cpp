// The undo engine: the two stacks, the recording of steps and the running of each kind.
//
// Design notes.
//  1. An entry moves between the stacks only as the inverse of a step that ran: undo pops from
//     `undo`, runs the step, pushes the inverse onto `redo`; redo does the reverse. A step that
//     fails is dropped, except a whole-file restore, which changes nothing when it fails and so
//     stays where it was.
//  2. Every RestoreFile step on either stack owns one copy file. It is deleted when its step ran
//     (the copy is in place now) and when record_undo empties the redo stack (that history is
//     gone). Falling off the bottom of the undo stack, emptying a stack for another reason, or a
//     failed run leave the file in the backups folder: it is a whole ledger and may be the only
//     copy of work the user wants back.
//  3. A whole-file restore never lets go of the working ledger before the copy is known to open
//     and has been copied next to the working file, and it puts the working ledger back when the
//     swap fails; the program is left without its ledger only when even that fails.
#include "apps/desktop/undo.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <sqlite3.h>

#include "apps/desktop/app_state.h"
#include "apps/desktop/data_folders.h"
#include "core/db/backup.h"
#include "core/ledger/transactions.h"

namespace tessary::desktop {

namespace fs = std::filesystem;

namespace {

// ---- copy files ----

void delete_copy_files(const UndoStep& step) {
  if (const auto* file = std::get_if<RestoreFile>(&step.kind)) {
    db::remove_copy(file->copy_path);  // a copy that cannot be deleted only costs disk space
  } else if (const auto* group = std::get_if<StepGroup>(&step.kind)) {
    for (const UndoStep& member : group->steps) delete_copy_files(member);
  }
}

// Points every RestoreFile step of `step` whose copy moved at the copy's new place.
void follow_in_step(UndoStep& step, const std::vector<MovedFile>& moved) {
  if (auto* file = std::get_if<RestoreFile>(&step.kind)) {
    for (const MovedFile& m : moved) {
      if (same_path(file->copy_path, m.from)) {
        file->copy_path = m.to.string();
        break;
      }
    }
  } else if (auto* group = std::get_if<StepGroup>(&step.kind)) {
    for (UndoStep& member : group->steps) follow_in_step(member, moved);
  }
}

// How long a whole-file restore waits for blocking jobs to close their own connections on the
// working file; a job that writes through one after the swap would write into the replaced file.
constexpr std::chrono::seconds kWorkersDrainLimit{10};

// ---- the kinds ----

Result<UndoStep> run_delete(db::LedgerDb& db, const DeleteTransaction& step) {
  ASSIGN_OR_RETURN(ledger::TransactionSnapshot snapshot,
                   ledger::snapshot_transaction(db, step.transaction_id));
  TRY(ledger::delete_transaction(db, step.transaction_id));
  return UndoStep{RestoreTransaction{std::move(snapshot)}};
}

Result<UndoStep> run_restore(db::LedgerDb& db, const RestoreTransaction& step) {
  // Whatever has the id now is what the inverse puts back; when nothing has it (or it cannot be
  // read), taking the restored transaction away again is the inverse.
  auto present = ledger::snapshot_transaction(db, step.snapshot.id);
  UndoStep inverse = present ? UndoStep{RestoreTransaction{std::move(*present)}}
                             : UndoStep{DeleteTransaction{step.snapshot.id}};
  TRY(ledger::restore_transaction(db, step.snapshot));
  return inverse;
}

Result<UndoStep> run_set_status(db::LedgerDb& db, const SetPostingStatus& step) {
  auto stored = db.query_one("SELECT status FROM postings WHERE id = ?1",
                             [](const db::Statement& row) -> Result<std::string> {
                               ASSIGN_OR_RETURN(auto text, row.opt_text(0));
                               return text.value_or("");
                             },
                             step.posting_id);
  // The page shows the database layer's own words for a posting that has gone.
  if (!stored) return CoreError::invalid(stored.error().text());
  ASSIGN_OR_RETURN(std::int64_t changed,
                   db.execute("UPDATE postings SET status = ?2 WHERE id = ?1", step.posting_id,
                              std::string(ledger::status_text(step.status))));
  if (changed == 0) return CoreError::not_found("posting " + step.posting_id);
  return UndoStep{SetPostingStatus{step.posting_id, ledger::status_from_text(*stored)}};
}

Result<UndoStep> run_unaccept(db::LedgerDb& db, const UnacceptDownload& step) {
  TRY(connect::unaccept_transaction(db, step.accepted));
  return UndoStep{AcceptDownload{step.accepted.pending.id}};
}

Result<UndoStep> run_accept(db::LedgerDb& db, const AcceptDownload& step) {
  ASSIGN_OR_RETURN(connect::AcceptedDownload accepted, connect::accept_pending(db, step.pending_id));
  return UndoStep{UnacceptDownload{std::move(accepted)}};
}

Result<UndoStep> run_group(AppState& state, StepGroup group) {
  std::vector<UndoStep> inverses;
  inverses.reserve(group.steps.size());
  for (UndoStep& member : group.steps) {
    ASSIGN_OR_RETURN(UndoStep inverse, apply_undo_step(state, std::move(member)));
    inverses.push_back(std::move(inverse));
  }
  std::reverse(inverses.begin(), inverses.end());
  return UndoStep{StepGroup{std::move(inverses)}};
}

// ---- the whole-file restore ----

// Fails unless `copy` is there and opens as a database.
Result<void> check_copy(const std::string& copy) {
  std::error_code err;
  if (!fs::is_regular_file(copy, err)) {
    return CoreError::invalid("the ledger copy " + copy + " is not there any more");
  }
  ASSIGN_OR_RETURN(db::LedgerDb probe, db::open_raw(copy, SQLITE_OPEN_READONLY));
  TRY(probe.query_one("SELECT count(*) FROM sqlite_master",
                      [](const db::Statement& row) -> Result<std::int64_t> { return row.integer(0); }));
  return Ok();
}

// Copies `from` next to `working` under a temporary name, so that the working file is only ever
// replaced by a whole copy (a rename). Ok: the temporary file's path.
Result<fs::path> stage_copy(const fs::path& from, const fs::path& working) {
  fs::path part = working;
  part += ".undo-part";
  std::error_code err;
  fs::copy_file(from, part, fs::copy_options::overwrite_existing, err);
  if (err) {
    fs::remove(part, err);  // a half-written part is useless; failing to remove it changes nothing
    return CoreError::io_message("cannot copy " + from.string() + ": " + err.message());
  }
  return part;
}

Result<void> move_into_place(const fs::path& part, const fs::path& working) {
  for (const char* side : {"-wal", "-shm"}) {
    std::error_code ignored;  // the log of the replaced file must not be replayed into the copy
    fs::path file = working;
    file += side;
    fs::remove(file, ignored);
  }
  std::error_code err;
  fs::rename(part, working, err);
  if (err) return CoreError::io_message("cannot replace " + working.string() + ": " + err.message());
  return Ok();
}

// Puts the file `copy` in place of the ledger open in `held` at `working` and reopens it.
// `fallback` is a whole copy of the ledger as it was, put back when the reopened file will not
// open. On failure the working ledger is open again in `held` as it was, unless even that failed
// (then `held` holds an empty in-memory ledger and the error says why).
//
// This is the only place that closes and reopens the working ledger for undo.
Result<void> swap_ledger_file(db::LedgerDb& held, const std::string& working, const std::string& copy,
                              const std::string& fallback) {
  ASSIGN_OR_RETURN(fs::path part, stage_copy(copy, working));
  if (auto bare = db::open_bare_in_memory(held); !bare) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return bare.error();
  }
  auto reopen_working = [&]() -> Result<void> {
    ASSIGN_OR_RETURN(held, db::open_file(working));
    return Ok();
  };
  if (auto moved = move_into_place(part, working); !moved) {
    std::error_code ignored;
    fs::remove(part, ignored);
    TRY(reopen_working());
    return moved.error();
  }
  auto reopened = db::open_file(working);
  if (reopened) {
    held = std::move(*reopened);
    return Ok();
  }
  // The copy was readable but not usable as a ledger (a newer schema, say): the ledger as it
  // was goes back in place.
  ASSIGN_OR_RETURN(fs::path back, stage_copy(fallback, working));
  TRY(move_into_place(back, working));
  TRY(reopen_working());
  return reopened.error();
}

Result<UndoStep> run_restore_file(AppState& state, db::LedgerDb& held, const RestoreFile& step) {
  std::string ledger_path;
  std::string working_path;
  {
    ASSIGN_OR_RETURN(auto path, state.ledger_path.lock());
    ledger_path = *path;
  }
  {
    ASSIGN_OR_RETURN(auto path, state.working_path.lock());
    working_path = *path;
  }
  if (working_path.empty()) return CoreError::invalid("no ledger file is open");
  {
    // While the ledger is refused, the connection is an empty stand-in and the working file
    // belongs to whoever holds the ledger: putting a copy over it would destroy their work.
    ASSIGN_OR_RETURN(auto problem, state.open_problem.lock());
    if (*problem) return CoreError::invalid((*problem)->message);
  }
  TRY(check_copy(step.copy_path));
  if (!state.worker_connections.drain(kWorkersDrainLimit)) {
    state.worker_connections.reopen();
    return CoreError::invalid("a background task is still using the ledger; try again when it has finished");
  }
  auto before = before_undo_copy(held, ledger_path);
  Result<void> swapped = Ok();
  if (before) swapped = swap_ledger_file(held, working_path, step.copy_path, *before);
  state.worker_connections.reopen();
  if (!before) return before.error();
  TRY(swapped);
  std::error_code ignored;  // the copy is in place now; a leftover file only costs disk space
  fs::remove(step.copy_path, ignored);
  return UndoStep{RestoreFile{std::move(*before)}};
}

// ---- moving entries between the stacks ----

Result<std::optional<std::string>> run_top(AppState& state, Locked<std::vector<UndoEntry>>& from,
                                           Locked<std::vector<UndoEntry>>& to) {
  UndoEntry entry;
  {
    ASSIGN_OR_RETURN(auto stack, from.lock());
    if (stack->empty()) return std::optional<std::string>();
    entry = std::move(stack->back());
    stack->pop_back();
  }
  const bool whole_file = std::holds_alternative<RestoreFile>(entry.step.kind);
  std::optional<UndoStep> kept;
  if (whole_file) kept = entry.step;
  auto inverse = apply_undo_step(state, std::move(entry.step));
  if (!inverse) {
    // A failed whole-file restore has left the ledger as it was; the user may try it again.
    if (whole_file) {
      if (auto stack = from.lock()) (*stack)->push_back(UndoEntry{entry.label, std::move(*kept)});
    }
    return inverse.error();
  }
  if (auto stack = to.lock()) {
    (*stack)->push_back(UndoEntry{entry.label, std::move(*inverse)});
  }  // a poisoned stack loses the inverse; the step itself did run
  return std::optional<std::string>(std::move(entry.label));
}

Result<std::optional<std::string>> peek(Locked<std::vector<UndoEntry>>& slot) {
  ASSIGN_OR_RETURN(auto stack, slot.lock());
  if (stack->empty()) return std::optional<std::string>();
  return std::optional<std::string>(stack->back().label);
}

void clear(Locked<std::vector<UndoEntry>>& slot) {
  if (auto stack = slot.lock()) (*stack)->clear();  // poisoned: bookkeeping skips it
}

}  // namespace

void record_undo(AppState& state, std::string label, UndoStep step) {
  if (auto stack = state.undo_stacks.undo.lock()) {
    std::vector<UndoEntry>& entries = **stack;
    entries.push_back(UndoEntry{std::move(label), std::move(step)});
    if (entries.size() > kMaxUndoSteps) entries.erase(entries.begin());
  }
  std::vector<UndoEntry> dropped;
  if (auto stack = state.undo_stacks.redo.lock()) dropped = std::exchange(**stack, {});
  for (const UndoEntry& entry : dropped) delete_copy_files(entry.step);  // outside the lock
}

void clear_undo_stack(AppState& state) { clear(state.undo_stacks.undo); }

void clear_undo_stacks(AppState& state) {
  clear(state.undo_stacks.undo);
  clear(state.undo_stacks.redo);
}

Result<std::optional<std::string>> undo_peek(AppState& state) { return peek(state.undo_stacks.undo); }
Result<std::optional<std::string>> redo_peek(AppState& state) { return peek(state.undo_stacks.redo); }

Result<std::optional<std::string>> run_undo(AppState& state) {
  return run_top(state, state.undo_stacks.undo, state.undo_stacks.redo);
}

Result<std::optional<std::string>> run_redo(AppState& state) {
  return run_top(state, state.undo_stacks.redo, state.undo_stacks.undo);
}

Result<UndoStep> apply_undo_step(AppState& state, UndoStep step) {
  // A group lets go of the connection between its members; every other kind holds it throughout.
  if (auto* group = std::get_if<StepGroup>(&step.kind)) return run_group(state, std::move(*group));
  ASSIGN_OR_RETURN(auto db, lock_ledger(state));
  if (const auto* s = std::get_if<DeleteTransaction>(&step.kind)) return run_delete(*db, *s);
  if (const auto* s = std::get_if<RestoreTransaction>(&step.kind)) return run_restore(*db, *s);
  if (const auto* s = std::get_if<SetPostingStatus>(&step.kind)) return run_set_status(*db, *s);
  if (const auto* s = std::get_if<UnacceptDownload>(&step.kind)) return run_unaccept(*db, *s);
  if (const auto* s = std::get_if<AcceptDownload>(&step.kind)) return run_accept(*db, *s);
  return run_restore_file(state, *db, std::get<RestoreFile>(step.kind));
}

Result<std::string> before_undo_copy(db::LedgerDb& db, const std::string& ledger_path) {
  // Two copies in one second get names of their own (db::keep_copy): the second must not
  // overwrite the file the first one's redo step is about to put back.
  const std::string name = db::backup_stem(ledger_path) + "-before-undo-" +
                           db::local_time_text("%Y-%m-%d-%H%M%S", std::chrono::system_clock::now());
  ASSIGN_OR_RETURN(fs::path copy, db::keep_copy(db, backups_folder(ledger_path), name));
  return copy.string();
}

void follow_moved_copies(AppState& state, const std::vector<MovedFile>& moved) {
  if (moved.empty()) return;
  for (Locked<std::vector<UndoEntry>>* slot : {&state.undo_stacks.undo, &state.undo_stacks.redo}) {
    auto stack = slot->lock();
    if (!stack) continue;  // poisoned: bookkeeping skips it
    for (UndoEntry& entry : **stack) follow_in_step(entry.step, moved);
  }
}

}  // namespace tessary::desktop
