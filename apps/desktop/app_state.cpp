// Opening the initial ledger and the shared lock helpers of AppState.
#include "apps/desktop/app_state.h"

#include <cstdlib>
#include <iostream>

#include "core/category_tree.h"

namespace tessary::desktop {

std::optional<std::string> ledger_path_from_env() {
  const char* value = std::getenv("TESSARY_DB");
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

void run_startup_repairs(db::LedgerDb& db) {
  // Each repair reports on standard error and none stops the start-up.
  auto seeded = category_tree::seed_starter_categories(db);
  if (!seeded.ok()) {
    std::cerr << "starter categories not made: " << seeded.error().display() << std::endl;
  } else if (*seeded > 0) {
    std::cerr << "categories: " << *seeded << " starter categories made" << std::endl;
  }
}

Result<void> open_initial_ledger(AppState& state, const std::optional<std::string>& db_path) {
  db::LedgerDb opened;
  if (db_path) {
    ASSIGN_OR_RETURN(opened, db::open_file(*db_path));
  } else {
    ASSIGN_OR_RETURN(opened, db::open_in_memory());
  }
  run_startup_repairs(opened);
  {
    ASSIGN_OR_RETURN(auto db, state.ledger_db.lock());
    *db = std::move(opened);
  }
  {
    ASSIGN_OR_RETURN(auto path, state.ledger_path.lock());
    *path = db_path.value_or("");
  }
  ASSIGN_OR_RETURN(auto working, state.working_path.lock());
  *working = db_path.value_or("");
  return Ok();
}

Result<Locked<db::LedgerDb>::Guard> lock_ledger(AppState& state) {
  ASSIGN_OR_RETURN(auto db, state.ledger_db.lock());
  // Checked after the wait: a command that queued behind the close must not run on what the
  // close left in place.
  if (state.exiting.load()) return CoreError::invalid(kExitingText);
  return db;
}

Result<db::LedgerDb> open_worker_connection(AppState& state) {
  std::string path;
  {
    ASSIGN_OR_RETURN(auto working, state.working_path.lock());
    path = *working;
  }  // never held while the file opens
  if (path.empty()) return CoreError::invalid("no ledger file is open");
  return db::open_file(path);
}

}  // namespace tessary::desktop
