// Text fixes: batch corrections of payee names and memos of transactions already in the ledger,
// read from a prepared JSON file. Each record names a transaction (and, for a split memo, one of
// its postings), the text expected there now and the text to put in its place. Only those texts
// and the transactions' modification stamps change; amounts, categories, dates and reconcile
// marks stay. The safety copy before applying is the caller's (base/safety_copy.h).
//
// The file: optional byte-order marks, then a JSON array whose elements are objects with the keys
// "txn", "field", "old", "new" (strings, required) and "posting" (string or null, optional), or
// arrays of five values in the order txn, posting, field, old, new. Other keys are skipped with
// their values; nesting is limited to 127 levels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"

namespace tessary::textfix {

// One fix record, as read from the file.
struct TextFix {
  std::string txn;                     // the transaction's identifier
  std::optional<std::string> posting;  // the posting's identifier; used by "split memo" only
  std::string field;                   // "payee", "memo" or "split memo"; others are refused by the pass
  std::string old_text;                // the text expected now (JSON key "old")
  std::string new_text;                // the text to put in its place (JSON key "new")
};

// What a pass found. Every record ends in exactly one of to_apply, already, changed and missing.
struct TextFixReport {
  std::uint64_t total = 0;           // records in the file
  std::uint64_t to_apply = 0;        // records whose target holds the expected text (changed when applying)
  std::uint64_t reconciled = 0;      // of those, records whose transaction holds an "R" posting
  std::uint64_t already = 0;         // records whose target already holds the new text
  std::uint64_t changed = 0;         // records whose target holds neither text (edited since)
  std::uint64_t missing = 0;         // records whose transaction, or posting of it, does not exist
  std::uint64_t payees_removed = 0;  // payees left without transactions by the renames, deleted
  std::optional<std::string> backup;  // the safety copy's path; absent for a check
};

// Reads the fix records of a file. Io: the file cannot be read ("{description} (os error n)"),
// or is not UTF-8 ("stream did not contain valid UTF-8"). Invalid "text fix file: {what} at line
// {l} column {c}": the JSON is broken or not of the shape above.
Result<std::vector<TextFix>> parse_text_fixes(const std::filesystem::path& path);
// The same for text already in memory.
Result<std::vector<TextFix>> parse_text_fixes_text(std::string_view text);

// One pass over `fixes` in order; with `apply` also writes them (opening no savepoint itself).
// Invalid "text fix field '{field}'" or "a split memo fix needs its posting" when the pass reaches
// such a record; Db. The first error ends the pass: no partial counts are returned.
Result<TextFixReport> run_text_fixes(db::LedgerDb& db, const std::vector<TextFix>& fixes, bool apply);
// With `apply`, run_text_fixes inside the savepoint "textfix", so that an error leaves the
// ledger as it was; without, the counting pass alone.
Result<TextFixReport> apply_text_fixes(db::LedgerDb& db, const std::vector<TextFix>& fixes, bool apply);

}  // namespace tessary::textfix
