// Key file, key wrapping, keyed opening and the removal of a ledger's protection.
//
// Key file layout (UTF-8 text, each line ended by "\n", nothing after line 5):
//
//   line | content
//   -----+-----------------------------------------------------------------
//   1    | "tessary-keys 1" (only the first 12 bytes are checked on reading)
//   2    | password_salt in standard Base64 (24 characters for 16 bytes)
//   3    | password_wrapped (80 characters for a 32-byte ledger key)
//   4    | recovery_salt
//   5    | recovery_wrapped
//
// Wrapped key layout (ChaCha20-Poly1305, IETF, empty associated data):
//
//   offset  | size | content
//   --------+------+---------------------------------------------
//   0       | 12   | nonce, fresh at each wrap
//   12      | n    | ciphertext of the n-byte ledger key
//   12 + n  | 16   | Poly1305 tag
//
// The key-encryption key is PBKDF2-HMAC-SHA256(secret bytes, salt, 200000 rounds, 32 bytes).
//
// Removing the protection keeps these invariants, so that no step can lose the ledger:
//   (1) The encrypted file stays at the ledger path until the plain copy has been written,
//       closed, re-opened and found to hold the same counts.
//   (2) The swap is two renames; when the second fails, the first is undone.
//   (3) The key file goes last: while it exists the ledger counts as protected, and the
//       encrypted file it opens is either at the ledger path or kept beside it.
#include "core/encrypt/protection.h"

#include "core/ledger_sync/locks.h"
#include "core/base/platform.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace tessary::encrypt {

namespace fs = std::filesystem;

void cleanse(void* p, std::size_t n) {
  if (p != nullptr && n > 0) OPENSSL_cleanse(p, n);
}

namespace {

constexpr std::size_t kKekSize = 32;
constexpr std::size_t kRecoverySymbols = 40;
constexpr std::size_t kRecoveryGroup = 5;
constexpr int kKeyedOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;  // no CREATE

const char* const kNeitherSecret = "that is neither the password nor the recovery key";
const char* const kNotThePassword = "that is not the password";
const char* const kKeyDoesNotOpen = "that password does not open this ledger";
const char* const kDamaged = "the key file is damaged";
const char* const kNoRandomness = "no randomness available";

// ---- UTF-8 ----

// Decodes one code point at `s[i]`; 0 bytes consumed when the sequence is not valid UTF-8
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t* out) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  std::size_t n;
  char32_t cp;
  if (c < 0x80) {
    *out = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *out = cp;
  return n;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    const std::size_t n = decode_utf8(s, i, &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The text with every invalid sequence replaced by U+FFFD, for paths shown to the user.
std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    const std::size_t n = decode_utf8(s, i, &cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// ---- OpenSSL helpers ----

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// The key-encryption key of a secret and salt; no value when the derivation fails.
std::optional<SecureBytes> derive_kek(std::string_view secret, const Bytes& salt, std::uint32_t iterations) {
  SecureBytes kek(kKekSize);
  static const unsigned char kNoSalt = 0;
  const int ok = PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
                                   salt.empty() ? &kNoSalt : salt.data(), static_cast<int>(salt.size()),
                                   static_cast<int>(iterations), EVP_sha256(), static_cast<int>(kek.size()),
                                   kek.data());
  if (ok != 1) return std::nullopt;
  return kek;
}

// Fills `out` from the operating system's random source, then from OpenSSL's generator when the
// system call fails.
bool fill_random(unsigned char* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = getrandom(out + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  if (done == n) return true;
  return RAND_bytes(out, static_cast<int>(n)) == 1;
}

// ---- the key file ----

// Splits at "\n"; a "\r" just before it belongs to the line ending; a last line without "\n"
// counts, the empty rest after a final "\n" does not.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    std::size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    lines.emplace_back(text.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

Result<Bytes> decode_line(std::string_view line) {
  std::optional<Bytes> bytes = base64_decode(trim_secret(line));
  if (!bytes) return CoreError::invalid(kDamaged);
  return std::move(*bytes);
}

// The whole file as text; Invalid "{path}: {error}" when it cannot be read.
Result<std::string> read_text_file(const std::string& path) {
  const auto failed = [&](const std::string& why) { return CoreError::invalid(path + ": " + why); };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed(CoreError::io_errno(errno).text());
  std::string text;
  char buf[4096];
  while (true) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return failed(CoreError::io_errno(err).text());
    }
    if (got == 0) break;
    text.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (!valid_utf8(text)) return failed("stream did not contain valid UTF-8");
  return text;
}

// Flushes a folder's entries (a rename within it) to disk. A failure only weakens durability
// across a power cut, never correctness, so it is not reported.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// One lock per key file: a read-modify-write of the key file (a new password keeps the
// recovery pair it read, and the other way round) must not interleave with another, or the
// second write would bring back the pair the first one replaced.
std::mutex& key_file_lock(const std::string& key_path) {
  static std::mutex registry_lock;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::error_code ec;
  fs::path absolute = fs::absolute(key_path, ec);
  const std::string name = ec ? key_path : absolute.lexically_normal().string();
  std::lock_guard<std::mutex> guard(registry_lock);
  auto& slot = locks[name];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

// The ledger key from a key file already read: the password pair, then the recovery pair.
std::optional<SecureBytes> unwrap_either(const KeyFile& file, std::string_view secret, std::uint32_t iterations) {
  const std::string_view trimmed = trim_secret(secret);
  if (auto key = unwrap_key(trimmed, file.password_salt, file.password_wrapped, iterations)) return key;
  return unwrap_key(trimmed, file.recovery_salt, file.recovery_wrapped, iterations);
}

// ---- removing the protection ----

bool has_nonempty_wal(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path + "-wal", ec);
  return !ec && size > 0;
}

// Deletes a leftover plain copy with its side files. Io when one exists and cannot be deleted.
Result<void> remove_stale_copy(const std::string& plain) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    std::error_code ec;
    fs::remove(plain + suffix, ec);
    if (ec) return CoreError::io_errno(ec.value());
  }
  return Ok();
}

