#include "core/connect/transfer/connection_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "core/base/platform.h"
#include "core/connect/credstore/store.h"
#include "core/connect/link/secrets.h"
#include "core/money/amounts.h"

namespace tessary::connect::transfer {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kNotAFile = "that is not a Tessary connection file";
constexpr const char* kDamaged = "the file is damaged";

std::string b64(const encrypt::Bytes& bytes) { return encrypt::base64_encode(bytes.data(), bytes.size()); }

// Lines split at "\n", a "\r" before it dropped; the empty rest after a final "\n" is no line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

json optional_value(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

std::optional<std::string> read_optional(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::invalid_argument(std::string("invalid type for `") + key + "`, expected a string");
  return it->get<std::string>();
}

Result<std::string> read_small_text_file(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (!ec && size > kMaxFileSize) return CoreError::invalid(kNotAFile);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return CoreError::io_errno(errno);
  std::string text;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return CoreError::io_errno(err);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > kMaxFileSize) {
      ::close(fd);
      return CoreError::invalid(kNotAFile);
    }
  }
  ::close(fd);
  if (platform::lossy_utf8(text) != text) {
    return CoreError::io_message("stream did not contain valid UTF-8");
  }
  return text;
}

// Writes `text` to a new 0600 file beside `path` and renames it over `path`, so that a failure
// leaves an earlier file whole and the secrets are never readable by others, not even briefly.
Result<void> write_private_file(const std::string& path, std::string_view text) {
  const fs::path target(path);
  const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".part");
  platform::remove_quietly(temp);  // a leftover would keep its own permissions
  // Made empty with its mode first: the synced write truncates it and keeps that mode.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return CoreError::io_errno(errno);
  ::close(fd);
  Result<void> written = platform::write_file_synced(temp, text);
  if (written) written = platform::rename_durably(temp, target);
  if (!written) platform::remove_quietly(temp);
  return written;
}

}  // namespace

std::string write_connection_json(const Connection& record) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["client_id"] = optional_value(record.client_id);
  o["client_secret"] = optional_value(record.client_secret);
  nlohmann::ordered_json tokens = nlohmann::ordered_json::object();
  for (const auto& [label, token] : record.tokens) tokens[label] = token;
  o["tokens"] = tokens;
  o["ibkr_query"] = optional_value(record.ibkr_query);
  o["ibkr_token"] = optional_value(record.ibkr_token);
  return o.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<Connection> read_connection_json(std::string_view text) {
  // A repeated key of the record itself is refused; one inside `tokens` keeps the last token.
  std::vector<std::set<std::string>> keys;
  std::optional<std::string> repeated;
  const json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) keys.emplace_back();
    if (event == json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
    if (event == json::parse_event_t::key && keys.size() == 1 && !keys.back().insert(parsed.get<std::string>()).second &&
        !repeated) {
      repeated = parsed.get<std::string>();
    }
    return true;
  };
  try {
    const json root = json::parse(text.begin(), text.end(), watch);
    if (repeated) return CoreError::invalid("duplicate field `" + *repeated + "`");
    if (!root.is_object()) return CoreError::invalid("invalid type: expected struct Connection");
    Connection record;
    record.client_id = read_optional(root, "client_id");
    record.client_secret = read_optional(root, "client_secret");
    if (auto it = root.find("tokens"); it != root.end()) {
      if (!it->is_object()) return CoreError::invalid("invalid type for `tokens`, expected a map");
      for (const auto& [label, token] : it->items()) {
        if (!token.is_string()) return CoreError::invalid("invalid type for a token, expected a string");
        record.tokens[label] = token.get<std::string>();
      }
    }
    record.ibkr_query = read_optional(root, "ibkr_query");
    record.ibkr_token = read_optional(root, "ibkr_token");
    return record;
  } catch (const json::exception& e) {
    return CoreError::invalid(e.what());
  } catch (const std::invalid_argument& e) {
    return CoreError::invalid(e.what());
  }
}

Connection collect_connection_secrets() {
  Connection record;
  record.client_id = link::load_plaid_client_id();
  record.client_secret = link::load_plaid_client_secret();
  record.tokens = link::load_plaid_access_tokens();
  if (auto flex = link::load_flex_credentials()) {
    record.ibkr_query = flex->first;
    record.ibkr_token = flex->second;
  }
  return record;
}

ConnectionSummary summarize_connection(const Connection& record) {
  ConnectionSummary s;
  for (const auto& entry : record.tokens) s.links.push_back(entry.first);
  s.has_keys = record.client_id.has_value() && record.client_secret.has_value();
  s.has_ibkr = record.ibkr_query.has_value() && record.ibkr_token.has_value();
  return s;
}

