// The undo and redo commands: run the newest step of one stack, or show its label.
#pragma once

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

// Command bodies. Each answers the label of the entry concerned as a JSON string, or null when
// the stack is empty; undo and redo answer a failed step's error text.
Result<std::string> cmd_undo(Call& call);
Result<std::string> cmd_redo(Call& call);
Result<std::string> cmd_undo_peek(Call& call);
Result<std::string> cmd_redo_peek(Call& call);

}  // namespace tessary::desktop
