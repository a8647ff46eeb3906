// The text is written beside the target under a temporary name and then renamed over it, so a
// failed write (a full disk, a folder that vanished) never leaves half a file where the user's
// export or an older copy of it was.
#include "apps/desktop/commands/files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tessary::desktop {

namespace fs = std::filesystem;

namespace {

CoreError write_failure(const fs::path& path, int os_error) {
  return CoreError::io(IoFailure{"could not write " + path.string() + ": " + std::strerror(os_error) +
                                     " (os error " + std::to_string(os_error) + ")",
                                 os_error});
}

}  // namespace

Result<std::string> cmd_write_text_file(Call& call) {
  ASSIGN_OR_RETURN(std::string path_text, call.args.text("path"));
  ASSIGN_OR_RETURN(std::string text, call.args.text("text"));
  const fs::path path(path_text);
  fs::path temp = path;
  temp += ".tessary-part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return write_failure(path, errno);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      const int failure = errno;
      std::error_code ignored;  // the write already failed; the leftover is only tidied
      fs::remove(temp, ignored);
      return write_failure(path, failure);
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;  // as above
    fs::remove(temp, ignored);
    return write_failure(path, ec.value());
  }
  return payloads::write_null();
}

}  // namespace tessary::desktop
