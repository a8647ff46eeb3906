// Image sniffing and the icon file reader.
#include "core/icons/sniff.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/base/http.h"
#include "core/base/platform.h"

namespace tessary::icons {

namespace {

bool starts_with_bytes(std::string_view body, std::string_view magic) {
  return body.size() >= magic.size() && body.substr(0, magic.size()) == magic;
}

bool looks_like_svg(std::string_view body) {
  if (body.substr(0, 256).find('<') == std::string_view::npos) return false;
  std::string_view head = body.substr(0, 512);
  // A head cut inside a multi-byte character is not valid text, and so no SVG.
  if (!http::utf8_text(head).ok()) return false;
  return head.find("<svg") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> sniff_image_mime(std::string_view body) {
  using namespace std::string_view_literals;
  if (starts_with_bytes(body, "\x89PNG"sv)) return "image/png";
  if (starts_with_bytes(body, "\xFF\xD8"sv)) return "image/jpeg";
  if (starts_with_bytes(body, "GIF8"sv)) return "image/gif";
  if (body.size() >= 12 && body.substr(0, 4) == "RIFF"sv && body.substr(8, 4) == "WEBP"sv) return "image/webp";
  if (starts_with_bytes(body, "\x00\x00\x01\x00"sv)) return "image/x-icon";
  if (looks_like_svg(body)) return "image/svg+xml";
  return std::nullopt;
}

Result<IconFile> read_icon_file(const std::filesystem::path& path) {
  const std::string shown = path.string();
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) return CoreError::invalid(shown + ": " + ec.message());
  if (std::filesystem::is_directory(status)) return CoreError::invalid(shown + ": " + std::strerror(EISDIR));
  if (!std::filesystem::is_regular_file(status)) return CoreError::invalid(shown + ": not a regular file");

  std::ifstream in(path, std::ios::binary);
  if (!in) return CoreError::invalid(shown + ": " + std::strerror(errno));
  // One byte past the limit is enough to tell that the file is too large.
  std::string bytes(kMaxIconFile + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return CoreError::invalid(shown + ": " + std::strerror(errno));
  bytes.resize(static_cast<std::size_t>(in.gcount()));

  std::optional<std::string> mime = sniff_image_mime(bytes);
  if (!mime) return CoreError::invalid("That file is not an image I can show (PNG, JPEG, GIF, WebP, SVG or ICO)");
  if (bytes.size() > kMaxIconFile) return CoreError::invalid("Pick a smaller image (under 1.5 MB)");

  IconFile out;
  out.icon = FetchedIcon{std::move(bytes), std::move(*mime)};
  const std::filesystem::path file_name = path.filename();
  if (!file_name.empty() && file_name != "." && file_name != "..") out.name = platform::path_text(file_name);
  return out;
}

}  // namespace tessary::icons
