// Finding a small logo for a website: two public favicon services first, then the site's own home
// page and its icon links, then its "/favicon.ico". A body counts only when its leading bytes show
// an image type (sniff_image_mime); every failure on the way just moves the search on.
//
// Web bytes are untrusted: bodies are cut at 2,000,000 bytes, a request may take 15 seconds,
// redirects stop at 5 and never lead to plain http, and no request reaches a loopback, private or
// link-local address unless its host is a service base (or a test override). The functions block
// for the whole search, keep no state and touch no ledger: callers run them on blocking jobs and
// store what they find.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/icons/store.h"

namespace tessary::icons {

// The longest body taken from the web; a longer one is cut here, which is no failure.
inline constexpr std::size_t kMaxWebIcon = 2'000'000;
// How many icon links of one home page are tried at most.
inline constexpr std::size_t kMaxPageLinks = 10;

// Where the look-up asks and how.
struct WebService {
  std::string favicon_site;  // serves "/faviconV2"; base address without trailing "/"
  std::string s2_site;       // serves "/s2/favicons"
  std::string ca_file;       // PEM authorities; empty: the system's store
  // Test-only "host:port:127.0.0.1:PORT" entries that send named sites to a local fake server.
  std::vector<std::string> connect_to;
  std::chrono::milliseconds timeout{15'000};  // each request, body included
};

// The service of the settings: TESSARY_FAVICON_SITE and TESSARY_S2_FAVICON_SITE (else the public
// hosts), the services' authority file, and TESSARY_ICON_CONNECT_TO (comma-separated entries).
WebService web_service();

// The body of one GET and the address that gave it after redirects.
struct WebBody {
  std::string body;       // at most kMaxWebIcon bytes
  std::string final_url;  // the address of the final response
};

// One GET of the absolute address `url`, sent with the program's User-Agent and nothing else.
// None on a transport failure, a time-out, more than 5 redirects, a refused address or a final
// status of 400 and above.
std::optional<WebBody> http_get(const WebService& service, std::string_view url);

// The domain as searched: white space trimmed, lower-case "https://" and then "http://" prefixes
// removed as often as they occur, trailing "/" removed. Letter case and a path are kept.
std::string normalise_domain(std::string_view domain);

// One search of a normalised domain through the four sources; none when none gave an image, or
// when the domain may not be searched (is_searchable_domain).
std::optional<FetchedIcon> fetch_icon_for_domain(const WebService& service, std::string_view domain);

// The entry point of every caller: normalises `domain`, searches it and, when that finds nothing
// and it does not begin with "www.", searches its "www." form.
std::optional<FetchedIcon> fetch_web_icon(const WebService& service, std::string_view domain);

}  // namespace tessary::icons
