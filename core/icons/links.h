// Reading a site's home page for its icon links, and making those links into addresses that may
// be fetched. Pure text functions: no network, no state, no failures.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::icons {

// The href values of the page's `<link>` tags that mention "rel=" and "icon" (letter case not
// counted), in document order, duplicates kept. A quoted value runs to the same quote within the
// tag (no closing quote: the tag is passed over); an unquoted one is the first run of non-blanks
// with trailing "/" removed. Empty values and "data:" values are left out.
std::vector<std::string> collect_icon_links(std::string_view page);

// The address to fetch for icon link `value` found on a page whose final address was
// `page_url`: "http://" and "https://" values as given, "//host/x" as "https://host/x", anything
// else relative to the root of the page's host over https. None when `page_url` is not http(s).
// An "http://" result is not upgraded here; the fetch does that.
std::optional<std::string> resolve_icon_link(std::string_view value, std::string_view page_url);

// Whether a normalised domain may be searched: its host (up to the first "/") is letters, digits,
// hyphens and dots only and not empty, and the rest holds only characters a URL path may carry.
// Anything else ("a@127.0.0.1", "x#y", spaces) would change the request, so it is searched nowhere.
bool is_searchable_domain(std::string_view domain);

}  // namespace tessary::icons
