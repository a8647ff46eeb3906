// The statement records and the statements folder: the rows of `statements` as the page lists
// them, the folder setting, and the stored form of a row's path. A file inside the folder is
// stored relative to it ("Checking 1234/2024-03.pdf"), so that the row follows the folder
// wherever it moves; every reader resolves a stored path under the folder in use before it looks
// at the disk. Stored texts written on Windows ("C:\Users\...") are re-based the same way.
//
// The one surprising rule: a relative stored text with a "." or ".." piece names no file at all,
// so that a row can never point outside the folder through its own text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::connect::statements {

namespace fs = std::filesystem;

// One `statements` row as the page sees it.
struct StatementEntry {
  std::string statement_id;                // "file:" + digest text for filed files, else the bank's id
  std::string item_label;                  // the bank link's label; "file" for filed rows
  std::string source_account_id;           // the bank's id of the account, or the mask recognised
  std::string account_name;                // the account's name as stored with the row
  std::optional<std::string> account_mask; // last digits of the account number; absent when unknown
  std::optional<std::string> account_id;   // the ledger account; absent while unknown or deleted
  std::string display_name;                // the ledger account's current name, else account_name
  std::string period;                      // "YYYY-MM"
  std::optional<std::string> path;         // stored form, or the full path once resolved
  std::optional<std::string> downloaded_at;// when the file was first put on disk
  std::optional<std::string> opened_at;    // when the user first opened it; absent: new
  std::optional<std::string> error;        // last failure, or "removed by user"
};

// The list `statements_list` answers.
struct StatementList {
  std::string folder;                      // the statements folder in use, full path text
  std::vector<StatementEntry> statements;  // listing order, "removed by user" rows left out
};

// The marker of a bank statement the user removed; such rows are never listed.
inline constexpr std::string_view kRemovedByUser = "removed by user";

// ---- reading the records ----

// Every row, ordered by display name ascending, then period descending (byte order). Db on failure.
Result<std::vector<StatementEntry>> list_statements(db::LedgerDb& db);
// The rows for the page: list_statements without the "removed by user" rows, each path replaced by
// its resolved full path (null when it resolves to no file). Db on failure.
Result<std::vector<StatementEntry>> list_statement_files(db::LedgerDb& db, const fs::path& folder);

// ---- the folder ----

// "statements.folder" as a path, or `fallback` when the key is absent. Db on failure.
Result<fs::path> load_folder_setting(db::LedgerDb& db, const fs::path& fallback);
// The folder to use for `candidate`: itself when it is a folder; else the first existing folder
// made of a tail of its name components (longest first) under the ledger file's folder or one of
// its ancestors (nearest first); else the candidate. Never fails.
fs::path relocate_saved_folder(const fs::path& candidate, const fs::path& ledger_file);

// ---- stored paths ----

// `text` cut at every "/" and "\", without empty pieces and drive pieces ending in ":".
std::vector<std::string> path_components(std::string_view text);
// Whether a stored text names a full path: it starts with "/" or "\", or its second byte is ":".
bool looks_absolute(std::string_view stored);
// The stored form of `file`: relative to `folder` with "/" between its pieces when it lies inside
// (and is not the folder itself), else its full path text. Lossy: bytes that are not UTF-8 become
// U+FFFD.
std::string stored_path_text(const fs::path& file, const fs::path& folder);
// The full path of a stored text under `folder`. A relative text is joined piece by piece (nothing
// is looked up; a "." or ".." piece gives nothing). A full path that exists is itself; a missing
// one is re-based onto the folder after the longest run of its components that ends with the
// folder's last component (ASCII case ignored; the earliest on a tie; the file name never counts),
// else it stays as stored. Never fails.
std::optional<fs::path> resolve_statement_path(std::string_view stored, const fs::path& folder);

// ---- names of filed files ----

// The 64 lower-case hexadecimal characters of a 32-byte SHA-256 digest.
std::string hex_digest(const unsigned char (&digest)[32]);
// The digest text of `bytes` (hex_digest of their SHA-256).
std::string digest_text(const std::vector<std::uint8_t>& bytes);
// A folder name made of a label: lower-cased, ASCII letters and digits kept, every other run
// turned into one "-" between kept characters; "account" when nothing is kept.
std::string slug(std::string_view label);
// folder / slug(label, or fallback when empty, plus " suffix" when the suffix is not already in
// it) / "{month}.pdf".
fs::path target_path(const fs::path& folder, std::string_view label, std::string_view fallback,
                     const std::optional<std::string>& suffix, std::string_view month);

}  // namespace tessary::connect::statements