// Creates the empty file that the plain copy is attached as: the keyed connection may not create
// files, and the attached database inherits its open flags. Io on failure.
Result<void> create_empty_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return CoreError::io_errno(errno);
  ::close(fd);
  return Ok();
}

// Writes the plain copy of the open encrypted ledger into the empty file `plain`
// (sqlcipher_export), keeping its schema version. Db on any failure.
Result<void> export_plain_copy(db::LedgerDb& keyed, const std::string& plain) {
  {
    // The path is bound, never spliced into the SQL: a folder name may hold any character.
    ASSIGN_OR_RETURN(db::Statement attach, keyed.prepare("ATTACH DATABASE ?1 AS out KEY ''"));
    attach.bind(1, plain);
    TRY(attach.run());
  }
  {
    ASSIGN_OR_RETURN(db::Statement exporter, keyed.prepare("SELECT sqlcipher_export('out')"));
    ASSIGN_OR_RETURN(bool has_row, exporter.step());
    if (!has_row) return db::internal::no_rows();
  }
  ASSIGN_OR_RETURN(std::int64_t version, db::schema_version(keyed));
  TRY(keyed.exec_batch("PRAGMA out.user_version = " + std::to_string(version) + ";"));
  return keyed.exec_batch("DETACH DATABASE out;");
}

// Removes the protection with the ledger key already unwrapped.
// REQUIRES: the key file's lock is held; no other connection has the ledger open.
Result<void> remove_with_key(const std::string& ledger_path, const SecureBytes& ledger_key) {
  const std::string plain = with_extension(ledger_path, "db.decrypting");
  const std::string aside = with_extension(ledger_path, "db.encrypted-before-removing");

  LedgerCounts before;
  {
    ASSIGN_OR_RETURN(db::LedgerDb keyed, open_with_key(ledger_path, ledger_key));
    ASSIGN_OR_RETURN(before, ledger_counts(keyed));
    TRY(remove_stale_copy(plain));
    TRY(create_empty_file(plain));
    TRY(export_plain_copy(keyed, plain));
    // Fold the log into the encrypted file before it is moved: a log left beside the ledger path
    // would be read as part of the plain file that takes its place. Should this fail, the check
    // below refuses the swap.
    keyed.exec_batch("PRAGMA wal_checkpoint(TRUNCATE);").ignore_error();
  }

  LedgerCounts after;
  {
    ASSIGN_OR_RETURN(db::LedgerDb copy, db::open_raw(plain, kKeyedOpenFlags));
    ASSIGN_OR_RETURN(after, ledger_counts(copy));
  }
  if (after != before) {
    remove_stale_copy(plain).ignore_error();  // the refusal below is what matters
    return CoreError::invalid("the plain copy does not match the ledger; nothing was changed");
  }
  if (has_nonempty_wal(ledger_path)) return CoreError::invalid(std::string(kWalRefusal));

  std::error_code ec;
  fs::rename(ledger_path, aside, ec);
  if (ec) return CoreError::io_errno(ec.value());
  fs::rename(plain, ledger_path, ec);
  if (ec) {
    const CoreError swap_error = CoreError::io_errno(ec.value());
    std::error_code back;
    fs::rename(aside, ledger_path, back);  // if this fails too, the ledger is whole under `aside`
    return swap_error;
  }
  sync_folder(fs::path(ledger_path).parent_path());
  fs::remove(key_file_path(ledger_path), ec);
  if (ec) return CoreError::io_errno(ec.value());
  return Ok();
}

}  // namespace

