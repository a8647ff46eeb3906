// The statements folder in use; see statements_folder.h.
#include "apps/desktop/statements_folder.h"

#include <cstdlib>

#include "core/connect/statements/folder.h"

namespace tessary::desktop {

std::filesystem::path default_statements_folder() {
  const char* home = std::getenv("USERPROFILE");
  if (home == nullptr) home = std::getenv("HOME");
  const std::filesystem::path base = home != nullptr ? std::filesystem::path(home) : std::filesystem::path(".");
  return base / "Documents" / "Tessary" / "Statements";
}

Result<std::filesystem::path> statements_folder(AppState& state, db::LedgerDb& db) {
  ASSIGN_OR_RETURN(auto candidate, connect::statements::load_folder_setting(db, default_statements_folder()));
  std::string ledger_file;
  {
    ASSIGN_OR_RETURN(auto path, state.ledger_path.lock());
    ledger_file = *path;
  }
  return connect::statements::relocate_saved_folder(candidate, ledger_file);
}

}  // namespace tessary::desktop
