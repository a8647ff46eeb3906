// What kind of image a body holds, told by its leading bytes alone (a server's or a file's own
// claim of its type is never consulted), and the image file reader built on it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/icons/store.h"

namespace tessary::icons {

// The MIME type the first bytes of `body` show, tested in this order: PNG, JPEG, GIF, WebP, ICO,
// then SVG (a "<" among the first 256 bytes and the first 512 bytes valid UTF-8 containing
// "<svg"). No value for anything else. Reads at most 512 bytes.
std::optional<std::string> sniff_image_mime(std::string_view body);

// The largest image file taken as an icon: a decimal 1.5 million bytes.
inline constexpr std::size_t kMaxIconFile = 1'500'000;

// An image file picked as an icon, and the name it is stored under.
struct IconFile {
  FetchedIcon icon;                 // the whole file and its sniffed type
  std::optional<std::string> name;  // the path's last component; none when it has no file name
};

// Reads the image file at `path`. Only a regular file is read, and never more than one byte past
// kMaxIconFile, so that a huge pick or a pipe neither exhausts memory nor blocks. Outcomes, in
// this order: Invalid "{path}: {system's reason}" when it cannot be read (missing, a folder, not a
// regular file); Invalid "That file is not an image I can show (PNG, JPEG, GIF, WebP, SVG or
// ICO)"; Invalid "Pick a smaller image (under 1.5 MB)" when longer than kMaxIconFile.
Result<IconFile> read_icon_file(const std::filesystem::path& path);

}  // namespace tessary::icons