// ---------------------------------------------------------------- secrets and encodings

std::string_view trim_secret(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    char32_t cp;
    const std::size_t n = decode_utf8(s, begin, &cp);
    if (n == 0 || !is_white_space(cp)) break;
    begin += n;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    char32_t cp;
    const std::size_t n = decode_utf8(s, start, &cp);
    if (n != end - start || !is_white_space(cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

Result<Bytes> random_bytes(std::size_t n) {
  Bytes out(n);
  if (!fill_random(out.data(), n)) return CoreError::invalid(kNoRandomness);
  return out;
}

namespace {
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string base64_encode(const unsigned char* data, std::size_t size) {
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    const std::uint32_t b0 = data[i];
    const std::uint32_t b1 = i + 1 < size ? data[i + 1] : 0;
    const std::uint32_t b2 = i + 2 < size ? data[i + 2] : 0;
    const std::uint32_t v = (b0 << 16) | (b1 << 8) | b2;
    out.push_back(kBase64Alphabet[(v >> 18) & 63]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < size ? kBase64Alphabet[(v >> 6) & 63] : '=');
    out.push_back(i + 2 < size ? kBase64Alphabet[v & 63] : '=');
  }
  return out;
}

std::optional<Bytes> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
    int v[4] = {0, 0, 0, 0};
    for (std::size_t k = 0; k < 4 - pad; ++k) {
      v[k] = base64_value(text[i + k]);
      if (v[k] < 0) return std::nullopt;
    }
    // Bits that carry no data must be zero, so that each byte string has one encoding.
    if (pad == 2 && (v[1] & 0x0F) != 0) return std::nullopt;
    if (pad == 1 && (v[2] & 0x03) != 0) return std::nullopt;
    const std::uint32_t n = (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
                            (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
    out.push_back(static_cast<unsigned char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<unsigned char>(n >> 8));
    if (pad < 1) out.push_back(static_cast<unsigned char>(n));
  }
  return out;
}

// ---------------------------------------------------------------- the key file

std::string key_file_path(const std::string& ledger_path) {
  fs::path path(ledger_path);
  // A trailing separator does not hide the final component ("a/b/" names b).
  while (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
  const std::string name = path.filename().string();
  const bool has_name = !name.empty() && name != ".." && name != ".";
  const std::string key_name = (has_name ? lossy_utf8(name) : std::string("tessary.db")) + ".keys";
  if (!has_name) return (fs::path(ledger_path) / key_name).string();
  return (path.parent_path() / key_name).string();
}

Result<Bytes> decode_key_line(const std::vector<std::string>& lines) {
  assert(lines.size() >= 5);
  return decode_line(lines[4]);
}

Result<KeyFile> read_key_file(const std::string& path) {
  ASSIGN_OR_RETURN(std::string text, read_text_file(path));
  return parse_key_file(text, path);
}

Result<KeyFile> parse_key_file(std::string_view text, const std::string& path) {
  const std::vector<std::string> lines = split_lines(text);
  if (lines.size() < 5 || lines[0].compare(0, kKeyFileMagic.size(), kKeyFileMagic) != 0) {
    return CoreError::invalid(path + " is not a Tessary key file");
  }
  KeyFile file;
  ASSIGN_OR_RETURN(file.password_salt, decode_line(lines[1]));
  ASSIGN_OR_RETURN(file.password_wrapped, decode_line(lines[2]));
  ASSIGN_OR_RETURN(file.recovery_salt, decode_line(lines[3]));
  ASSIGN_OR_RETURN(file.recovery_wrapped, decode_key_line(lines));
  return file;
}

std::string format_key_file(const KeyFile& file) {
  std::string text(kKeyFileFirstLine);
  text += '\n';
  for (const Bytes* field : {&file.password_salt, &file.password_wrapped, &file.recovery_salt, &file.recovery_wrapped}) {
    text += base64_encode(field->data(), field->size());
    text += '\n';
  }
  return text;
}

Result<void> write_key_file(const KeyFile& file, const std::string& path) {
  const std::string temp = with_extension(path, "keys.tmp");
  TRY(platform::write_file_synced(temp, format_key_file(file)));
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) return CoreError::io_errno(ec.value());
  sync_folder(fs::path(path).parent_path());
  return Ok();
}

// ---------------------------------------------------------------- wrapping

std::optional<SecureBytes> derive_key(std::string_view secret, const Bytes& salt, std::uint32_t iterations) {
  return derive_kek(secret, salt, iterations);
}

std::optional<Bytes> seal(const SecureBytes& key, const Bytes& nonce, std::string_view plain) {
  if (key.size() != kKekSize || nonce.size() != kNonceSize) return std::nullopt;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) {
    return std::nullopt;
  }
  const std::size_t n = plain.size();
  Bytes sealed(n + kTagSize);
  int len = 0;
  int final_len = 0;
  const bool ok =
      (n == 0 || EVP_EncryptUpdate(ctx.get(), sealed.data(), &len,
                                   reinterpret_cast<const unsigned char*>(plain.data()),
                                   static_cast<int>(n)) == 1) &&
      EVP_EncryptFinal_ex(ctx.get(), sealed.data() + len, &final_len) == 1 &&
      static_cast<std::size_t>(len + final_len) == n &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagSize), sealed.data() + n) == 1;
  if (!ok) return std::nullopt;
  return sealed;
}

