// The statement records, the folder setting and stored paths; see statements/folder.h.
#include "core/connect/statements/folder.h"

#include <openssl/sha.h>

#include <algorithm>
#include <system_error>

#include "core/base/ordering.h"
#include "core/base/platform.h"

namespace tessary::connect::statements {

namespace {

Result<StatementEntry> read_entry(const db::Statement& row) {
  StatementEntry e;
  ASSIGN_OR_RETURN(e.statement_id, row.text(0));
  ASSIGN_OR_RETURN(e.item_label, row.text(1));
  ASSIGN_OR_RETURN(e.source_account_id, row.text(2));
  ASSIGN_OR_RETURN(e.account_name, row.text(3));
  ASSIGN_OR_RETURN(e.account_mask, row.opt_text(4));
  ASSIGN_OR_RETURN(e.account_id, row.opt_text(5));
  ASSIGN_OR_RETURN(e.display_name, row.text(6));
  ASSIGN_OR_RETURN(e.period, row.text(7));
  ASSIGN_OR_RETURN(e.path, row.opt_text(8));
  ASSIGN_OR_RETURN(e.downloaded_at, row.opt_text(9));
  ASSIGN_OR_RETURN(e.opened_at, row.opt_text(10));
  ASSIGN_OR_RETURN(e.error, row.opt_text(11));
  return e;
}

bool exists_quietly(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool is_folder_quietly(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_component(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool is_dot_piece(std::string_view piece) { return piece == "." || piece == ".."; }

// The pieces of a relative stored text: cut at "/" and "\", empty pieces dropped (drives kept,
// unlike path_components, since a relative text has none).
std::vector<std::string> relative_pieces(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  for (char c : text) {
    if (c == '/' || c == '\\') {
      if (!piece.empty()) out.push_back(std::move(piece));
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

}  // namespace

// ---------------------------------------------------------------- records

Result<std::vector<StatementEntry>> list_statements(db::LedgerDb& db) {
  return db.query_all(
      "SELECT s.statement_id, s.item_label, s.source_account_id, s.account_name, s.account_mask, "
      "s.account_id, COALESCE(a.name, s.account_name) AS display_name, s.period, s.path, "
      "s.downloaded_at, s.opened_at, s.error "
      "FROM statements s LEFT JOIN accounts a ON a.id = s.account_id "
      "ORDER BY display_name, s.period DESC",
      read_entry);
}

Result<std::vector<StatementEntry>> list_statement_files(db::LedgerDb& db, const fs::path& folder) {
  ASSIGN_OR_RETURN(std::vector<StatementEntry> rows, list_statements(db));
  std::vector<StatementEntry> out;
  out.reserve(rows.size());
  for (StatementEntry& row : rows) {
    if (row.error && *row.error == kRemovedByUser) continue;
    if (row.path) {
      auto full = resolve_statement_path(*row.path, folder);
      row.path = full ? std::optional<std::string>(platform::path_text(*full)) : std::nullopt;
    }
    out.push_back(std::move(row));
  }
  return out;
}

// ---------------------------------------------------------------- folder

Result<fs::path> load_folder_setting(db::LedgerDb& db, const fs::path& fallback) {
  ASSIGN_OR_RETURN(auto value, db::meta_get(db, "statements.folder"));
  if (!value) return fallback;
  return fs::path(*value);
}

fs::path relocate_saved_folder(const fs::path& candidate, const fs::path& ledger_file) {
  if (is_folder_quietly(candidate)) return candidate;
  const std::vector<std::string> parts = path_components(candidate.native());
  const fs::path ledger_folder = ledger_file.parent_path();
  if (ledger_folder.empty()) return candidate;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    fs::path tail;
    for (std::size_t i = k; i < parts.size(); ++i) tail /= parts[i];
    fs::path base = ledger_folder;
    while (true) {
      const fs::path probe = base / tail;
      if (is_folder_quietly(probe)) return probe;
      if (!base.has_relative_path() || base.parent_path().empty() || base.parent_path() == base) break;
      base = base.parent_path();
    }
  }
  return candidate;
}

// ---------------------------------------------------------------- stored paths

std::vector<std::string> path_components(std::string_view text) {
  std::vector<std::string> out;
  for (std::string& piece : relative_pieces(text)) {
    if (piece.back() == ':') continue;
    out.push_back(std::move(piece));
  }
  return out;
}

bool looks_absolute(std::string_view stored) {
  return (!stored.empty() && (stored[0] == '/' || stored[0] == '\\')) || (stored.size() > 1 && stored[1] == ':');
}

std::string stored_path_text(const fs::path& file, const fs::path& folder) {
  const fs::path f = file.lexically_normal();
  const fs::path base = folder.lexically_normal();
  auto fi = f.begin();
  auto bi = base.begin();
  for (; bi != base.end() && !bi->empty(); ++bi, ++fi) {
    if (fi == f.end() || *fi != *bi) return platform::path_text(file);
  }
  std::string out;
  for (; fi != f.end(); ++fi) {
    if (fi->empty()) continue;  // the trailing "" of a path ending in a separator
    if (!out.empty()) out += '/';
    out += platform::path_text(*fi);
  }
  if (out.empty()) return platform::path_text(file);  // the folder itself
  return out;
}

std::optional<fs::path> resolve_statement_path(std::string_view stored, const fs::path& folder) {
  if (!looks_absolute(stored)) {
    fs::path out = folder;
    for (const std::string& piece : relative_pieces(stored)) {
      // A row must not reach outside the folder through its own text.
      if (is_dot_piece(piece)) return std::nullopt;
      out /= piece;
    }
    return out;
  }
  const fs::path as_stored{std::string(stored)};
  if (exists_quietly(as_stored)) return as_stored;

  const std::vector<std::string> f = path_components(folder.native());
  const std::vector<std::string> s = path_components(stored);
  if (f.empty() || s.size() < 2) return as_stored;
  std::size_t best_at = 0, best_run = 0;
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    std::size_t run = 0;
    while (run <= i && run < f.size() && same_component(s[i - run], f[f.size() - 1 - run])) ++run;
    if (run > best_run) {
      best_run = run;
      best_at = i;
    }
  }
  if (best_run == 0) return as_stored;
  fs::path out = folder;
  for (std::size_t j = best_at + 1; j < s.size(); ++j) {
    if (is_dot_piece(s[j])) return as_stored;  // a tail that climbs is no file of the folder
    out /= s[j];
  }
  return out;
}

// ---------------------------------------------------------------- names

std::string hex_digest(const unsigned char (&digest)[32]) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

std::string digest_text(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[32];
  SHA256(bytes.data(), bytes.size(), digest);
  return hex_digest(digest);
}

std::string slug(std::string_view label) {
  const std::string lower = ordering::lowercase_key(label);
  std::string out;
  bool last_copied = false;
  for (char c : lower) {  // bytes of non-ASCII characters are never copied, like the characters
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
      last_copied = true;
    } else if (last_copied) {
      out += '-';
      last_copied = false;
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "account" : out;
}

fs::path target_path(const fs::path& folder, std::string_view label, std::string_view fallback,
                     const std::optional<std::string>& suffix, std::string_view month) {
  std::string name(label.empty() ? fallback : label);
  if (suffix && !suffix->empty() && name.find(*suffix) == std::string::npos) name += " " + *suffix;
  return folder / slug(name) / (std::string(month) + ".pdf");
}

}  // namespace tessary::connect::statements
