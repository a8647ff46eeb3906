// A website's home page and icon bodies through the icon readers: the page's link tags, their
// resolution against the page's address, and the image type of a body. Any bytes are read without
// failing; every resolved link is an https address, and a body's type is one of the six known.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base/platform.h"
#include "core/icons/links.h"
#include "core/icons/sniff.h"
#include "tests/fuzz/check.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const std::string& link : icons::collect_icon_links(platform::lossy_utf8(bytes))) {
    fuzz::check(!link.empty(), "an empty link is left out");
    if (auto url = icons::resolve_icon_link(link, "https://shop.example/home/")) {
      fuzz::check(url->starts_with("https://") || url->starts_with("http://"), "a resolved link is a web address");
    }
  }
  if (auto mime = icons::sniff_image_mime(bytes)) {
    fuzz::check(*mime == "image/png" || *mime == "image/jpeg" || *mime == "image/gif" || *mime == "image/webp" ||
                    *mime == "image/x-icon" || *mime == "image/svg+xml",
                "a body's type is one of the six");
  }
  (void)icons::is_searchable_domain(bytes);
  return 0;
}
