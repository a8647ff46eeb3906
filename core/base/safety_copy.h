// Safety copies: the whole-file copy of the open ledger written before an operation that cannot
// be undone step by step (a category merge, a payee merge, a batch of text fixes). Where the
// backups folder is belongs to the caller (the desktop layer's setting); this module names the
// copy and writes it with db::keep_copy.
//
// Copies are named "{stem}-{YYYY-MM-DD-HHMM}-before-{operation}.db" (local time). A copy never
// replaces another: a second operation within the same minute gets "-2" before ".db", the third
// "-3", since each copy is the way back from the operation it preceded.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "core/db/connection.h"
#include "core/base/error.h"

namespace tessary::safety_copy {

// The operation a copy precedes.
enum class Before { CategoryMerge, PayeeMerge, TextFixes };

// "before-category-merge", "before-payee-merge", "before-text-fixes".
std::string_view label(Before what);

// Writes the copy of the open ledger taken at `when` before `what` into `folder` (made when
// missing) under the first free name, and returns its path.
// Io: the folder cannot be made or the finished copy cannot be put in place; Db: the copy failed.
Result<std::filesystem::path> write(db::LedgerDb& db, const std::filesystem::path& folder,
                                    const std::filesystem::path& ledger, Before what,
                                    std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

}  // namespace tessary::safety_copy
