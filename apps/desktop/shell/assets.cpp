// Finding and decompressing the embedded page files.
#include "apps/desktop/shell/assets.h"

#include <zlib.h>

#include <map>
#include <mutex>

namespace tessary::shell {

namespace {

// Inflates a gzip stream; nothing when it is damaged (a broken build, not user data).
std::optional<std::string> gunzip(const unsigned char* data, std::size_t size) {
  z_stream strm{};
  if (inflateInit2(&strm, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  strm.next_in = const_cast<unsigned char*>(data);
  strm.avail_in = static_cast<uInt>(size);
  std::string out;
  char buf[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    strm.next_out = reinterpret_cast<unsigned char*>(buf);
    strm.avail_out = sizeof buf;
    rc = inflate(&strm, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(buf, sizeof buf - strm.avail_out);
  }
  inflateEnd(&strm);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace

std::optional<PageAsset> find_asset(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  static std::mutex mutex;
  static std::map<std::string, PageAsset, std::less<>> cache;  // guarded by mutex
  std::lock_guard<std::mutex> hold(mutex);
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  for (std::size_t i = 0; i < internal::kEmbeddedAssetCount; ++i) {
    const EmbeddedAsset& a = internal::kEmbeddedAssets[i];
    if (a.path != path) continue;
    auto bytes = gunzip(a.gzipped, a.gzipped_size);
    if (!bytes) return std::nullopt;
    PageAsset asset{std::string(a.mime) + "; charset=utf-8", std::move(*bytes)};
    cache.emplace(std::string(path), asset);
    return asset;
  }
  return std::nullopt;
}

}  // namespace tessary::shell
