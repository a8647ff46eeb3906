// Filing statement PDFs: a copy of each file goes into the statements folder, under its account's
// folder and named after its month, a `statements` row records it, and the issuer and ending are
// learned for the account. A copy that is already on file (same bytes, or the same text) is not
// copied again; a different file for a month already taken is kept beside it under a name that
// carries the first six characters of its digest text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/connect/statements/folder.h"
#include "core/connect/stmtfile/matching.h"
#include "core/connect/stmtfile/pdf_text.h"

namespace tessary::connect::stmtfile {

namespace fs = std::filesystem;

// One file to file, as the user confirmed it.
struct FilingRequest {
  std::string name;                 // the file's display name
  std::string account_id;           // the ledger account to file under
  std::string period;               // the month, "YYYY-MM" ("2026-7" is accepted too)
  std::optional<std::string> bank;  // the issuer recognition gave
  std::optional<std::string> mask;  // the ending the user kept
};

// What became of one file.
struct FilingOutcome {
  std::string name;                 // the request's name
  bool filed = false;               // this call wrote a copy
  std::optional<std::string> path;  // full path of the copy written or found; absent: none
  std::optional<std::string> note;  // why not filed, or what happened beside filing
};

// The notes of filing.
inline constexpr std::string_view kAlreadyFiled = "already filed";
inline constexpr std::string_view kKeptBoth = "a different file for that month was already there; kept both";
inline constexpr std::string_view kBadMonth = "month must look like 2026-07";

// Whether a month text is four digits, "-" and one or two digits.
bool is_month_text(std::string_view period);

// Files one PDF (bytes already read). Outcomes for a bad month, a copy already on file and a
// second file of the month are notes, not errors. NotFound "account {id}" when the account has
// no row and no earlier statement folder; Io when a folder, the copy or the rename fails; Db when
// a query or row write fails. Files written before a failure stay.
Result<FilingOutcome> file_statement(db::LedgerDb& db, const fs::path& folder, const FilingRequest& request,
                                     const std::vector<std::uint8_t>& bytes,
                                     const PdfTextHelper& helper = default_pdf_text_helper());

// Writes the row of a filed file (or points the row that already names that path at the
// request's account and month), then learns the source. Db on failure.
Result<void> record_statement(db::LedgerDb& db, const fs::path& folder, const FilingRequest& request,
                              const std::string& digest, const fs::path& filed);

// ---- shared with the tidy ----

// The whole file when it is a regular file of at most 64 MiB; nothing otherwise.
std::optional<std::vector<std::uint8_t>> read_pdf_file(const fs::path& file);
// Renames `from` to `to` unless something is already at `to`. true: renamed; false: `to` was
// taken. Io for any other failure.
Result<bool> rename_no_replace(const fs::path& from, const fs::path& to);

}  // namespace tessary::connect::stmtfile
