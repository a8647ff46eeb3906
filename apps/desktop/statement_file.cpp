// Reading the bytes of a statement file handed over by the page.
#include "apps/desktop/statement_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string_view>

#include "core/encrypt/protection.h"

namespace tessary::desktop {

namespace {

// The length of the UTF-8 white-space character that ends (or starts) `text`, or 0.
// The Unicode White_Space characters: ASCII blanks, U+0085, U+00A0, U+1680, U+2000-U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the UTF-8 character at `at` (length in `len`); U+FFFD for a broken sequence.
char32_t decode_at(std::string_view s, std::size_t at, std::size_t& len) {
  const unsigned char b = static_cast<unsigned char>(s[at]);
  len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (len == 1) return b < 0x80 ? b : 0xFFFD;
  if (at + len > s.size()) {
    len = 1;
    return 0xFFFD;
  }
  char32_t c = b & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
  return c;
}

constexpr std::uint64_t kMostStatementBytes = std::uint64_t{64} << 20;

CoreError too_large(const std::string& name, std::uint64_t size) {
  const std::uint64_t mib = (size + (std::uint64_t{1} << 20) - 1) >> 20;
  return CoreError::invalid(name + " is too large (" + std::to_string(mib) + " MiB; the limit is 64 MiB)");
}

std::string_view trim_unicode(std::string_view s) {
  std::size_t len = 0;
  while (!s.empty() && is_white(decode_at(s, 0, len))) s.remove_prefix(len);
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (!is_white(decode_at(s, start, len)) || start + len != s.size()) break;
    s.remove_suffix(len);
  }
  return s;
}

}  // namespace

Result<std::vector<std::uint8_t>> read_statement_file_bytes(const StatementFile& file) {
  if (file.path) {
    const std::string& path = *file.path;
    // Failures name the file as the user saw it, not the path it was read from.
    const std::string& name = file.name;
    // Only a regular file of bounded size is read: a FIFO would hang the read, a device or a
    // huge file exhaust memory.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return CoreError::invalid(name + ": " + CoreError::io_errno(errno).text());
    if (S_ISDIR(st.st_mode)) return CoreError::invalid(name + ": " + CoreError::io_errno(EISDIR).text());
    if (!S_ISREG(st.st_mode)) return CoreError::invalid(name + " is not a file");
    if (static_cast<std::uint64_t>(st.st_size) > kMostStatementBytes) {
      return too_large(name, static_cast<std::uint64_t>(st.st_size));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return CoreError::invalid(name + ": " + CoreError::io_errno(errno ? errno : ENOENT).text());
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes.size() > kMostStatementBytes) return too_large(name, bytes.size());  // grew meanwhile
    return bytes;
  }
  if (file.data) {
    const std::string_view text = trim_unicode(*file.data);
    // Base64 holds three bytes in four characters: refuse before decoding what cannot fit.
    if (text.size() / 4 * 3 > kMostStatementBytes + 2) return too_large(file.name, text.size() / 4 * 3);
    auto bytes = encrypt::base64_decode(text);
    if (!bytes) return CoreError::invalid("bad file data: the text is not standard padded Base64");
    if (bytes->size() > kMostStatementBytes) return too_large(file.name, bytes->size());
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
  }
  return CoreError::invalid(file.name + ": no file content");
}

}  // namespace tessary::desktop
