// Tidying the statement records, removing a statement and recording an open. The tidy turns full
// stored paths inside the folder into folder-relative ones, keeps one row per file (the earliest
// opened time carried over), and once per ledger moves aside second copies of a month whose text
// is the same as the first copy's. Files taken out of use go to "_removed" inside the statements
// folder, never deleted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/connect/statements/folder.h"
#include "core/connect/stmtfile/pdf_text.h"

namespace tessary::connect::statements {

// What a tidy changed.
struct TidyReport {
  std::uint64_t rows_merged = 0;           // rows deleted by the first duplicate-row pass
  std::vector<std::string> files_removed;  // "{folder name} {month}" per file moved to "_removed"
  std::uint64_t kept_apart = 0;            // files whose text differs from the kept file's, or
                                           // that could not be moved aside
  std::uint64_t unreadable = 0;            // files that could not be compared
};

// The meta key present once the same-text merge has run on a ledger.
inline constexpr std::string_view kSameTextMergedKey = "statements.same_text_merged";

// Rewrites full stored paths that lie inside the folder into the folder-relative form; the
// number of rows rewritten. Db on failure.
Result<std::uint64_t> rebase_stored_paths(db::LedgerDb& db, const fs::path& folder);
// Gives rows of a shared path without an opened time the earliest one, then keeps one row per
// path (bank rows before filed ones, then the earliest inserted); the number deleted. Db on failure.
Result<std::uint64_t> merge_duplicate_rows(db::LedgerDb& db);
// Renames `file` into folder/_removed as "{holding folder's name}-{month}.pdf" ("-2", "-3" ...
// before ".pdf" when taken); the new full path. A month that is not "YYYY-MM" shape goes in as its
// slug. Io when the folder cannot be made or the rename fails (another volume included).
Result<fs::path> move_to_removed(const fs::path& folder, const fs::path& file, std::string_view month);
// Re-base, merge rows, and with `merge_same_text` the same-text merge followed by another row
// merge. Db or Io on failure; work done before it stays.
Result<TidyReport> tidy_statements(db::LedgerDb& db, const fs::path& folder, bool merge_same_text,
                                   const stmtfile::PdfTextHelper& helper = stmtfile::default_pdf_text_helper());

// Moves the row's file to "_removed" unless another row names it, then deletes a filed row or
// marks a bank row "removed by user"; the file's new path, or nothing when none moved.
// NotFound "statement {id}"; Io when the move fails (nothing changed); Db when the row change
// fails (the file is moved back first).
Result<std::optional<fs::path>> remove_statement(db::LedgerDb& db, const fs::path& folder, const std::string& id);
// Stamps the first open of a statement; an id without a row or an already stamped row is left.
// Db on failure.
Result<void> mark_opened(db::LedgerDb& db, const std::string& id);

}  // namespace tessary::connect::statements
