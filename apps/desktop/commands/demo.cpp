#include "apps/desktop/commands/demo.h"

#include <atomic>
#include <ctime>
#include <optional>
#include <system_error>
#include <vector>

#include "apps/desktop/app_state.h"
#include "apps/desktop/data_folders.h"
#include "apps/desktop/payloads/json.h"
#include "core/base/platform.h"
#include "core/demo/build.h"
#include "core/demo/files.h"

namespace tessary::desktop {

namespace fs = std::filesystem;

namespace {

// One build at a time in this process: a second build's clean-up would remove the first one's
// new file before the page has opened it.
std::atomic<bool> g_building{false};

class BuildTurn {
 public:
  BuildTurn() : held_(!g_building.exchange(true)) {}
  ~BuildTurn() {
    if (held_) g_building.store(false);
  }
  BuildTurn(const BuildTurn&) = delete;
  BuildTurn& operator=(const BuildTurn&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

// The ledger file and working file this process has open; a slot that cannot be read counts as
// naming nothing, which only makes the clean-up keep more.
std::vector<fs::path> open_ledger_files(AppState& state) {
  std::vector<fs::path> files;
  for (Locked<std::string>* slot : {&state.ledger_path, &state.working_path}) {
    auto held = slot->lock();
    if (held.ok() && !(*held)->empty()) files.emplace_back(**held);
  }
  return files;
}

std::tm local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  tzset();  // localtime_r need not read a changed TZ by itself
  localtime_r(&now, &local);
  return local;
}

}  // namespace

fs::path demo_folder() {
  const fs::path parent = default_ledger_path().parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

Result<std::string> run_demo_ledger_job(const fs::path& path) {
  if (Result<void> created = demo::create_new_file(path); !created.ok()) {
    if (created.error().code() == EEXIST) {
      return CoreError::invalid("a demo ledger named " + platform::path_text(path.filename()) + " exists already");
    }
    return CoreError::invalid(created.error().display());
  }
  Result<db::LedgerDb> opened = db::open_file(path.native());
  if (!opened.ok()) return CoreError::invalid(opened.error().display());
  // The connection is a local of this job, so it closes when the job returns, whatever happened.
  db::LedgerDb conn = std::move(*opened);
  Result<void> built = demo::build_demo_ledger(conn, ledger::today_local(), demo::kDemoSeed);
  if (!built.ok()) return CoreError::invalid(built.error().display());
  return platform::path_text(path);
}

Result<std::string> cmd_build_demo_ledger(Call& call) {
  BuildTurn turn;
  if (!turn.held()) return CoreError::invalid("a demo ledger is being built already");
  const fs::path folder = demo_folder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return CoreError::invalid(CoreError::io_errno(ec.value()).text());
  (void)demo::clear_old_demo_files(folder, open_ledger_files(call.context.state));  // what went is not reported
  const fs::path path = folder / demo::demo_file_name(local_now());
  ASSIGN_OR_RETURN(std::string built, call.context.runtime.run_blocking<std::string>(
                                          [path]() { return run_demo_ledger_job(path); }));
  return payloads::write(payloads::Json(built));
}

}  // namespace tessary::desktop
