// Commands that write a file the user chose in a save dialog; they touch no ledger.
#pragma once

#include <string>

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

// write_text_file: "path", "text". Writes the text, byte for byte, to the file at the path, and
// answers the number of bytes written.
Result<std::string> cmd_write_text_file(Call& call);

}  // namespace tessary::desktop