std::optional<SecureBytes> open_sealed(const SecureBytes& key, const Bytes& nonce, const unsigned char* sealed,
                                       std::size_t size) {
  if (key.size() != kKekSize || nonce.size() != kNonceSize || size < kTagSize) return std::nullopt;
  const std::size_t n = size - kTagSize;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) {
    return std::nullopt;
  }
  SecureBytes plain(n);  // wiped when released, also when the tag does not match
  Bytes tag(sealed + n, sealed + size);
  int len = 0;
  int final_len = 0;
  // OpenSSL compares the tag in constant time inside EVP_DecryptFinal_ex.
  const bool opened =
      (n == 0 || EVP_DecryptUpdate(ctx.get(), plain.data(), &len, sealed, static_cast<int>(n)) == 1) &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &final_len) == 1 &&
      static_cast<std::size_t>(len + final_len) == n;
  if (!opened) return std::nullopt;
  return plain;
}

Result<Bytes> wrap_key(std::string_view secret, const Bytes& salt, const SecureBytes& ledger_key,
                       std::uint32_t iterations) {
  const std::optional<SecureBytes> kek = derive_kek(secret, salt, iterations);
  if (!kek) return CoreError::invalid("key error");
  Bytes nonce(kNonceSize);
  if (!fill_random(nonce.data(), kNonceSize)) return CoreError::invalid(kNoRandomness);
  const std::optional<Bytes> sealed =
      seal(*kek, nonce, std::string_view(reinterpret_cast<const char*>(ledger_key.data()), ledger_key.size()));
  if (!sealed) return CoreError::invalid("could not wrap the key");
  Bytes wrapped = nonce;
  wrapped.insert(wrapped.end(), sealed->begin(), sealed->end());
  return wrapped;
}

std::optional<SecureBytes> unwrap_key(std::string_view secret, const Bytes& salt, const Bytes& wrapped,
                                      std::uint32_t iterations) {
  if (wrapped.size() < kNonceSize + kTagSize) return std::nullopt;
  const std::optional<SecureBytes> kek = derive_kek(secret, salt, iterations);
  if (!kek) return std::nullopt;
  const Bytes nonce(wrapped.begin(), wrapped.begin() + static_cast<std::ptrdiff_t>(kNonceSize));
  return open_sealed(*kek, nonce, wrapped.data() + kNonceSize, wrapped.size() - kNonceSize);
}

