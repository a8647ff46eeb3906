// The phone's outbox: the folder "outbox" beside a synced ledger file, where the phone leaves one
// JSON file per entry. Every opening of that ledger takes the files in (mobile/entry.h does each
// one) and moves each into "done" or "failed" inside the outbox; the program writes nothing else
// there. Also the revaluation of the transactions that came from the phone, which every opening
// runs, synced or not. What the phone learns of the outcome travels in the phone pack.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::mobile {

// What one pass over the outbox did. File names are the entry file's own name, as text (invalid
// UTF-8 shown as U+FFFD).
struct OutboxReport {
  std::vector<std::string> failures;          // "{file name}: {error's display text}", per failed file
  std::vector<std::string> left_in_register;  // file names of withdrawals of entries already accepted
  std::uint64_t taken = 0;                    // entries queued for review
  std::uint64_t already = 0;                  // files with nothing left to do
  std::uint64_t deleted = 0;                  // withdrawals carried out
  std::optional<std::string> not_read;        // the outbox is there but cannot be listed: the Io
                                              //   error's display text; none otherwise
  bool operator==(const OutboxReport&) const = default;
};

// Takes in every entry file of "outbox" inside `ledger_folder` (the folder of the synced ledger
// file, not of its working copy), in byte order of the names ("A.json" before "a.json" before
// "b.json"). An entry file is a regular file (a symbolic link counts as what it points to)
// directly in the outbox whose name ends in ".json" in any ASCII letter case, the dot not being
// the name's first character. Files over kEntryFileLimit fail unread. Each file goes to "done"
// after an outcome and to "failed" after an error; a file that cannot be moved stays where it is
// and is read again next time. Never fails: a missing outbox gives an empty report, one that
// cannot be listed an empty report with `not_read`, and entries that cannot be inspected are
// skipped.
OutboxReport process_outbox(db::LedgerDb& db, const std::filesystem::path& ledger_folder);

// Moves `file` into `folder` (created with its parents when missing) under its own name, or, when
// that name is taken, the name with ".2", ".3", ... appended. Never replaces a file already
// there, even one that appears while the move is under way. Io: the folder cannot be made, or the
// system refuses the move; the file then stays where it was.
Result<void> move_entry_file(const std::filesystem::path& file, const std::filesystem::path& folder);

// Revalues the home-currency amounts of every booked transaction whose source is "phone", each
// on its own (a failure keeps those done before it). Outcomes: the number of transactions whose
// home amounts changed or had to be balanced; the first error of the revaluation.
Result<std::uint64_t> revalue_phone_entries(db::LedgerDb& db);

}  // namespace tessary::mobile
