// Commands that write a file the user chose in a save dialog; they touch no ledger.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

// write_text_file: "path", "text". Writes the text, byte for byte, to the file at the path, and
// answers the number of bytes written.
Result<std::string> cmd_write_text_file(Call& call);

// Writes an export's `bytes` to the file the user chose (platform::replace_file_durably). A
// failure answers the system's own text, "Permission denied (os error 13)", as the page shows
// it, without the "io error: " of a CoreError's display.
Result<void> write_export_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tessary::desktop