Result<std::optional<SecureBytes>> unwrap_ledger_key(const std::string& ledger_path, std::string_view secret,
                                                     std::uint32_t iterations) {
  ASSIGN_OR_RETURN(KeyFile file, read_key_file(key_file_path(ledger_path)));
  return unwrap_either(file, secret, iterations);
}

Result<RecoveryKey> make_recovery_key() {
  SecureBytes raw(kRecoverySymbols);
  if (!fill_random(raw.data(), raw.size())) return CoreError::invalid(kNoRandomness);
  RecoveryKey key;
  key.reserve(kRecoverySymbols + kRecoverySymbols / kRecoveryGroup - 1);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (i > 0 && i % kRecoveryGroup == 0) key.push_back('-');
    key.push_back(kRecoveryAlphabet[raw[i] & 31]);  // 256 is a multiple of 32: no symbol favoured
  }
  return key;
}

// ---------------------------------------------------------------- protected ledgers

bool is_protected(const std::string& ledger_path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(key_file_path(ledger_path), ec);
  return !ec && fs::exists(st);
}

SecureBytes key_blob_literal(const SecureBytes& ledger_key) {
  static constexpr char kHex[] = "0123456789abcdef";
  SecureBytes text;
  text.reserve(ledger_key.size() * 2 + 3);
  text.push_back('x');
  text.push_back('\'');
  for (unsigned char b : ledger_key) {
    text.push_back(static_cast<unsigned char>(kHex[b >> 4]));
    text.push_back(static_cast<unsigned char>(kHex[b & 15]));
  }
  text.push_back('\'');
  return text;
}

Result<db::LedgerDb> open_with_key(const std::string& ledger_path, const SecureBytes& ledger_key) {
  ASSIGN_OR_RETURN(db::LedgerDb conn, db::open_raw(ledger_path, kKeyedOpenFlags));

  // The key blob literal goes to the codec exactly as `PRAGMA key = '{literal}'` hands it on,
  // but without an SQL statement whose text the engine would keep and free unwiped.
  const SecureBytes literal = key_blob_literal(ledger_key);
  const int rc = sqlite3_key_v2(conn.raw(), "main", literal.data(), static_cast<int>(literal.size()));
  if (rc != SQLITE_OK) return conn.last_error(rc);

  // A wrong key makes every read fail; so does a file that is no database.
  auto proof = [&]() -> Result<bool> {
    ASSIGN_OR_RETURN(db::Statement st, conn.prepare("SELECT count(*) FROM sqlite_master"));
    return st.step();
  }();
  if (!proof.ok() || !*proof) return CoreError::invalid(kKeyDoesNotOpen);
  return conn;
}

Result<LedgerCounts> ledger_counts(db::LedgerDb& conn) {
  LedgerCounts counts;
  ASSIGN_OR_RETURN(counts.accounts, conn.query_one("SELECT COUNT(*) FROM accounts", db::read_int0));
  ASSIGN_OR_RETURN(counts.transactions, conn.query_one("SELECT COUNT(*) FROM transactions", db::read_int0));
  ASSIGN_OR_RETURN(counts.schema_version, db::schema_version(conn));
  return counts;
}

Result<void> change_password(const std::string& ledger_path, std::string_view secret,
                             std::string_view new_password, std::uint32_t iterations) {
  const std::string_view trimmed_new = trim_secret(new_password);
  if (trimmed_new.empty()) return CoreError::invalid("choose a password");
  const std::string key_path = key_file_path(ledger_path);
  std::lock_guard<std::mutex> guard(key_file_lock(key_path));
  ASSIGN_OR_RETURN(KeyFile file, read_key_file(key_path));
  const std::optional<SecureBytes> ledger_key = unwrap_either(file, secret, iterations);
  if (!ledger_key) return CoreError::invalid(kNeitherSecret);
  ASSIGN_OR_RETURN(Bytes salt, random_bytes(kSaltSize));
  ASSIGN_OR_RETURN(Bytes wrapped, wrap_key(trimmed_new, salt, *ledger_key, iterations));
  file.password_salt = std::move(salt);
  file.password_wrapped = std::move(wrapped);
  return write_key_file(file, key_path);
}

