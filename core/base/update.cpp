// The updater: manifest, versions, minisign verification, download and the start of the installer.
//
// Design notes
//  1. A package is verified twice: by download(), before it is handed to anyone, and by install(),
//     before its first byte is written to disk. The second check costs one hash of the package and
//     keeps "nothing unverified touches the disk" true whoever calls install().
//  2. Every address is checked to be https before a request, and the HTTP client is told to refuse
//     anything else, redirects included.
//  3. Child processes (tar, the installer) are started with posix_spawn: no shell, argument lists
//     built before the start, and no unsafe work between fork and exec in a threaded program.
#include "core/base/update.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/base/http.h"

extern char** environ;

namespace tessary::update {
namespace {

namespace fs = std::filesystem;

// ---- texts the page and the signature checks rely on ----
constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kOtherKey =
    "The signature was created with a different key than the one provided";
constexpr std::string_view kVerificationFailed = "The signature verification failed";
constexpr std::string_view kBadRelease = "Could not fetch a valid release JSON from the remote";
constexpr std::string_view kInstallerName = "install";  // the executable at the package's top
// What the package's installer writes into an installation it made (packaging/install).
constexpr std::string_view kInstallRecord = "share/tessary-install/installed-files";

CoreError invalid(std::string_view text) { return CoreError::invalid(std::string(text)); }

// ---- versions ----

bool is_number(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> read_number(std::string_view s) {
  if (!is_number(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    parts.push_back(
        s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Identifiers of a pre-release or build part; numeric pre-release identifiers may not have
// leading zeros.
std::optional<std::vector<std::string>> read_identifiers(std::string_view s, bool pre_release) {
  std::vector<std::string> out;
  for (std::string_view id : split(s, '.')) {
    if (id.empty()) return std::nullopt;
    bool allowed = std::all_of(id.begin(), id.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
    if (!allowed) return std::nullopt;
    if (pre_release && is_number(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    out.emplace_back(id);
  }
  return out;
}

int compare_identifier(const std::string& a, const std::string& b) {
  bool an = is_number(a), bn = is_number(b);
  if (an && bn) {
    // Build identifiers may keep leading zeros; compare by value, then by text.
    std::string_view as = a, bs = b;
    while (as.size() > 1 && as[0] == '0') as.remove_prefix(1);
    while (bs.size() > 1 && bs[0] == '0') bs.remove_prefix(1);
    if (as.size() != bs.size()) return as.size() < bs.size() ? -1 : 1;
    if (int c = as.compare(bs)) return c < 0 ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (an != bn) return an ? -1 : 1;  // numbers sort below words
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (int c = compare_identifier(a[i], b[i])) return c;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// ---- Base64 (RFC 4648 standard alphabet, padding required) ----

std::optional<std::string> decode_base64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      v[k] = value(c);
      if (v[k] < 0) return std::nullopt;
    }
    std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
  }
  return out;
}

// ---- minisign files ----
//
// A public-key file is two lines; the second is Base64 of 42 bytes:
//   offset size  content
//   0      2     signature algorithm "Ed"
//   2      8     key id (random, identifies the key)
//   10     32    Ed25519 public key
// A signature file is four lines:
//   "untrusted comment: <text>"   not covered by any signature
//   Base64 of 74 bytes: algorithm "Ed" (Ed25519 of the file) or "ED" (Ed25519 of the file's
//                       BLAKE2b-512), key id (8), signature (64)
//   "trusted comment: <text>"
//   Base64 of 64 bytes: the global signature, Ed25519 of the signature (64) + the trusted text

struct MinisignKey {
  std::string key_id;      // 8 bytes
  std::string public_key;  // 32 bytes
};

struct MinisignSignature {
  bool prehashed = false;        // "ED": the signature covers BLAKE2b-512 of the data
  std::string key_id;            // 8 bytes
  std::string signature;         // 64 bytes
  std::string trusted_comment;   // the text after "trusted comment: "
  std::string global_signature;  // 64 bytes
};

std::vector<std::string_view> file_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::string_view line : split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

Result<MinisignKey> read_public_key(std::string_view base64_file) {
  auto file = decode_base64(base64_file);
  if (!file) return invalid(kInvalidEncoding);
  auto lines = file_lines(*file);
  if (lines.size() != 2 || !starts_with(lines[0], "untrusted comment: ")) {
    return invalid(kInvalidEncoding);
  }
  auto raw = decode_base64(lines[1]);
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return invalid(kInvalidEncoding);
  return MinisignKey{raw->substr(2, 8), raw->substr(10, 32)};
}

Result<MinisignSignature> read_signature(std::string_view base64_file) {
  auto file = decode_base64(base64_file);
  if (!file) return invalid(kInvalidEncoding);
  auto lines = file_lines(*file);
  if (lines.size() != 4 || !starts_with(lines[0], "untrusted comment: ") ||
      !starts_with(lines[2], "trusted comment: ")) {
    return invalid(kInvalidEncoding);
  }
  auto raw = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  if (!raw || raw->size() != 74 || !global || global->size() != 64) {
    return invalid(kInvalidEncoding);
  }
  std::string algorithm = raw->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return invalid(kInvalidEncoding);
  MinisignSignature sig;
  sig.prehashed = algorithm == "ED";
  sig.key_id = raw->substr(2, 8);
  sig.signature = raw->substr(10, 64);
  sig.trusted_comment = std::string(lines[2].substr(std::string_view("trusted comment: ").size()));
  sig.global_signature = *global;
  return sig;
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool ed25519_verify(const std::string& public_key, const std::string& signature,
                    std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()),
      public_key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!key || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::optional<std::string> blake2b_512(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, EVP_blake2b512(), nullptr) != 1) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<char*>(out), len);
}

// ---- manifest and requests ----

Result<void> require_https(const std::string& url) {
  ASSIGN_OR_RETURN(std::string scheme, http::url_scheme(url));
  if (scheme != "https") return CoreError::invalid("only https addresses are accepted: " + url);
  return Ok();
}

std::string user_agent(const UpdaterConfig& config) {
  return "tessary-updater/" + config.current_version;
}

std::string arch_name() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

std::string status_text(int status) {
  std::string_view phrase = http::reason_phrase(status);
  return "Download request failed with status: " + std::to_string(status) + " " +
         (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase));
}

// ---- install ----

// Our environment with `name=value` in place of any `name=` entry.
std::vector<std::string> environment_with(const std::string& name, const std::string& value) {
  std::vector<std::string> env;
  const std::string prefix = name + "=";
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).substr(0, prefix.size()) != prefix) env.emplace_back(*e);
  }
  env.push_back(prefix + value);
  return env;
}

// Starts `argv` without a shell, standard input from /dev/null, no other descriptor of ours past
// standard error. `setsid` detaches it from our session so that it outlives us; `stderr_fd`, when
// not -1, becomes its standard error; `env`,
// when given, is its whole environment (else ours).
// Returns its process id; Io with the system's error when it could not be started.
Result<pid_t> spawn(const std::vector<std::string>& argv, const std::string& cwd, bool setsid,
                    int stderr_fd = -1, const std::vector<std::string>* env = nullptr) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env_ptrs;
  if (env != nullptr) {
    for (const std::string& e : *env) env_ptrs.push_back(const_cast<char*>(e.c_str()));
    env_ptrs.push_back(nullptr);
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // Nothing of ours beyond the standard streams: an installer outlives us, and the program it
  // starts must not hold our page server's port or a request's connection open.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (setsid) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int err = posix_spawn(&pid, args[0], &actions, &attr, args.data(),
                        env != nullptr ? env_ptrs.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) return CoreError::io_errno(err);
  return pid;
}

// Reads `fd` to its end and closes it.
std::string read_all_and_close(int fd) {
  std::string out;
  char buf[4096];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

std::string find_tar() {
  for (const char* path : {"/usr/bin/tar", "/bin/tar"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

Result<void> write_private_file(const fs::path& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return CoreError::io_errno(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      return CoreError::io_errno(err);
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) return CoreError::io_errno(errno);
  return Ok();
}

Result<void> unpack(const fs::path& archive, const fs::path& folder) {
  const std::string failed = "the update package could not be unpacked: ";
  std::string tar = find_tar();
  if (tar.empty()) return CoreError::invalid(failed + "tar was not found");
  // tar's complaints become the message instead of going to our standard error.
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return CoreError::io_errno(errno);
  // --no-overwrite-dir: an archive member "./" must not loosen the private folder's mode.
  auto pid = spawn({tar, "--extract", "--gzip", "--no-same-owner", "--no-overwrite-dir", "--file",
                    archive.string(), "--directory", folder.string()},
                   "", false, pipe_fds[1]);
  close(pipe_fds[1]);
  std::string complaints = read_all_and_close(pipe_fds[0]);
  if (!pid) return CoreError::invalid(failed + pid.error().text());
  int status = 0;
  while (waitpid(*pid, &status, 0) < 0) {
    if (errno != EINTR) return CoreError::invalid(failed + strerror(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Ok();
  // The first line with words says what went wrong; the rest is tar giving up.
  for (std::string_view line : split(complaints, '\n')) {
    if (!line.empty()) return CoreError::invalid(failed + std::string(line));
  }
  return CoreError::invalid(failed + "tar failed");
}

// The steps of install() after the private folder exists; the caller removes the folder on failure.
Result<pid_t> install_into(const fs::path& folder, const UpdateRecord& record,
                           const std::string& package, const InstallHooks& hooks) {
  fs::path archive = folder / "package.tar.gz";
  TRY(write_private_file(archive, package));
  TRY(unpack(archive, folder));
  // The unpacked files are all the installer needs; a leftover archive harms nothing.
  std::error_code ec;
  fs::remove(archive, ec);

  fs::path installer = folder / kInstallerName;
  struct stat st {};
  if (lstat(installer.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      access(installer.c_str(), X_OK) != 0) {
    return CoreError::invalid("the update package holds no installer '" +
                              std::string(kInstallerName) + "'");
  }

  if (hooks.before_start) hooks.before_start();
  std::vector<std::string> argv{installer.string(), "--update"};
  argv.insert(argv.end(), record.config.args.begin(), record.config.args.end());
  std::vector<std::string> env = environment_with("TESSARY_PROGRAM", record.config.program);
  auto pid = spawn(argv, folder.string(), true, -1, &env);
  if (!pid) return CoreError::invalid("the installer could not be started: " + pid.error().text());
  return *pid;
}

}  // namespace

// ---- versions ----

Result<Version> parse_version(std::string_view text) {
  auto fail = [&] {
    return CoreError::invalid("'" + std::string(text) + "' is not a semantic version");
  };
  std::string_view rest = text;
  Version v;
  size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    auto build = read_identifiers(rest.substr(plus + 1), false);
    if (!build) return fail();
    v.build = std::move(*build);
    rest = rest.substr(0, plus);
  }
  size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    auto pre = read_identifiers(rest.substr(dash + 1), true);
    if (!pre) return fail();
    v.pre = std::move(*pre);
    rest = rest.substr(0, dash);
  }
  auto numbers = split(rest, '.');
  if (numbers.size() != 3) return fail();
  auto major = read_number(numbers[0]), minor = read_number(numbers[1]),
       patch = read_number(numbers[2]);
  if (!major || !minor || !patch) return fail();
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A pre-release comes before its release.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_lists(a.pre, b.pre)) return c;
  // No build metadata comes before any.
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  return compare_lists(a.build, b.build);
}

// ---- signatures ----

Result<void> verify_minisign(std::string_view data, std::string_view public_key,
                             std::string_view signature) {
  ASSIGN_OR_RETURN(MinisignKey key, read_public_key(public_key));
  ASSIGN_OR_RETURN(MinisignSignature sig, read_signature(signature));
  if (sig.key_id != key.key_id) return invalid(kOtherKey);
  std::optional<std::string> digest;
  if (sig.prehashed) {
    digest = blake2b_512(data);
    if (!digest) return invalid(kVerificationFailed);
  }
  if (!ed25519_verify(key.public_key, sig.signature, digest ? std::string_view(*digest) : data)) {
    return invalid(kVerificationFailed);
  }
  // The trusted comment is bound to the signature by the global signature.
  if (!ed25519_verify(key.public_key, sig.global_signature, sig.signature + sig.trusted_comment)) {
    return invalid(kVerificationFailed);
  }
  return Ok();
}

// ---- manifest ----

std::string manifest_url(std::string_view site_base, bool test) {
  return std::string(site_base) + "updates/latest" + (test ? "-test" : "") + ".json";
}

std::vector<std::string> platform_keys() {
  std::string base = "linux-" + arch_name();
  return {base + "-tar", base};
}

Result<UpdateRecord> parse_manifest(std::string_view body) {
  nlohmann::json doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return invalid("the update manifest is not valid JSON");
  if (!doc.is_object()) return invalid("the update manifest is not a JSON object");
  auto text_member = [](const nlohmann::json& obj, const char* name) -> std::optional<std::string> {
    auto it = obj.find(name);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };

  UpdateRecord record;
  auto version = text_member(doc, "version");
  if (!version) return invalid("the update manifest has no \"version\"");
  TRY(parse_version(*version));
  record.version = *version;
  record.notes = text_member(doc, "notes");
  record.pub_date = text_member(doc, "pub_date");

  const nlohmann::json* entry = nullptr;
  auto platforms = doc.find("platforms");
  if (platforms != doc.end() && platforms->is_object()) {
    for (const std::string& key : platform_keys()) {
      auto it = platforms->find(key);
      if (it != platforms->end()) {
        entry = &*it;
        break;
      }
    }
  }
  if (!entry && doc.contains("url")) entry = &doc;  // one package for every platform
  if (!entry || !entry->is_object()) {
    return CoreError::invalid("the update manifest names no package for " + platform_keys().back());
  }
  auto url = text_member(*entry, "url");
  auto signature = text_member(*entry, "signature");
  // An empty text names nothing to fetch or check, as a missing one does.
  if (!url || url->empty()) return invalid("the update manifest's package has no \"url\"");
  if (!signature || signature->empty()) return invalid("the update manifest's package has no \"signature\"");
  record.url = *url;
  record.signature = *signature;
  return record;
}

Result<std::optional<UpdateRecord>> check(const UpdaterConfig& config, bool test) {
  std::string url = manifest_url(config.site_base, test);
  TRY(require_https(url));
  ASSIGN_OR_RETURN(Version current, parse_version(config.current_version));

  http::Request request;
  request.url = url;
  request.https_only = true;
  request.ca_file = config.ca_file;
  request.user_agent = user_agent(config);
  request.headers.push_back({"Accept", "application/json"});
  ASSIGN_OR_RETURN(http::Response response, http::send(request));
  if (response.status == 204) return std::optional<UpdateRecord>();
  if (response.status < 200 || response.status > 299) return invalid(kBadRelease);

  ASSIGN_OR_RETURN(UpdateRecord record, parse_manifest(response.body));
  ASSIGN_OR_RETURN(Version offered, parse_version(record.version));
  if (compare_versions(offered, current) <= 0) return std::optional<UpdateRecord>();
  record.config = config;
  return std::optional<UpdateRecord>(std::move(record));
}

// ---- download ----

Result<std::string> download(const UpdateRecord& record, const ProgressFn& on_progress) {
  TRY(require_https(record.url));
  std::string buffer;
  std::uint64_t received = 0;
  int refused_status = 0;  // a status outside 200-299 seen before the body

  http::Request request;
  request.url = record.url;
  request.https_only = true;
  request.ca_file = record.config.ca_file;
  request.user_agent = user_agent(record.config);
  request.headers.push_back({"Accept", "application/octet-stream"});
  request.timeout =
      std::chrono::milliseconds(0);  // a big package may take long; stalls still end it
  request.on_chunk = [&](const http::ResponseHead& head, std::string_view chunk) {
    if (head.status < 200 || head.status > 299) {
      refused_status = head.status;
      return false;
    }
    received += chunk.size();
    if (on_progress) on_progress(received, head.content_length);
    buffer.append(chunk);
    return true;
  };
  auto response = http::send(request);
  if (refused_status != 0) return CoreError::invalid(status_text(refused_status));
  if (!response) return std::move(response).error();
  if (response->status < 200 || response->status > 299) {
    return CoreError::invalid(status_text(response->status));
  }

  TRY(verify_minisign(buffer, record.config.public_key, record.signature));
  return buffer;
}

// ---- install ----

Result<void> check_installable(std::string_view program) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (program.empty()) return Ok();
  if (program.size() > kDeleted.size() && program.substr(program.size() - kDeleted.size()) == kDeleted) {
    program.remove_suffix(kDeleted.size());
  }
  const fs::path installation = fs::path(program).parent_path().parent_path();
  std::error_code ec;
  if (fs::is_regular_file(installation / kInstallRecord, ec)) return Ok();
  return CoreError::invalid("this copy of Tessary (" + installation.string() +
                            ") was not installed by ./install, so it cannot replace itself: it is updated by "
                            "installing the next package the way it was installed (for the Debian package, "
                            "sudo apt install ./tessary_VERSION_ARCH.deb)");
}

Result<pid_t> install(const UpdateRecord& record, const std::string& package,
                      const InstallHooks& hooks) {
  TRY(verify_minisign(package, record.config.public_key, record.signature));

  // mkdtemp makes the folder with mode 0700 under a name nobody could have prepared.
  std::string pattern = (fs::temp_directory_path() / "tessary-update-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return CoreError::io_errno(errno);
  fs::path folder = pattern;

  auto pid = install_into(folder, record, package, hooks);
  if (!pid) {
    std::error_code ec;
    fs::remove_all(folder, ec);  // best effort: a leftover temporary folder harms nothing
  }
  return pid;
}

// ---- PendingUpdate ----

Result<std::optional<UpdateRecord>> PendingUpdate::run_check(const UpdaterConfig& config,
                                                             bool test) {
  ASSIGN_OR_RETURN(std::optional<UpdateRecord> outcome, check(config, test));
  {
    std::lock_guard lock(update_mutex_);
    update_ = outcome;
  }
  {
    std::lock_guard lock(bytes_mutex_);
    bytes_.reset();
  }
  return outcome;
}

Result<void> PendingUpdate::run_download(const ProgressFn& on_progress) {
  std::optional<UpdateRecord> record = offered();
  if (!record) return invalid("no update to download");
  // Refused before anything is fetched: the page closes the ledger only after the download.
  TRY(check_installable(record->config.program));
  ASSIGN_OR_RETURN(std::string package, download(*record, on_progress));
  std::lock_guard lock(bytes_mutex_);
  bytes_ = std::move(package);
  return Ok();
}

Result<pid_t> PendingUpdate::run_install(const InstallHooks& hooks) {
  std::optional<UpdateRecord> record = offered();
  if (!record) return invalid("no update to install");
  // Refused while the package is still held and the window still shows.
  TRY(check_installable(record->config.program));
  std::optional<std::string> package;
  {
    std::lock_guard lock(bytes_mutex_);
    package.swap(bytes_);
  }
  if (!package) return invalid("the update was not downloaded");
  return install(*record, *package, hooks);
}

std::optional<UpdateRecord> PendingUpdate::offered() const {
  std::lock_guard lock(update_mutex_);
  return update_;
}

bool PendingUpdate::has_package() const {
  std::lock_guard lock(bytes_mutex_);
  return bytes_.has_value();
}

}  // namespace tessary::update
