// The secret store: one entry per secret, in the desktop's Secret Service, named by a target
// ("{key}@{service}", or a bare name such as the sibling tool's "korvo") and a user name.
//
// An entry's value is a byte blob. The program writes a text of characters up to U+00FF as
// UTF-16LE code units (two bytes each, low byte first, no terminator) so that entries read the
// same as those other tools wrote that way, and any other text as UTF-8, which reads back exactly:
// a blob of even length whose every odd byte is zero is taken for UTF-16LE, anything else for
// UTF-8 (a UTF-8 text with a character above U+00FF always has a non-zero odd byte). Readers
// replace broken sequences with U+FFFD and drop trailing NUL characters. Nothing is deleted: a
// secret is forgotten by writing the empty text, and readers treat empty values as absent.
//
// Reading never fails (an absent or unreadable entry is absent); writing reports the store's
// refusal without the value. Thread-safe; nothing is cached.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"

namespace tessary::connect::credstore {

// The service word of the program's own entries.
inline constexpr std::string_view kOwnService = "tessary";
// The sibling tool's service word, and the target of its one shared entry.
inline constexpr std::string_view kKorvo = "korvo";

// One stored entry as the store holds it.
struct StoredEntry {
  std::string user;  // the entry's user name; empty when it has none
  std::string blob;  // the value's bytes, undecoded
};

// Where entries live. The program uses the Secret Service; tests install an in-memory store.
class Backend {
 public:
  virtual ~Backend() = default;
  // The entry of `target`; none when absent, locked or unreadable.
  virtual std::optional<StoredEntry> read(const std::string& target) = 0;
  // Creates or replaces the entry of `target`. Invalid with the store's reason on refusal.
  virtual Result<void> write(const std::string& target, const std::string& user, const std::string& blob) = 0;
};

// The Secret Service backend (libsecret): items of the schema "app.tessary.Credential" with the
// attributes "target" and "user", in the default collection.
std::unique_ptr<Backend> make_secret_service_backend();
// Installs `backend` as the process's store and returns the one it replaces (nullptr: the
// Secret Service). For tests; REQUIRES: no store call runs meanwhile.
Backend* use_backend(Backend* backend);

// ---- blobs ----

// The blob the program writes for `text` (UTF-16LE when every character is up to U+00FF).
std::string encode_blob(std::string_view text);
// The text of a blob by the reading rule above.
std::string decode_blob(std::string_view blob);

// ---- entries ----

// The entry of `target` as (user name, decoded secret); none when absent or unreadable.
std::optional<std::pair<std::string, std::string>> read_credential(const std::string& target);
// The secret of "{key}@{service}"; none when absent or unreadable.
std::optional<std::string> read_secret(std::string_view key, std::string_view service);
// Writes `secret` to "{key}@{service}" with the user name `key`.
// Invalid "the secret store refused to store {key} ({reason})".
Result<void> write_secret(std::string_view key, std::string_view service, std::string_view secret);
// The sibling tool's secrets for `key`: its own entry "{key}@korvo" first, then the entry
// "korvo" when that entry's user name is exactly `key`.
std::vector<std::string> read_korvo_secrets(std::string_view key);

}  // namespace tessary::connect::credstore