Result<RecoveryKey> new_recovery_key(const std::string& ledger_path, std::string_view password,
                                     std::uint32_t iterations) {
  const std::string key_path = key_file_path(ledger_path);
  std::lock_guard<std::mutex> guard(key_file_lock(key_path));
  ASSIGN_OR_RETURN(KeyFile file, read_key_file(key_path));
  const std::optional<SecureBytes> ledger_key =
      unwrap_key(trim_secret(password), file.password_salt, file.password_wrapped, iterations);
  if (!ledger_key) return CoreError::invalid(kNotThePassword);
  ASSIGN_OR_RETURN(RecoveryKey recovery, make_recovery_key());
  ASSIGN_OR_RETURN(Bytes salt, random_bytes(kSaltSize));
  ASSIGN_OR_RETURN(Bytes wrapped, wrap_key(recovery, salt, *ledger_key, iterations));
  file.recovery_salt = std::move(salt);
  file.recovery_wrapped = std::move(wrapped);
  TRY(write_key_file(file, key_path));
  return recovery;
}

Result<void> remove_protection(const std::string& ledger_path, std::string_view secret, std::uint32_t iterations) {
  // A synced ledger is worked on through a local copy; rewriting the synced file here would
  // leave the two disagreeing, and the next close would send the encrypted copy back.
  if (ledger_sync::is_cloud_synced_path(ledger_path)) return CoreError::invalid(std::string(kSyncedRefusal));
  const std::string key_path = key_file_path(ledger_path);
  std::lock_guard<std::mutex> guard(key_file_lock(key_path));
  ASSIGN_OR_RETURN(KeyFile file, read_key_file(key_path));
  const std::optional<SecureBytes> ledger_key = unwrap_either(file, secret, iterations);
  if (!ledger_key) return CoreError::invalid(kNeitherSecret);
  return remove_with_key(ledger_path, *ledger_key);
}

// ---------------------------------------------------------------- the commands' core

LockState lock_state(const std::string& ledger_path) {
  LockState state;
  state.is_protected = is_protected(ledger_path);
  state.ledger = lossy_utf8(ledger_path);
  state.keys = lossy_utf8(key_file_path(ledger_path));
  return state;
}

Result<void> lock_ledger(std::string_view /*password: discarded unread*/) {
  return CoreError::invalid(std::string(kLockRefusal));
}

Result<void> unlock_ledger(const std::string& ledger_path, std::string_view secret, db::LedgerDb& slot,
                           std::uint32_t iterations) {
  if (ledger_sync::is_cloud_synced_path(ledger_path)) return CoreError::invalid(std::string(kSyncedRefusal));
  const std::string key_path = key_file_path(ledger_path);
  std::lock_guard<std::mutex> guard(key_file_lock(key_path));

  // The secret is checked before the working connection is touched: a typing mistake must not
  // close the ledger.
  ASSIGN_OR_RETURN(KeyFile file, read_key_file(key_path));
  const std::optional<SecureBytes> ledger_key = unwrap_either(file, secret, iterations);
  if (!ledger_key) return CoreError::invalid(kNeitherSecret);

  // The removal renames the ledger file, so the working connection must let go of it first.
  TRY(db::open_bare_in_memory(slot));
  Result<void> removed = remove_with_key(ledger_path, *ledger_key);

  // Plain once the key file is gone; otherwise the encrypted file, which a failed removal left
  // (or put back) at the ledger path.
  auto reopen = [&]() -> Result<db::LedgerDb> {
    if (removed.ok() || !is_protected(ledger_path)) return db::open_file(ledger_path);
    ASSIGN_OR_RETURN(db::LedgerDb keyed, open_with_key(ledger_path, *ledger_key));
    return db::configure_connection(std::move(keyed));
  };
  Result<db::LedgerDb> reopened = reopen();
  if (!reopened.ok()) return std::move(reopened).error();  // the bare connection stays in the slot
  slot = std::move(reopened).value();
  return removed;
}

// ---------------------------------------------------------------- helpers

std::string with_extension(const std::string& path, std::string_view extension) {
  fs::path p(path);
  p.replace_extension(fs::path("." + std::string(extension)));
  return p.string();
}

}  // namespace tessary::encrypt
