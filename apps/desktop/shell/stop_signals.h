// SIGINT and SIGTERM: a request to end the program the way closing its window does, with the
// close of the open ledger. They are caught from the first line of main, before the ledger is
// claimed and opened, so that a signal that comes during start-up (before the page server or the
// window exists) is not lost: it is kept, and the program ends with a close as soon as the
// ledger it was opening stands open.
//
// A handler only writes a byte to a pipe; a thread of its own reads it and calls the stop action
// that the running shell has set (ending the page server's loop, or the window's). A signal
// before any action is set is remembered and acted on when one is.
#pragma once

#include <functional>

namespace tessary::shell {

// Installs the handlers of SIGINT and SIGTERM and starts the thread that answers them. Once, at
// the start of main; later calls do nothing. Programs started from here get the default
// handlers back on exec.
void catch_stop_signals();

// Whether SIGINT or SIGTERM has come since catch_stop_signals.
bool stop_requested();

// Sets the action that ends the running shell; it runs on the signal thread at the next signal,
// or at once (on the caller's thread) when one has come already. An empty function takes the
// action away again, before what it would end goes; once it returns, the old action no longer
// runs.
void on_stop_request(std::function<void()> stop);

}  // namespace tessary::shell
