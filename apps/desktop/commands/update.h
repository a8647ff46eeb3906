// The program-update commands: check for a newer version, download its package with progress on
// a channel, and install it. The flow's state is AppState's `updates` (update::PendingUpdate);
// the work is the core's (core/update.h).
#pragma once

#include "apps/desktop/dispatch.h"
#include "core/base/update.h"

namespace tessary::desktop {

// The updater's settings. Each is a setting of the build that an environment variable replaces
// when it is set and not empty (tests point the updater at a loopback site):
//   site base   TESSARY_SITE_BASE (build)          TESSARY_UPDATE_SITE
//   public key  TESSARY_UPDATE_PUBLIC_KEY (build)  TESSARY_UPDATE_PUBLIC_KEY
//   trusted CAs the system's store                 TESSARY_UPDATE_CA_FILE (a PEM file)
// The version is the program's own; the arguments and the program are AppState's program_args
// and program.
update::UpdaterConfig updater_config(const AppState& state);

// Command bodies.
// `test` (boolean): null when no newer version is offered, else {"version": text, "body": text
// or null}.
Result<std::string> cmd_update_check(Call& call);
// `progress` (a channel): null once the package is downloaded and verified; one message
// [received, total or null] per received chunk on the channel meanwhile. A program that no
// installer can replace (update::check_installable) is refused before anything is fetched,
// while the ledger is still open.
Result<std::string> cmd_update_download(Call& call);
// No arguments. Hides the window, starts the installer and ends the process with exit code 0;
// answers only a failure (the window is then shown again). The same refusal as the download's
// comes first.
Result<std::string> cmd_update_install(Call& call);

}  // namespace tessary::desktop
