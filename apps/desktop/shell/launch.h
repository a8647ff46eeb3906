// Opening files, folders and web addresses with the desktop's own programs: `xdg-open`, started
// directly (never through a shell, so nothing in the path or address is interpreted) and never
// waited for.
#pragma once

#include <string>
#include <vector>

#include "core/base/error.h"

namespace tessary::shell {

// Starts `program` (looked up in PATH) with `args` and returns without waiting; the child is
// reaped in the background. Io: the system's error text when it cannot be started.
Result<void> start_detached(const std::string& program, const std::vector<std::string>& args);

// xdg-open with one argument: a file, a folder or a web address.
Result<void> open_with_desktop(const std::string& target);

}  // namespace tessary::shell
