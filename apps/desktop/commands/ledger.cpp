// The ledger commands. Each keeps AppState's lock order: ledger_db first, the other slots while
// it is held, one at a time; claims and openings run before any lock is taken, so a blocked or
// slow target never holds up other commands.
#include "apps/desktop/commands/ledger.h"

#include "apps/desktop/ledger/backups.h"
#include "apps/desktop/config.h"
#include "apps/desktop/data_folders.h"
#include "apps/desktop/ledger/open.h"
#include "apps/desktop/ledger/warmup.h"
#include "apps/desktop/payloads/ledger.h"
#include "apps/desktop/undo.h"
#include "apps/desktop/ledger/open_time.h"
#include "core/base/platform.h"

namespace tessary::desktop {

namespace fs = std::filesystem;

namespace {

// Whether the lock watcher still has to look at a new claim: a lock record of our own, not
// taken over, on a ledger in a synced folder.
bool settled_from_start(const fs::path& ledger, const std::optional<ledger_sync::LedgerLock>& lock) {
  if (!lock || lock->took_over) return true;
  return !ledger_sync::is_cloud_synced_path(ledger);
}

template <typename T>
Result<T> copy_of(Locked<T>& slot) {
  ASSIGN_OR_RETURN(auto held, slot.lock());
  return T(*held);
}

}  // namespace

Result<LedgerInfo> open_ledger(AppState& state, Runtime& runtime, const fs::path& chosen, bool remember) {
  ASSIGN_OR_RETURN(std::string current, copy_of(state.ledger_path));
  ASSIGN_OR_RETURN(std::optional<OpenProblem> problem, copy_of(state.open_problem));
  // The ledger already chosen, spelt another way ("./", "//", ".."), is that ledger: it keeps the
  // spelling it has, from which the place of its working copy is made.
  const bool same = same_path(chosen, current);
  const fs::path path = same ? fs::path(current) : chosen;
  // A blocked ledger is claimed like any other: reopening it without a claim would work on a
  // file that its holder writes.
  const bool switching = !same || problem.has_value();

  std::optional<ledger_sync::LedgerLock> new_lock;
  if (switching) {
    ClaimResult claim = claim_ledger(path, /*take_over=*/false);
    if (claim.refused) return CoreError::invalid(claim.refused->message);
    new_lock = std::move(claim.lock);
  }
  // Reopening the open ledger keeps its working copy as it is: it holds this session.
  const Refresh refresh = switching ? Refresh::IfNewer : Refresh::Never;
  ASSIGN_OR_RETURN(OpenedLedger opened, open_working_ledger(path, write_stderr_line, refresh));  // new_lock ends
  start_phone_pack_at_open(path, opened.working_path, write_stderr_line);

  stop_open_time_work(state);  // before ledger_db, which the memo job takes step by step
  ASSIGN_OR_RETURN(auto db, lock_ledger(state));
  ASSIGN_OR_RETURN(auto ledger_path, state.ledger_path.lock());
  ASSIGN_OR_RETURN(auto working_path, state.working_path.lock());
  std::optional<std::string> close_problem;
  if (switching) {
    std::optional<ledger_sync::LedgerLock> old_lock;
    {
      ASSIGN_OR_RETURN(auto lock, state.ledger_lock.lock());
      old_lock = std::exchange(*lock, std::nullopt);
    }
    close_problem = close_ledger(*db, *ledger_path, *working_path, std::move(old_lock), &state.worker_connections,
                                 write_stderr_line);
    ASSIGN_OR_RETURN(auto problem, state.close_problem.lock());
    *problem = close_problem;
  } else {
    db->exec_batch("PRAGMA optimize; PRAGMA wal_checkpoint(TRUNCATE);").ignore_error();  // best effort
  }
  {
    ASSIGN_OR_RETURN(auto lock, state.ledger_lock.lock());
    *db = std::move(opened.db);
    state.generation.fetch_add(1);
    if (switching) {
      state.settled.store(settled_from_start(path, new_lock));
      *lock = std::move(new_lock);
    }
  }
  *ledger_path = path.string();
  *working_path = opened.working_path.string();
  {
    ASSIGN_OR_RETURN(auto open_problem, state.open_problem.lock());
    *open_problem = std::nullopt;
  }
  state.lock_lost.store(false);
  clear_undo_stacks(state);
  if (remember) {
    if (auto stored = remember_ledger_path(path.string()); !stored) {
      return CoreError::invalid(stored.error().text());
    }
  }
  // A missing daily copy never fails the switch: its failure is not reported.
  start_open_time_work(state, runtime, path, nullptr);
  ASSIGN_OR_RETURN(LedgerInfo info, ledger_status(*db, path));
  info.close_problem = std::move(close_problem);
  return info;
}

Result<LedgerInfo> reopen_ledger(AppState& state, Runtime& runtime, bool take_over) {
  ASSIGN_OR_RETURN(std::string path, copy_of(state.ledger_path));
  // Taken over while it is still open here (its lock was lost): the working copy in use holds
  // this session and is not refreshed under the connection that has it open.
  ASSIGN_OR_RETURN(std::optional<OpenProblem> problem, copy_of(state.open_problem));
  const Refresh refresh = problem ? Refresh::IfNewer : Refresh::Never;
  ClaimResult claim = claim_ledger(path, take_over);
  if (claim.refused) {
    ASSIGN_OR_RETURN(auto db, lock_ledger(state));
    ASSIGN_OR_RETURN(LedgerInfo info, ledger_status(*db, path));
    info.blocked = claim.refused->message;
    info.blocked_kind = claim.refused->kind;
    ASSIGN_OR_RETURN(auto problem, state.open_problem.lock());
    *problem = claim.refused;
    return info;
  }
  ASSIGN_OR_RETURN(OpenedLedger opened, open_working_ledger(path, write_stderr_line, refresh));  // the claim ends
  start_phone_pack_at_open(path, opened.working_path, write_stderr_line);

  stop_open_time_work(state);
  ASSIGN_OR_RETURN(auto db, lock_ledger(state));
  {
    ASSIGN_OR_RETURN(auto working, state.working_path.lock());
    *working = opened.working_path.string();
  }
  {
    ASSIGN_OR_RETURN(auto lock, state.ledger_lock.lock());
    *db = std::move(opened.db);  // the previous connection closes without the closing steps
    state.generation.fetch_add(1);
    state.settled.store(settled_from_start(path, claim.lock));
    *lock = std::move(claim.lock);  // the previous LedgerLock ends: its record goes if still ours
  }
  {
    ASSIGN_OR_RETURN(auto problem, state.open_problem.lock());
    *problem = std::nullopt;
  }
  state.lock_lost.store(false);
  // Steps recorded against the ledger before it was given up no longer match what is open.
  clear_undo_stacks(state);
  // A missing daily copy never fails the reopening: its failure is not reported.
  start_open_time_work(state, runtime, path, nullptr);
  return ledger_status(*db, path);
}

Result<void> release_for_update(AppState& state) {
  std::optional<ledger_sync::LedgerLock> lock;
  {
    ASSIGN_OR_RETURN(auto held, state.ledger_lock.lock());
    lock = std::exchange(*held, std::nullopt);
  }
  // From here a failure lets `lock` end, which deletes its record while it is still ours.
  ASSIGN_OR_RETURN(std::string ledger_path, copy_of(state.ledger_path));
  ASSIGN_OR_RETURN(std::string working_path, copy_of(state.working_path));
  stop_open_time_work(state);
  ASSIGN_OR_RETURN(auto db, state.ledger_db.lock());
  close_ledger(*db, ledger_path, working_path, std::move(lock), &state.worker_connections, write_stderr_line);
  return Ok();
}

namespace {

// The status figures of the open ledger: on the ledger connection when it is free, else on a
// connection of its own, so that the frame's poll never waits behind a long command or an
// open-time step. A ledger without a file of its own (refused, in memory) has only the one
// connection, which is then waited for.
Result<LedgerInfo> read_status(AppState& state) {
  ASSIGN_OR_RETURN(std::optional<Locked<db::LedgerDb>::Guard> free, state.ledger_db.try_lock());
  if (!free) {
    ASSIGN_OR_RETURN(std::string path, copy_of(state.ledger_path));
    if (auto worker = open_worker_connection(state)) return ledger_status(*worker, path);
  }
  std::optional<Locked<db::LedgerDb>::Guard> held = std::move(free);
  if (!held) {
    ASSIGN_OR_RETURN(auto waited, state.ledger_db.lock());
    held.emplace(std::move(waited));
  }
  ASSIGN_OR_RETURN(auto path, state.ledger_path.lock());
  return ledger_status(**held, *path);
}

}  // namespace

Result<LedgerInfo> current_ledger_info(AppState& state) {
  ASSIGN_OR_RETURN(LedgerInfo info, read_status(state));
  {
    ASSIGN_OR_RETURN(auto problem, state.open_problem.lock());
    if (*problem) {
      info.blocked = (*problem)->message;
      info.blocked_kind = (*problem)->kind;
    }
  }
  info.lock_lost = state.lock_lost.load();
  {
    ASSIGN_OR_RETURN(auto problem, state.close_problem.lock());
    info.close_problem = *problem;
  }
  info.settled = state.settled.load();
  return info;
}

// ---- command bodies ----

namespace {

Result<std::string> write_info(const Result<LedgerInfo>& info) {
  if (!info) return info.error();
  return payloads::write(*info);
}

}  // namespace

Result<std::string> cmd_open_ledger(Call& call) {
  ASSIGN_OR_RETURN(std::string path, call.args.text("path"));
  ASSIGN_OR_RETURN(std::optional<bool> remember, call.args.opt_boolean("remember"));
  return write_info(open_ledger(call.context.state, call.context.runtime, path, remember.value_or(true)));
}

Result<std::string> cmd_take_over_ledger(Call& call) {
  return write_info(reopen_ledger(call.context.state, call.context.runtime, /*take_over=*/true));
}

Result<std::string> cmd_retry_ledger(Call& call) {
  return write_info(reopen_ledger(call.context.state, call.context.runtime, /*take_over=*/false));
}

Result<std::string> cmd_release_for_update(Call& call) {
  TRY(release_for_update(call.context.state));
  return payloads::write_null();
}

Result<std::string> cmd_ledger_info(Call& call) { return write_info(current_ledger_info(call.context.state)); }

Result<std::string> cmd_backup_now(Call& call) {
  AppState& state = call.context.state;
  ASSIGN_OR_RETURN(auto db, lock_ledger(state));
  ASSIGN_OR_RETURN(auto path, state.ledger_path.lock());
  {
    // A copy of the stand-in ledger would pass for the newest backup of the real one.
    ASSIGN_OR_RETURN(auto problem, state.open_problem.lock());
    if (*problem) return CoreError::invalid((*problem)->message);
  }
  ASSIGN_OR_RETURN(fs::path written, backup_now(*db, *path));
  payloads::Json out = platform::path_text(written);
  return payloads::write(out);
}

Result<std::string> cmd_set_backups_folder(Call& call) {
  AppState& state = call.context.state;
  ASSIGN_OR_RETURN(std::optional<std::string> folder, call.args.opt_text("folder"));
  ASSIGN_OR_RETURN(std::string ledger, copy_of(state.ledger_path));
  ASSIGN_OR_RETURN(std::string working, copy_of(state.working_path));
  std::vector<fs::path> known{ledger, working, default_ledger_path()};
  Settings settings = read_config();
  if (auto it = settings.find("ledger"); it != settings.end() && it->second.is_string()) {
    known.emplace_back(it->second.get<std::string>());
  }
  ASSIGN_OR_RETURN(BackupsFolderResult result, set_backups_folder(ledger, folder, known));
  // A copy that an undo or redo step puts back went along: the step follows it.
  follow_moved_copies(state, result.gone);
  return payloads::write(result);
}

}  // namespace tessary::desktop
