// Writing the phone pack file; see write_pack in mobile/pack.h.
//
// Invariants:
//   1. The pack file is only ever replaced by renaming a complete ".part" file over it, so the
//      sync service and the phone see the previous pack or the new one, never a mix and never
//      none (the target is not deleted first).
//   2. One write runs at a time in the process: the open-time thread and the close both write
//      through the same ".part" name, and two writers interleaving there would publish a torn file.
//   3. Nothing is touched when the build fails, and an empty pack (no accounts) never replaces a
//      pack already there: a ledger that failed to load must not blank the phone.
//   4. "pack.json" in "mobile" is an earlier place of the pack; it is cleared after every
//      successful write, and its folder removed when that leaves it empty.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/mobile/pack.h"

namespace tessary::mobile {
namespace {

namespace fs = std::filesystem;

std::mutex& pack_write_mutex() {
  // Never destroyed: a writer thread the shell joins while statics are torn down still takes it.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

CoreError io_error(const fs::path& path, std::string_view what, const std::string& reason) {
  return CoreError::io_message(std::string(what) + " " + path.string() + ": " + reason);
}

// Writes `text` to `path` (created or truncated) in one write and flushes it to the disk.
Result<void> write_whole_file(const fs::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return io_error(path, "cannot create", std::strerror(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string reason = std::strerror(errno);
      ::close(fd);
      return io_error(path, "cannot write", reason);
    }
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so that a crash cannot leave the new name on empty blocks.
  if (::fsync(fd) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    return io_error(path, "cannot write", reason);
  }
  if (::close(fd) != 0) return io_error(path, "cannot write", std::strerror(errno));
  return Ok();
}

void clear_old_place(const fs::path& folder) {
  std::error_code ignored;  // the old place may be missing or still hold other files: both fine
  fs::remove(folder / kOldPackFolder / kOldPackFile, ignored);
  fs::remove(folder / kOldPackFolder, ignored);  // removes only an empty folder
}

}  // namespace

Result<bool> is_encrypted(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::optional<std::string> status, db.query_opt("PRAGMA cipher_status", db::read_text0));
  return status == std::optional<std::string>("1");
}

Result<fs::path> write_pack(db::LedgerDb& db, const fs::path& folder, std::string_view computer, Date today,
                            const PackEncoder& encode) {
  std::lock_guard<std::mutex> hold(pack_write_mutex());
  ASSIGN_OR_RETURN(bool encrypted, is_encrypted(db));
  // A protected ledger's contents would leave it in clear through the synced folder.
  if (encrypted) return CoreError::invalid("the ledger is encrypted");
  ASSIGN_OR_RETURN(PhonePack pack, build_phone_pack(db, computer, today));

  const fs::path dir = folder / kPackFolder;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return io_error(dir, "cannot create", ec.message());
  const fs::path target = dir / kPackFile;
  if (pack.accounts.empty() && fs::exists(target, ec)) return target;

  ASSIGN_OR_RETURN(std::string text, encode(pack));
  fs::path part = target;
  part += ".part";
  TRY(write_whole_file(part, text));
  fs::rename(part, target, ec);  // replaces the old pack in one step
  if (ec) return io_error(target, "cannot replace", ec.message());
  clear_old_place(folder);
  return target;
}

}  // namespace tessary::mobile
