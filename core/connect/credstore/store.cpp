#include "core/connect/credstore/store.h"

#include <atomic>

#include "core/base/platform.h"

namespace tessary::connect::credstore {

namespace {

std::atomic<Backend*> g_installed{nullptr};

Backend& current() {
  if (Backend* b = g_installed.load()) return *b;
  static const std::unique_ptr<Backend> secret_service = make_secret_service_backend();
  return *secret_service;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// REQUIRES: every odd byte is zero, so each code unit is one character up to U+00FF.
std::string decode_utf16le(std::string_view blob) {
  std::string out;
  for (std::size_t i = 0; i + 1 < blob.size(); i += 2) append_utf8(out, static_cast<unsigned char>(blob[i]));
  return out;
}

}  // namespace

Backend* use_backend(Backend* backend) { return g_installed.exchange(backend); }

std::string encode_blob(std::string_view text) {
  // Latin-1 range only: two bytes per character. The UTF-8 lead bytes of U+0080..U+00FF are
  // 0xC2 and 0xC3.
  std::string out;
  out.reserve(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    char32_t cp = c;
    if (c >= 0x80) {
      if ((c != 0xC2 && c != 0xC3) || i + 1 >= text.size()) return std::string(text);
      cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
      if ((static_cast<unsigned char>(text[i + 1]) & 0xC0) != 0x80) return std::string(text);
      ++i;
    }
    out.push_back(static_cast<char>(cp));
    out.push_back('\0');
  }
  return out;
}

std::string decode_blob(std::string_view blob) {
  bool utf16 = blob.size() % 2 == 0;
  for (std::size_t i = 1; utf16 && i < blob.size(); i += 2) utf16 = blob[i] == '\0';
  std::string text = utf16 ? decode_utf16le(blob) : platform::lossy_utf8(blob);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::optional<std::pair<std::string, std::string>> read_credential(const std::string& target) {
  std::optional<StoredEntry> entry = current().read(target);
  if (!entry) return std::nullopt;
  return std::make_pair(platform::lossy_utf8(entry->user), decode_blob(entry->blob));
}

std::optional<std::string> read_secret(std::string_view key, std::string_view service) {
  auto entry = read_credential(std::string(key) + "@" + std::string(service));
  if (!entry) return std::nullopt;
  return std::move(entry->second);
}

Result<void> write_secret(std::string_view key, std::string_view service, std::string_view secret) {
  const std::string target = std::string(key) + "@" + std::string(service);
  Result<void> written = current().write(target, std::string(key), encode_blob(secret));
  if (!written) {
    return CoreError::invalid("the secret store refused to store " + std::string(key) + " (" +
                              written.error().text() + ")");
  }
  return Ok();
}

std::vector<std::string> read_korvo_secrets(std::string_view key) {
  std::vector<std::string> out;
  if (auto own = read_secret(key, kKorvo)) out.push_back(std::move(*own));
  if (auto shared = read_credential(std::string(kKorvo)); shared && shared->first == key) {
    out.push_back(std::move(shared->second));
  }
  return out;
}

}  // namespace tessary::connect::credstore
