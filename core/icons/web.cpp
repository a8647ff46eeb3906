// The web look-up of icons: the favicon services, the home page's links and "/favicon.ico".
#include "core/icons/web.h"

#include <cctype>
#include <cstdlib>

#include "core/base/http.h"
#include "core/base/platform.h"
#include "core/base/services.h"
#include "core/icons/links.h"
#include "core/icons/sniff.h"
#include "core/money/amounts.h"

namespace tessary::icons {

namespace {

constexpr std::string_view kFaviconSite = "https://t1.gstatic.com";
constexpr std::string_view kS2Site = "https://www.google.com";

// The host of an absolute address (no scheme, port, user or path); empty when there is none.
std::string host_of(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.starts_with("[")) return std::string(rest.substr(0, rest.find(']') + 1));
  return std::string(rest.substr(0, rest.find(':')));
}

// A query value: letters, digits and "-._~:/" as they are, every other byte as %XX, so that an
// ordinary domain's request reads as it always did and nothing typed can add keys.
std::string query_value(std::string_view text) { return http::percent_encode(text, ":/"); }

// The hosts exempt from the public-address rule: the service bases and the test overrides.
std::vector<std::string> trusted_hosts(const WebService& service) {
  std::vector<std::string> hosts;
  for (const std::string* site : {&service.favicon_site, &service.s2_site}) {
    if (std::string host = host_of(*site); !host.empty()) hosts.push_back(std::move(host));
  }
  for (const std::string& entry : service.connect_to) {
    if (std::string host = entry.substr(0, entry.find(':')); !host.empty()) hosts.push_back(std::move(host));
  }
  return hosts;
}

// The body of `url` when it is longer than `min_size` bytes and shows an image type.
std::optional<FetchedIcon> image_at(const WebService& service, const std::string& url, std::size_t min_size) {
  std::optional<WebBody> got = http_get(service, url);
  if (!got || got->body.size() <= min_size) return std::nullopt;
  std::optional<std::string> mime = sniff_image_mime(got->body);
  if (!mime) return std::nullopt;
  return FetchedIcon{std::move(got->body), std::move(*mime)};
}

}  // namespace

WebService web_service() {
  WebService service{services::site("FAVICON", kFaviconSite), services::site("S2_FAVICON", kS2Site),
                     services::ca_file(), {}, std::chrono::milliseconds(15'000)};
  if (const char* value = std::getenv("TESSARY_ICON_CONNECT_TO"); value != nullptr) {
    std::string_view rest(value);
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      const std::string_view entry = ledger::trim_text(rest.substr(0, comma));
      if (!entry.empty()) service.connect_to.emplace_back(entry);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  return service;
}

std::optional<WebBody> http_get(const WebService& service, std::string_view url) {
  http::Request request;
  request.url = std::string(url);
  request.ca_file = service.ca_file;
  request.default_accept = false;  // sites answer the User-Agent alone; no other header goes out
  request.https_only = true;
  request.max_redirects = 5;
  request.max_body = kMaxWebIcon;
  request.cut_body = true;
  request.public_only = true;
  request.trusted_hosts = trusted_hosts(service);
  request.connect_to = service.connect_to;
  request.connect_timeout = service.timeout;
  request.timeout = service.timeout;
  request.stall_timeout = std::chrono::duration_cast<std::chrono::seconds>(service.timeout);
  Result<http::Response> sent = http::send(request);
  if (!sent || sent->status >= 400) return std::nullopt;
  return WebBody{std::move(sent->body), std::move(sent->final_url)};
}

std::string normalise_domain(std::string_view domain) {
  domain = ledger::trim_text(domain);
  while (domain.starts_with("https://")) domain.remove_prefix(8);
  while (domain.starts_with("http://")) domain.remove_prefix(7);
  while (domain.ends_with('/')) domain.remove_suffix(1);
  return std::string(domain);
}

std::optional<FetchedIcon> fetch_icon_for_domain(const WebService& service, std::string_view domain) {
  if (!is_searchable_domain(domain)) return std::nullopt;
  const std::string name(domain);
  const std::string v2 = service.favicon_site +
                         "/faviconV2?client=SOCIAL&type=FAVICON&fallback_opts=TYPE,SIZE,URL&url=" +
                         query_value("https://" + name) + "&size=128";
  if (auto icon = image_at(service, v2, 100)) return icon;
  if (auto icon = image_at(service, service.s2_site + "/s2/favicons?domain=" + query_value(name) + "&sz=128", 300)) {
    return icon;
  }
  if (std::optional<WebBody> page = http_get(service, "https://" + name + "/")) {
    std::vector<std::string> links = collect_icon_links(platform::lossy_utf8(page->body));
    // A page may list any number of links, each a request on our behalf: the first few suffice.
    if (links.size() > kMaxPageLinks) links.resize(kMaxPageLinks);
    for (const std::string& link : links) {
      std::optional<std::string> url = resolve_icon_link(link, page->final_url);
      if (!url) continue;
      // A link over plain http is fetched over https: same host and path, but verified.
      if (url->starts_with("http://")) url = "https://" + url->substr(7);
      if (auto icon = image_at(service, *url, 100)) return icon;
    }
  }
  return image_at(service, "https://" + name + "/favicon.ico", 100);
}

std::optional<FetchedIcon> fetch_web_icon(const WebService& service, std::string_view domain) {
  const std::string name = normalise_domain(domain);
  if (!is_searchable_domain(name)) return std::nullopt;
  if (auto icon = fetch_icon_for_domain(service, name)) return icon;
  if (name.starts_with("www.")) return std::nullopt;
  return fetch_icon_for_domain(service, "www." + name);
}

}  // namespace tessary::icons
