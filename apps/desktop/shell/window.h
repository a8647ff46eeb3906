// The window shell: one GTK window ("Tessary", 1440x900, at least 1000x600) holding a WebKitGTK
// web view that shows the embedded page from the "tessary:" URI scheme. The page invokes
// commands through the script message handler "tessary"; events and channel messages reach it
// through evaluate_javascript. Mouse buttons 8/9 and the Back/Forward keys become the "nav"
// event and never navigate the view. Native dialogs answer the page's "shell" requests.
#pragma once

#include <string>
#include <vector>

#include "apps/desktop/app_state.h"
#include "apps/desktop/runtime.h"
#include "apps/desktop/shell/single_instance.h"

namespace tessary::shell {

// Whether a window can be shown (a display is named and GTK can open it).
bool display_available();

// Shows the window and runs its event loop until the window closes or a stop is requested
// (SIGINT/SIGTERM, shell/stop_signals.h; one that came before skips the window), then runs the
// exit handling. Becomes the single instance that later starts hand their command
// lines to. Ok: the process exit code.
int run_window(desktop::AppState& state, desktop::Runtime& runtime, const std::vector<std::string>& args);

}  // namespace tessary::shell
