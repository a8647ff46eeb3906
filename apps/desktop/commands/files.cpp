// The text is written beside the target under a temporary name of its own and then renamed over
// it, made durable, so a failed write (a full disk, a folder that vanished) never leaves half a
// file where the user's export or an older copy of it was, and two exports to one path at once
// never write into each other's temporary file; a file that was there keeps its permissions, and
// a link keeps pointing at the file it names, which takes the text.
#include "apps/desktop/commands/files.h"

#include <filesystem>

#include "core/base/platform.h"

namespace tessary::desktop {

namespace fs = std::filesystem;

namespace {

// The page shows the system's own text, "No such file or directory (os error 2)", without the
// "io error: " that a CoreError's display puts before it.
CoreError as_shown(const CoreError& error) {
  return error.kind() == CoreError::Kind::Io ? CoreError::invalid(error.text()) : error;
}

}  // namespace

Result<std::string> cmd_write_text_file(Call& call) {
  ASSIGN_OR_RETURN(std::string path_text, call.args.text("path"));
  ASSIGN_OR_RETURN(std::string text, call.args.text("text"));
  if (auto written = platform::replace_file_durably(fs::path(path_text), text); !written.ok()) {
    return as_shown(written.error());
  }
  return payloads::write(payloads::Json(static_cast<std::uint64_t>(text.size())));
}

}  // namespace tessary::desktop
