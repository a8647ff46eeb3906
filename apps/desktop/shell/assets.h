// The page's files (index.html, app.js, app.css), compiled into the executable gzip-compressed
// and served by the window's URI scheme and by page mode.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessary::shell {

// One embedded file as the build wrote it.
struct EmbeddedAsset {
  std::string_view path;          // "index.html", "app.js", "app.css"
  std::string_view mime;          // its media type ("text/javascript")
  const unsigned char* gzipped;   // the gzip-compressed bytes
  std::size_t gzipped_size;
};

// A file of the page ready to serve.
struct PageAsset {
  std::string mime;   // media type with charset
  std::string bytes;  // the file itself, uncompressed
};

// The file at `path` ("/" and "" mean "index.html"; a leading "/" is ignored), or nothing when
// the page has no such file. Decompressed once and kept for the run. Thread-safe.
std::optional<PageAsset> find_asset(std::string_view path);

// ---- internal: written by the build (assets_data.cpp) ----
namespace internal {
extern const EmbeddedAsset kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetCount;
}  // namespace internal

}  // namespace tessary::shell