Result<encrypt::SecureBytes> passphrase_key(std::string_view passphrase, const encrypt::Bytes& salt,
                                            std::uint32_t rounds) {
  if (ledger::trim_text(passphrase).size() < 6) {
    return CoreError::invalid("the passphrase needs at least six characters");
  }
  std::optional<encrypt::SecureBytes> key = encrypt::derive_key(passphrase, salt, rounds);
  if (!key) return CoreError::invalid("could not make the key");
  return std::move(*key);
}

Result<std::string> seal_connection(const Connection& record, std::string_view passphrase, const encrypt::Bytes& salt,
                                    const encrypt::Bytes& nonce, std::uint32_t rounds) {
  ASSIGN_OR_RETURN(encrypt::SecureBytes key, passphrase_key(passphrase, salt, rounds));
  std::optional<encrypt::Bytes> sealed = encrypt::seal(key, nonce, write_connection_json(record));
  if (!sealed) return CoreError::invalid("could not lock the file");
  return std::string(kMagic) + "\n" + b64(salt) + "\n" + b64(nonce) + "\n" + b64(*sealed) + "\n";
}

Result<Connection> unseal_connection(std::string_view text, std::string_view passphrase, std::uint32_t rounds) {
  const std::vector<std::string_view> lines = lines_of(text);
  if (lines.empty() || ledger::trim_text(lines[0]) != kMagic) return CoreError::invalid(kNotAFile);
  std::vector<encrypt::Bytes> parts;
  for (std::size_t i = 1; i <= 3; ++i) {
    if (i >= lines.size()) return CoreError::invalid("the file is cut short");
    std::optional<encrypt::Bytes> decoded = encrypt::base64_decode(ledger::trim_text(lines[i]));
    if (!decoded) return CoreError::invalid(kDamaged);
    parts.push_back(std::move(*decoded));
  }
  if (parts[1].size() != encrypt::kNonceSize) return CoreError::invalid(kDamaged);
  ASSIGN_OR_RETURN(encrypt::SecureBytes key, passphrase_key(passphrase, parts[0], rounds));
  std::optional<encrypt::SecureBytes> plain = encrypt::open_sealed(key, parts[1], parts[2].data(), parts[2].size());
  if (!plain) return CoreError::invalid("wrong passphrase, or the file was changed");
  Result<Connection> record =
      read_connection_json(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  // The JSON reader's texts quote what they read, and what was sealed holds the tokens: the page's
  // error line must show none of it.
  if (!record) return CoreError::invalid("the file holds no connection record");
  return record;
}

Result<ConnectionSummary> export_connection_file(const std::string& path, std::string_view passphrase,
                                                 std::uint32_t rounds) {
  const Connection record = collect_connection_secrets();
  const bool has_flex = record.ibkr_query && record.ibkr_token;
  if (record.tokens.empty() && !has_flex) {
    return CoreError::invalid("this computer has no bank or broker connection to copy");
  }
  Result<encrypt::Bytes> salt = encrypt::random_bytes(16);
  Result<encrypt::Bytes> nonce = encrypt::random_bytes(encrypt::kNonceSize);
  if (!salt || !nonce) return CoreError::invalid("no random bytes");
  ASSIGN_OR_RETURN(std::string text, seal_connection(record, passphrase, *salt, *nonce, rounds));
  TRY(write_private_file(path, text));
  return summarize_connection(record);
}

Result<Connection> open_connection_file(const std::string& path, std::string_view passphrase, std::uint32_t rounds) {
  ASSIGN_OR_RETURN(std::string text, read_small_text_file(path));
  return unseal_connection(text, passphrase, rounds);
}

Result<ConnectionSummary> import_connection_file(const std::string& path, std::string_view passphrase, bool replace,
                                                 std::uint32_t rounds) {
  ASSIGN_OR_RETURN(Connection record, open_connection_file(path, passphrase, rounds));
  ConnectionSummary summary = summarize_connection(record);
  const link::TokenMap here = link::load_plaid_access_tokens();
  for (const auto& entry : record.tokens) {
    if (here.count(entry.first) == 0) summary.added.push_back(entry.first);
  }
  const auto store = [](std::string_view key, const std::string& value) {
    return credstore::write_secret(key, credstore::kOwnService, ledger::trim_text(value));
  };
  if (record.client_id && record.client_secret &&
      (replace || !link::load_plaid_client_id() || !link::load_plaid_client_secret())) {
    TRY(store(link::kPlaidClientId, *record.client_id));
    TRY(store(link::kPlaidClientSecret, *record.client_secret));
  }
  for (const auto& [label, token] : record.tokens) {
    if (!replace && here.count(label) != 0) continue;
    TRY(link::add_plaid_access_token(label, token));
  }
  if (record.ibkr_query && record.ibkr_token && (replace || !link::load_flex_credentials())) {
    TRY(store(link::kFlexQuery, *record.ibkr_query));
    TRY(store(link::kFlexToken, *record.ibkr_token));
  }
  return summary;
}

}  // namespace tessary::connect::transfer
