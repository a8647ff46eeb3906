// The undo call point of commands_undo.h.
#include "apps/desktop/commands_undo.h"

#include <mutex>

namespace tessary::desktop {

namespace {

std::mutex g_observer_mutex;
UndoObserver g_observer;  // guarded by g_observer_mutex

}  // namespace

void record_command_undo(AppState& /*state*/, std::string label, PendingUndo step) {
  std::lock_guard<std::mutex> hold(g_observer_mutex);
  if (g_observer) g_observer(label, &step);
}

void clear_command_undo(AppState& /*state*/) {
  std::lock_guard<std::mutex> hold(g_observer_mutex);
  if (g_observer) g_observer("<cleared>", nullptr);
}

void TEST_observe_undo(UndoObserver observer) {
  std::lock_guard<std::mutex> hold(g_observer_mutex);
  g_observer = std::move(observer);
}

}  // namespace tessary::desktop
