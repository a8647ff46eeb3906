// A trace of the command road on standard error, switched on by TESSARY_TRACE_COMMANDS=1: one
// line per reply ("tessary: command <name> ok in <n> ms" or "... failed in <n> ms", timed from the
// call's arrival) and per event sent to the page
// ("tessary: event <name>"). Tests of the window use it to see the page at work; arguments and
// results are never written, since they hold the user's data.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

// Whether the trace is on (read once).
bool tracing();
// `responder` itself, or a wrapper that writes the trace line before answering.
std::shared_ptr<Responder> traced(const std::string& command, std::shared_ptr<Responder> responder);
// Writes the line of an event when tracing.
void trace_event(std::string_view event);

}  // namespace tessary::desktop
