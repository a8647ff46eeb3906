// Safety copies: the whole-file copy of the open ledger written before an operation that cannot
// be undone step by step (a category merge, a payee merge, a batch of text fixes). Where the
// backups folder is belongs to the caller (the desktop layer's setting); this module names the
// copy and writes it with db::vacuum_into.
//
// Copies are named "{stem}-{YYYY-MM-DD-HHMM}-before-{operation}.db" (local time). A second merge
// within the same minute replaces that minute's copy, as a second backup of a minute does. Copies
// before text fixes never overwrite each other: the second gets "-2" before ".db", the third
// "-3", since each batch's copy is named to the user as the way back from that batch.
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

// Where the copy of `ledger` taken at `when` before `what` goes in `folder`: the minute's name
// for a merge, the first free name for text fixes.
std::filesystem::path free_path(const std::filesystem::path& folder, const std::filesystem::path& ledger,
                                Before what, std::chrono::system_clock::time_point when);

// Writes the copy of the open ledger into `folder` (made when missing) and returns its path.
// Io: the folder cannot be made or the finished copy cannot be put in place; Db: the copy failed.
Result<std::filesystem::path> write(db::LedgerDb& db, const std::filesystem::path& folder,
                                    const std::filesystem::path& ledger, Before what,
                                    std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

}  // namespace tessary::safety_copy
