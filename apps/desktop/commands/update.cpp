// The program-update commands.
#include "apps/desktop/commands/update.h"

#include <cstdio>
#include <cstdlib>

#include "apps/desktop/commands/system.h"
#include "apps/desktop/payloads/ledger.h"
#include "apps/desktop/version/version.h"

#ifndef TESSARY_UPDATE_PUBLIC_KEY
#define TESSARY_UPDATE_PUBLIC_KEY ""
#endif

namespace tessary::desktop {

namespace {

std::string setting(const char* variable, std::string built_in) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return built_in;
  return value;
}

// Ends the process for the installer that has just started. std::exit would run static
// destructors while the window loop and other tasks still run; the ledger was closed by
// release_for_update before the page asked for the install.
[[noreturn]] void end_process_for_update() {
  std::fflush(nullptr);  // a failed flush is of no consequence now
  std::_Exit(0);
}

}  // namespace

update::UpdaterConfig updater_config(const AppState& state) {
  update::UpdaterConfig config;
  config.site_base = setting("TESSARY_UPDATE_SITE", site_base());
  config.public_key = setting("TESSARY_UPDATE_PUBLIC_KEY", TESSARY_UPDATE_PUBLIC_KEY);
  config.current_version = program_version();
  config.args = state.program_args;
  // The installer replaces the installation this program belongs to.
  config.program = state.program;
  config.ca_file = setting("TESSARY_UPDATE_CA_FILE", "");
  return config;
}

Result<std::string> cmd_update_check(Call& call) {
  ASSIGN_OR_RETURN(bool test, call.args.boolean("test"));
  AppState& state = call.context.state;
  ASSIGN_OR_RETURN(std::optional<update::UpdateRecord> offered,
                   state.updates.run_check(updater_config(state), test));
  if (!offered) return payloads::write_null();
  return payloads::write(*offered);
}

Result<std::string> cmd_update_download(Call& call) {
  ASSIGN_OR_RETURN(std::uint32_t channel, call.args.channel("progress"));
  shell::Shell& shell = call.context.shell;
  auto report = [&shell, channel](std::uint64_t received, std::optional<std::uint64_t> total) {
    nlohmann::json message = nlohmann::json::array({received, nullptr});
    if (total) message[1] = *total;
    shell.send_channel(channel, message);  // a page that stopped listening does not stop the download
  };
  TRY(call.context.state.updates.run_download(report));
  return payloads::write_null();
}

Result<std::string> cmd_update_install(Call& call) {
  shell::Shell& shell = call.context.shell;
  bool hidden = false;
  update::InstallHooks hooks;
  hooks.before_start = [&shell, &hidden] {
    shell.prepare_for_exit();
    hidden = true;
  };
  auto started = call.context.state.updates.run_install(hooks);
  if (!started) {
    // The page opens the ledger again and shows the failure, which needs the window.
    if (hidden) shell.show_again();
    return started.error();
  }
  end_process_for_update();
}

}  // namespace tessary::desktop
