// The connection file: this computer's bank-link and broker secrets sealed under a passphrase, so
// that a second computer opening the same ledger can download too. It carries the Plaid keys, the
// access tokens of every link and the Flex pair; never the SimpleFIN access URL.
//
// The file is four ASCII lines, each ended by "\n":
//   tessary-connection-v1
//   Base64 of a 16-byte random salt
//   Base64 of a 12-byte random nonce
//   Base64 of ChaCha20-Poly1305(key, nonce, the record's compact JSON) with its 16-byte tag
// where key = PBKDF2-HMAC-SHA256(passphrase as typed, salt, 600000 rounds, 32 bytes). Base64 is
// the padded standard alphabet, read strictly. The passphrase must be at least six bytes once
// trimmed. Reading checks the form before the slow derivation; a file over 1 MiB is not read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/encrypt/protection.h"

namespace tessary::connect::transfer {

inline constexpr std::string_view kMagic = "tessary-connection-v1";
inline constexpr std::uint32_t kRounds = 600000;
inline constexpr std::uintmax_t kMaxFileSize = 1u << 20;

// The sealed record.
struct Connection {
  std::optional<std::string> client_id;      // Plaid client id
  std::optional<std::string> client_secret;  // Plaid secret
  std::map<std::string, std::string> tokens; // link label -> Plaid access token
  std::optional<std::string> ibkr_query;     // Flex query id
  std::optional<std::string> ibkr_token;     // Flex Web Service token
  bool operator==(const Connection&) const = default;
};

// What an operation reports; never a secret.
struct ConnectionSummary {
  std::vector<std::string> links;  // every label of `tokens`, byte order ("statements:" included)
  bool has_keys = false;           // both Plaid keys are in the record
  bool has_ibkr = false;           // both Flex values are in the record
  std::vector<std::string> added;  // labels an import brought here; empty for other operations
  bool operator==(const ConnectionSummary&) const = default;
};

// ---- the record ----

// The compact JSON object of the five keys in order (absent values as null).
std::string write_connection_json(const Connection& record);
// Reads that form: missing keys are absent, unknown keys skipped, a repeated label inside tokens
// keeps its last token; a repeated key, a wrong type or trailing text is Invalid with the JSON
// reader's message.
Result<Connection> read_connection_json(std::string_view text);

// This computer's values (own entries over the sibling tool's, as the loaders give them).
Connection collect_connection_secrets();
ConnectionSummary summarize_connection(const Connection& record);

// ---- sealing ----

// The key of a passphrase and salt. Invalid "the passphrase needs at least six characters",
// "could not make the key". `rounds` is lowered by tests only.
Result<encrypt::SecureBytes> passphrase_key(std::string_view passphrase, const encrypt::Bytes& salt,
                                            std::uint32_t rounds = kRounds);
// The file's text for a record with the given salt and nonce (export draws them at random).
// Invalid: the passphrase_key texts, "could not lock the file".
Result<std::string> seal_connection(const Connection& record, std::string_view passphrase, const encrypt::Bytes& salt,
                                    const encrypt::Bytes& nonce, std::uint32_t rounds = kRounds);
// The record a file's text holds. Checks in this order, the first failure deciding:
//   "that is not a Tessary connection file" (empty, or line 1 trimmed is not the magic),
//   "the file is cut short" (fewer than three lines after it),
//   "the file is damaged" (a line not strict Base64 once trimmed, or a nonce not 12 bytes),
//   the passphrase_key texts, "wrong passphrase, or the file was changed", then "the file holds
//   no connection record" (the opened text is not the record's JSON; nothing of it is quoted).
//   Lines may end in "\r\n"; lines after the fourth are ignored.
Result<Connection> unseal_connection(std::string_view text, std::string_view passphrase,
                                     std::uint32_t rounds = kRounds);

// ---- files ----

// Writes this computer's secrets to `path`: a 0600 temporary file beside it, renamed over it, so a
// failure leaves an old file whole. Invalid "this computer has no bank or broker connection to
// copy" (no token and no Flex pair), "no random bytes", the sealing texts; Io for the file.
Result<ConnectionSummary> export_connection_file(const std::string& path, std::string_view passphrase,
                                                 std::uint32_t rounds = kRounds);
// The record in the file at `path`; writes nothing. Io: missing, unreadable or not UTF-8; a file
// over 1 MiB is "that is not a Tessary connection file" unread; then unseal_connection's texts.
Result<Connection> open_connection_file(const std::string& path, std::string_view passphrase,
                                        std::uint32_t rounds = kRounds);
// Opens the file and writes its secrets here: with `replace` false only what this computer lacks
// (Plaid keys when either is missing, labels it does not know, the Flex pair when it has none);
// with `replace` true everything. Keys and the Flex pair are stored trimmed, tokens as they are.
// Returns the file's summary with `added` (labels new here, decided before any write). A failed
// write stops there with the store's text; what was written stays.
Result<ConnectionSummary> import_connection_file(const std::string& path, std::string_view passphrase, bool replace,
                                                 std::uint32_t rounds = kRounds);

}  // namespace tessary::connect::transfer
