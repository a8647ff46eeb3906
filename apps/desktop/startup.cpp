// Start-up: resolve, claim, open, back up, fill AppState.
#include "apps/desktop/startup.h"

#include <cstdlib>

#include "apps/desktop/ledger/backups.h"
#include "apps/desktop/config.h"
#include "apps/desktop/data_folders.h"
#include "apps/desktop/ledger/open.h"
#include "apps/desktop/payloads/json.h"
#include "apps/desktop/payloads/phone.h"
#include "apps/desktop/ledger/open_time.h"
#include "apps/desktop/commands/system.h"
#include "core/base/platform.h"
#include "core/mobile/pack.h"

namespace tessary::desktop {

namespace fs = std::filesystem;

fs::path resolve_ledger_path() {
  if (const char* value = std::getenv("TESSARY_DB"); value != nullptr && *value != '\0') {
    std::string text(value);
    if (platform::lossy_utf8(text) == text) return fs::path(text);
  }
  Settings settings = read_config();
  if (auto it = settings.find("ledger"); it != settings.end() && it->second.is_string()) {
    return fs::path(it->second.get<std::string>());
  }
  return default_ledger_path();
}

void install_phone_pack_writer() {
  set_phone_pack_writer([](db::LedgerDb& db, const fs::path& folder, const std::string& computer,
                           Date today) -> Result<void> {
    TRY(mobile::write_pack(db, folder, computer, today, payloads::encode_phone_pack));
    return Ok();
  });
}

Result<void> start_up(AppState& state, const fs::path& ledger, const std::vector<std::string>& args,
                      const LineSink& say) {
  install_phone_pack_writer();
  ClaimResult claim = claim_ledger(ledger, /*take_over=*/false);
  db::LedgerDb connection;
  fs::path working = ledger;
  if (claim.refused) {
    auto memory = db::open_in_memory();
    if (!memory) return CoreError::invalid("in-memory ledger: " + payloads::debug_form(memory.error()));
    connection = std::move(*memory);
  } else {
    auto opened = open_working_ledger(ledger, say);
    if (!opened) {
      // The claim ends with this scope and takes its lock record with it.
      return CoreError::invalid("cannot open ledger " + platform::path_text(ledger) + ": " +
                                opened.error().display());
    }
    connection = std::move(opened->db);
    working = opened->working_path;
    start_phone_pack_at_open(ledger, working, say);
  }
  const bool settled = !claim.lock || claim.lock->took_over || !ledger_sync::is_cloud_synced_path(ledger);

  ASSIGN_OR_RETURN(auto db, state.ledger_db.lock());
  ASSIGN_OR_RETURN(auto lock, state.ledger_lock.lock());
  *db = std::move(connection);
  *lock = std::move(claim.lock);
  state.generation.fetch_add(1);
  state.settled.store(settled);
  state.lock_lost.store(false);
  {
    ASSIGN_OR_RETURN(auto problem, state.open_problem.lock());
    *problem = claim.refused;
  }
  {
    ASSIGN_OR_RETURN(auto path, state.ledger_path.lock());
    *path = ledger.string();
  }
  {
    ASSIGN_OR_RETURN(auto path, state.working_path.lock());
    *path = working.string();
  }
  ASSIGN_OR_RETURN(auto file, state.opened_file.lock());
  *file = find_import_file(args);
  return Ok();
}

void start_background_work(AppState& state, Runtime& runtime, const LineSink& say) {
  {
    auto problem = state.open_problem.lock();
    if (!problem || **problem) return;  // nothing of ours is open
  }
  auto ledger = state.ledger_path.lock();
  if (!ledger) return;
  const fs::path path = **ledger;
  start_open_time_work(state, runtime, path, &say);
}

}  // namespace tessary::desktop
