// Icon links of a home page, their resolution, and the domain check before any search.
#include "core/icons/links.h"

#include <cctype>

#include "core/base/letters.h"
#include "core/money/amounts.h"

namespace tessary::icons {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The href value of one tag (from "<link" up to, not including, its ">"), or none.
std::optional<std::string> href_of(std::string_view tag, std::string_view folded) {
  if (folded.find("rel=") == std::string_view::npos || folded.find("icon") == std::string_view::npos) return std::nullopt;
  const std::size_t at = folded.find("href=");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = tag.substr(at + 5);
  if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
    const std::size_t close = rest.find(rest.front(), 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(1, close - 1));
  }
  std::size_t start = 0;
  while (start < rest.size() && is_blank(rest[start])) ++start;
  if (start == rest.size()) return std::nullopt;
  std::size_t end = start;
  while (end < rest.size() && !is_blank(rest[end])) ++end;
  std::string value(rest.substr(start, end - start));
  while (!value.empty() && value.back() == '/') value.pop_back();
  return value;
}

}  // namespace

std::vector<std::string> collect_icon_links(std::string_view page) {
  const std::string folded = letters::lower_ascii(page);
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = folded.find("<link", pos);
    if (open == std::string::npos) break;
    const std::size_t close = folded.find('>', open);
    if (close == std::string::npos) break;
    const std::string_view tag = page.substr(open, close - open);
    const std::string_view folded_tag = std::string_view(folded).substr(open, close - open);
    if (auto value = href_of(tag, folded_tag)) {
      const std::string_view trimmed = ledger::trim_text(*value);
      if (!trimmed.empty() && !trimmed.starts_with("data:")) out.push_back(*value);
    }
    pos = close + 1;
  }
  return out;
}

std::optional<std::string> resolve_icon_link(std::string_view value, std::string_view page_url) {
  value = ledger::trim_text(value);
  if (value.starts_with("http://") || value.starts_with("https://")) return std::string(value);
  if (value.starts_with("//")) return "https://" + std::string(value.substr(2));
  std::string_view base = page_url;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (base.starts_with("https://")) {
    base.remove_prefix(8);
  } else if (base.starts_with("http://")) {
    base.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  const std::string_view host = base.substr(0, base.find('/'));
  if (value.starts_with("/")) value.remove_prefix(1);
  return "https://" + std::string(host) + "/" + std::string(value);
}

bool is_searchable_domain(std::string_view domain) {
  const std::size_t slash = domain.find('/');
  const std::string_view host = domain.substr(0, slash);
  if (host.empty()) return false;
  for (char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
  }
  if (slash == std::string_view::npos) return true;
  // The characters a URL path may carry unescaped (RFC 3986 pchar and "/"), "%" for escapes.
  static constexpr std::string_view kPathExtra = "-._~!$&'()*+,;=:@/%";
  for (char c : domain.substr(slash)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && kPathExtra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace tessary::icons
