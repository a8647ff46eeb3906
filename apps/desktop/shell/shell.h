// What the commands and the exit handling may ask of the window shell, whichever one runs: the
// GTK window or page mode. The rest of the program does not know which.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "apps/desktop/shell/launch.h"

namespace tessary::shell {

class Shell {
 public:
  virtual ~Shell() = default;
  // Sends an event ("open-file", "nav") with its JSON payload to the page. Any thread; a page
  // that is not listening yet misses it.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
  // Sends one message over a channel that the page opened. Any thread.
  virtual void send_channel(std::uint32_t channel, const nlohmann::json& message) = 0;
  // Brings the main window to the front (nothing in page mode). Window thread.
  virtual void bring_forward() = 0;
  // The clean-up before the process ends to let an update install: hides the window and lets
  // go of what it holds for the page. Returns once done. Any thread but the window's.
  virtual void prepare_for_exit() {}
  // Shows the window again after prepare_for_exit(), when the installer could not be started.
  // Any thread.
  virtual void show_again() {}
  // Opens a web address in the user's browser without waiting for it. Io: the browser could
  // not be started. Any thread.
  virtual Result<void> open_in_browser(const std::string& address) { return open_with_desktop(address); }
};

// A shell that drops everything: for tests and for the time before a window exists.
class NullShell : public Shell {
 public:
  void emit(std::string_view, const nlohmann::json&) override {}
  void send_channel(std::uint32_t, const nlohmann::json&) override {}
  void bring_forward() override {}
};

}  // namespace tessary::shell
