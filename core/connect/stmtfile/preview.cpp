// Preview copies and the PDF listing; see statements/preview.h.
#include "core/connect/stmtfile/preview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <utility>

#include "core/base/platform.h"

namespace tessary::connect::stmtfile {

namespace {

constexpr int kMaxDepth = 8;
constexpr std::size_t kMaxSafeChars = 40;

bool is_kept(UChar32 c) {
  if (c == '-' || c == '_') return true;
  const auto category = static_cast<UCharCategory>(u_charType(c));
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || category == U_DECIMAL_DIGIT_NUMBER ||
         category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

// A folder that only this user can reach: made 0700 when missing; refused when it is a link,
// no folder, another user's, or open to group or others.
Result<fs::path> private_folder(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return CoreError::io_errno(errno);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return CoreError::io_errno(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return CoreError::io_message(platform::path_text(dir) + " is not a private folder of this user");
  }
  return dir;
}

// Walks `folder` at `depth`; `seen` holds the (device, inode) of every folder walked.
void walk(const fs::path& folder, std::vector<std::string>& list, int depth,
          std::set<std::pair<dev_t, ino_t>>& seen) {
  if (depth > kMaxDepth) return;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return;
  if (!seen.insert({st.st_dev, st.st_ino}).second) return;  // reached again through a link
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::path path = folder / it->path().filename();
    std::error_code sec;
    if (fs::is_directory(path, sec)) {
      walk(path, list, depth + 1, seen);
      continue;
    }
    const std::string name = it->path().filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 != 3) continue;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == "pdf") list.push_back(platform::path_text(path));
  }
}

}  // namespace

std::string preview_safe_name(std::string_view name) {
  std::string out;
  std::size_t kept = 0;
  const auto n = static_cast<std::int32_t>(name.size());
  for (std::int32_t i = 0; i < n && kept < kMaxSafeChars;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(name.data(), i, n, c);
    if (c < 0 || !is_kept(c)) continue;
    out.append(name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    ++kept;
  }
  return out.empty() ? "statement" : out;
}

std::string preview_file_name(std::string_view name, std::uint64_t size) {
  return preview_safe_name(name) + "-" + std::to_string(size) + ".pdf";
}

Result<fs::path> preview_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime == '/') return private_folder(fs::path(runtime) / "tessary-preview");
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return CoreError::io_message(ec.message());
  return private_folder(temp / ("tessary-preview-" + std::to_string(::geteuid())));
}

Result<fs::path> write_preview(const fs::path& folder, std::string_view name,
                               const std::vector<std::uint8_t>& bytes) {
  const fs::path file = folder / preview_file_name(name, bytes.size());
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return CoreError::io_errno(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return CoreError::io_errno(err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return CoreError::io_errno(errno);
  return file;
}

void list_pdf_files(const fs::path& folder, std::vector<std::string>& list, int depth) {
  std::set<std::pair<dev_t, ino_t>> seen;
  walk(folder, list, depth, seen);
}

std::vector<std::string> list_pdfs(const fs::path& folder) {
  std::vector<std::string> list;
  list_pdf_files(folder, list, 0);
  std::sort(list.begin(), list.end());
  return list;
}

}  // namespace tessary::connect::stmtfile
