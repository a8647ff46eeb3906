// Encrypted ledgers: the key file beside a protected ledger, the wrapping of the ledger key under
// a password and under a recovery key, keyed opening, and the operations that change the password,
// make a new recovery key or take the protection off.
//
// A protected ledger is an SQLCipher database keyed with a raw ledger key that the user never sees.
// The key file ("{ledger file name}.keys", beside the ledger) holds that key twice, each copy sealed
// with ChaCha20-Poly1305 under a key derived (PBKDF2-HMAC-SHA256) from one of the two secrets:
// the password and the recovery key. Either secret therefore opens the ledger, and either can be
// replaced by rewriting the small key file without touching the database. A ledger counts as
// protected exactly when its key file exists. The program never encrypts a ledger itself.
//
// Thread safety: the functions keep no state except one lock per key file, which serialises the
// read-modify-write of change_password, new_recovery_key and remove_protection on one ledger.
// Key material lives in SecureBytes, which wipes its memory before releasing it.
//
//   ASSIGN_OR_RETURN(auto key, encrypt::unwrap_ledger_key(path, typed_secret));
//   if (!key) return CoreError::invalid("that is neither the password nor the recovery key");
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"

namespace tessary::encrypt {

// ---- key material ----

// An allocator that overwrites memory with zeros (OPENSSL_cleanse) before giving it back, so
// that keys do not linger in freed memory, also across a vector's reallocation.
template <typename T>
struct CleansingAllocator {
  using value_type = T;
  CleansingAllocator() = default;
  template <typename U>
  CleansingAllocator(const CleansingAllocator<U>&) {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n);
  template <typename U>
  bool operator==(const CleansingAllocator<U>&) const { return true; }
};
void cleanse(void* p, std::size_t n);  // OPENSSL_cleanse, kept out of this header
template <typename T>
void CleansingAllocator<T>::deallocate(T* p, std::size_t n) {
  cleanse(p, n * sizeof(T));
  std::allocator<T>().deallocate(p, n);
}

// Bytes that may hold a key: wiped when released.
using SecureBytes = std::vector<unsigned char, CleansingAllocator<unsigned char>>;
// Bytes that are not secret (salts, wrapped keys).
using Bytes = std::vector<unsigned char>;

// ---- constants ----

inline constexpr std::uint32_t kKdfIterations = 200000;  // PBKDF2 rounds of every key file
inline constexpr std::size_t kSaltSize = 16;             // salts the program draws
inline constexpr std::size_t kNonceSize = 12;            // ChaCha20-Poly1305 (IETF) nonce
inline constexpr std::size_t kTagSize = 16;              // Poly1305 tag
inline constexpr std::size_t kLedgerKeySize = 32;        // the raw SQLCipher key of real ledgers
// The 32 recovery-key symbols: capitals without I and O, digits 2 to 9 (nothing to misread).
inline constexpr std::string_view kRecoveryAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
inline constexpr std::string_view kKeyFileMagic = "tessary-keys";  // identifies line 1
inline constexpr std::string_view kKeyFileFirstLine = "tessary-keys 1";

// The refusal of putting a password on a ledger (lock_ledger). 152 characters.
inline constexpr std::string_view kLockRefusal =
    "Putting a password on is not finished yet: Tessary cannot yet ask for it at startup, so the "
    "ledger would not open next time. Everything else here works.";

// ---- records ----

// The contents of one key file. Read from disk, the fields hold whatever lengths the file gives.
struct KeyFile {
  Bytes password_salt;     // salt of the password's key-encryption key; 16 bytes when written here
  Bytes password_wrapped;  // ledger key sealed under the password: nonce | ciphertext | tag
  Bytes recovery_salt;     // salt of the recovery key's key-encryption key
  Bytes recovery_wrapped;  // ledger key sealed under the recovery key, same layout
};

// A recovery key as shown to the user once: eight groups of five symbols of kRecoveryAlphabet
// joined by "-" (47 characters, 200 bits). Kept nowhere by the program.
using RecoveryKey = std::string;

// What the password dialog needs to know about the open ledger.
struct LockState {
  bool is_protected = false;  // "protected": the key file exists
  std::string ledger;         // "ledger": the ledger path (invalid UTF-8 shown as U+FFFD)
  std::string keys;           // "keys": the key file path, converted the same way
};

// ---- secrets, random bytes, encodings ----

// The secret as used: leading and trailing Unicode White_Space removed, nothing else changed.
std::string_view trim_secret(std::string_view secret);
// `n` bytes from the system's random source. Invalid "no randomness available".
Result<Bytes> random_bytes(std::size_t n);
// Standard Base64 with "=" padding.
std::string base64_encode(const unsigned char* data, std::size_t size);
// Strict standard Base64: padding required and canonical, nothing but the alphabet inside.
// No value when the text is not such an encoding ("" decodes to no bytes).
std::optional<Bytes> base64_decode(std::string_view text);

// ---- the key file ----

// "{dir}/{file name}.keys". A path without a final component ("/", "x/..") uses "tessary.db".
std::string key_file_path(const std::string& ledger_path);

// Reads a key file. Outcomes:
//   (a) the four fields;
//   (b) Invalid "{path}: {error}": the file cannot be read or is not UTF-8 text;
//   (c) Invalid "{path} is not a Tessary key file": fewer than five lines, or line 1 does not
//       begin with "tessary-keys" (the version after it is ignored);
//   (d) Invalid "the key file is damaged": line 2, 3, 4 or 5 is not strict Base64 once trimmed.
// Lines may end in "\r\n"; lines after the fifth are ignored.
Result<KeyFile> read_key_file(const std::string& path);
// The same for the file's text already in memory (outcomes (a), (c) and (d); `path` names the
// file in the texts).
Result<KeyFile> parse_key_file(std::string_view text, const std::string& path);
// The five lines write_key_file writes.
std::string format_key_file(const KeyFile& file);
// Line 5 of a key file (`lines` split as read_key_file splits them), trimmed and decoded.
// Invalid "the key file is damaged". REQUIRES: lines.size() >= 5.
Result<Bytes> decode_key_line(const std::vector<std::string>& lines);
// Writes the five lines ("tessary-keys 1" and the four fields in Base64, each ended by "\n")
// to "{path}.tmp" (extension "keys" becomes "keys.tmp"), flushes it to disk and renames it over
// `path`, so a reader sees the old file or the new one whole. Io on any failure; the old key file
// is then unchanged. Takes no lock: the operations below that rewrite a key file hold its lock
// from their read to this write.
Result<void> write_key_file(const KeyFile& file, const std::string& path);

// ---- sealing ----

// The 32-byte PBKDF2-HMAC-SHA256 key of `secret` (bytes as given) and `salt` (any length, empty
// included). No value when the derivation fails.
std::optional<SecureBytes> derive_key(std::string_view secret, const Bytes& salt, std::uint32_t iterations);
// ChaCha20-Poly1305 with empty associated data: ciphertext | 16-byte tag. No value when the key
// is not 32 bytes, the nonce not 12, or the cipher fails.
std::optional<Bytes> seal(const SecureBytes& key, const Bytes& nonce, std::string_view plain);
// Opens what seal() made. No value for every failure: a wrong key or nonce, a changed or short
// value (under 16 bytes).
std::optional<SecureBytes> open_sealed(const SecureBytes& key, const Bytes& nonce, const unsigned char* sealed,
                                       std::size_t size);

// ---- wrapping ----

// Seals `ledger_key` under the key derived from `secret` (bytes as given: callers trim) and
// `salt`, with a fresh random nonce. Result: nonce | ciphertext | tag (28 + key size bytes).
// Invalid "key error" (the derivation or cipher refused the key), "no randomness available",
// "could not wrap the key". `iterations` is lowered by tests only.
Result<Bytes> wrap_key(std::string_view secret, const Bytes& salt, const SecureBytes& ledger_key,
                       std::uint32_t iterations = kKdfIterations);
// Opens a wrapped key. No value for every failure: wrong secret or salt, damaged or short value.
std::optional<SecureBytes> unwrap_key(std::string_view secret, const Bytes& salt, const Bytes& wrapped,
                                      std::uint32_t iterations = kKdfIterations);
// The ledger key from a typed secret, trying the password pair, then the recovery pair.
// No value: the secret opens neither. Errors: those of read_key_file, unchanged.
Result<std::optional<SecureBytes>> unwrap_ledger_key(const std::string& ledger_path, std::string_view secret,
                                                     std::uint32_t iterations = kKdfIterations);
// A new random recovery key. Invalid "no randomness available".
Result<RecoveryKey> make_recovery_key();

// ---- protected ledgers ----

// True when the key file exists (whatever the database holds).
bool is_protected(const std::string& ledger_path);
// SQLCipher's raw-key text "x'{hex}'", lower-case hex, two digits a byte; wiped when released.
SecureBytes key_blob_literal(const SecureBytes& ledger_key);
// Opens an existing ledger file keyed with `ledger_key`, without settings or schema (callers that
// keep it run db::configure_connection). Never creates a file. Db: bad path, the file cannot be
// opened, the key cannot be given. Invalid "that password does not open this ledger": the key does
// not read the file (or it is no database).
Result<db::LedgerDb> open_with_key(const std::string& ledger_path, const SecureBytes& ledger_key);

// Rows of `accounts`, rows of `transactions`, and the schema version of one database: two
// databases with equal counts hold the same ledger for the purpose of removing the protection.
struct LedgerCounts {
  std::int64_t accounts = 0;        // SELECT COUNT(*) FROM accounts
  std::int64_t transactions = 0;    // SELECT COUNT(*) FROM transactions
  std::int64_t schema_version = 0;  // PRAGMA user_version
  bool operator==(const LedgerCounts&) const = default;
};
// Db when a table is missing or the file cannot be read.
Result<LedgerCounts> ledger_counts(db::LedgerDb& db);

// Replaces the password, keeping the recovery pair; the database is not touched. Outcomes:
//   Invalid "choose a password": the new password is blank (nothing read or written);
//   Invalid "that is neither the password nor the recovery key": `secret` opens neither pair;
//   the errors of read_key_file, random_bytes, wrap_key and write_key_file.
// The new password is stored trimmed.
Result<void> change_password(const std::string& ledger_path, std::string_view secret,
                             std::string_view new_password, std::uint32_t iterations = kKdfIterations);
// Replaces the recovery key, keeping the password pair, and returns the new one: the only copy.
// Invalid "that is not the password" (the recovery key cannot make a new recovery key), and the
// errors of read_key_file, make_recovery_key, random_bytes, wrap_key and write_key_file.
Result<RecoveryKey> new_recovery_key(const std::string& ledger_path, std::string_view password,
                                     std::uint32_t iterations = kKdfIterations);
// Takes the protection off: writes a plain copy (extension "db.decrypting": budget.db gives
// budget.db.decrypting), checks its counts against the encrypted ledger, moves the encrypted file
// aside (extension "db.encrypted-before-removing"), puts the copy in its place and deletes the
// key file.
// REQUIRES: no other connection has the ledger open (the file is renamed).
// Outcomes, besides those of unwrap_ledger_key and open_with_key:
//   Invalid "that is neither the password nor the recovery key": nothing touched;
//   Invalid kSyncedRefusal: the ledger lies in a synced folder; nothing touched;
//   Invalid "the plain copy does not match the ledger; nothing was changed";
//   Invalid kWalRefusal: the encrypted file still has a write-ahead log; nothing was swapped;
//   Db: attach, export, version, detach, counting; the ledger and key file are untouched;
//   Io: deleting an old plain copy or creating the new one, the swap (after which the encrypted ledger is put back under
//       its own name), or deleting the key file (the plain ledger is then in place).
Result<void> remove_protection(const std::string& ledger_path, std::string_view secret,
                               std::uint32_t iterations = kKdfIterations);

inline constexpr std::string_view kSyncedRefusal =
    "This ledger lies in a synced folder, where Tessary works on a copy of it; the password cannot "
    "be taken off there. Move the ledger out of the synced folder first.";
inline constexpr std::string_view kWalRefusal =
    "the encrypted ledger is still in use by another program; nothing was changed";

// ---- the lock and password commands ----
//
// The desktop commands copy the ledger path out of the application state and call these; only
// unlock_ledger needs the connection slot, which the caller holds locked for the whole call.
// change_ledger_password and new_recovery_key call change_password and new_recovery_key above.

// `lock_state`: whether the ledger is protected, and where its files are. Touches no database.
LockState lock_state(const std::string& ledger_path);
// `lock_ledger`: always refused with kLockRefusal; nothing is read or written.
Result<void> lock_ledger(std::string_view password);
// `unlock_ledger`: takes the protection off the ledger whose connection is in `slot`, and opens
// it again as a plain ledger. The secret is checked first: when the key file cannot be read or
// the secret opens neither pair, the error is returned and `slot` is untouched. Otherwise the
// slot's connection is closed (a bare in-memory one takes its place), remove_protection runs,
// and the ledger is opened again: plain when the protection is off, keyed with its key when the
// removal failed before the swap. Outcomes:
//   Ok: the plain ledger, configured, is in `slot`;
//   the removal's error, with the ledger open again (plain or keyed) in `slot`;
//   the re-opening's error, with the bare in-memory connection in `slot` (no ledger open).
Result<void> unlock_ledger(const std::string& ledger_path, std::string_view secret, db::LedgerDb& slot,
                           std::uint32_t iterations = kKdfIterations);

// ===================================================================================
// Lower-level pieces, exposed for tests.
// ===================================================================================

// The path with its extension replaced ("budget.db" + "db.decrypting" -> "budget.db.decrypting";
// "budget.ledger" -> "budget.db.decrypting"; a name without one gets it appended).
std::string with_extension(const std::string& path, std::string_view extension);

}  // namespace tessary::encrypt
