// The text is written beside the target under a temporary name of its own and then renamed over
// it, made durable, so a failed write (a full disk, a folder that vanished) never leaves half a
// file where the user's export or an older copy of it was, and two exports to one path at once
// never write into each other's temporary file; a file the user may not write is refused, a file
// that was there keeps its owner and permissions, and a link keeps pointing at the file it names,
// which takes the text. A file that cannot be replaced so (other hard links, a folder the user
// may not write) is written in place.
#include "apps/desktop/commands/files.h"

#include <filesystem>

#include "core/base/platform.h"

namespace tessary::desktop {

namespace fs = std::filesystem;

Result<void> write_export_file(const fs::path& path, std::string_view bytes) {
  Result<void> written = platform::replace_file_durably(path, bytes);
  if (written.ok() || !written.error().is_io()) return written;
  return CoreError::invalid(written.error().text());
}

Result<std::string> cmd_write_text_file(Call& call) {
  ASSIGN_OR_RETURN(std::string path_text, call.args.text("path"));
  ASSIGN_OR_RETURN(std::string text, call.args.text("text"));
  TRY(write_export_file(fs::path(path_text), text));
  return payloads::write(payloads::Json(static_cast<std::uint64_t>(text.size())));
}

}  // namespace tessary::desktop
